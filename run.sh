#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds the programs in the release configuration
# (not the benchmarks), installs them into build/release/install (bin/, lib/, share/quorvik/) and
# starts KORAX from there; extra arguments go to the program. "./run.sh qvdevman [arguments]" starts
# the device manager instead, "./run.sh lorbic" the CAN description editor, "./run.sh wexla" the
# language selection.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./scripts/install-deps.sh

build=build/release
prefix=$build/install
echo "run.sh: configuring the release build in $build"
cmake --preset release >/dev/null
echo "run.sh: building KORAX, the device manager, Lorbic, Wexla and their libraries"
cmake --build "$build" --parallel "$(nproc)" --target qv_programs
echo "run.sh: installing them into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

program=korax
case "${1:-}" in
  qvdevman | lorbic | wexla)
    program=$1
    shift
    ;;
esac
echo "run.sh: starting $prefix/bin/$program $*"
exec "$prefix/bin/$program" "$@"
