#!/bin/sh
# Runs a command on a private virtual X server (1280 x 800, or LUMETRA_SCREEN) managed by openbox,
# as a desktop would manage the application's windows. Exit 77 when Xvfb, openbox or wmctrl is
# missing.
set -u
for program in Xvfb openbox wmctrl; do
    command -v "$program" >/dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
. "$(dirname "$0")/../../../TestSupport/private-xvfb.sh"
wm=
trap '[ -n "$wm" ] && kill $wm 2>/dev/null; kill $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
start_private_xvfb "${LUMETRA_SCREEN:-1280x800}"
# A private configuration home: the machine's own openbox settings stay out of the tests.
XDG_CONFIG_HOME="$dir/config" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
# The manager is in charge once it names itself on the root window.
tries=0
until wmctrl -m >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "openbox did not start"; cat "$dir/openbox.log"; exit 1
    fi
    sleep 0.1
done
QT_QPA_PLATFORM=xcb LUMETRA_WINDOW_MANAGER=openbox "$@"
