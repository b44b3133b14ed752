#!/bin/sh
# Runs a Windows program under Wine, quietly and without a display, in a private Wine
# prefix.  Used as the cross-compiling emulator of the Windows build, so ctest runs the
# Windows test programs through it.
#
#   wine-run.sh [--win32] [--prefix DIR] PROGRAM [ARGUMENTS...]
#
# DIR defaults to $KAVROL_WINEPREFIX, else ./wine-prefix.  The prefix is created on first
# use, 64-bit unless --win32 asks for a 32-bit one (for 32-bit programs; Debian's wine32).
# The exit code is the program's.
set -e

prefix=${KAVROL_WINEPREFIX:-$PWD/wine-prefix}
win32=no
if [ "$1" = "--win32" ]; then
    win32=yes
    shift
fi
if [ "$1" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 [--win32] [--prefix DIR] PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi

mkdir -p "$prefix"
WINEPREFIX=$(cd "$prefix" && pwd)
WINEDEBUG=-all
# No .NET or HTML engine installers, no desktop menu entries, and no debugger: a crash
# must end the program with a failure code instead of a dialog or a silent 0.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ $win32 = yes ]; then
    WINEARCH=win32
    WINELOADER=/usr/lib/wine/wine
    export WINEARCH
elif [ -x /usr/lib/wine/wine64 ]; then
    WINELOADER=/usr/lib/wine/wine64
else
    WINELOADER=$(command -v wine64 || command -v wine)
fi
export WINELOADER

# The first Wine program of a session starts Wine's background processes (wineserver,
# services.exe, explorer.exe, ...), which inherit its standard streams; anything reading
# those streams (ctest) would wait for them to exit.  Start them here on /dev/null, one
# caller at a time (-o: the long-lived processes must not keep the lock).
flock -o "$WINEPREFIX/.wineboot.lock" "$WINELOADER" wineboot </dev/null >/dev/null 2>&1 || true

exec "$WINELOADER" "$@"
