#!/usr/bin/env bash
# Whole runs of kavrol-preview as a file manager or a script makes them: process start alone
# (--help), a generated 45,732-stitch design (80 x 80 mm of row fills, in layers alternating
# between rows and columns) with and without
# the PNG, the largest real design of the corpus (33,415 stitches, 122 x 164 mm) with its
# PNG, and a generated 1M-stitch design with its PNG, next to an empty statically linked
# program (what any process start costs here). Prints hyperfine's medians.
# Usage: bench/whole_process.sh [BUILD_DIR] [CORPUS_DIR]   (needs hyperfine)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-../shared/corpus}
program=$build/bin/kavrol-preview
real=$corpus/dst/aabbas__A002.dst
command -v hyperfine >/dev/null || { echo "whole_process.sh: hyperfine is not installed (apt-get install hyperfine)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bin/kavrol_make_samples" --stitches 45732 "$scratch/satin45k.dst"
"$build/bin/kavrol_make_samples" --stitches 1000000 "$scratch/million.dst"
design=$scratch/satin45k.dst
# The floor: what starting any statically linked program costs on this machine.
floor=()
if printf 'int main(void) { return 0; }\n' | cc -O2 -static -x c - -o "$scratch/empty" 2>/dev/null; then
  floor=(-n "empty static program (floor)" "$scratch/empty")
fi
hyperfine -N --warmup 5 --runs ${RUNS:-100} --export-json "$scratch/times.json" "${floor[@]}" \
  -n "start (--help)" "$program --help" \
  -n "45k-stitch design" "$program $design" \
  -n "45k-stitch design, PNG" "$program -o $scratch/a.png $design" \
  -n "real 33k-stitch design, PNG" "$program -o $scratch/c.png $real" \
  -n "1M-stitch design, PNG" "$program -o $scratch/b.png $scratch/million.dst" >/dev/null
python3 - "$scratch/times.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f'{r["command"]:<30} median {r["median"] * 1000:7.2f} ms   (user {r["user"] * 1000:.2f} ms, system {r["system"] * 1000:.2f} ms)')
PY
