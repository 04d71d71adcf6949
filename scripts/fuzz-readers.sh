#!/usr/bin/env bash
# Builds one of the libFuzzer programs over the readers of outside text with clang and runs it for a
# bounded time (default 60 seconds), starting from the inputs kept for it under its unit's
# tests/data/. Usage: scripts/fuzz-readers.sh [seconds] <target>, target one of
#   text_file      text files and numbered lists (tool/)
#   registry_hive  settings hive files (platform/)
#   line_settings  port names and line settings (devman/)
#   textdata       key=value description files and lookup tables (model/textdata/)
#   text_import    text measurement import (app/exchange/)
#   language_ini   the language selection's INI file (language/)
#   extension_menus menu files and converter definitions (app/ui/)
#   activation_file the activation file's Exec= line, as the manager writes it (devclient/)
#   configuration  the device manager's INI file, "drivers.ini" and ".DAT" descriptions (devman/ports/)
#   device_identity the identity record a logger sends (devman/link/)
#   autostart_entry the device manager's autostart entry, read and as written (devman/gui/)
#   usb_answers    what a USB storage logger answers, through the port link (devman/link/)
#   stored_records the device manager's stored port and device records (devman/ports/)
#   manager_replies the device manager's replies as the client library takes them (devclient/)
#   manager_calls  the calls clients make on the device manager's object (devman/service/)
#   catalog        sensor catalog files, read, written back and read again (editor/catalog/)
#   card_file      card files and their record streams, converted into documents (deviceops/card/)
#   wave_table     ".wf" wave tables of the chart's sounds (chartwin/sound/)
#   report_layout  report layout files, their texts filled from variables (chartwin/report/)
#   saved_view     saved views applied to a chart (chartwin/document/)
# Needs clang and its fuzzer run time (Debian clang, libclang-rt-14-dev). The search starts from the
# inputs kept under the unit's tests/data/<target>/ and its corpus/. Inputs that fail are kept in the
# build folder (<target>-crash-*, -timeout-*, -oom-*); copy them to the unit's tests/data/<target>/,
# where the replay test runs them in every build. Several targets may run at once.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/libfuzzer-common.sh
seconds=${1:-60}
target=${2:-}
max_len=4096
require_clang
case "$target" in
  text_file) kept=tool/tests/data/text_file ;;
  registry_hive) kept=platform/tests/data/registry_hive ;;
  line_settings) kept=devman/link/tests/data/line_settings ;;
  textdata) kept=model/textdata/tests/data/textdata ;;
  text_import) kept=app/exchange/tests/data/text_import ;;
  language_ini) kept=language/core/tests/data/language_ini ;;
  extension_menus) kept=app/ui/tests/data/extension_menus ;;
  activation_file) kept=devclient/tests/data/activation_file ;;
  configuration) kept=devman/ports/tests/data/configuration ;;
  device_identity) kept=devman/link/tests/data/device_identity ;;
  autostart_entry) kept=devman/gui/tests/data/autostart_entry ;;
  usb_answers) kept=devman/link/tests/data/usb_answers ;;
  stored_records) kept=devman/ports/tests/data/stored_records ;;
  manager_replies) kept=devclient/tests/data/manager_replies ;;
  manager_calls) kept=devman/service/tests/data/manager_calls ;;
  catalog) kept=editor/catalog/tests/data/catalog ;;
  # A card holds its embedded document and several blocks.
  card_file) kept=deviceops/card/tests/data/card_file max_len=16384 ;;
  wave_table) kept=chartwin/sound/tests/data/wave_table ;;
  report_layout) kept=chartwin/report/tests/data/report_layout ;;
  saved_view) kept=chartwin/document/tests/data/saved_view ;;
  *) echo "usage: $0 [seconds] text_file|registry_hive|line_settings|textdata|text_import|language_ini|extension_menus|activation_file|configuration|device_identity|autostart_entry|usb_answers|stored_records|manager_replies|manager_calls|catalog|card_file|wave_table|report_layout|saved_view" >&2
     exit 2 ;;
esac
if [ "$target" = textdata ]; then
  # Built in the model's own fuzz project, beside the document reader's programs.
  build=$(fuzz_build_dir fuzz-model)
  build_fuzz_project model/fuzz "$build" textdata_fuzz
  program="$build/textdata_fuzz"
else
  # One build folder for every target: each run holds it while it configures and builds (another
  # waits, saying so), then searches with a corpus and findings of its own.
  build=$(fuzz_build_dir fuzz-readers)
  lock_build_dir "$build"
  # QV_FUZZ instruments every library for the search, not only the program's own file.
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --parallel 3 --target "${target}_fuzzer"
  unlock_build_dir
  program=$(find "$build" -name "${target}_fuzzer" -type f -perm -u+x | head -n 1)
fi
corpus="$build/corpus-$target"
start_corpus "$corpus" "$kept"
run_fuzzer "$program" "$corpus" "$seconds" "$max_len" 2048 "$build/$target-"
