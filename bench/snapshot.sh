#!/usr/bin/env bash
# Times `repository_snapshot` through velmor-cli against `git status --porcelain=v2 -z
# --untracked-files=all` alone, in the same generated repository (100 000 files, 2 000 of
# them changed or untracked), alternating the two so that both see the same machine.
# Medians of interleaved runs (bench/interleave.py); velmor-cli's own start is timed beside
# them with a call that runs no git. The goal: at most 1.10 times the status alone.
# With REFERENCE=<another velmor-cli> the snapshot must be byte for byte that program's;
# with BEFORE=<another velmor-cli> that program is timed in the same runs as well.
#   usage: bench/snapshot.sh [velmor-cli] [work-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$here/build/velmor-cli}")
work=${2:-${TMPDIR:-/tmp}/velmor-snapshot-bench}
runs=${3:-15}
repo=$work/repo

export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.com

if [[ ! -f $work/ready ]]; then
  rm -rf "$repo"
  mkdir -p "$repo"
  echo "bench: generating 100000 files in $repo"
  python3 - "$repo" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(400):
    folder = os.path.join(root, f"dir{d:03}", f"sub{d % 7}")
    os.makedirs(folder, exist_ok=True)
    for f in range(250):
        with open(os.path.join(folder, f"file{f:03}.txt"), "w") as out:
            out.write(f"line {d} {f}\n" * 3)
PY
  git -C "$repo" init -q -b main
  git -C "$repo" add -A
  git -C "$repo" commit -q -m base
  # 1 000 modified files and 1 000 untracked ones.
  python3 - "$repo" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(0, 400, 4):
    for f in range(10):
        with open(os.path.join(root, f"dir{d:03}", f"sub{d % 7}", f"file{f:03}.txt"), "a") as out:
            out.write("changed\n")
os.makedirs(os.path.join(root, "new"), exist_ok=True)
for n in range(1000):
    with open(os.path.join(root, "new", f"untracked{n:04}.txt"), "w") as out:
        out.write("new\n")
PY
  touch "$work/ready"
fi

count=$(git -C "$repo" status --porcelain=v2 -z --untracked-files=all | tr -cd '\0' | wc -c)
echo "bench: $count status records"
args="{\"root\":\"$repo\"}"
# Warm the file-system cache and git's index stat data for both.
git -C "$repo" status --porcelain=v2 -z --untracked-files=all >/dev/null
"$cli" call repository_snapshot "$args" >/dev/null

if [[ -n "${REFERENCE:-}" ]]; then
  if cmp -s <("$cli" call repository_snapshot "$args") <("$REFERENCE" call repository_snapshot "$args"); then
    echo "bench: the snapshot is byte for byte the reference's"
  else
    echo "bench: the snapshot DIFFERS from the reference's" >&2
    exit 1
  fi
fi
cd "$repo"
python3 "$here/bench/interleave.py" "$runs" \
  "repository_snapshot (velmor-cli)=$cli call repository_snapshot '$args'" \
  ${BEFORE:+"repository_snapshot (before)=$BEFORE call repository_snapshot '$args'"} \
  ${BEFORE:+"before's start (no git run)=$BEFORE call folder_name_for_url '{\"url\":\"x\"}'"} \
  "velmor-cli start (no git run)=$cli call folder_name_for_url '{\"url\":\"x\"}'" \
  "git status=git status --porcelain=v2 -z --untracked-files=all"
# In process: the dispatcher answering the same request, in turn with git status.
bench=$(dirname "$cli")/dispatch_bench
if [[ -x $bench ]]; then
  VELMOR_BENCH_COMMAND=repository_snapshot VELMOR_BENCH_ARGS="$args" VELMOR_BENCH_DIR="$repo" \
    VELMOR_BENCH_GIT="status --porcelain=v2 -z --untracked-files=all" "$bench" --benchmark_counters_tabular=true
fi
