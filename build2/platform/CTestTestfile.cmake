# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform
# Build directory: /work/wt/vistel/build2/platform
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("win32")
subdirs("browser")
subdirs("conduix")
subdirs("devices")
subdirs("holdwell")
subdirs("lexidel")
subdirs("markup")
subdirs("mfc")
subdirs("outside")
subdirs("sim")
subdirs("wardel")
subdirs("xfs")
