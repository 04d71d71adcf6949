#!/usr/bin/env bash
# Builds the document fuzz target (the document reader, both ".can" readers and the measurement
# libraries' document reader) with clang's libFuzzer and runs it for a bounded time (default 60
# seconds) from seed files written by the program's own writers. Usage: scripts/fuzz-documents.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-documents/ (crash-*, timeout-*, oom-*).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: no libFuzzer build" >&2
  exit 1
fi
build=build/fuzz-documents
cmake -S model/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel 3 --target document_fuzz document_seeds
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/corpus"
"$build/document_seeds" "$build/corpus"
TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 "$build/document_fuzz" "$build/corpus" \
  -max_total_time="$seconds" -max_len=8192 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$build/"
