#!/usr/bin/env bash
# Times `repository_snapshot` through velmor-cli against `git status --porcelain=v2 -z
# --untracked-files=all` alone, in the same generated repository (100 000 files, 2 000 of
# them changed or untracked), alternating the two so that both see the same machine.
# The goal: the snapshot takes at most 1.2 times as long as the status alone.
#   usage: bench/snapshot.sh [velmor-cli] [work-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/velmor-cli}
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

now() { date +%s%N; }
git_total=0
snap_total=0
start_total=0
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  (cd "$repo" && git status --porcelain=v2 -z --untracked-files=all >/dev/null)
  t1=$(now)
  "$cli" call repository_snapshot "$args" >/dev/null
  t2=$(now)
  "$cli" call folder_name_for_url '{"url":"x"}' >/dev/null
  t3=$(now)
  git_total=$((git_total + t1 - t0))
  snap_total=$((snap_total + t2 - t1))
  start_total=$((start_total + t3 - t2))
done
git_ms=$((git_total / runs / 1000000))
snap_ms=$((snap_total / runs / 1000000))
ratio=$(python3 -c "print(f'{$snap_total / $git_total:.2f}')")
start_ms=$((start_total / runs / 1000000))
echo "bench: git status ${git_ms} ms, repository_snapshot ${snap_ms} ms (mean of $runs), ratio ${ratio} (goal <= 1.20)"
echo "bench: velmor-cli answering a call that runs no git: ${start_ms} ms (its own start-up)"
