#!/usr/bin/env bash
# Writes tests/picture_hashes.tsv anew from the current build, for a change that is meant to
# change pictures or figures: review `git diff tests/picture_hashes.tsv` before committing.
# Usage: tests/update-picture-hashes.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target kavrol_tests kavrol_make_samples >/dev/null
KAVROL_WRITE_PICTURE_HASHES="$PWD/tests/picture_hashes.tsv" \
  "$build/bin/kavrol_tests" --gtest_filter='PictureHashes.*' --gtest_brief=1
echo "wrote tests/picture_hashes.tsv ($(grep -vc '^#' tests/picture_hashes.tsv) designs)"
