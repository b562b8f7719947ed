# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/devices/prn
# Build directory: /work/wt/vistel/build2/platform/devices/prn
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/devices/prn/platform_dev_prn_tests[1]_include.cmake")
