#!/usr/bin/env bash
# Peak memory of whole runs of kavrol-preview -o (the largest resident set of the process),
# for generated designs from 10k to 3.5M stitches (near the limit of 4 million records a
# stitch file may hold) in an 80 mm square, and 392k stitches filling a square metre: a
# preview holds its stitch files in memory (3 bytes a record) besides its canvas. At the default calibration (200/60 pixels a millimetre) the 80 mm designs
# have a canvas of about 0.08 MB, the square metre one of 11.2 MB (one byte a pixel).
# Usage: bench/peak_memory.sh [BUILD_DIR]   (needs GNU time)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x /usr/bin/time ] || { echo "peak_memory.sh: GNU time is not installed (apt-get install time)" >&2; exit 2; }
program=$build/bin/kavrol-preview
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for stitches in 10000 45732 1000000 3500000; do
  "$build/bin/kavrol_make_samples" --stitches $stitches "$scratch/$stitches.dst"
done
"$build/bin/kavrol_make_samples" --stitches 392000 --side 1000 "$scratch/metre.dst"

# The peak of one run, in MB (GNU time's maximum resident set size).
peak() {
  /usr/bin/time -f %M -o "$scratch/peak" "$@" >/dev/null
  awk '{ printf "%.1f", $1 / 1024 }' "$scratch/peak"
}
printf '%-40s %s MB\n' "start (--help)" "$(peak "$program" --help)"
for stitches in 10000 45732 1000000 3500000; do
  printf '%-40s %s MB\n' "$stitches stitches, 80 mm, PNG" "$(peak "$program" -o "$scratch/a.png" "$scratch/$stitches.dst")"
done
printf '%-40s %s MB\n' "392k stitches, 1 m square, PNG" "$(peak "$program" -o "$scratch/a.png" "$scratch/metre.dst")"
