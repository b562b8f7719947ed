# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/win32
# Build directory: /work/wt/vistel/build2/platform/win32
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/win32/platform_win32_tests[1]_include.cmake")
