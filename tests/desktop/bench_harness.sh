#!/usr/bin/env bash
# The browser benchmarks' harness in both engines, with a before pass of each: the harness's
# own row runs in Chromium and in the desktop window, and the run's table gives the row every
# pass's time and the window's ratio to Chromium. Exit 77 (skipped) where a tool is missing.
set -u
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
for tool in Xvfb dbus-daemon WebKitWebDriver xdotool node; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
[[ -x "${CHROMIUM:-/usr/bin/chromium}" ]] || { echo "chromium is not installed: skipped"; exit 77; }
[[ -d "$source/interface/node_modules/webdriver" ]] || { echo "the WebDriver client is not installed: skipped"; exit 77; }

output=$(VELMOR_CLI="$build/velmor-cli" VELMOR_DESKTOP="$build/velmor" VELMOR_CLI_BEFORE="$build/velmor-cli" \
  VELMOR_DESKTOP_BEFORE="$build/velmor" VELMOR_BENCH_HARNESS_ROW=1 \
  "$source/scripts/test-browser" --bench --desktop "$source/interface/e2e/harness.bench.ts" 2>&1)
code=$?
echo "$output"
[[ $code -eq 0 ]] || exit 1
row=$(grep '^  the harness: Tags dialog' <<<"$output" | grep 'Chromium before' | grep 'desktop before' | grep "desktop ÷ Chromium, compared from the page's start")
[[ -n "$row" ]] || { echo "FAIL: no row with every pass's time, compared from the page's start, in the run's table"; exit 1; }
# a row that names a time to compare the engines on is compared on that time, not on its first
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
printf '%s\n' \
  'chromium | r | 100 ms | git 50 ms | 2.00 × | ≤ 300 ms | longest task 0 ms | load 1.0 | met | compared from the request: 200 ms' \
  'desktop | r | 150 ms | git 50 ms | 3.00 × | ≤ 300 ms | longest task 0 ms | load 1.0 | met | compared from the request: 210 ms' >"$lines"
node "$source/scripts/bench-rows.mjs" "$lines" | grep -q 'desktop ÷ Chromium, compared from the request 1.05 × (≤ 1.2 ×)' ||
  { echo "FAIL: a row with a time to compare on was not compared on it"; node "$source/scripts/bench-rows.mjs" "$lines"; exit 1; }
grep -q '^12 passed, 0 failed$' <<<"$output" || { echo "FAIL: the harness's checks did not pass in all four passes"; exit 1; }
