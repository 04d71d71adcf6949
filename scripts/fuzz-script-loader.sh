#!/usr/bin/env bash
# Builds the compiled-script loader's fuzz target with clang's libFuzzer and runs it for a bounded
# time (default 60 seconds) from seeds written by the script assembler.
# Usage: scripts/fuzz-script-loader.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: no libFuzzer build" >&2
  exit 1
fi
build=build/fuzz-script
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 3 --target qv_rtm_load_fuzzer qv_rtm_load_fuzz_replay
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/corpus"
"$build/script/fuzz/qv_rtm_load_fuzz_replay" --write-seeds "$build/corpus"
TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 "$build/script/fuzz/qv_rtm_load_fuzzer" "$build/corpus" \
  -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
