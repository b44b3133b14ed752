#!/usr/bin/env bash
# The Debian package, built from a previewer-only configuration (no GoogleTest, no Google
# Benchmark) and checked as a file manager would use it: its files and dependencies, then,
# unpacked into a scratch root, its thumbnailer entry's Exec line run on a real design, as
# it is and (with bwrap) in a sandbox like GNOME's.
# Usage: package-test.sh BUILD_DIR CORPUS_DIR   (BUILD_DIR is configured here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
corpus=$2
fail() { echo "FAIL: $*"; exit 1; }

cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null
if grep -Eq '^(GTest_DIR|benchmark_DIR|PNG_PNG_INCLUDE_DIR):' "$build/CMakeCache.txt"; then
  fail "the previewer-only build looked for GoogleTest, Google Benchmark or libpng"
fi
cmake --build "$build" -j2 --target kavrol-preview
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/kavrol-preview_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

# Exactly the program, the MIME package and the thumbnailer entry, under /usr; no library
# dependency (the program is static), the MIME database recommended.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected="./usr/bin/kavrol-preview
./usr/share/mime/packages/kavrol-embroidery.xml
./usr/share/thumbnailers/kavrol.thumbnailer"
[ "$files" = "$expected" ] || fail "package files: $files"
[ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "depends on $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Recommends)" = shared-mime-info ] || fail "recommends $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq '(preinst|postinst|prerm|postrm)$' && fail "maintainer scripts in the package"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
if readelf -l "$root/usr/bin/kavrol-preview" | grep -q INTERP; then fail "kavrol-preview is not static"; fi
[ "$("$root/usr/bin/kavrol-preview" --version)" = "kavrol-preview $version" ] || fail "--version"

# The Exec line with %s, %o and %i filled in, run with only the package's programs on PATH.
entry="$root/usr/share/thumbnailers/kavrol.thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
grep -q '^TryExec=kavrol-preview$' "$entry" || fail "TryExec"
design="$corpus/pes/cew2023__Example_Demo.pes"
[ -f "$design" ] || fail "corpus design missing: $design"
out="$root/out dir/thumbnail.png"
mkdir -p "$root/out dir"
read -r -a argv <<<"$exec_line"
command=()
for arg in "${argv[@]}"; do
  case $arg in
    %s) command+=(256) ;;
    %o) command+=("$out") ;;
    %i) command+=("$design") ;;
    *) command+=("$arg") ;;
  esac
done
printed=$(PATH="$root/usr/bin" "${command[@]}")
[ -z "$printed" ] || fail "the thumbnailer printed: $printed"
# A PNG of 256 pixels on its longer side, 8-bit RGBA.
python3 - "$out" <<'PY' || fail "no thumbnail PNG"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
assert max(width, height) == 256 and depth == 8 and colour == 6, (width, height, depth, colour)
PY

# The same in a sandbox like GNOME Files' (gnome-desktop's bubblewrap one): /usr read-only, the
# design alone, bound under another name, and an empty /tmp for the thumbnail.
links=()
for dir in lib lib64 bin sbin; do [ -L "/$dir" ] && links+=(--symlink "usr/$dir" "/$dir"); done
if bwrap --ro-bind /usr /usr "${links[@]}" --unshare-all true 2>/dev/null; then
  box="$root/box"
  mkdir -p "$box"
  sandboxed=()
  for arg in "${argv[@]}"; do
    case $arg in
      %s) sandboxed+=(128) ;;
      %o) sandboxed+=(/tmp/gnome-desktop-thumbnailer.png) ;;
      %i) sandboxed+=(/tmp/gnome-desktop-file-to-thumbnail.pes) ;;
      *) sandboxed+=("$arg") ;;
    esac
  done
  printed=$(bwrap --ro-bind /usr /usr "${links[@]}" --ro-bind "$root/usr/bin" /opt/kavrol/bin \
    --setenv PATH /opt/kavrol/bin:/usr/bin --proc /proc --dev /dev --chdir / --unshare-all --die-with-parent \
    --bind "$box" /tmp --ro-bind "$design" /tmp/gnome-desktop-file-to-thumbnail.pes "${sandboxed[@]}") ||
    fail "the thumbnailer failed in the sandbox"
  [ -z "$printed" ] || fail "the thumbnailer printed in the sandbox: $printed"
  python3 - "$box/gnome-desktop-thumbnailer.png" <<'PY' || fail "no thumbnail PNG from the sandbox"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
assert max(struct.unpack(">II", data[16:24])) == 128
PY
else
  echo "bwrap cannot make a sandbox here: the sandboxed run is skipped"
fi
echo "PASSED: $deb"
