#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts KORAX; extra arguments go to
# the program. "./run.sh qvdevman [arguments]" starts the device manager instead, "./run.sh lorbic" the
# CAN description editor.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./scripts/install-deps.sh

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --parallel "$(nproc)"

if [ "${1:-}" = qvdevman ]; then
  shift
  exec "$build/devman/qvdevman" "$@"
fi
if [ "${1:-}" = lorbic ]; then
  shift
  exec "$build/candesc/lorbic" "$@"
fi
exec "$build/app/korax" "$@"
