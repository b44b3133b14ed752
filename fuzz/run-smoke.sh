#!/usr/bin/env bash
# Runs the preview fuzzer for a bounded time from the corpus seeds; exits non-zero on any
# finding (crash, leak, timeout, out-of-memory, leftover temporary file).
# Usage: run-smoke.sh <build-dir> [seconds]   (the build configured with -DKAVROL_FUZZ=ON)
# Inputs that caused a finding are written to <build-dir>/fuzz-artifacts/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-smoke.sh <build-dir> [seconds]}" && pwd)
seconds=${2:-60}
fuzzer=$build/bin/kavrol_preview_fuzzer
[ -x "$fuzzer" ] || { echo "run-smoke.sh: $fuzzer not built (make kavrol_preview_fuzzer)" >&2; exit 2; }

rm -rf "$build/seeds"
"$here/make-seeds.sh" "$build/seeds"
# New inputs go into a corpus of their own; the seeds stay as they were built.
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"

status=0
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" "$build/seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run-smoke.sh: the fuzzer reported a finding (exit $status); inputs in $build/fuzz-artifacts/" >&2
  ls -l "$build/fuzz-artifacts/" >&2 || true
else
  echo "run-smoke.sh: no finding in ${seconds} s"
fi
exit "$status"
