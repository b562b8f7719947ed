# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/outside
# Build directory: /work/wt/vistel/build2/platform/outside
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/outside/platform_outside_tests[1]_include.cmake")
subdirs("control_app")
subdirs("rasdial")
subdirs("vigilor")
