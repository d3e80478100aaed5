# Shared by the end-to-end scripts, sourced: a work folder, an Xvfb of the script's own on a
# display that it picks itself (-displayfd), so nothing else is disturbed, and a cleanup that
# stops the program under test and the X server whatever way the script ends.
#
# After sourcing: WORK (removed at exit), APP_PID (set it when starting the program), fail MSG,
# start_xvfb WIDTHxHEIGHT (exports DISPLAY for the xcb platform).

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=

cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill "$APP_PID" 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then kill "$XVFB_PID" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_xvfb() {
    # -noreset: by default the server resets when its last client leaves, and a program started
    # right after the previous one ended (the next case) can meet the server mid-reset and fail
    # to connect, as seen on a loaded two-core machine.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    export QT_QPA_PLATFORM=xcb
    unset QT_QPA_PLATFORMTHEME
}

# Starts openbox on the display, its process in WM_PID (the caller's EXIT trap ends it), and
# waits up to ten seconds until the manager names itself on the root window.
start_openbox() {
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 100); do
        grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && return 0
        sleep 0.1
    done
}

# Waits until a shown window whose name matches the regular expression PATTERN exists, for as long
# as the program of APP_PID runs and at most TRIES tenths of a second (default 200); prints its id.
wait_window_matching() {
    local pattern=$1 tries=${2:-200} id
    for _ in $(seq "$tries"); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$APP_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
