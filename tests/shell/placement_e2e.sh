#!/usr/bin/env bash
# Where the centred windows appear, on a 1280x1024 Xvfb of its own under openbox: at scale 1
# and at QT_SCALE_FACTOR=2 (a screen the main window does not fit at its normal size), the
# frames of the main window, the search dialog, the help window and the preview lie inside the
# screen, and the main window's and the search dialog's frames are centred within 2 pixels.
#
# Usage: placement_e2e.sh PROJECT1 MAKE_SAMPLE_DATA HELP_FILE
set -euo pipefail
PROGRAM=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
HELP=$(realpath "$3")
CAPTION='Телефоный справочник г. ЛУГОВИ'
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/xsession.sh"
command -v openbox >/dev/null || fail "openbox is not installed (scripts/test installs it)"

"$MAKE_SAMPLE" "$WORK/town" >/dev/null
mkdir -p "$WORK/town/Help" && cp "$HELP" "$WORK/town/Help/"
mkdir -m 0700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run"

start_xvfb 1280x1024
WM_PID=
trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT
start_openbox

# The frame of window $1 as "left top right bottom" (last pixel included), from its client's
# place and the frame extents the window manager publishes.
frame_of() {
    local info x y w h ext l r t b
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ',')
    read -r l r t b <<<"${ext:-0 0 0 0}"
    echo "$((x - l)) $((y - t)) $((x + w + r - 1)) $((y + h + b - 1))"
}

# Waits until the frame of window $1 stays put for half a second (the window manager and the
# program's own centring have settled); prints it.
settled_frame() {
    local last= now
    for _ in $(seq 40); do
        now=$(frame_of "$1")
        [ "$now" = "$last" ] && break
        last=$now
        sleep 0.5
    done
    echo "$now"
}

# check NAME WINDOW CENTRED: the frame inside the screen, and centred when CENTRED is 1.
check() {
    local name=$1 frame left top right bottom cx cy
    frame=$(settled_frame "$2")
    read -r left top right bottom <<<"$frame"
    echo "  $name: frame $frame"
    ((left >= 0 && top >= 0 && right <= 1279 && bottom <= 1023)) ||
        fail "$name ($SCALE): the frame $frame leaves the 1280x1024 screen"
    if [ "$3" = 1 ]; then
        cx=$((left + right - 1279)) cy=$((top + bottom - 1023)) # twice the offset from the centre
        ((cx >= -4 && cx <= 4 && cy >= -4 && cy <= 4)) ||
            fail "$name ($SCALE): the frame $frame is not centred (offset $cx/2, $cy/2)"
    fi
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }
wait_gone() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

for SCALE in 1 2; do
    echo "QT_SCALE_FACTOR=$SCALE"
    (cd "$WORK/town" && QT_SCALE_FACTOR=$SCALE exec "$PROGRAM") >"$WORK/program.log" 2>&1 &
    APP_PID=$!
    MAIN=$(wait_window_matching "^${CAPTION}\$" 300) || fail "no main window: $(cat "$WORK/program.log")"
    check "main window" "$MAIN" 1

    focus "$MAIN"
    xdotool key ctrl+a
    DIALOG=$(wait_window_matching '^Поиск данных' 100) || fail "Ctrl+A opened no search dialog"
    check "search dialog" "$DIALOG" 1
    xdotool key Escape
    wait_gone '^Поиск данных' || fail "the search dialog stayed open"

    focus "$MAIN"
    xdotool key F1
    HELPWIN=$(wait_window_matching '^Справка' 100) || fail "F1 opened no help window"
    check "help window" "$HELPWIN" 1
    focus "$HELPWIN"
    xdotool key Escape
    wait_gone '^Справка' || fail "the help window stayed open"

    focus "$MAIN"
    # The toolbar's preview button.
    xdotool mousemove --window "$MAIN" $((72 * SCALE)) $((31 * SCALE)) click 1
    PREVIEW=$(wait_window_matching '^Частные лица' 200) || fail "no preview window"
    check "preview" "$PREVIEW" 0
    focus "$PREVIEW"
    xdotool key Escape
    wait_gone '^Частные лица' || fail "the preview stayed open"

    kill "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
done
echo "placement: all checks passed"
