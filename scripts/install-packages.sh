#!/usr/bin/env bash
# Installs the Debian packages a build needs. Usage: install-packages.sh [native|all]
#   native: compiler, CMake, libdeflate (kavrol-preview's PNG data), libpng (the tests read
#           PNGs back), GoogleTest, Google Benchmark,
#           and for the desktop thumbnail test: the shared MIME database, D-Bus, the tumbler
#           thumbnail service, GLib's gdbus tool and its Python bindings; bubblewrap (the
#           package test runs the thumbnailer in a sandbox like GNOME's)
#   all:    also clang (fuzzing, sanitizers), MinGW-w64 and Wine (the Windows DLL and its tests;
#           the 32-bit DLL's tests need the i386 architecture for wine32), NSIS (the setup)
set -euo pipefail
what=${1:-native}
packages=(cmake make g++ pkg-config libdeflate-dev libpng-dev libgtest-dev libbenchmark-dev python3
          shared-mime-info dbus tumbler libglib2.0-bin python3-gi bubblewrap)
if [ "$what" = all ]; then
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-x86-64 wine wine64)
  packages+=(g++-mingw-w64-i686 wine32:i386 nsis)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
