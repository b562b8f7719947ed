# CMake generated Testfile for 
# Source directory: /work/wt/vistel/tools/wmsend
# Build directory: /work/wt/vistel/build2/tools/wmsend
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
