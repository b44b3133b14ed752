#!/usr/bin/env bash
# Builds the seed folder of the preview fuzzer from the design corpus: every design whose
# extension the engine knows, prefixed with the byte that selects that extension (default
# settings). Usage: make-seeds.sh <seed-folder> [corpus-folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
seeds=${1:?usage: make-seeds.sh <seed-folder> [corpus-folder]}
corpus=${2:-$here/../../shared/corpus}
[ -d "$corpus" ] || { echo "make-seeds.sh: no corpus folder at $corpus" >&2; exit 1; }

# The extension table in its order: the index is the selector byte.
extensions=(10o blk bro cnd dat dsb dst dsz emd kof exp exy fxy hus jef ksm pcm pcs pec pes phc rar
            sew shv stx t01 t03 t04 t05 tap uxy vip xxx zip)

mkdir -p "$seeds"
count=0
for index in "${!extensions[@]}"; do
  ext=${extensions[$index]}
  [ -d "$corpus/$ext" ] || continue
  selector=$(printf '\\%03o' "$index")
  for design in "$corpus/$ext"/*; do
    [ -f "$design" ] || continue
    { printf "$selector"; cat "$design"; } > "$seeds/$ext-$(basename "$design")"
    count=$((count + 1))
  done
done
# A few tiny inputs for the kinds the corpus lacks and for the settings paths.
printf '\001' > "$seeds/blk-empty"
printf '\003' > "$seeds/cnd-empty"
printf '\011' > "$seeds/kof-empty"
printf '\025' > "$seeds/rar-empty"
printf '\041' > "$seeds/zip-empty"
# Outline and compact pictures of the main application (.kof): header text, palette planes
# from offset 33, pixels (palette indexes, some beyond the 49 colours) from offset 531.
kof_seed() { # name header-text pixel-count
  local header=$2 i
  {
    printf '\011'
    printf "\\$(printf '%03o' "${#header}")"
    printf '%s' "$header"
    head -c $((32 - ${#header})) /dev/zero
    for ((i = 0; i < 147; i++)); do printf "\\$(printf '%03o' $(((i * 37) % 256)))"; done
    head -c 351 /dev/zero
    for ((i = 0; i < $3; i++)); do printf "\\$(printf '%03o' $(((i / 7) % 52)))"; done
  } > "$seeds/kof-$1"
}
kof_seed outline "Kavrol Outline Format v2.0 " 600
kof_seed compact "Kavrol Compact Format v2.1 " 1024
kof_seed old "Kavrol Outline Format v1.9 " 40
# One small Tajima design under unusual settings and with companion colour files
# (selector 142 = dst with a settings byte; see preview_fuzzer.cpp).
small="$corpus/dst/catty__square.dst"
if [ -f "$small" ]; then
  for settings in 001 013 034 045 075 115 215; do
    { printf '\216'; printf "\\$settings"; [ "$settings" -ge 100 ] && printf '\004\377\000\000\000'; cat "$small"; } \
      > "$seeds/dst-settings-$settings"
  done
fi
echo "make-seeds.sh: $count corpus seeds in $seeds"
