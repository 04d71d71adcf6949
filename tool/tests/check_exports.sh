#!/bin/sh
# Checks that a shared library exports every name of a list (one name a line, # starts a comment).
# Usage: check_exports.sh <library> <name list>
set -eu
library=$1
names=$2
exported=$(nm -D --defined-only "$library" | awk '{print $NF}')
missing=0
checked=0
for name in $(sed -e 's/#.*//' "$names"); do
  checked=$((checked + 1))
  if ! printf '%s\n' "$exported" | grep -qx "$name"; then
    echo "not exported: $name"
    missing=$((missing + 1))
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no names to check in $names"
  exit 1
fi
echo "$checked names checked, $missing missing"
[ "$missing" -eq 0 ]
