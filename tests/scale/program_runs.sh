#!/usr/bin/env bash
# The real program on the scale town, under an Xvfb of its own, SCALE_PROGRAM_RUNS sessions
# (default 10). Each session: the start, the four sorts of the private-persons list, a preview
# of it closed while its pages are still being made, the enterprises tab with its four sorts and
# a preview closed at once, a preview of the private-persons list closed once every page is
# made, a search by surname, the About box, and Alt+F4, which must end the program with exit
# code 0. After every step the program must still run; every sort, tab change and search must
# change the list shown, so a step that went nowhere fails too.
#
# Usage: program_runs.sh PROJECT1 TOWN
set -euo pipefail

PROGRAM=$(realpath "$1")
TOWN=$(realpath "$2")
RUNS=${SCALE_PROGRAM_RUNS:-10}
CAPTION='Телефоный справочник г. ЛУГОВИ'
SEARCH_CAPTION='Поиск данных \.\.\.'
ABOUT_CAPTION='О программе \.\.\.'
PRIVATE_PREVIEW='Частные лица'
ENTERPRISE_PREVIEW='Предприятия'
# shellcheck source=/dev/null
source "$TOWN/texts/criteria"

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/xsession.sh"
start_xvfb 1280x1024

STEP=start

# Fails naming the step; when the program has ended, with its exit code and its last output.
step_failed() {
    local why=$1
    if [ -n "$APP_PID" ] && ! kill -0 "$APP_PID" 2>/dev/null; then
        local code=0
        wait "$APP_PID" || code=$?
        APP_PID=
        why="the program ended with exit code $code ($why)"
    fi
    kill -0 "$XVFB_PID" 2>/dev/null ||
        why="$why; the X server has ended: $(tail -n 5 "$WORK/xvfb.log" | tr '\n' ' ')"
    fail "session $SESSION, $STEP: $why; program output: $(tail -n 30 "$WORK/program.log")"
}

alive() {
    kill -0 "$APP_PID" 2>/dev/null || step_failed "the program ended"
}

# A shown window with exactly this name (a regular expression, anchored); prints its id.
wait_window() { wait_window_matching "^$1\$" 300; }

wait_gone() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

focus() {
    timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
}

