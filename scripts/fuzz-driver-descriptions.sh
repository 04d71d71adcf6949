#!/usr/bin/env bash
# Builds the driver-description fuzz target (a driver's description made into a device with its tree
# branch) with clang's libFuzzer and runs it for a bounded time (default 60 seconds) from the fixture
# descriptions. Usage: scripts/fuzz-driver-descriptions.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-model/ (driver_description-crash-*,
# driver_description-timeout-*, driver_description-oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-model)
build_fuzz_project model/fuzz "$build" driver_description_fuzz
start_corpus "$build/corpus-driver_description" model/driver/tests/data/driver_description
cp model/driver/tests/fixtures/*.dat "$build/corpus-driver_description/"
run_fuzzer "$build/driver_description_fuzz" "$build/corpus-driver_description" "$seconds" 8192 1024 "$build/driver_description-"
