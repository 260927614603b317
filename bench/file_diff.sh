#!/usr/bin/env bash
# file_diff end to end through velmor-cli (index read, working file read, script, rows, word
# marks, JSON) against `git diff --no-index --minimal` on the same two texts, timed in the
# same run. Usage: bench/file_diff.sh <build-folder> [lines] [changes]
set -euo pipefail
build=${1:?usage: bench/file_diff.sh <build-folder> [lines] [changes]}
lines=${2:-100000}
changes=${3:-1000}
cli="$build/velmor-cli"
[[ -x "$cli" ]] || { echo "no velmor-cli in $build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME" "$work/repo"
cd "$work/repo"
git init -q
git config user.name bench
git config user.email bench@example.com

# Source-like lines, then `changes` lines rewritten at scattered places.
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "    value_%d = compute(%d, \"item %d\");\n", i, i * 7, i }' > big.txt
git add big.txt
git commit -q -m base
cp big.txt "$work/old.txt"
awk -v n="$lines" -v c="$changes" 'BEGIN { srand(42); step = int(n / c) }
  { if ((NR - 1) % step == int(step / 2)) printf "    value_%d = changed(%d, \"edited %d\");\n", NR, NR * 3, NR; else print }' \
  "$work/old.txt" > big.txt
cp big.txt "$work/new.txt"

args=$(printf '{"root":"%s","path":"big.txt","staged":false}' "$work/repo")
rows=$("$cli" call file_diff "$args" | grep -o '"kind":"changed"' | wc -l)
echo "file_diff: $rows changed rows"

time_ms() {  # best of 5 runs of the command, in milliseconds
  local best=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null || true
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    [[ -z "$best" || $ms -lt $best ]] && best=$ms
  done
  echo "$best"
}
ours=$(time_ms "$cli" call file_diff "$args")
git_ms=$(time_ms git diff --no-index --minimal "$work/old.txt" "$work/new.txt")
echo "velmor-cli file_diff: ${ours} ms"
echo "git diff --no-index --minimal: ${git_ms} ms"
awk -v a="$ours" -v b="$git_ms" 'BEGIN { printf "ratio: %.2f\n", (b > 0 ? a / b : 0) }'
