#!/usr/bin/env bash
# The layer check passes on the tree as it is and fails on each kind of planted fault: an
# upward include, the command layer included from a subsystem's core, a loop in the table.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect <pass|fail> <what> <pattern> <args...>
  local want=$1 what=$2 pattern=$3; shift 3
  local out code
  out=$("$check" "$@" 2>&1); code=$?
  if [[ $want == pass && $code -ne 0 ]] || [[ $want == fail && ( $code -eq 0 || "$out" != *"$pattern"* ) ]]; then
    echo "FAILED: $what (exit $code)"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

expect pass "the tree as it is" "" "$root/src" "$root/scripts/layers.txt"

fresh() { rm -rf "$work/src"; cp -r "$root/src" "$work/src"; }

fresh
echo '#include "app/context.hpp"' >> "$work/src/changes/status.cpp"
expect fail "an upward include" "src/changes/status.cpp" "$work/src" "$root/scripts/layers.txt"

fresh
echo '#include "commands/registry.hpp"' >> "$work/src/changes/status.cpp"
expect fail "the command layer in a subsystem's core" "only changes/commands.* may include commands/" \
  "$work/src" "$root/scripts/layers.txt"

fresh
sed 's/^base:.*/base: app/' "$root/scripts/layers.txt" > "$work/layers.txt"
expect fail "a loop in the table" "loop" "$work/src" "$work/layers.txt"

[[ $failures -eq 0 ]]
