# CMake generated Testfile for 
# Source directory: /work/wt/vistel/vistel
# Build directory: /work/wt/vistel/build2/vistel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/vistel/vistel_tests[1]_include.cmake")
add_test([=[VistelProgram.FrontAndRearInstancesFromTheInstallTree]=] "bash" "/work/wt/vistel/vistel/tests/program_test.sh" "/work/wt/vistel/build2/bin")
set_tests_properties([=[VistelProgram.FrontAndRearInstancesFromTheInstallTree]=] PROPERTIES  TIMEOUT "120" _BACKTRACE_TRIPLES "/work/wt/vistel/vistel/CMakeLists.txt;36;add_test;/work/wt/vistel/vistel/CMakeLists.txt;0;")
add_test([=[VistelProgram.HostScreenShownOnTheBrowserEngine]=] "bash" "/work/wt/vistel/vistel/tests/program_screen_test.sh" "/work/wt/vistel/build2/bin")
set_tests_properties([=[VistelProgram.HostScreenShownOnTheBrowserEngine]=] PROPERTIES  TIMEOUT "180" _BACKTRACE_TRIPLES "/work/wt/vistel/vistel/CMakeLists.txt;39;add_test;/work/wt/vistel/vistel/CMakeLists.txt;0;")
