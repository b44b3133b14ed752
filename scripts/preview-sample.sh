#!/usr/bin/env bash
# Builds kavrol-preview and previews a bundled sample: prints the menu texts and writes
# build/star.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh native
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target kavrol-preview
build/bin/kavrol-preview -o build/star.png samples/star.dst
echo "Picture written to build/star.png"
