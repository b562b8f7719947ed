# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/sim
# Build directory: /work/wt/vistel/build2/platform/sim
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/sim/platform_sim_tests[1]_include.cmake")
