#!/usr/bin/env bash
# End-to-end test of the real program under its own Xvfb: in a generated sample directory the
# main window shows (found by its caption) and Alt+F4 ends the program with exit code 0; with
# FIRMA.dbf missing the error box shows instead, and Enter ends the program with exit code 1.
#
# Usage: run_e2e.sh PROJECT1 MAKE_SAMPLE_DATA
set -euo pipefail

PROGRAM=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
CAPTION='Телефоный справочник г. ЛУГОВИ'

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

# Our own X server on a display that it picks itself (-displayfd), so nothing else is disturbed.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME

# Waits until a window with exactly this name exists; prints its id.
wait_window() {
    local name=$1 id
    for _ in $(seq 200); do
        id=$(xdotool search --name "^${name}\$" 2>/dev/null | head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$APP_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits up to 20 s for the program to end and sets CODE to its exit code. Runs in this shell,
# never in a command substitution: only the shell that started the program can wait for it.
wait_exit() {
    for _ in $(seq 200); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            CODE=0
            wait "$APP_PID" || CODE=$?
            APP_PID=
            return 0
        fi
        sleep 0.1
    done
    return 1
}

start_in() {
    (cd "$1" && exec "$PROGRAM") >"$WORK/program.log" 2>&1 &
    APP_PID=$!
}

press() {
    local window=$1 keys=$2
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key --clearmodifiers "$keys"
}

"$MAKE_SAMPLE" "$WORK/town" >/dev/null

echo "Case 1: the main window shows and Alt+F4 ends the program with 0"
start_in "$WORK/town"
MAIN=$(wait_window "$CAPTION") || fail "no main window; program log: $(cat "$WORK/program.log")"
sleep 0.5
press "$MAIN" alt+F4
wait_exit || fail "the program did not end after Alt+F4"
[ "$CODE" = 0 ] || fail "exit code $CODE after Alt+F4, expected 0"

echo "Case 2: without FIRMA.dbf the error box shows and Enter ends the program with 1"
cp -r "$WORK/town" "$WORK/broken"
find "$WORK/broken" -iname 'firma.dbf' -delete
start_in "$WORK/broken"
BOX=$(wait_window 'Project1') || fail "no error box; program log: $(cat "$WORK/program.log")"
if xdotool search --name "^${CAPTION}\$" >/dev/null 2>&1; then
    fail "the main window showed although a view could not be opened"
fi
sleep 0.3
press "$BOX" Return
wait_exit || fail "the program did not end after Enter on the error box"
[ "$CODE" = 1 ] || fail "exit code $CODE after the failed start, expected 1"

echo "2 passed, 0 failed"
