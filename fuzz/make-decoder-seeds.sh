#!/usr/bin/env bash
# Builds the seed folder of the decoder fuzzer: every compressed stream of the corpus .hus
# and .vip designs, behind the 5-byte prefix the fuzzer reads (expanded length, mode 0).
# Usage: make-decoder-seeds.sh <seed-folder> [corpus-folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
seeds=${1:?usage: make-decoder-seeds.sh <seed-folder> [corpus-folder]}
corpus=${2:-$here/../../shared/corpus}
mkdir -p "$seeds"

int32() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }

count=0
for design in "$corpus"/hus/* "$corpus"/vip/*; do
  [ -f "$design" ] || continue
  size=$(stat -c %s "$design")
  n=$(int32 "$design" 4)
  starts=($(int32 "$design" 20) $(int32 "$design" 24) $(int32 "$design" 28) "$size")
  for s in 0 1 2; do
    from=${starts[$s]}
    to=${starts[$((s + 1))]}
    prefix=$(printf '\\%03o\\%03o\\%03o\\000\\000' $((n & 255)) $(((n >> 8) & 255)) $(((n >> 16) & 255)))
    { printf "$prefix"; tail -c +$((from + 1)) "$design" | head -c $((to - from)); } \
      > "$seeds/$(basename "$design")-$s"
    count=$((count + 1))
  done
done
echo "make-decoder-seeds.sh: $count streams in $seeds"
