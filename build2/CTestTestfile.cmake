# CMake generated Testfile for 
# Source directory: /work/wt/vistel
# Build directory: /work/wt/vistel/build2
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[InstallTree.LaysOutATreeThatRunsWithoutTheBuild]=] "bash" "/work/wt/vistel/cmake/layout_test.sh" "/work/wt/vistel/build2/bin")
set_tests_properties([=[InstallTree.LaysOutATreeThatRunsWithoutTheBuild]=] PROPERTIES  TIMEOUT "120" _BACKTRACE_TRIPLES "/work/wt/vistel/CMakeLists.txt;49;add_test;/work/wt/vistel/CMakeLists.txt;0;")
subdirs("platform")
subdirs("common")
subdirs("sockline")
subdirs("kib_idc")
subdirs("hlx")
subdirs("vistel")
subdirs("varnel")
subdirs("tools")
