#!/usr/bin/env bash
# The real desktop window under a virtual display: it must load the embedded main page and
# answer one request over the bridge. Exit 77 (skipped) where no virtual display exists.
set -u
program=$1
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A private home: the web view's store, the log and the theme file stay out of the user's.
output=$(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= XDG_STATE_HOME= \
  timeout 90 xvfb-run -a -s "-screen 0 1280x800x24" "$program" --smoke-test 2>&1)
status=$?
echo "$output" | grep -v "^$" | tail -n 20
[[ $status -eq 0 ]] || { echo "the desktop program ended with status $status"; exit 1; }
grep -q '"answer":{"ok":true,"value":"2.3.0"}' <<<"$output" || { echo "no bridge answer"; exit 1; }
