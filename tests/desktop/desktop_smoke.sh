#!/usr/bin/env bash
# The real desktop window under a virtual display (smoke.cpp drives it): it must load the
# embedded main page and answer one request over the bridge, and a merge window must show a
# real conflict. Exit 77 (skipped) where no virtual display exists.
# usage: desktop_smoke.sh <smoke program> <the version it is built with> [fifo|endless]
set -u
program=$1
version=$2
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A repository stopped in a merge with one conflict in f.txt: the check opens its merge window,
# whose page must show the conflict.
repo="$home/conflicted"
(
  export HOME="$home" GIT_CONFIG_NOSYSTEM=1
  git init -q -b main "$repo" && cd "$repo" &&
    git config user.name Smoke && git config user.email smoke@example.com &&
    printf 'a\nb\nc\n' >f.txt && git add f.txt && git commit -qm base &&
    git checkout -qb other && printf 'a\nTHEIRS\nc\n' >f.txt && git commit -qam theirs &&
    git checkout -q main && printf 'a\nOURS\nc\n' >f.txt && git commit -qam ours &&
    { git merge -q other >/dev/null 2>&1; git ls-files -u | grep -q f.txt; }
) || { echo "could not make the conflicted repository"; exit 1; }
# With a third argument the remembered theme's file is not one: "fifo" (nobody ever writes
# to it) or "endless" (a link to /dev/zero). The program must start all the same.
case ${3:-} in
  fifo) mkdir -p "$home/.config/app.velmor.Velmor" && mkfifo "$home/.config/app.velmor.Velmor/theme" ;;
  endless) mkdir -p "$home/.config/app.velmor.Velmor" && ln -s /dev/zero "$home/.config/app.velmor.Velmor/theme" ;;
  "") ;;
  *) echo "unknown theme file kind: $3"; exit 1 ;;
esac
# A private home: the web view's store, the log and the theme file stay out of the user's.
output=$(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= XDG_STATE_HOME= \
  GIT_CONFIG_NOSYSTEM=1 \
  timeout 90 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$repo" 2>&1)
status=$?
echo "$output" | grep -v "^$" | tail -n 20
[[ $status -eq 0 ]] || { echo "the desktop program ended with status $status"; exit 1; }
grep -qF '"answer":{"ok":true,"value":"'"$version"'"}' <<<"$output" || { echo "no bridge answer"; exit 1; }
