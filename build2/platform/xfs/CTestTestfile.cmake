# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/xfs
# Build directory: /work/wt/vistel/build2/platform/xfs
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/xfs/platform_xfs_tests[1]_include.cmake")
