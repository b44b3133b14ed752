#!/usr/bin/env bash
# cmake --install and the uninstall target: a staged install (DESTDIR) and one into a prefix
# put exactly the program, the MIME package and the thumbnailer entry in place, the prefix
# install makes the design types known, and uninstalling removes exactly those files again,
# with the MIME database rebuilt without the types (or gone, when no other package is left).
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expected="bin/kavrol-preview
share/mime/packages/kavrol-embroidery.xml
share/thumbnailers/kavrol.thumbnailer"
fail() { echo "FAIL: $*"; exit 1; }
files_below() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

# Staged: the files below DESTDIR and the prefix, nothing else (no MIME cache is built).
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/kavrol >/dev/null
[ "$(files_below "$scratch/stage/opt/kavrol")" = "$expected" ] || fail "staged install: $(files_below "$scratch/stage")"
[ "$(files_below "$scratch/stage")" = "$(echo "$expected" | sed 's|^|opt/kavrol/|')" ] || fail "staged install wrote elsewhere"
DESTDIR="$scratch/stage" cmake --build "$build" --target uninstall >/dev/null
[ -z "$(files_below "$scratch/stage")" ] || fail "left after the staged uninstall: $(files_below "$scratch/stage")"

# Into a prefix: the MIME database there is rebuilt and knows the types.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
for f in $expected; do [ -e "$prefix/$f" ] || fail "missing $f"; done
[ -x "$prefix/bin/kavrol-preview" ] || fail "kavrol-preview is not executable"
grep -q "application/x-embroidery-pes" "$prefix/share/mime/globs2" || fail "the MIME database was not rebuilt"
grep -q "^50:application/x-embroidery-dst:\*\.dst$" "$prefix/share/mime/globs2" || fail "no glob for .dst"
cmake --build "$build" --target uninstall >/dev/null 2>&1
for f in $expected; do [ ! -e "$prefix/$f" ] || fail "uninstall left $f"; done
[ ! -e "$prefix/share/mime" ] || fail "an empty MIME database was left: $(files_below "$prefix/share/mime")"

# Into a prefix whose MIME folder holds another package: that one's database is rebuilt
# without the design types and stays.
mkdir -p "$prefix/share/mime/packages"
cat >"$prefix/share/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-kind"><glob pattern="*.otherkind"/></mime-type>
</mime-info>
XML
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
grep -q "application/x-embroidery-pes" "$prefix/share/mime/globs2" || fail "the MIME database was not rebuilt"
cmake --build "$build" --target uninstall >/dev/null 2>&1
grep -q "application/x-other-kind" "$prefix/share/mime/globs2" || fail "the other package's database went"
if grep -q "x-embroidery" "$prefix/share/mime/globs2"; then fail "the types are still known"; fi
echo "PASSED"
