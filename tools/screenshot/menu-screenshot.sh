#!/bin/sh
# Takes a picture of the real context menu: the handler's items for a design among a few of
# the shell's own, drawn by Windows (Wine) on a virtual X display.
#
#   tools/screenshot/menu-screenshot.sh [BUILD_WIN] [OUT.png] [DESIGN]
#
# BUILD_WIN: the Windows build folder (default build-win), already built.
# OUT.png:   default docs/menu.png.
# DESIGN:    default the first samples/*.dst, else the first .dst of the shared corpus.
# Needs: xvfb xauth imagemagick (and Wine). Not part of the test run.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
out=${2:-$root/docs/menu.png}
design=${3:-}
if [ -z "$design" ]; then
    design=$(ls "$root"/samples/*.dst 2>/dev/null | head -n 1 || true)
fi
if [ -z "$design" ]; then
    design=$(ls "$root"/../shared/corpus/dst/*.dst | head -n 1)
fi
design=$(cd "$(dirname "$design")" && pwd)/$(basename "$design")
for tool in xvfb-run import convert identify; do
    command -v $tool >/dev/null || { echo "menu-screenshot: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "menu-screenshot: $design"

# A prefix of its own: Wine's desktop process of the headless test prefix has no display.
# It is created (or updated) without a display first, so that no "please wait" window
# ends up in the picture, and its background processes are let go before X starts.
export KAVROL_WINEPREFIX="$build/wine-prefix-x11"
env -u DISPLAY "$root/cmake/wine-run.sh" cmd.exe /c exit </dev/null >/dev/null 2>&1
WINEPREFIX="$KAVROL_WINEPREFIX" /usr/lib/wine/wineserver -w
xvfb-run -a -s "-screen 0 800x600x24" sh -c '
    "$1" "$2" "$3" >"$4/show.log" 2>&1 &
    shown=$!
    # The program reports when the menu is built; then it is drawn.
    tries=0
    while [ $tries -lt 120 ] && ! grep -q QueryContextMenu "$4/show.log"; do
        sleep 0.5
        tries=$((tries + 1))
    done
    sleep 3
    import -window root "$4/screen.png"
    # A popup menu waits for a choice; end the program that shows it.
    kill $shown 2>/dev/null || true
    wait $shown 2>/dev/null || true
' sh "$root/cmake/wine-run.sh" "$build/bin/kavrol_menu_show.exe" "$design" "$work"
grep -v "X connection" "$work/show.log" || true
mkdir -p "$(dirname "$out")"
convert "$work/screen.png" -trim +repage "$out"
echo "menu-screenshot: wrote $out ($(identify -format '%wx%h' "$out"))"
