#!/usr/bin/env bash
# End-to-end test of the real program under its own Xvfb: in a generated sample directory the
# main window shows (found by its caption) and Alt+F4 ends the program with exit code 0; with
# FIRMA.dbf missing the error box shows instead, and Enter ends the program with exit code 1;
# Ctrl+A opens the search dialog, a surname typed there and Enter narrow the list to its few
# rows, and the menu's exit command ends the program with exit code 0.
#
# Usage: run_e2e.sh PROJECT1 MAKE_SAMPLE_DATA DIRQUERY
set -euo pipefail

PROGRAM=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
DIRQUERY=$(realpath "$3")
CAPTION='Телефоный справочник г. ЛУГОВИ'

source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

start_xvfb 1280x1024

# Waits until a shown window with exactly this name exists; prints its id. (Qt keeps unmapped
# helper windows named after the program, which must not be taken for its windows.)
wait_window() { wait_window_matching "^$1\$" 200; }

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

# poll TENTHS COMMAND...: runs the command every tenth of a second until it succeeds, at most
# TENTHS times; fails when it never did. The script waits on what the windows show this way, never
# for a fixed time.
poll() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The ids of the shown windows, one a line.
shown_windows() {
    xdotool search --onlyvisible --name '' 2>/dev/null | sort || true
}

# Whether a shown window exists that was not among the ids in the file $1 (a popup menu).
new_window_shown() {
    [ -n "$(comm -13 "$1" <(shown_windows))" ]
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
press "$BOX" Return
wait_exit || fail "the program did not end after Enter on the error box"
[ "$CODE" = 1 ] || fail "exit code $CODE after the failed start, expected 1"

echo "Case 3: Ctrl+A, a surname and Enter narrow the private-persons list"
command -v import >/dev/null && command -v convert >/dev/null ||
    fail "ImageMagick (import, convert) is needed to look at the list"
# The surname with the fewest rows in the private-persons view, found by the engine itself. Every
# stage of the pipeline reads its input to the end: a reader that stopped early would end the
# writer with SIGPIPE, and pipefail would end this script without a word.
VIEW='SELECT T.NTLF,F.FAM FROM DATA\Lico.dbf F, DATA\PayTLF.dbf T, DATA\ULICA.dbf U, DATA\Punkt.dbf P WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.Punkt=F.Punkt AND T.NTLF<>0'
SURNAME=$("$DIRQUERY" -C "$WORK/town" "$VIEW" | tail -n +2 | cut -f2 | sort | uniq -c | sort -n |
          awk 'NR == 1 {print $2}')
ROWS=$("$DIRQUERY" -C "$WORK/town" -t S="$SURNAME" "$VIEW AND F.FAM=:S" | tail -n +2 | wc -l)
[ -n "$SURNAME" ] && [ "$ROWS" -ge 1 ] && [ "$ROWS" -le 5 ] ||
    fail "no surname with 1 to 5 rows in the sample ($SURNAME: $ROWS)"

# Whether the grid shows anything in its lower part, below the sixth row (the window's picture
# includes the menu bar): a standard deviation of 0 is an empty, evenly coloured area.
# area_empty X Y W H: whether that part of the main window's last picture is evenly coloured.
area_empty() {
    local spread
    spread=$(convert "$WORK/main.png" -crop "$3x$4+$1+$2" +repage -format '%[fx:standard_deviation]' info:)
    [ "$spread" = 0 ]
}
# The pointer rests on the status bar, so no tool tip covers the grid in the picture.
rest_pointer() {
    local HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$MAIN")"
    xdotool mousemove --window "$MAIN" 130 $((HEIGHT - 8))
}
lower_grid_empty() {
    import -window "$MAIN" "$WORK/main.png"
    area_empty 10 220 700 110
}
lower_grid_filled() {
    ! lower_grid_empty
}
search_dialog_closed() {
    ! xdotool search --name '^Поиск данных' >/dev/null 2>&1
}

start_in "$WORK/town"
MAIN=$(wait_window "$CAPTION") || fail "no main window; program log: $(cat "$WORK/program.log")"
rest_pointer
poll 50 lower_grid_filled || fail "the whole list should fill the grid before the search"
press "$MAIN" ctrl+a
DIALOG=$(wait_window 'Поиск данных \.\.\.') || fail "Ctrl+A opened no search dialog"
xdotool windowfocus --sync "$DIALOG" 2>/dev/null || xdotool windowfocus "$DIALOG"
# A click into the surname field selects its "*", so the typing replaces it. The X server hands
# the click, the letters and Enter to the program in that order.
xdotool mousemove --window "$DIALOG" 200 122 click 1
xdotool type --delay 120 "$SURNAME"
xdotool key Return
poll 50 search_dialog_closed || fail "the dialog stayed open after Enter"
rest_pointer
poll 50 lower_grid_empty || fail "the list was not narrowed to the $ROWS rows of $SURNAME"
first_row_shown() {
    ! area_empty 90 102 300 12
}
poll 20 first_row_shown || fail "no row of $SURNAME shows after the search"
# Exit through the menu: Файл, Выход, once the menu has opened.
shown_windows >"$WORK/windows"
xdotool mousemove --window "$MAIN" 20 9 click 1
poll 50 new_window_shown "$WORK/windows" || fail "Файл opened no menu"
xdotool key Down Return
wait_exit || fail "the program did not end after Файл - Выход"
[ "$CODE" = 0 ] || fail "exit code $CODE after the exit command, expected 0"

echo "3 passed, 0 failed"
