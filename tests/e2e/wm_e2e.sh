#!/usr/bin/env bash
# Runs the window-manager test (tst_windowmanager) on an Xvfb of its own under openbox.
# Usage: wm_e2e.sh TST_WINDOWMANAGER
set -euo pipefail
TEST=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
command -v openbox >/dev/null || fail "openbox is not installed (scripts/test installs it)"

start_xvfb 1280x1024
WM_PID=
trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
# The manager is up once it names itself on the root window.
for _ in $(seq 100); do
    grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && break
    sleep 0.1
done
grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK)" ||
    fail "openbox did not start: $(cat "$WORK/openbox.log")"

"$TEST"
