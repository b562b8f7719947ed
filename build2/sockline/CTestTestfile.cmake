# CMake generated Testfile for 
# Source directory: /work/wt/vistel/sockline
# Build directory: /work/wt/vistel/build2/sockline
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/sockline/sockline_tests[1]_include.cmake")
