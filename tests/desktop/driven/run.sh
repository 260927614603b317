#!/usr/bin/env bash
# Runs one file of the driven desktop tests with Node's test runner. Exit 77 (skipped) where
# the virtual display, the WebDriver server, the X tools or the WebDriver client are missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-daemon WebKitWebDriver xdotool xwd xwininfo node; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
[[ -d "$here/../../../interface/node_modules/webdriver" ]] || { echo "the WebDriver client is not installed: skipped"; exit 77; }
exec node --test --test-reporter=spec "$here/$1"
