#!/usr/bin/env bash
# Times `squash_commits` and `reorder_commit` through velmor-cli against the bare scripted
# rebase git runs for the same edit (`git rebase --interactive` with the same instruction
# list through a sequence editor), in one generated repository of 50 000 commits in a line.
# What the commands add on top of git's rebase is the checks before it: each picked commit
# resolved, the run and the range from its base to HEAD read, no merge in that range.
# The two alternate on the same machine; medians are compared.
#   usage: bench/history_edits.sh [velmor-cli] [work-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/velmor-cli}
work=${2:-${TMPDIR:-/tmp}/velmor-history-edits-bench}
runs=${3:-11}
repo=$work/repo

export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"
git config --global user.name Bench
git config --global user.email b@e

if [[ ! -f $work/ready ]]; then
  rm -rf "$repo"
  git init -q -b main "$repo"
  echo "bench: generating 50000 commits in $repo"
  python3 - <<'PY' | git -C "$repo" fast-import --quiet
import sys
out = sys.stdout
when = 1_600_000_000
for mark in range(1, 50_001):
    when += 60
    out.write(f"commit refs/heads/main\nmark :{mark}\ncommitter Bench <b@e> {when} +0000\ndata 9\nc {mark:05}\n\n")
    if mark > 1:
        out.write(f"from :{mark - 1}\n")
    out.write(f"M 644 inline f{mark % 500}\ndata 6\n{mark:05}\n\n")
PY
  git -C "$repo" reset -q --hard main
  touch "$work/ready"
fi

tip=$(git -C "$repo" rev-parse main)
todo=$work/todo.txt
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

velmor_squash=() git_squash=() velmor_reorder=() git_reorder=()
for ((i = 0; i < runs; i++)); do
  git -C "$repo" reset -q --hard "$tip"
  a=$(git -C "$repo" rev-parse HEAD~2) b=$(git -C "$repo" rev-parse HEAD~1)
  start=$(now)
  "$cli" call squash_commits "{\"root\":\"$repo\",\"hashes\":[\"$a\",\"$b\"]}" >/dev/null
  velmor_squash+=("$(ms "$start" "$(now)")")

  git -C "$repo" reset -q --hard "$tip"
  printf 'pick %s\nsquash %s\npick %s\n' "$a" "$b" "$tip" >"$todo"
  start=$(now)
  git -C "$repo" -c "sequence.editor=cp $todo" -c core.editor=true rebase -q --interactive "$(git -C "$repo" rev-parse HEAD~3)" >/dev/null
  git_squash+=("$(ms "$start" "$(now)")")

  git -C "$repo" reset -q --hard "$tip"
  start=$(now)
  "$cli" call reorder_commit "{\"root\":\"$repo\",\"hash\":\"$b\",\"later\":false}" >/dev/null
  velmor_reorder+=("$(ms "$start" "$(now)")")

  git -C "$repo" reset -q --hard "$tip"
  printf 'pick %s\npick %s\npick %s\n' "$b" "$a" "$tip" >"$todo"
  start=$(now)
  git -C "$repo" -c "sequence.editor=cp $todo" -c core.editor=true rebase -q --interactive "$(git -C "$repo" rev-parse HEAD~3)" >/dev/null
  git_reorder+=("$(ms "$start" "$(now)")")
done
git -C "$repo" reset -q --hard "$tip"

report() {
  local name=$1 ours theirs
  ours=$(printf '%s\n' "${@:2:$runs}" | median)
  theirs=$(printf '%s\n' "${@:$((runs + 2))}" | median)
  echo "$name: velmor ${ours} ms, git rebase ${theirs} ms, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')"
}
report squash_commits "${velmor_squash[@]}" "${git_squash[@]}"
report reorder_commit "${velmor_reorder[@]}" "${git_reorder[@]}"
