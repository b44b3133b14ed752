#!/bin/sh
# Makes a contact sheet of design thumbnails as Explorer's "Large icons" view shows them: the
# real KavrolCh.dll hands out each thumbnail (under Wine, driven as the thumbnail host drives
# it) and ImageMagick lays them out with their file names on a window-white background.
# Wine's own file manager does not load thumbnail handlers, so the sheet is composed here.
#
#   tools/screenshot/thumbnail-sheet.sh [BUILD_WIN] [OUT.png] [DESIGN...]
#
# BUILD_WIN: the Windows build folder (default build-win), already built.
# OUT.png:   default doc/thumbnails.png.
# DESIGN:    default a dozen designs of different formats from the shared corpus.
# Needs: imagemagick (and Wine). Not part of the test run.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
out=${2:-$root/doc/thumbnails.png}
[ $# -gt 2 ] && shift 2 || set --
if [ $# -eq 0 ]; then
    corpus=$root/../shared/corpus
    set -- "$corpus/dst/emm__Star.dst" "$corpus/pes/emm__Embroidermodder.pes" \
        "$corpus/jef/emm__geometric_objects.jef" "$corpus/dst/emm__shamrockin.dst" \
        "$corpus/exp/emm__Embroidermodder.exp" "$corpus/hus/emm__Embroidermodder.hus" \
        "$corpus/vip/emm__Embroidermodder.vip" "$corpus/pcs/emm__geometric_objects.pcs" \
        "$corpus/sew/emm__Embroidermodder.sew" "$corpus/xxx/emm__Embroidermodder.xxx" \
        "$corpus/pec/emm__Embroidermodder.pec" "$corpus/dst/aabbas__A002.dst"
fi
for tool in montage identify; do
    command -v $tool >/dev/null || { echo "thumbnail-sheet: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=192
designs=""
for design in "$@"; do
    [ -f "$design" ] && designs="$designs $(cd "$(dirname "$design")" && pwd)/$(basename "$design")"
done
# shellcheck disable=SC2086
"$root/cmake/wine-run.sh" --prefix "$build/wine-prefix" "$build/bin/kavrol_thumbnail_dump.exe" "$work" $size \
    $designs </dev/null || echo "thumbnail-sheet: some designs gave no thumbnail (left out)"

# Each tile: the thumbnail centred in its square over the window background, the name below.
tiles=""
for design in $designs; do
    name=$(basename "$design")
    pam="$work/$name-$size.pam"
    [ -f "$pam" ] || continue
    # Labelled with the design's own file name.
    mv "$pam" "$work/$name.pam"
    tiles="$tiles $work/$name.pam"
done
[ -n "$tiles" ] || { echo "thumbnail-sheet: no thumbnails" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
# shellcheck disable=SC2086
montage -background white -fill '#202020' -font DejaVu-Sans -pointsize 12 $tiles \
    -set label '%[basename]' -geometry "${size}x${size}>+14+12" -tile 6x -bordercolor white -border 0 \
    -flatten "$out"
echo "thumbnail-sheet: wrote $out ($(identify -format '%wx%h' "$out"))"
