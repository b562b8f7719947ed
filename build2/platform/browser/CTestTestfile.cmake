# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/browser
# Build directory: /work/wt/vistel/build2/platform/browser
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/platform/browser/platform_browser_tests[1]_include.cmake")
