#!/usr/bin/env bash
# Times `branch_listing` through velmor-cli against one `git rev-list --parents --all` walk
# whose output is read through a pipe (the floor: the listing must walk the history once,
# and read what the walk prints, to count every branch against the trunk), in the same
# generated repository: 50 000 commits, 1 000 local branches forked
# from all over the trunk's history, half of them also on "origin", some merged back
# (COMMITS and BRANCHES change the counts: COMMITS=80000 BRANCHES=10000 for a large project).
# Also timed: git's reads of the same refs and counts, the walk and one `for-each-ref` of the
# fields the rows show, one after the other. All alternate, so that each sees the same machine;
# medians are compared. The goal: the listing takes at most 1.5 times as long as git's reads.
#   usage: [COMMITS=n] [BRANCHES=n] bench/branch_listing.sh [velmor-cli] [work-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/velmor-cli}
commits=${COMMITS:-50000}
branches=${BRANCHES:-1000}
work=${2:-${TMPDIR:-/tmp}/velmor-branch-listing-bench-$commits-$branches}
runs=${3:-11}
repo=$work/repo

export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir -p "$HOME"

if [[ ! -f $work/ready ]]; then
  rm -rf "$repo"
  git init -q -b main "$repo"
  echo "bench: generating $commits commits and $branches branches in $repo"
  # fast-import's heap grows and shrinks by the commit: glibc handing the memory back each time
  # took most of its run
  python3 - "$commits" "$branches" <<'PY' | MALLOC_TOP_PAD_=$((1 << 29)) git -C "$repo" fast-import --quiet
import random, sys
random.seed(7)
total, branches = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
mark = 0
when = 1_600_000_000
def commit(ref, parents, path):
    global mark, when
    mark += 1
    when += 60
    out.write(f"commit {ref}\nmark :{mark}\ncommitter Bench <b@e> {when} +0000\ndata 2\nc\n")
    if parents:
        out.write(f"from :{parents[0]}\n")
        for other in parents[1:]:
            out.write(f"merge :{other}\n")
    out.write(f"M 644 inline {path}\ndata 2\n{mark % 10}\n\n")
    return mark
trunk = []
tips = {}
side = []
while mark < total:
    parents = [trunk[-1]] if trunk else []
    # Now and then a finished branch comes back into the trunk by a merge.
    if side and random.random() < 0.02:
        parents.append(side.pop())
    trunk.append(commit("refs/heads/main", parents, f"t{mark % 500}"))
    # Branches start all over the history.
    if len(tips) < branches and random.random() < branches / total * 1.1:
        name = f"topic/{len(tips):05}"
        tip = trunk[-1]
        for _ in range(random.randint(1, 9)):
            tip = commit(f"refs/heads/{name}", [tip], f"{name}/f{mark % 7}")
        tips[name] = tip
        if random.random() < 0.3:
            side.append(tip)
while len(tips) < branches:
    name = f"topic/{len(tips):05}"
    tips[name] = commit(f"refs/heads/{name}", [trunk[-1]], f"{name}/f")
for name, tip in tips.items():
    out.write(f"reset refs/heads/{name}\nfrom :{tip}\n\n")
for n, (name, tip) in enumerate(tips.items()):
    if n % 2 == 0:
        out.write(f"reset refs/remotes/origin/{name}\nfrom :{tip}\n\n")
out.write(f"reset refs/remotes/origin/main\nfrom :{trunk[-1]}\n\n")
out.write(f"reset refs/heads/main\nfrom :{trunk[-1]}\n\n")
PY
  git -C "$repo" symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main
  git -C "$repo" checkout -q main
  # As a clone or a routine gc leaves it: packed refs and a commit graph.
  git -C "$repo" gc --quiet
  touch "$work/ready"
fi

echo "bench: $(git -C "$repo" rev-list --all --count) commits, $(git -C "$repo" for-each-ref | wc -l) refs"
python3 - "$cli" "$repo" "$runs" <<'PY'
import json, os, statistics, subprocess, sys, time
cli, repo, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
walk = ["git", "-C", repo, "rev-list", "--parents", "--all"]
fields = "%1f".join(["%(refname)", "%(committerdate:unix)", "%(objectname)", "%(authorname)", "%(HEAD)", "%(upstream:short)",
                     "%(upstream:track)", "%(worktreepath)"])
refs = ["git", "-C", repo, "for-each-ref", "--format=" + fields, "refs/heads", "refs/remotes"]
listing = [cli, "call", "branch_listing", json.dumps({"root": repo})]
def timed(command, out=subprocess.PIPE):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=out)
    return time.perf_counter() - start
# Warm the caches for both.
timed(walk)
answer = json.loads(subprocess.run(listing, check=True, capture_output=True).stdout)
counted = sum(1 for row in answer if row["ahead"] is not None)
walks, discarded, reads, listings = [], [], [], []
for _ in range(runs):
    walks.append(timed(walk))
    discarded.append(timed(walk, subprocess.DEVNULL))
    reads.append(walks[-1] + timed(refs))
    listings.append(timed(listing))
w, d, r, l = (statistics.median(walks), statistics.median(discarded), statistics.median(reads),
              statistics.median(listings))
print(f"bench: load {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
print(f"bench: {len(answer)} rows, {counted} with counts")
print(f"bench: git rev-list --parents --all {w * 1000:.0f} ms read through a pipe ({d * 1000:.0f} ms into /dev/null), "
      f"branch_listing {l * 1000:.0f} ms (medians of {runs})")
print(f"bench: git's reads of the same refs and counts (the walk, then for-each-ref) {r * 1000:.0f} ms")
print(f"bench: ratio {l / r:.2f} to git's reads (goal <= 1.50); {l / w:.2f} to the walk read through a pipe, "
      f"{l / d:.2f} to the walk into /dev/null")
PY
