#!/usr/bin/env bash
# Builds the seed folder of the preview fuzzer from the design corpus: every design whose
# extension the engine knows, prefixed with the byte that selects that extension (default
# settings); then inputs with an options byte (see preview_fuzzer.cpp): one design of every
# extension handed over as bytes, as a menu picture and as a thumbnail; the .emd designs
# with their .col thread lists; long companion files; thumbnails at every size.
# Usage: make-seeds.sh <seed-folder> [corpus-folder]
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

# Inputs with an options byte: selector 170 + extension index, a settings byte, an options
# byte (bits 0-2 thumbnail size index, 3 design bytes, 4 .col companion, 5 long companion
# length), then the companion's length and content, then the design.
byte() { printf "\\$(printf '%03o' "$1")"; }
little_endian() { # value byte-count
  local i
  for ((i = 0; i < $2; i++)); do byte $((($1 >> (8 * i)) & 255)); done
}
index_of() {
  local i
  for i in "${!extensions[@]}"; do [ "${extensions[$i]}" = "$1" ] && { echo "$i"; return; }; done
  return 1
}
options_seed() { # name extension settings options companion-file design-file
  local selector=$((170 + $(index_of "$2")))
  {
    byte "$selector"; byte "$3"; byte "$4"
    if [ -n "$5" ]; then byte "$(stat -c %s "$5")"; cat "$5"; fi
    cat "$6"
  } > "$seeds/$1"
}
long_companion_seed() { # name extension settings options content length design-file
  local selector=$((170 + $(index_of "$2")))
  {
    byte "$selector"; byte "$3"; byte $(($4 | 32))
    little_endian "${#5}" 2; little_endian "$6" 3; printf '%s' "$5"
    cat "$7"
  } > "$seeds/$1"
}
options_count=0
# The first design of every extension, as a stream hands it over: the menu picture, and a
# thumbnail of 96 pixels as Explorer asks for it.
for ext in "${extensions[@]}"; do
  [ -d "$corpus/$ext" ] || continue
  first=$(find "$corpus/$ext" -maxdepth 1 -type f | LC_ALL=C sort | head -n 1)
  [ -n "$first" ] || continue
  options_seed "bytes-menu-$ext" "$ext" 0 8 "" "$first"
  options_seed "bytes-thumb96-$ext" "$ext" 0 11 "" "$first"
  options_count=$((options_count + 2))
done
# The .emd designs with the .col thread lists of the same name.
for design in "$corpus"/emd/*.emd; do
  [ -f "$design" ] || continue
  col="$corpus/col/$(basename "${design%.*}").col"
  [ -f "$col" ] && [ "$(stat -c %s "$col")" -le 255 ] || continue # the short length form
  options_seed "emd-col-$(basename "$design")" emd 0 16 "$col" "$design"
  options_count=$((options_count + 1))
done
if [ -f "$small" ]; then
  # Thumbnails at every size index, from the file.
  for k in 1 2 3 4 5 6 7; do options_seed "dst-thumb-$k" dst 0 "$k" "" "$small"; done
  # Text companions past the 1 MiB that is read, and one line longer than is kept.
  long_companion_seed dst-txt-past-cap dst 192 0 $'Needle 1,Red,255,0,0\n' 1572864 "$small"
  long_companion_seed dst-txt-long-line dst 192 0 'Background,x,0,0,0 ' 5000 "$small"
  long_companion_seed dst-kdr-long dst 64 0 'ABCD' 3000 "$small"
  options_count=$((options_count + 10))
fi
emd="$corpus/emd/emm__shamrockin.emd"
if [ -f "$emd" ]; then
  long_companion_seed emd-col-past-cap emd 0 16 $'1,255,0,0\n' 1200000 "$emd"
  options_count=$((options_count + 1))
fi
# A design of jumps only, which gets no thumbnail, from a stream at 32 and 256 pixels.
jumps="$corpus/pec/epysamples__random1-me.pec"
if [ -f "$jumps" ]; then
  options_seed pec-jumps-thumb32 pec 0 10 "" "$jumps"
  options_seed pec-jumps-thumb256 pec 0 12 "" "$jumps"
  options_count=$((options_count + 2))
fi
# The outline pictures as thumbnails (which they do not get).
for kof in outline compact; do
  tail -c +2 "$seeds/kof-$kof" > "$seeds/.kof-design"
  options_seed "kof-$kof-thumb" kof 0 3 "" "$seeds/.kof-design"
  options_count=$((options_count + 1))
done
rm -f "$seeds/.kof-design"
echo "make-seeds.sh: $count corpus seeds and $options_count with an options byte in $seeds"
