# Sourced by the window tests' scripts: start_private_xvfb SCREEN starts a virtual X server
# with one screen of that size (WxH) on a free display, in a temporary folder $dir, and
# exports DISPLAY; $xvfb is its process. The caller's EXIT trap ends it and removes $dir.
xvfb=
dir=
start_private_xvfb() {
    dir=$(mktemp -d)
    # -noreset: without it the server forgets its monitors when its last client leaves.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
    xvfb=$!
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
}
