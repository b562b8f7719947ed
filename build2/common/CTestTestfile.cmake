# CMake generated Testfile for 
# Source directory: /work/wt/vistel/common
# Build directory: /work/wt/vistel/build2/common
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/common/common_tests[1]_include.cmake")
