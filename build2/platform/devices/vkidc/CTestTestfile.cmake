# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/devices/vkidc
# Build directory: /work/wt/vistel/build2/platform/devices/vkidc
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
