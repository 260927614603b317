#!/usr/bin/env bash
# Times merge_view and resolve_merge through velmor-cli on a conflicted 30 000-line file
# with 20 conflicts, beside `git merge-file -p` on the same three stages (medians of
# interleaved runs, bench/interleave.py); then merge_view on a 30 000-line file with 200
# conflicts of two lines a side, and on generated translation
# catalogues of about 1.2 MB with hundreds of conflicts (each side retranslates some
# strings and moves some references on its own, and both retranslate the conflicting ones).
# With REFERENCE=<another velmor-cli> every view must be byte for byte that program's;
# with BEFORE=<another velmor-cli> that program is timed in the same runs as well.
#   bench/merge_bench.sh [path/to/velmor-cli] [runs]
set -euo pipefail

cli=$(realpath "${1:-build/velmor-cli}")
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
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
args="{\"root\":\"$repo\",\"path\":\"big.txt\",\"resolutions\":{}}"
compare() {  # root, path
  [[ -n "${REFERENCE:-}" ]] || return 0
  local call="{\"root\":\"$1\",\"path\":\"$2\",\"resolutions\":{}}"
  if cmp -s <("$cli" call merge_view "$call") <("$REFERENCE" call merge_view "$call"); then
    echo "  view of $2: byte for byte the reference's"
  else
    echo "  view of $2: DIFFERS from the reference's" >&2
    exit 1
  fi
}
bench=$(dirname "$cli")/dispatch_bench
in_process() {  # root, path, git's arguments: the dispatcher answering merge_view, in turn with git
  [[ -x $bench ]] || return 0
  VELMOR_BENCH_COMMAND=merge_view VELMOR_BENCH_ARGS="{\"root\":\"$1\",\"path\":\"$2\",\"resolutions\":{}}" \
    VELMOR_BENCH_DIR="$1" VELMOR_BENCH_GIT="$3" "$bench" --benchmark_counters_tabular=true 2>&1 | grep -E "^(BM_|Bench|-)" || true
}
conflicts=$("$cli" call merge_view "$args" | grep -o '"kind":"conflict"' | wc -l)
echo "merge_view big.txt: $conflicts conflicts"
compare "$repo" big.txt
# conflict_shape is the floor under merge_view: starting velmor-cli and reading the stages.
python3 "$here/interleave.py" "$runs" \
  "merge_view (velmor-cli)=$cli call merge_view '$args'" \
  ${BEFORE:+"merge_view (before)=$BEFORE call merge_view '$args'"} \
  "conflict_shape (floor)=$cli call conflict_shape '$args'" \
  "git merge-file -p=git merge-file -p $work/ours $work/base $work/theirs"
in_process "$repo" big.txt "merge-file -p $work/ours $work/base $work/theirs"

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

echo "resolve_merge (mean of $runs): ${resolve_us} us"

# 30 000 lines with 200 conflicts: every 150th line replaced by two on each side.
many="$work/many"
git init -q -b main "$many"
awk 'BEGIN { for (i = 1; i <= 30000; i++) printf "export const line%d = %d\n", i, i }' > "$many/huge.ts"
git -C "$many" add . && git -C "$many" commit -q -m base
git -C "$many" checkout -q -b other
awk '{ if (NR % 150 == 75) { print "theirs " NR; print "  theirs.call(" NR ")" } else print }' "$many/huge.ts" > t && mv t "$many/huge.ts"
git -C "$many" commit -q -am theirs
git -C "$many" checkout -q main
awk '{ if (NR % 150 == 75) { print "ours " NR; print "  ours.call(" NR ")" } else print }' "$many/huge.ts" > t && mv t "$many/huge.ts"
git -C "$many" commit -q -am ours
git -C "$many" merge -q other >/dev/null 2>&1 || true
for stage in 1 2 3; do git -C "$many" show ":$stage:huge.ts" > "$work/many$stage"; done
call="{\"root\":\"$many\",\"path\":\"huge.ts\",\"resolutions\":{}}"
echo "merge_view huge.ts: $("$cli" call merge_view "$call" | grep -o '"kind":"conflict"' | wc -l) conflicts, a view of $("$cli" call merge_view "$call" | wc -c) bytes"
compare "$many" huge.ts
python3 "$here/interleave.py" "$runs" \
  "merge_view (velmor-cli)=$cli call merge_view '$call'" \
  ${BEFORE:+"merge_view (before)=$BEFORE call merge_view '$call'"} \
  "conflict_shape (floor)=$cli call conflict_shape '$call'" \
  "git merge-file -p=git merge-file -p $work/many2 $work/many1 $work/many3"
in_process "$many" huge.ts "merge-file -p $work/many2 $work/many1 $work/many3"

# Large catalogues: one repository each, the conflict made by a real merge.
for spec in 6300:250 6400:504; do
  entries=${spec%%:*} wanted=${spec##*:}
  big="$work/catalogue-$entries"
  git init -q -b main "$big"
  python3 "$here/catalogue.py" base "$entries" "$entries" "$big/messages.po"
  git -C "$big" add . && git -C "$big" commit -q -m base
  python3 "$here/catalogue.py" conflict "$entries" "$wanted" "$big/messages.po" "$work/ours.po" "$work/theirs.po"
  git -C "$big" checkout -q -b other
  cp "$work/theirs.po" "$big/messages.po" && git -C "$big" commit -q -am theirs
  git -C "$big" checkout -q main
  cp "$work/ours.po" "$big/messages.po" && git -C "$big" commit -q -am ours
  git -C "$big" merge -q other >/dev/null 2>&1 || true
  for stage in 1 2 3; do git -C "$big" show ":$stage:messages.po" > "$work/stage$stage"; done
  call="{\"root\":\"$big\",\"path\":\"messages.po\",\"resolutions\":{}}"
  view_bytes=$("$cli" call merge_view "$call" | wc -c)
  found=$("$cli" call merge_view "$call" | grep -o '"kind":"conflict"' | wc -l)
  echo "merge_view messages.po: $(wc -c < "$work/stage2") bytes, $(wc -l < "$work/stage2") lines, $found conflicts, a view of $view_bytes bytes"
  compare "$big" messages.po
  python3 "$here/interleave.py" "$runs" \
    "merge_view (velmor-cli)=$cli call merge_view '$call'" \
    ${BEFORE:+"merge_view (before)=$BEFORE call merge_view '$call'"} \
    "git merge-file -p=git merge-file -p $work/stage2 $work/stage1 $work/stage3"
  in_process "$big" messages.po "merge-file -p $work/stage2 $work/stage1 $work/stage3"
done
