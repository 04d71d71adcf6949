#!/usr/bin/env bash
# Builds the calculation rule-file fuzz target with clang's libFuzzer and runs it for a bounded time
# (default 60 seconds) from the seed files. Usage: scripts/fuzz-calc-rules.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-model/ (calc_rules-crash-*, calc_rules-timeout-*, calc_rules-oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-model)
build_fuzz_project model/fuzz "$build" calc_rules_fuzz calc_rules_seeds
start_corpus "$build/corpus-calc_rules" model/calc/tests/data/calc_rules
"$build/calc_rules_seeds" "$build/corpus-calc_rules"
run_fuzzer "$build/calc_rules_fuzz" "$build/corpus-calc_rules" "$seconds" 4096 1024 "$build/calc_rules-"
