#!/usr/bin/env bash
# Times merge_view and resolve_merge through velmor-cli on a conflicted 30 000-line file
# with 20 conflicts, beside `git merge-file -p` on the same three stages.
#   bench/merge_bench.sh [path/to/velmor-cli] [runs]
set -euo pipefail

cli=$(realpath "${1:-build/velmor-cli}")
runs=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com \
  GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
mkdir -p "$HOME"
repo="$work/repo"
git init -q -b main "$repo"
cd "$repo"

# 30 000 lines; every 1 500th line conflicts (20 conflicts), and each side also changes
# a few lines of its own far from the conflicts.
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "line %d of a long generated file\n", i }' > big.txt
git add big.txt && git commit -q -m base
git checkout -q -b other
awk '{ if (NR % 1500 == 700) print "theirs " NR; else if (NR % 1500 == 100) print "theirs only " NR; else print }' \
  big.txt > t && mv t big.txt
git commit -q -am theirs
git checkout -q main
awk '{ if (NR % 1500 == 700) print "ours " NR; else if (NR % 1500 == 1200) print "ours only " NR; else print }' \
  big.txt > t && mv t big.txt
git commit -q -am ours
git merge -q other >/dev/null 2>&1 || true
git show :1:big.txt > "$work/base"
git show :2:big.txt > "$work/ours"
git show :3:big.txt > "$work/theirs"

now() { date +%s%N; }
time_runs() { # label, command...
  local label=$1; shift
  local start end
  start=$(now)
  for _ in $(seq "$runs"); do "$@" > /dev/null; done
  end=$(now)
  echo $(( (end - start) / runs / 1000 ))
}

args="{\"root\":\"$repo\",\"path\":\"big.txt\",\"resolutions\":{}}"
conflicts=$("$cli" call merge_view "$args" | grep -o '"kind":"conflict"' | wc -l)
git_us=$(time_runs git git merge-file -p "$work/ours" "$work/base" "$work/theirs" || true)
view_us=$(time_runs merge_view "$cli" call merge_view "$args")
# The floor under merge_view: starting velmor-cli and reading the three stages.
shape_us=$(time_runs conflict_shape "$cli" call conflict_shape "$args")

# Every conflict to "both"; the conflicts are chunks 1, 3, 5, ... in this file.
choices=$("$cli" call merge_view "$args" | python3 -c '
import json, sys
view = json.load(sys.stdin)
print(json.dumps({str(i): "both" for i, c in enumerate(view["chunks"]) if c["kind"] == "conflict"}))')
resolve_args="{\"root\":\"$repo\",\"path\":\"big.txt\",\"resolutions\":$choices}"
total=0
for _ in $(seq "$runs"); do
  git checkout -q --merge -- big.txt
  start=$(now)
  "$cli" call resolve_merge "$resolve_args" > /dev/null
  end=$(now)
  total=$(( total + end - start ))
done
resolve_us=$(( total / runs / 1000 ))

echo "conflicts in merge_view: $conflicts"
echo "git merge-file -p:        ${git_us} us"
echo "merge_view (velmor-cli):  ${view_us} us  ($(python3 -c "print(f'{$view_us/$git_us:.2f}')")x git)"
echo "conflict_shape (floor):   ${shape_us} us"
echo "resolve_merge:            ${resolve_us} us"
