#!/usr/bin/env bash
# The layer check passes on the tree as it is and fails on each kind of planted fault: an
# upward include (quoted, angle-bracket or relative), the command layer included from a
# subsystem's core, a loop in the table.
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

# An upward include in each form the compiler accepts: src/ is on every library's include path,
# and a quoted name is looked for beside the including file first.
for form in '"app/context.hpp"' '<app/context.hpp>' '"../app/context.hpp"' '"./../app/context.hpp"'; do
  fresh
  echo "#include $form" >> "$work/src/changes/status.cpp"
  expect fail "an upward include $form" "src/changes/status.cpp" "$work/src" "$root/scripts/layers.txt"
done

# A relative include that stays in its folder, or goes down a layer, is no fault.
fresh
printf '#include "../base/text.hpp"\n#include "status.hpp"\n' >> "$work/src/changes/status.cpp"
expect pass "relative includes of its own folder and one below" "" "$work/src" "$root/scripts/layers.txt"

for form in '"commands/registry.hpp"' '<commands/registry.hpp>' '"../commands/registry.hpp"'; do
  fresh
  echo "#include $form" >> "$work/src/changes/status.cpp"
  expect fail "the command layer in a subsystem's core, $form" "only changes/commands.* may include commands/" \
    "$work/src" "$root/scripts/layers.txt"
done

fresh
sed 's/^base:.*/base: app/' "$root/scripts/layers.txt" > "$work/layers.txt"
expect fail "a loop in the table" "loop" "$work/src" "$work/layers.txt"

# The build's half: a library's link dependencies against the same table (cmake/layers.cmake,
# which every folder's velmor_library runs at configuration).
links() {  # links <pass|fail> <what> <folder> <targets>
  local want=$1 what=$2 out code
  out=$(cmake -DTABLE="$root/scripts/layers.txt" -DFOLDER="$3" -DDEPS="$4" -P "$root/cmake/layers.cmake" 2>&1); code=$?
  out=$(tr -s "[:space:]" " " <<<"$out")  # cmake wraps its messages
  if [[ $want == pass && $code -ne 0 ]] || [[ $want == fail && ( $code -eq 0 || "$out" != *"does not let $3 use"* ) ]]; then
    echo "FAILED: $what (exit $code)"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}
links pass "links listed for the folder, and libraries not of src/" changes "velmor_commands;velmor_icu;nlohmann_json::nlohmann_json"
links fail "a library linking one a layer above" changes "velmor_commands;velmor_app"
links fail "a subsystem linking one not listed for it" forge "velmor_merge"

[[ $failures -eq 0 ]]
