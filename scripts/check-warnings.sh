#!/usr/bin/env bash
# Builds the suite at every build type the README promises builds without a warning: g++ and clang,
# each at Debug, Release and RelWithDebInfo, everything with the tests and -Werror, each in a folder
# of its own (build/gcc-debug ... build/clang-relwithdebinfo). Precompiled headers stay on even when a
# compiler launcher such as ccache is set, which would turn them off: g++ 12 inlines differently with
# them and reports some false bounds faults only then, as a plain build from the README's commands
# does. Arguments: the targets to build (everything when none); QV_CHECK_JOBS: the parallel jobs
# (the machine's processors when unset). Ends with 1 and names the builds that failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=${QV_CHECK_JOBS:-$(nproc)}
targets=()
for target in "$@"; do targets+=(--target "$target"); done

failed=()
for compiler in gcc clang; do
  if [[ $compiler == gcc ]]; then cc=gcc cxx=g++; else cc=clang cxx=clang++; fi
  for type in Debug Release RelWithDebInfo; do
    build=build/$compiler-${type,,}
    echo "== $compiler $type in $build"
    if ! cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
           -DCMAKE_BUILD_TYPE="$type" -DQV_WERROR=ON -DQV_PRECOMPILED_HEADERS=ON >/dev/null ||
       ! cmake --build "$build" --parallel "$jobs" "${targets[@]}"; then
      failed+=("$compiler $type")
    fi
  done
done
if ((${#failed[@]})); then
  echo "Warnings or errors in: ${failed[*]}" >&2
  exit 1
fi
echo "Every build type built without a warning."
