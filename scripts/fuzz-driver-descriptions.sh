#!/usr/bin/env bash
# Builds the driver-description fuzz target (a driver's description made into a device with its tree
# branch) with clang's libFuzzer and runs it for a bounded time (default 60 seconds) from the fixture
# descriptions. Usage: scripts/fuzz-driver-descriptions.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-driver-descriptions/ (crash-*, timeout-*, oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-driver-descriptions)
build_fuzz_project model/fuzz "$build" driver_description_fuzz
mkdir -p "$build/corpus"
cp model/driver/tests/fixtures/*.dat "$build/corpus/"
run_fuzzer "$build/driver_description_fuzz" "$build/corpus" "$seconds" 8192 1024 "$build/"
