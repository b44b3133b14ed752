#!/usr/bin/env bash
# Folder mode on one core and on two: thumbnails of every design of the corpus (all levels),
# written below a scratch folder. Usage: bench/folder_mode.sh [BUILD_DIR] [CORPUS_DIR]
# Designs that cannot be displayed make kavrol-preview end with status 1, hence -i.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-../shared/corpus}
program=$build/bin/kavrol-preview
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for jobs in 1 2; do
  "$program" -r -j$jobs --thumbnail 128 --output-dir "$scratch/check$jobs" "$corpus" >"$scratch/out$jobs" 2>&1 || true
done
cmp -s "$scratch/out1" "$scratch/out2" && diff -rq "$scratch/check1" "$scratch/check2" >/dev/null ||
  { echo "the output differs between 1 and 2 threads" >&2; exit 1; }
tail -n +1 "$scratch/out1" | grep 'designs drawn' || true
hyperfine -N -i --warmup 1 --runs ${RUNS:-10} \
  -n "1 core" "$program -r -j1 --thumbnail 128 --output-dir $scratch/one $corpus" \
  -n "2 cores" "$program -r -j2 --thumbnail 128 --output-dir $scratch/two $corpus"
