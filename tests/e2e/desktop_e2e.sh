#!/usr/bin/env bash
# The installed program started as a menu does it, on an Xvfb of its own under openbox: the
# desktop entry's command runs in the home folder (no Data there), the launcher's folder dialog
# (in Russian) is answered with a folder without the tables, which brings a message and the
# dialog again, and then with a town folder; the main window shows, and the folder is
# remembered, so the next start from the menu goes straight to the main window.
#
# Usage: desktop_e2e.sh BUILD_DIR MAKE_SAMPLE_DATA APP_ID
set -euo pipefail
BUILD=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
ID=$3
CAPTION='Телефоный справочник г. ЛУГОВИ'
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
ENTRY="$PREFIX/share/applications/$ID.desktop"
# The entry's own command, the first Exec line (the actions' follow).
COMMAND=$(sed -n '/^\[Desktop Action/q; s/^Exec=//p' "$ENTRY")
"$MAKE_SAMPLE" "$WORK/town" >/dev/null
mkdir -p "$WORK/home"
export HOME="$WORK/home" PATH="$PREFIX/bin:$PATH"
unset XDG_CONFIG_HOME TELEPHONE_DIRECTORY_FOLDER_DIALOG

start_xvfb 1024x768
WM_PID=
trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; cleanup' EXIT
start_openbox

wait_window() { wait_window_matching "$1" 150; }

answer() {
    local window=$1 text=$2
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    sleep 0.3
    xdotool type --delay 10 "$text"
    xdotool key Return
}

menu_start() {
    (cd "$HOME" && exec $COMMAND) >"$WORK/launcher.log" 2>&1 &
    APP_PID=$!
}

echo "First start from the menu: the folder is asked for"
menu_start
DIALOG=$(wait_window '^Выберите папку справочника') ||
    fail "no folder dialog: $(cat "$WORK/launcher.log")"
answer "$DIALOG" "$HOME"
BOX=$(wait_window '^Телефонный справочник$') || fail "no message on a folder without the tables"
xdotool windowfocus --sync "$BOX" 2>/dev/null || true
xdotool key Return
DIALOG=$(wait_window '^Выберите папку справочника') || fail "the dialog did not come back"
answer "$DIALOG" "$WORK/town"
MAIN=$(wait_window "^${CAPTION}\$") || fail "no main window: $(cat "$WORK/launcher.log")"
[ "$(xprop -id "$MAIN" WM_CLASS)" = 'WM_CLASS(STRING) = "Project1", "Project1"' ] ||
    fail "WM_CLASS does not match the entry's StartupWMClass: $(xprop -id "$MAIN" WM_CLASS)"
grep -qxF "folder=$WORK/town" "$HOME/.config/telephone-directory/launcher.conf" ||
    fail "the folder was not remembered"
xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end after Alt+F4"

echo "Second start from the menu: straight to the main window"
menu_start
wait_window "^${CAPTION}\$" >/dev/null || fail "no main window at the second start"
if xdotool search --onlyvisible --name '^Выберите папку справочника' >/dev/null 2>&1; then
    fail "the folder was asked for again"
fi
echo "desktop: all checks passed"
