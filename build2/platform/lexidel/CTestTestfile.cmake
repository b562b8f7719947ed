# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/lexidel
# Build directory: /work/wt/vistel/build2/platform/lexidel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/lexidel/platform_lexidel_tests[1]_include.cmake")
