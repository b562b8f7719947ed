# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/outside/vigilor
# Build directory: /work/wt/vistel/build2/platform/outside/vigilor
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
