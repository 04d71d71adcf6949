#!/usr/bin/env bash
# Builds the pass-through service's request fuzz target (request parser, pass-through block checks,
# answer write-back) with clang's libFuzzer and runs it for a bounded time (default 60 seconds) from
# its seeds. Usage: scripts/fuzz-spti-requests.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-spti/ (crash-*, timeout-*, oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-spti)
build_fuzz_project devaccess/spti/fuzz "$build" spti_request_fuzz spti_request_seeds
start_corpus "$build/corpus" devaccess/spti/tests/data/spti_request
"$build/spti_request_seeds" "$build/corpus"
run_fuzzer "$build/spti_request_fuzz" "$build/corpus" "$seconds" 12288 1024 "$build/"
