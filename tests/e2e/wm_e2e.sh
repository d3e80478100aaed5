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
start_openbox
grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK)" ||
    fail "openbox did not start: $(cat "$WORK/openbox.log")"

"$TEST"
