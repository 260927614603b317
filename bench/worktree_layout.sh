#!/usr/bin/env bash
# Times `convert_worktree_layout` through velmor-cli against a script doing the same moves by
# hand (the staged work kept as a patch, `git worktree add --no-checkout`, `mv` of every
# top-level entry, `git reset` and `git apply --cached`, `mv` of each linked worktree followed by
# `git worktree repair`, `core.bare`), on copies of one clone of 50 000 files with three linked
# worktrees beside it and some staged, unstaged and untracked work. The two alternate on fresh
# copies so that both see the same machine. The goal: conversion takes at most 1.5 times as
# long as the script.
#   usage: bench/worktree_layout.sh [velmor-cli] [work-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/velmor-cli}
work=${2:-${TMPDIR:-/tmp}/velmor-layout-bench}
runs=${3:-5}
template=$work/template

export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.com
# No packing behind the copies' backs: the template is packed once when it is made.
git config --global gc.auto 0
git config --global maintenance.auto false

if [[ ! -f $work/ready ]]; then
  rm -rf "$template"
  mkdir -p "$template/shop"
  echo "bench: generating 50000 files in $template/shop"
  python3 - "$template/shop" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(200):
    folder = os.path.join(root, f"dir{d:03}", f"sub{d % 7}")
    os.makedirs(folder, exist_ok=True)
    for f in range(250):
        with open(os.path.join(folder, f"file{f:03}.txt"), "w") as out:
            out.write(f"line {d} {f}\n" * 3)
PY
  git -C "$template/shop" init -q -b main
  git -C "$template/shop" add -A
  git -C "$template/shop" commit -q -m base
  git -C "$template/shop" gc -q
  for n in 1 2 3; do git -C "$template/shop" branch "topic/$n"; done
  touch "$work/ready"
fi

# A fresh copy of the clone at `$1` with three linked worktrees made beside it (a copied
# worktree would still point at the template), and the same uncommitted work in each.
prepare() {
  local to=$1
  mkdir -p "$to"
  cp -a "$template/shop" "$to/shop"
  for n in 1 2 3; do git -C "$to/shop" worktree add -q "$to/wt$n" "topic/$n"; done
  for checkout in "$to/shop" "$to/wt1" "$to/wt2" "$to/wt3"; do
    git -C "$checkout" status --porcelain >/dev/null
    for f in 000 001 002 003 004 005 006 007 008 009; do
      echo staged >>"$checkout/dir000/sub0/file$f.txt"
      echo unstaged >>"$checkout/dir001/sub1/file$f.txt"
      echo untracked >"$checkout/new$f.txt"
    done
    git -C "$checkout" add dir000
  done
}

# The same conversion by hand.
by_hand() {
  local at=$1
  (
    cd "$at/shop"
    git diff --cached --binary >"$at/staged.patch"
    mkdir -p worktrees
    git worktree add -q --force --no-checkout worktrees/shop main
    entries=()
    for entry in * .[!.]*; do
      [[ -e $entry && $entry != .git && $entry != worktrees ]] && entries+=("$entry")
    done
    mv -- "${entries[@]}" worktrees/shop/
    (cd worktrees/shop && git reset -q && git apply --cached "$at/staged.patch")
    for n in 1 2 3; do
      mv "$at/wt$n" "worktrees/topic-$n-shop"
      git worktree repair "worktrees/topic-$n-shop" 2>/dev/null
    done
    git config core.bare true
  )
}

now() { date +%s%N; }
velmor_times=()
script_times=()
for ((i = 0; i < runs; i++)); do
  for side in velmor script; do
    # A folder of its own per run: deleting a converted copy costs more than making one.
    run=$work/runs-$$/$side-$i
    prepare "$run"
    t0=$(now)
    if [[ $side == velmor ]]; then
      "$cli" call convert_worktree_layout "{\"root\":\"$run/shop\",\"trunk\":\"main\"}" >/dev/null
    else
      by_hand "$run"
    fi
    t1=$(now)
    [[ -d $run/shop/worktrees/shop/dir199 && -d $run/shop/worktrees/topic-3-shop/dir199 && ! -e $run/wt1 ]] ||
      { echo "bench: $side did not convert"; exit 1; }
    if [[ $side == velmor ]]; then velmor_times+=($(((t1 - t0) / 1000000))); else script_times+=($(((t1 - t0) / 1000000))); fi
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
velmor_ms=$(median "${velmor_times[@]}")
script_ms=$(median "${script_times[@]}")
ratio=$(python3 -c "print(f'{$velmor_ms / $script_ms:.2f}')")
echo "bench: by hand ${script_ms} ms, convert_worktree_layout ${velmor_ms} ms (medians of $runs), ratio ${ratio} (goal <= 1.50)"
echo "bench: each run (ms), conversion: ${velmor_times[*]}; by hand: ${script_times[*]}"
rm -rf "$work/runs-$$"
