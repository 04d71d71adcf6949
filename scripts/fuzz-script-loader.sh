#!/usr/bin/env bash
# Builds a fuzz target of the script run time with clang's libFuzzer and runs it for a bounded time
# (default 60 seconds) from its seeds: "load" (default) the compiled-script loader, "value_record"
# the value records of the file built-ins, "text_file_builtins" the text files of the text-file
# built-ins.
# Usage: scripts/fuzz-script-loader.sh [seconds] [load|value_record|text_file_builtins]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
target=${2:-load}
require_clang
# Byte-plane code may leave out all its zero bytes: the largest script the loader takes (16,777,216
# instructions) then makes its 128 MB of code from a few bytes, which is no false count.
export FUZZ_MALLOC_LIMIT_MB=${FUZZ_MALLOC_LIMIT_MB:-160}
build=$(fuzz_build_dir fuzz-script)
# QV_FUZZ instruments every library for the search: the text-file built-ins drive the tool library's
# text files, which must guide the search as much as the run time's own code.
lock_build_dir "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 3 --target "qv_rtm_${target}_fuzzer" "qv_rtm_${target}_fuzz_replay"
unlock_build_dir
corpus="$build/corpus-$target"
start_corpus "$corpus" "script/tests/data/$target"
"$build/script/fuzz/qv_rtm_${target}_fuzz_replay" --write-seeds "$corpus"
run_fuzzer "$build/script/fuzz/qv_rtm_${target}_fuzzer" "$corpus" "$seconds" 4096 2048 "$build/$target-"
