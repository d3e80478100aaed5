#!/usr/bin/env bash
# One window for one folder, on an Xvfb of its own under openbox, through the installed
# launcher: a second start in the same folder raises the running (minimised) window and ends; a
# start in another folder opens a second window; a socket left by a killed program does not stop
# the next start.
#
# Usage: instance_e2e.sh BUILD_DIR MAKE_SAMPLE_DATA PACKAGE
set -euo pipefail
BUILD=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
PACKAGE=$3
CAPTION='Телефоный справочник г. ЛУГОВИ'
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/xsession.sh"
command -v openbox >/dev/null || fail "openbox is not installed (scripts/test installs it)"

PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
LAUNCHER="$PREFIX/bin/$PACKAGE"
"$MAKE_SAMPLE" "$WORK/one" >/dev/null
"$MAKE_SAMPLE" "$WORK/two" >/dev/null
mkdir -m 0700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"

start_xvfb 1280x1024
WM_PID= OTHER_PID=
trap '[ -n "$OTHER_PID" ] && kill "$OTHER_PID" 2>/dev/null; [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT
start_openbox

windows() { xdotool search --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | sort || true; }
count() { windows | grep -c . || true; }

# Starts the launcher for folder $1 in the background; sets APP_PID.
start() {
    "$LAUNCHER" "$1" >>"$WORK/launcher.log" 2>&1 &
    APP_PID=$!
}

echo "First start: one window"
start "$WORK/one"
FIRST_PID=$APP_PID
MAIN=$(wait_window_matching "^${CAPTION}\$" 300) || fail "no main window: $(cat "$WORK/launcher.log")"
xdotool windowminimize --sync "$MAIN"

echo "Second start in the same folder: the window raised, none added"
code=0
timeout 30 "$LAUNCHER" "$WORK/one" >>"$WORK/launcher.log" 2>&1 || code=$?
[ "$code" = 0 ] || fail "the second start exits $code: $(cat "$WORK/launcher.log")"
for _ in $(seq 50); do
    [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$MAIN" ] && break
    sleep 0.1
done
[ "$(windows)" = "$MAIN" ] || fail "windows after the second start: $(windows | tr '\n' ' ')"
[ "$(xdotool getactivewindow 2>/dev/null || true)" = "$MAIN" ] || fail "the window was not raised"

echo "A start in another folder: a second window"
start "$WORK/two"
OTHER_PID=$APP_PID
for _ in $(seq 300); do
    [ "$(count)" = 2 ] && break
    kill -0 "$OTHER_PID" 2>/dev/null || fail "the start in another folder ended: $(cat "$WORK/launcher.log")"
    sleep 0.1
done
[ "$(count)" = 2 ] || fail "$(count) windows after a start in another folder"

echo "A killed program's socket does not stop the next start"
kill -KILL "$FIRST_PID"
wait "$FIRST_PID" 2>/dev/null || true
for _ in $(seq 50); do [ "$(count)" = 1 ] && break; sleep 0.1; done
SOCKETS=$(find "$WORK/run" -type s | grep -c . || true)
[ "$SOCKETS" = 2 ] || fail "expected the killed program's socket to be left, found $SOCKETS sockets"
start "$WORK/one"
for _ in $(seq 300); do
    [ "$(count)" = 2 ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the start after a kill ended: $(cat "$WORK/launcher.log")"
    sleep 0.1
done
[ "$(count)" = 2 ] || fail "no window after the stale socket: $(count) windows"

echo "A program ended by SIGTERM removes its socket"
kill -TERM "$OTHER_PID"
wait "$OTHER_PID" 2>/dev/null || true
OTHER_PID=
for _ in $(seq 50); do [ "$(find "$WORK/run" -type s | grep -c . || true)" = 1 ] && break; sleep 0.1; done
SOCKETS=$(find "$WORK/run" -type s | grep -c . || true)
[ "$SOCKETS" = 1 ] || fail "expected one socket after SIGTERM, found $SOCKETS"
echo "instance: all checks passed"
