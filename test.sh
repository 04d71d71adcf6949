#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Extra arguments go to ctest (for example -R TextFile).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./scripts/install-deps.sh

build=build/asan
cmake --preset asan >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests never touch the user's real settings or home.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" QUORVIK_REGISTRY_DIR="$scratch/registry" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
# Windows are tested without a display.
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$QUORVIK_REGISTRY_DIR" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 --parallel "$(nproc)" "$@"
