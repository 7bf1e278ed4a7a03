#!/bin/sh
# Starts the built executable from a folder that has nothing to do with its build, as a user whose
# onboarding is done, opens the Install Guide by its shortcut and checks that the guide's window
# opens. Run under a virtual X server; exit 77 when xdotool is missing.
set -u
exe=$1
command -v xdotool >/dev/null 2>&1 || { echo "xdotool is not installed"; exit 77; }
home=$(mktemp -d)
app=
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    rm -rf "$home"
}
trap finish EXIT
fail() {
    echo "$1"
    echo "--- application log"; cat "$home/app.log"
    exit 1
}
mkdir -p "$home/config/Lumetra" "$home/somewhere/else"
printf '{"lumetra.onboarding.completed.v2": true}\n' >"$home/config/Lumetra/defaults.json"
cd "$home/somewhere/else" || exit 1
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_STATE_HOME=$home/state LUMETRA_EXTERNAL_SERVER=1 QT_QPA_PLATFORM=xcb \
    "$exe" >"$home/app.log" 2>&1 &
app=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^LUMETRA$' | head -n 1)
[ -n "$main" ] || fail "the main window did not show"
xdotool windowfocus --sync "$main"
tries=0
until guide=$(xdotool search --onlyvisible --name '^Install Guide' | head -n 1) && [ -n "$guide" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 60 ] && fail "the Install Guide's window did not open"
    # Ctrl+? as a US keyboard types it; again until the window has taken the focus.
    xdotool key --clearmodifiers ctrl+question
    sleep 0.5
done
grep -q "couldn't open" "$home/app.log" && fail "the guide was not found"
echo "the Install Guide opened from $(pwd)"
exit 0
