#!/bin/sh
# Runs a command on a private virtual X server with two monitors side by side: MAIN (the
# primary, left) and STAGE (right), each 1920 x 1080. Exit 77 when Xvfb or xrandr is missing.
set -u
for program in Xvfb xrandr; do
    command -v "$program" >/dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
dir=$(mktemp -d)
# -noreset: without it the server forgets its monitors when its last client leaves.
Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
tries=0
until grep -q . "$dir/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "Xvfb did not report a display"; cat "$dir/xvfb.log"; exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
unset XAUTHORITY WAYLAND_DISPLAY
xrandr --setmonitor MAIN 1920/508x1080/286+0+0 screen || exit 1
xrandr --setmonitor STAGE 1920/508x1080/286+1920+0 none || exit 1
QT_QPA_PLATFORM=xcb LUMETRA_TWO_MONITORS=1 "$@"
