# CMake generated Testfile for 
# Source directory: /work/main/shell
# Build directory: /work/main/build-win/shell
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
