#!/usr/bin/env bash
# Builds the logger memory-description fuzz target with clang's libFuzzer and runs it for a bounded time
# (default 60 seconds) from the seed files. Usage: scripts/fuzz-logger-memory.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-logger-memory/ (crash-*, timeout-*, oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-logger-memory)
build_fuzz_project deviceops/fuzz "$build" logger_memory_fuzz logger_memory_seeds
start_corpus "$build/corpus" deviceops/readout/tests/data/logger_memory
"$build/logger_memory_seeds" "$build/corpus"
run_fuzzer "$build/logger_memory_fuzz" "$build/corpus" "$seconds" 8192 1024 "$build/"
