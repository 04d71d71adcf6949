#!/usr/bin/env bash
# Builds the pass-through service's request fuzz target (request parser, pass-through block checks,
# answer write-back) with clang's libFuzzer and runs it for a bounded time (default 60 seconds) from
# its seeds. Usage: scripts/fuzz-spti-requests.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-spti/ (crash-*, timeout-*, oom-*).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: no libFuzzer build" >&2
  exit 1
fi
build=build/fuzz-spti
cmake -S devaccess/spti/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel 3
mkdir -p "$build/corpus"
"$build/spti_request_seeds" "$build/corpus"
ASAN_OPTIONS=detect_leaks=1 "$build/spti_request_fuzz" "$build/corpus" \
  -max_total_time="$seconds" -max_len=12288 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$build/"
