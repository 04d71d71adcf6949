# The steps every scripts/fuzz-*.sh program shares; sourced by them, not run on its own.
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev).

# Stops the calling script when clang is missing.
require_clang() {
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is not installed: no libFuzzer build" >&2
    exit 1
  fi
}

# fuzz_build_dir NAME: the folder a script builds and keeps its findings in: build/NAME in the source
# tree when run by hand, or NAME under $QV_FUZZ_BUILD_ROOT (an absolute path), which the tests set to
# their own build tree so that a build configured elsewhere writes nothing into the source tree.
fuzz_build_dir() {
  echo "${QV_FUZZ_BUILD_ROOT:-build}/$1"
}

# build_fuzz_project SOURCE BUILD TARGET...: configures one of the stand-alone fuzz projects (a fuzz/
# folder with its own CMakeLists.txt) with clang and builds only the named targets: a project holds
# several fuzz programs, and building all of them would cost a test that needs two many times over.
# The sources compile in batches (a unity build), which parses the shared headers once a batch; the
# few that cannot share one are listed in cmake/QvUnityAlone.cmake.
build_fuzz_project() {
  local source=$1 build=$2
  shift 2
  if [ $# -eq 0 ]; then
    echo "build_fuzz_project: name the targets to build" >&2
    return 2
  fi
  lock_build_dir "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 >/dev/null
  cmake --build "$build" --parallel 3 --target "$@"
  unlock_build_dir
}

# lock_build_dir BUILD: waits until no other fuzz script configures or builds in the folder BUILD,
# then holds it until unlock_build_dir (or the script's end). Several searches may run at once from
# one build folder (each with its own corpus and findings), but two configures or builds there would
# break each other.
lock_build_dir() {
  mkdir -p "$1"
  exec {fuzz_build_lock}>"$1/.fuzz-build.lock"
  if ! flock -n "$fuzz_build_lock"; then
    echo "another fuzz script is building in $1: waiting until it has finished" >&2
    flock "$fuzz_build_lock"
  fi
}

unlock_build_dir() {
  exec {fuzz_build_lock}>&-
}

# start_corpus CORPUS KEPT: the folder a search starts from, holding the inputs kept in the source
# tree for its target: the files of KEPT (its seeds and the inputs that once failed, which the tests
# replay) and KEPT/corpus/ (the inputs that a longer search found to reach new code, minimised).
start_corpus() {
  local corpus=$1 kept=$2
  mkdir -p "$corpus"
  if [ -d "$kept" ]; then
    find "$kept" -maxdepth 1 -type f -exec cp {} "$corpus"/ \;
    if [ -d "$kept/corpus" ]; then cp "$kept"/corpus/* "$corpus"/ 2>/dev/null || true; fi
  fi
}

# run_fuzzer PROGRAM CORPUS SECONDS MAX_LEN RSS_MB ARTIFACT_PREFIX: searches from the corpus for a
# bounded time with leak checks on; the first report of either sanitizer ends the search (the
# programs are built so that undefined behaviour cannot be passed over either), and so does a single
# allocation above FUZZ_MALLOC_LIMIT_MB (default 64): the readers build at most 16 MiB beyond what a
# small input holds, so only memory taken on the word of a false count or length gets there; the
# files the target writes go to a scratch folder in memory (/dev/shm where the machine has it), so
# that the search is not slowed by the disk; inputs that fail are kept under the artifact prefix
# (crash-*, timeout-*, oom-*). An input is a hang after FUZZ_TIMEOUT_SECONDS (default 5) of wall
# time: a search run at the lowest priority on a busy machine may wait that long for the processor
# with an input that takes milliseconds, and is given more.
run_fuzzer() {
  local program=$1 corpus=$2 seconds=$3 max_len=$4 rss=$5 prefix=$6
  local scratch status malloc_limit=${FUZZ_MALLOC_LIMIT_MB:-64} timeout=${FUZZ_TIMEOUT_SECONDS:-5}
  scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$program" "$corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb="$rss" -malloc_limit_mb="$malloc_limit" \
    -print_final_stats=1 \
    -artifact_prefix="$prefix" && status=0 || status=$?
  rm -rf "$scratch"
  return "$status"
}
