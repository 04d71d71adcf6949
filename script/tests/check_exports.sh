#!/bin/sh
# Checks the run time's exports: every name of the list is exported as a C symbol, and nothing else
# of the library's own interface (pcb*, RTM*) is.
# Usage: check_exports.sh <library> <name list>
set -eu
exported=$(nm -D --defined-only "$1" | awk '{print $NF}')
expected=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$2")
status=0
for name in $expected; do
  printf '%s\n' "$exported" | grep -qx "$name" || { echo "not exported: $name"; status=1; }
done
for name in $(printf '%s\n' "$exported" | grep -E '^(pcb|RTM)' || true); do
  printf '%s\n' "$expected" | grep -qx "$name" || { echo "exported but not listed: $name"; status=1; }
done
exit $status
