#!/bin/sh
# Makes a contact sheet of design thumbnails as Explorer's "Large icons" view shows them: the
# real KavrolCh.dll hands out each thumbnail (under Wine, driven as the thumbnail host drives
# it) and ImageMagick lays them out with their file names on a window-white background.
# Wine's own file manager does not load thumbnail handlers, so the sheet is composed here.
#
#   tools/screenshot/thumbnail-sheet.sh [BUILD_WIN] [OUT.png] [DESIGN...]
#
# BUILD_WIN: the Windows build folder (default build-win), already built.
# OUT.png:   default docs/thumbnails.png.
# DESIGN:    default a dozen designs of the shared corpus.
# Needs: imagemagick (and Wine). Not part of the test run.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
out=${2:-$root/docs/thumbnails.png}
[ $# -gt 2 ] && shift 2 || set --
if [ $# -eq 0 ]; then
    corpus=$root/../shared/corpus
    set -- "$corpus/dst/emm__Star.dst" "$corpus/dst/emm__shamrockin.dst" "$corpus/dst/aabbas__A002.dst" \
        "$corpus/dst/pite__emb.dst" "$corpus/pes/tsemb__flowers.pes" "$corpus/pes/libemb-rs__rose.pes" \
        "$corpus/pes/pesemb__ugliestApple.pes" "$corpus/pes/inkpyemb__Hopea.pes" \
        "$corpus/pes/epysamples__spiralbox-brother-v6.pes" "$corpus/pec/emm__geometric_objects.pec" \
        "$corpus/pes/pembroider__Hello_PEmbroider.pes" "$corpus/exy/emm__Embroidermodder.exy"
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
    -set label '%[basename]' -geometry "${size}x${size}>+14+12" -tile 6x "$work/sheet.png"
# The window background behind the transparent parts, as Explorer shows them.
montage "$work/sheet.png" -background white -alpha remove -geometry +8+8 "$out"
echo "thumbnail-sheet: wrote $out ($(identify -format '%wx%h' "$out"))"
