#!/usr/bin/env bash
# file_diff end to end through velmor-cli (index read, working file read, script, rows, word
# marks, JSON) against git on the same two texts, timed in the same run (medians of
# interleaved runs, bench/interleave.py):
# - a synthetic source-like file (`lines` lines, `changes` of them rewritten at scattered
#   places) against `git diff --no-index --minimal` and `git diff --minimal`;
# - three generated translation catalogues of 17 000 to 25 000 lines, each updated as from
#   changed sources (moved references, retranslated, fuzzy, dropped and new entries), against
#   `git diff --minimal`.
# With REFERENCE=<another velmor-cli> every answer must be byte for byte that program's;
# with BEFORE=<another velmor-cli> that program is timed in the same runs as well.
# Usage: bench/file_diff.sh <build-folder> [lines] [changes] [runs]
set -euo pipefail
build=$(realpath "${1:?usage: bench/file_diff.sh <build-folder> [lines] [changes] [runs]}")
lines=${2:-100000}
changes=${3:-1000}
runs=${4:-15}
cli="$(cd "$build" && pwd)/velmor-cli"
[[ -x "$cli" ]] || { echo "no velmor-cli in $build" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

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
for n in 4100 5000 5900; do python3 "$here/catalogue.py" base "$n" "$n" "catalogue-$n.po"; done
git add .
git commit -q -m base
cp big.txt "$work/old.txt"
awk -v n="$lines" -v c="$changes" 'BEGIN { srand(42); step = int(n / c) }
  { if ((NR - 1) % step == int(step / 2)) printf "    value_%d = changed(%d, \"edited %d\");\n", NR, NR * 3, NR; else print }' \
  "$work/old.txt" > big.txt
cp big.txt "$work/new.txt"
for n in 4100 5000 5900; do
  python3 "$here/catalogue.py" edit "$n" 0.15 "catalogue-$n.po" "$work/next.po"
  mv "$work/next.po" "catalogue-$n.po"
done

args_of() { printf '{"root":"%s","path":"%s","staged":false}' "$work/repo" "$1"; }
bench="$(cd "$build" && pwd)/dispatch_bench"
in_process() {  # file, git's arguments: the dispatcher answering file_diff, in turn with git
  [[ -x $bench ]] || return 0
  VELMOR_BENCH_COMMAND=file_diff VELMOR_BENCH_ARGS="$(args_of "$1")" VELMOR_BENCH_DIR="$work/repo" \
    VELMOR_BENCH_GIT="$2" "$bench" --benchmark_counters_tabular=true 2>&1 | grep -E "^(BM_|Bench|-)" || true
}
compare() {  # the answer for $1 against the reference program's
  [[ -n "${REFERENCE:-}" ]] || return 0
  if cmp -s <("$cli" call file_diff "$(args_of "$1")") <("$REFERENCE" call file_diff "$(args_of "$1")"); then
    echo "  answer for $1: byte for byte the reference's"
  else
    echo "  answer for $1: DIFFERS from the reference's" >&2
    exit 1
  fi
}

rows=$("$cli" call file_diff "$(args_of big.txt)" | grep -o '"kind":"changed"' | wc -l)
echo "file_diff big.txt ($lines lines): $rows changed rows"
compare big.txt
python3 "$here/interleave.py" "$runs" \
  "velmor-cli file_diff=$cli call file_diff '$(args_of big.txt)'" \
  ${BEFORE:+"before file_diff=$BEFORE call file_diff '$(args_of big.txt)'"} \
  "git diff --minimal=git diff --minimal -- big.txt" \
  "git diff --no-index --minimal=git diff --no-index --minimal $work/old.txt $work/new.txt"
in_process big.txt "diff --no-index --minimal $work/old.txt $work/new.txt"

for n in 4100 5000 5900; do
  file="catalogue-$n.po"
  size=$(wc -l < "$file")
  changed=$(git diff --minimal --numstat -- "$file" | cut -f1,2 | tr '\t' '/')
  echo "file_diff $file ($size lines, +/- $changed by git --numstat)"
  compare "$file"
  python3 "$here/interleave.py" "$runs" \
    "velmor-cli file_diff=$cli call file_diff '$(args_of "$file")'" \
    ${BEFORE:+"before file_diff=$BEFORE call file_diff '$(args_of "$file")'"} \
    "git diff --minimal=git diff --minimal -- $file"
  in_process "$file" "diff --minimal -- $file"
done
