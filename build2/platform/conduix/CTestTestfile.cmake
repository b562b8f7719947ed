# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/conduix
# Build directory: /work/wt/vistel/build2/platform/conduix
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/conduix/platform_conduix_tests[1]_include.cmake")
