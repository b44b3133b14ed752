#!/usr/bin/env bash
# Renders every corpus design with several picture sizes and calibrations (menu pictures,
# figures as JSON, thumbnails) into OUT_DIR, so that two builds can be compared byte for
# byte after a speed change: bench/compare_renders.py OUT_A OUT_B (pictures by their pixels).
# Usage: bench/render_corpus.sh PROGRAM OUT_DIR [CORPUS_DIR]
set -euo pipefail
program=$(realpath "$1")
corpus=$(realpath "${3:-$(dirname "$0")/../../shared/corpus}")
mkdir -p "$2"
# Paths in the output are relative to OUT_DIR, so that two runs compare equal.
cd "$2"
out=.
run() { # name, options...
    local name=$1
    shift
    "$program" -r --json --output-dir "$name" "$@" "$corpus" >"$out/$name.json" 2>"$out/$name.err" || true
}
run default
run large --size 400x300 --calib 45,70
run small --size 64x48 --calib 200,30
run inches --size 120x200 --calib 75,52 --inches
# Large generated designs: far more stitches than any corpus file.
generator=$(dirname "$program")/kavrol_make_samples
if [ -x "$generator" ]; then
    mkdir -p "$out/generated"
    for stitches in 300000 1000000; do "$generator" --stitches $stitches "$out/generated/satin-$stitches.dst" >/dev/null; done
    "$program" --json --output-dir generated-default generated >generated-default.json 2>&1 || true
    "$program" --json --size 400x300 --calib 45,70 --output-dir generated-large generated \
        >generated-large.json 2>&1 || true
fi
for size in 32 256; do
    mkdir -p "$out/thumb$size"
    find "$corpus" -type f ! -name '*.tsv' ! -name '*.md' | sort | while read -r design; do
        "$program" --thumbnail "$size" -o "$out/thumb$size/$(basename "$design").png" "$design" >/dev/null 2>&1 || true
    done
done
