#!/usr/bin/env bash
# Added and removed line counts of commit_file_diff against `git diff --minimal --numstat`,
# file by file, over the last commits of a repository (by default the one this script is in).
# Not a timing: both sides should be minimal edit scripts, whose counts are unique, so every
# disagreement is printed with its kind. "final newline": a side lacks it and git counts the
# last line as changed while the rows do not; "git not minimal": git's script is longer;
# "ours not minimal": ours is longer (only past the differ's size cap).
# Usage: bench/diff_counts.sh <build-folder> [repository] [commits]
set -euo pipefail
build=${1:?usage: bench/diff_counts.sh <build-folder> [repository] [commits]}
repo=$(cd "${2:-$(dirname "$0")/..}" && git rev-parse --show-toplevel)
commits=${3:-200}
cli="$(cd "$build" && pwd)/velmor-cli"
[[ -x "$cli" ]] || { echo "no velmor-cli in $build" >&2; exit 1; }
cd "$repo"

files=0 agree=0 newline=0 git_longer=0 ours_longer=0
occurrences() { { grep -o "$1" <<< "$answer" || true; } | wc -l; }
json_escape() { local s=${1//\\/\\\\}; printf '%s' "${s//\"/\\\"}"; }

while read -r hash; do
  git rev-parse -q --verify "$hash^" > /dev/null || continue  # a root commit has no parent
  # -z: "added<TAB>removed<TAB>path<NUL>", or for a rename an empty path then old<NUL>new<NUL>.
  while IFS= read -r -d '' record; do
    added=${record%%$'\t'*}
    rest=${record#*$'\t'}
    removed=${rest%%$'\t'*}
    path=${rest#*$'\t'}
    if [[ -z "$path" ]]; then
      IFS= read -r -d '' _old
      IFS= read -r -d '' path
    fi
    [[ "$added" == "-" ]] && continue  # binary
    files=$((files + 1))
    args=$(printf '{"root":"%s","path":"%s","hash":"%s"}' "$(json_escape "$repo")" "$(json_escape "$path")" "$hash")
    answer=$("$cli" call commit_file_diff "$args")
    changed=$(occurrences '"kind":"changed"')
    ours_added=$(($(occurrences '"kind":"added"') + changed))
    ours_removed=$(($(occurrences '"kind":"removed"') + changed))
    if [[ "$ours_added" == "$added" && "$ours_removed" == "$removed" ]]; then
      agree=$((agree + 1))
      continue
    fi
    left=$(grep -o '"leftLacksFinalNewline":[a-z]*' <<< "$answer" || true)
    right=$(grep -o '"rightLacksFinalNewline":[a-z]*' <<< "$answer" || true)
    if [[ "${left#*:}" != "${right#*:}" ]]; then
      kind="final newline"
      newline=$((newline + 1))
    elif ((added + removed > ours_added + ours_removed)); then
      kind="git not minimal"
      git_longer=$((git_longer + 1))
    else
      kind="ours not minimal"
      ours_longer=$((ours_longer + 1))
    fi
    printf '%s %s: rows +%s -%s, git +%s -%s (%s)\n' "${hash:0:10}" "$path" "$ours_added" "$ours_removed" \
      "$added" "$removed" "$kind"
  done < <(git diff --minimal --numstat -z -M "$hash^" "$hash")
done < <(git rev-list --max-count="$commits" HEAD)

echo "files: $files, same counts: $agree, final newline: $newline, git not minimal: $git_longer," \
  "ours not minimal: $ours_longer"
