# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/devices/siu
# Build directory: /work/wt/vistel/build2/platform/devices/siu
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
