#!/usr/bin/env bash
# file_diff_between through velmor-cli on heavily rewritten files, against `git diff` (its default
# algorithm) between the same two commits, timed in the same run (medians of interleaved runs,
# bench/interleave.py), and the size of each script against git's (--numstat): Velmor's must
# never be the longer. The pairs: generated C-like files rewritten over years (bench/rewrite.py,
# several seeds, about 3 500 lines growing to 7 000), and real ones: Node's type declarations
# in two versions, as the interface's packages bring them; and a one-line change, the fixed cost.
# With BEFORE=<another velmor-cli> that program is timed in the same runs as well.
#   bench/rewrite_diff.sh [path/to/velmor-cli] [runs]
set -euo pipefail

cli=$(realpath "${1:-build/velmor-cli}")
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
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
# A one-line change: nearly all that is left to time there is each side's fixed cost (velmor-cli's
# start, its runtime and its git cat-file run against git diff's own start), the floor under
# every other row's ratio.
printf 'old\n' > "$work/old/one-line.txt"
printf 'new\n' > "$work/new/one-line.txt"
names+=("one-line.txt")
# Real rewrites: two versions of Node's type declarations that the interface's packages bring
# (20 and a later one), where present.
older="$here/../interface/node_modules/webdriver/node_modules/@types/node"
newer="$here/../interface/node_modules/@types/node"
if [[ -d "$older" && -d "$newer" ]]; then
  for name in inspector.generated.d.ts crypto.d.ts fs.d.ts; do
    [[ -f "$older/$name" && -f "$newer/$name" ]] || continue
    cp "$older/$name" "$work/old/$name"
    cp "$newer/$name" "$work/new/$name"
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
