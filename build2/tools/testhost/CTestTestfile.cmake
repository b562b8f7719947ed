# CMake generated Testfile for 
# Source directory: /work/wt/vistel/tools/testhost
# Build directory: /work/wt/vistel/build2/tools/testhost
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
