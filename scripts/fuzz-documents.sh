#!/usr/bin/env bash
# Builds the document fuzz target (the document reader, both ".can" readers and the measurement
# libraries' document reader) with clang's libFuzzer and runs it for a bounded time (default 60
# seconds) from seed files written by the program's own writers. Usage: scripts/fuzz-documents.sh [seconds]
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). Inputs that fail are kept
# in build/fuzz-model/ (document-crash-*, document-timeout-*, document-oom-*); under $QV_FUZZ_BUILD_ROOT instead of build/ when set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
require_clang
build=$(fuzz_build_dir fuzz-model)
build_fuzz_project model/fuzz "$build" document_fuzz document_seeds
start_corpus "$build/corpus-document" model/document/tests/data/document
"$build/document_seeds" "$build/corpus-document"
run_fuzzer "$build/document_fuzz" "$build/corpus-document" "$seconds" 8192 1024 "$build/document-"
