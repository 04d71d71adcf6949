#!/usr/bin/env bash
# Builds the tagged file fuzz target with clang's libFuzzer and runs it for a bounded time
# (default 60 seconds) from the seed files. Usage: scripts/fuzz-tagged-file.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-model/ (tagged_file-crash-*, tagged_file-timeout-*, tagged_file-oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-model)
build_fuzz_project model/fuzz "$build" tagged_file_fuzz tagged_file_seeds
start_corpus "$build/corpus-tagged_file" model/tff/tests/data/tagged_file
"$build/tagged_file_seeds" "$build/corpus-tagged_file"
run_fuzzer "$build/tagged_file_fuzz" "$build/corpus-tagged_file" "$seconds" 4096 1024 "$build/tagged_file-"
