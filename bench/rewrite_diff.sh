#!/usr/bin/env bash
# file_diff_between through velmor-cli on heavily rewritten files, against `git diff` (its default
# algorithm) between the same two commits, timed in the same run (medians of interleaved runs,
# bench/interleave.py), and the size of each script against git's (--numstat): Velmor's must
# never be the longer. The pairs: generated C-like files rewritten over years (bench/rewrite.py,
# several seeds, about 3 500 lines growing to 7 000), and, when this script runs inside Velmor's
# own repository, the first and the last version of its most rewritten files.
# With BEFORE=<another velmor-cli> that program is timed in the same runs as well.
#   bench/rewrite_diff.sh [path/to/velmor-cli] [runs]
set -euo pipefail

cli=$(realpath "${1:-build/velmor-cli}")
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
source_repo=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com \
  GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
mkdir -p "$HOME" "$work/old" "$work/new"

names=()
for seed in 1 2 3; do
  python3 "$here/rewrite.py" "$seed" 110 "$work/old/rewritten-$seed.c" "$work/new/rewritten-$seed.c"
  names+=("rewritten-$seed.c")
done
if [[ -n "$source_repo" ]]; then
  for path in src/changes/commands.cpp src/desktop/app.cpp interface/main/App.vue interface/app/description.json; do
    first=$(git -C "$source_repo" log --diff-filter=A --format=%H -- "$path" | tail -1)
    [[ -n "$first" ]] || continue
    name=$(basename "$path")
    git -C "$source_repo" show "$first:$path" > "$work/old/$name"
    git -C "$source_repo" show "HEAD:$path" > "$work/new/$name"
    names+=("$name")
  done
fi

repo="$work/repo"
git init -q -b main "$repo"
cp "$work"/old/* "$repo"/ && git -C "$repo" add . && git -C "$repo" commit -q -m old
cp "$work"/new/* "$repo"/ && git -C "$repo" add . && git -C "$repo" commit -q -m new
old=$(git -C "$repo" rev-parse HEAD~1)
new=$(git -C "$repo" rev-parse HEAD)
cd "$repo"

# Lines removed and added by an answer's rows, as "added removed".
counts() {
  python3 -c '
import json, sys
rows = json.load(sys.stdin)["rows"]
added = sum(1 for r in rows if r["kind"] != "unchanged" and r["right"] is not None)
removed = sum(1 for r in rows if r["kind"] != "unchanged" and r["left"] is not None)
print(added, removed)'
}

for name in "${names[@]}"; do
  args="{\"root\":\"$repo\",\"path\":\"$name\",\"oldRevision\":\"$old\",\"newRevision\":\"$new\"}"
  read -r git_added git_removed _ < <(git diff --numstat "$old" "$new" -- "$name")
  read -r minimal_added minimal_removed _ < <(git diff --minimal --numstat "$old" "$new" -- "$name")
  read -r added removed < <("$cli" call file_diff_between "$args" | counts)
  verdict=ok
  (( added + removed <= git_added + git_removed )) || verdict="LONGER THAN GIT'S"
  echo "$name: $(wc -l < "$work/old/$name") -> $(wc -l < "$work/new/$name") lines; script +$added -$removed," \
    "git +$git_added -$git_removed, git --minimal +$minimal_added -$minimal_removed: $verdict"
  python3 "$here/interleave.py" "$runs" \
    "file_diff_between (velmor-cli)=$cli call file_diff_between '$args'" \
    ${BEFORE:+"file_diff_between (before)=$BEFORE call file_diff_between '$args'"} \
    "git diff=git diff $old $new -- $name"
done
