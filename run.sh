#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts KORAX; extra arguments go to
# the program. "./run.sh qvdevman [arguments]" starts the device manager instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./scripts/install-deps.sh

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --parallel "$(nproc)"

if [ "${1:-}" = qvdevman ]; then
  shift
  exec "$build/devman/service/qvdevman" "$@"
fi
exec "$build/app/korax" "$@"
