#!/bin/sh
# Runs a command on a private virtual X server with two monitors side by side: MAIN (the
# primary, left) and STAGE (right), each 1920 x 1080. Exit 77 when Xvfb or xrandr is missing.
set -u
for program in Xvfb xrandr; do
    command -v "$program" >/dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
. "$(dirname "$0")/../../../TestSupport/private-xvfb.sh"
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
start_private_xvfb 3840x1080
xrandr --setmonitor MAIN 1920/508x1080/286+0+0 screen || exit 1
xrandr --setmonitor STAGE 1920/508x1080/286+1920+0 none || exit 1
QT_QPA_PLATFORM=xcb LUMETRA_TWO_MONITORS=1 "$@"