# A digest of the main window's grid area (the rows of either tab).
grid() {
    import -window "$MAIN" -crop 780x290+6+80 +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# Waits until the grid shows something other than BEFORE and has then stayed the same for
# about 0.4 s (the list was built again and painted).
grid_changes() {
    local before=$1 last= now same=0
    for _ in $(seq 600); do
        alive
        now=$(grid)
        if [ "$now" != "$before" ] && [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ "$same" -ge 3 ] && return 0
        else
            same=0
        fi
        last=$now
        sleep 0.1
    done
    step_failed "the list did not change"
}

# The pointer rests on the status bar's first panel, which has no tool tip, so nothing under
# it changes the grid's picture.
rest() {
    xdotool mousemove --window "$MAIN" 130 427
}

# sort ITEM: the grid's context menu (right button), "Сортировка", the ITEM-th order (from 0).
sort_by() {
    STEP="sort $2"
    focus "$MAIN"
    rest
    local before
    before=$(grid)
    xdotool mousemove --window "$MAIN" 300 200 click 3
    sleep 0.25
    xdotool key --delay 50 Down Down Right
    sleep 0.2
    for ((i = 0; i < $1; i++)); do
        xdotool key Down
        sleep 0.05
    done
    xdotool key Return
    rest
    grid_changes "$before"
}

tab() {
    STEP="tab $2"
    local before
    rest
    before=$(grid)
    xdotool mousemove --window "$MAIN" "$1" 66 click 1
    rest
    grid_changes "$before"
}

# Whether the preview window's progress bar (the right of its status bar) is gone: an area of
# one colour.
pages_made() {
    [ "$(import -window "$1" -gravity SouthEast -crop 300x16+4+4 +repage -format '%k' info: \
        2>/dev/null)" = 1 ]
}

# preview CAPTION at-once|all: the toolbar's preview button; the preview window is closed with
# Escape as soon as it shows, or once every page is made (its status bar no longer changes and
# its progress bar is gone).
preview() {
    STEP="preview of $1, closed ${2/all/after the last page}"
    focus "$MAIN"
    xdotool mousemove --window "$MAIN" 72 31 click 1
    local window
    window=$(wait_window "$1") || step_failed "no preview window"
    if [ "$2" = all ]; then
        local last= now same=0 made=0
        for _ in $(seq 240); do
            alive
            now=$(import -window "$window" -gravity South -crop 0x24+0+0 +repage rgb:- 2>/dev/null |
                md5sum)
            if [ "$now" = "$last" ]; then
                same=$((same + 1))
                if [ "$same" -ge 4 ] && pages_made "$window"; then
                    made=1
                    break
                fi
            else
                same=0
            fi
            last=$now
            sleep 0.25
        done
        [ "$made" = 1 ] || step_failed "the pages were not all made"
    elif pages_made "$window"; then
        echo "$1: already made" >>"$WORK/previews"
    else
        echo "$1: still making pages" >>"$WORK/previews"
    fi
    focus "$window"
    xdotool key Escape
    wait_gone "$1" || step_failed "the preview window did not close"
    sleep 0.3
    alive
}

search_surname() {
    STEP="search for $SURNAME"
    focus "$MAIN"
    rest
    local before dialog
    before=$(grid)
    xdotool key --clearmodifiers ctrl+a
    dialog=$(wait_window "$SEARCH_CAPTION") || step_failed "Ctrl+A opened no search dialog"
    sleep 0.3
    # A click into the surname field selects its "*", so the typing replaces it.
    xdotool mousemove --window "$dialog" 200 122 click 1
    sleep 0.2
    xdotool type --delay 40 "$SURNAME"
    sleep 0.2
    xdotool key Return
    wait_gone "$SEARCH_CAPTION" || step_failed "the search dialog stayed open"
    rest
    grid_changes "$before"
}

about() {
    STEP="About box"
    focus "$MAIN"
    xdotool mousemove --window "$MAIN" 253 31 click 1
    local box
    box=$(wait_window "$ABOUT_CAPTION") || step_failed "no About box"
    sleep 0.3
    xdotool mousemove --window "$box" 168 83 click 1 # its OK button
    wait_gone "$ABOUT_CAPTION" || step_failed "the About box did not close"
    alive
}

quit() {
    STEP="Alt+F4"
    focus "$MAIN"
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 300); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && step_failed "the program did not end"
    local code=0
    wait "$APP_PID" || code=$?
    APP_PID=
    [ "$code" = 0 ] || fail "session $SESSION, Alt+F4: exit code $code, expected 0;" \
        "program output: $(tail -n 30 "$WORK/program.log")"
}

# One session in a subshell of its own: a failure ends the session (and the program, if it
# still runs), and the next session starts.
session() {
    trap 'if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null; wait "$APP_PID"; fi' EXIT
    STEP=start
    (cd "$TOWN" && exec "$PROGRAM") >"$WORK/program.log" 2>&1 &
    APP_PID=$!
    MAIN=$(wait_window "$CAPTION") || step_failed "no main window"
    sleep 0.5
    # The private persons by surname, street, locality and again by telephone.
    sort_by 1 "private by surname"
    sort_by 2 "private by street"
    sort_by 3 "private by locality"
    sort_by 0 "private by telephone"
    preview "$PRIVATE_PREVIEW" at-once
    tab 174 enterprises
    # The enterprises by department, enterprise, street and again by telephone.
    sort_by 1 "enterprises by department"
    sort_by 2 "enterprises by enterprise"
    sort_by 3 "enterprises by street"
    sort_by 0 "enterprises by telephone"
    preview "$ENTERPRISE_PREVIEW" at-once
    tab 60 "private persons"
    preview "$PRIVATE_PREVIEW" all
    search_surname
    about
    quit
}

started=$SECONDS
failed=0
for SESSION in $(seq "$RUNS"); do
    if (session); then
        echo "session $SESSION: every step done, exit code 0"
    else
        failed=$((failed + 1))
    fi
done
echo "$RUNS sessions in $((SECONDS - started)) s: $((RUNS - failed)) ended with exit code 0" \
    "after every step, $failed failed"
if [ -f "$WORK/previews" ]; then
    echo "previews closed at once: $(sort "$WORK/previews" | uniq -c |
        awk '{ n = $1; $1 = ""; printf "%s%d x%s", (NR > 1 ? "; " : ""), n, $0 }')"
fi
[ "$failed" = 0 ]
