# CMake generated Testfile for 
# Source directory: /work/wt/vistel/tools/displaystandin
# Build directory: /work/wt/vistel/build2/tools/displaystandin
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
