# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/wardel
# Build directory: /work/wt/vistel/build2/platform/wardel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/wardel/platform_wardel_tests[1]_include.cmake")
