# CMake generated Testfile for 
# Source directory: /work/wt/vistel/platform/devices
# Build directory: /work/wt/vistel/build2/platform/devices
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("base")
subdirs("bcr")
subdirs("cam")
subdirs("cdm")
subdirs("chk")
subdirs("cim")
subdirs("crd")
subdirs("dep")
subdirs("fvein")
subdirs("ipm")
subdirs("pin")
subdirs("prn")
subdirs("ptr")
subdirs("siu")
subdirs("ttu")
subdirs("vdm")
subdirs("vkidc")
