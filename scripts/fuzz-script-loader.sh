#!/usr/bin/env bash
# Builds a fuzz target of the script run time with clang's libFuzzer and runs it for a bounded time
# (default 60 seconds) from its seeds: "load" (default) the compiled-script loader, "value_record"
# the value records of the file built-ins.
# Usage: scripts/fuzz-script-loader.sh [seconds] [load|value_record]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
target=${2:-load}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: no libFuzzer build" >&2
  exit 1
fi
build=build/fuzz-script
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 3 --target "qv_rtm_${target}_fuzzer" "qv_rtm_${target}_fuzz_replay"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
corpus="$build/corpus-$target"
mkdir -p "$corpus"
"$build/script/fuzz/qv_rtm_${target}_fuzz_replay" --write-seeds "$corpus"
TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 "$build/script/fuzz/qv_rtm_${target}_fuzzer" "$corpus" \
  -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
