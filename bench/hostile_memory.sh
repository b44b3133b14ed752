#!/usr/bin/env bash
# Peak memory and time of whole runs of kavrol-preview -o at the default settings on files
# written to make a converter produce as many records as it can: long moves cut into many
# short records (.xxx, .bro), and 200 MiB files of one byte value read as several formats.
# For comparison, the largest real design of the corpus and a generated 1M-stitch design.
# Each run ends with the exit code of kavrol-preview: 0 shown, 1 not displayable.
# Usage: bench/hostile_memory.sh [BUILD_DIR] [CORPUS_DIR]   (needs GNU time and python3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-../shared/corpus}
program=$build/bin/kavrol-preview
[ -x /usr/bin/time ] || { echo "hostile_memory.sh: GNU time is not installed (apt-get install time)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" <<'PY'
import struct, sys
folder = sys.argv[1]

def header(size, end=None):
    # 256 bytes; .xxx keeps the offset where its stitch data ends at 252.
    h = bytearray(256)
    if end is not None:
        h[252:256] = struct.pack('<i', end)
    return bytes(h)

# .xxx: 0x7E long moves (cut into steps of at most 38 per axis) of the largest 16-bit
# length, back and forth, so that the design stays small while its records multiply:
# 862 records of 3 bytes for every 5 bytes of the file.
forth = bytes([0x7E]) + struct.pack('<hh', 32767, 32767)
back = bytes([0x7E]) + struct.pack('<hh', -32767, -32767)
moves = (forth + back) * 60000
with open(f'{folder}/long-moves.xxx', 'wb') as f:
    f.write(header(256, 0x7FFFFFFF) + moves)

# .bro: long jumps of 10000 (the longest taken) back and forth, 79 records for every
# 6 bytes of the file.
jump = lambda x, y: bytes([0x80, 0x00]) + struct.pack('<hh', x, y)
with open(f'{folder}/long-jumps.bro', 'wb') as f:
    f.write(header(256) + (jump(10000, 10000) + jump(-10000, -10000)) * 83000)

# 200 MiB of one byte value.
block = 1 << 20
for name, value in [('zero.pes', 0x00), ('zero.xxx', 0x00), ('zero.bro', 0x00), ('zero.exp', 0x00),
                    ('x80.xxx', 0x80), ('zero.dst', 0x00)]:
    with open(f'{folder}/{name}', 'wb') as f:
        chunk = bytes([value]) * block
        for _ in range(200):
            f.write(chunk)
PY
"$build/bin/kavrol_make_samples" --stitches 1000000 "$scratch/million.dst" >/dev/null

# Peak (MB, GNU time's maximum resident set size), wall time and exit code of one run (GNU
# time puts a line about a nonzero exit before its figures).
run() {
  local status=0
  /usr/bin/time -f '%M %e' -o "$scratch/measured" "$program" -o "$scratch/out.png" "$1" >/dev/null 2>&1 || status=$?
  awk -v name="$2" -v size="$(stat -c %s "$1")" -v status=$status \
    'END { printf "%-34s %7.1f MB file  peak %6.1f MB  %6.3f s  exit %d\n", name, size / 1e6, $1 / 1024, $2, status }' \
    "$scratch/measured"
}
run "$scratch/long-moves.xxx" ".xxx, back-and-forth long moves"
run "$scratch/long-jumps.bro" ".bro, back-and-forth long jumps"
for name in zero.pes zero.xxx zero.bro zero.exp x80.xxx zero.dst; do
  run "$scratch/$name" "200 MiB of one byte value, $name"
done
run "$corpus/dst/aabbas__A002.dst" "largest real design (33,415 st.)"
run "$scratch/million.dst" "generated 1M-stitch design"
