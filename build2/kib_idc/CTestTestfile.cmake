# CMake generated Testfile for 
# Source directory: /work/wt/vistel/kib_idc
# Build directory: /work/wt/vistel/build2/kib_idc
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/kib_idc/kib_idc_tests[1]_include.cmake")
