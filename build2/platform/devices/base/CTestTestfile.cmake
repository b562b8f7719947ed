# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/devices/base
# Build directory: /work/wt/vistel/build2/platform/devices/base
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
