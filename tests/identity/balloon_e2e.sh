#!/usr/bin/env bash
# End-to-end check of the balloon hint in the real program under its own Xvfb: with the pointer
# resting on the private-persons grid a tool-tip window shows just below the pointer, shaped
# (an X11 window shape: body and tail, not the 4 bottom rows); resting on the tabs shows none.
# With SHOT set, a screenshot of the screen with the balloon is written there.
#
# Usage: balloon_e2e.sh PROJECT1 MAKE_SAMPLE_DATA
set -euo pipefail

PROGRAM=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
CAPTION='Телефоный справочник г. ЛУГОВИ'

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/xsession.sh"

start_xvfb 1024x768

"$MAKE_SAMPLE" --subscribers 200 "$WORK/town" >/dev/null
(cd "$WORK/town" && exec "$PROGRAM") >"$WORK/program.log" 2>&1 &
APP_PID=$!

main=
for _ in $(seq 200); do
    main=$(xdotool search --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | awk 'NR == 1' || true)
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "the main window did not show: $(cat "$WORK/program.log")"
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"

# The program's visible tool-tip window, if any.
balloon() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        if grep -q _NET_WM_WINDOW_TYPE_TOOLTIP <<<"$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null)"; then
            echo "$id"
            return 0
        fi
    done
    return 0
}

# Rests the pointer at (x, y) on the screen: two small moves start the tool-tip delay.
rest() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousemove "$(($1 + 1))" "$(($2 + 1))"
}

# Waits up to 5 s for the balloon; prints its id.
wait_balloon() {
    local id
    for _ in $(seq 50); do
        id=$(balloon)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
}

# On the grid of the private-persons page: its page's hint in a balloon.
px=$((X + 300))
py=$((Y + 150))
rest "$px" "$py"
id=$(wait_balloon)
[ -n "$id" ] || fail "no balloon over the grid"
if [ -n "${SHOT:-}" ]; then
    import -window root "$SHOT"
fi
info=$(xwininfo -id "$id" -shape)
bx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
by=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
bw=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
bh=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
shape=$(sed -n 's/.*Window shape extents: *\([0-9x+-]*\).*/\1/p' <<<"$info")
[ -n "$shape" ] || fail "the balloon has no window shape: $info"
[ "$bx" -eq $((px + 1)) ] || fail "balloon at x $bx, pointer at $((px + 1))"
[ "$by" -gt $((py + 1)) ] || fail "balloon at y $by, not below the pointer at $((py + 1))"
# Shape extents: from x 10 to the window's right edge, ending 4 rows above its bottom.
IFS='x+' read -r sw sh sx sy <<<"$shape"
[ "$sx" -eq 10 ] && [ $((sx + sw)) -eq "$bw" ] || fail "shape $shape in a window ${bw}x$bh"
[ $((sy + sh)) -eq $((bh - 4)) ] || fail "shape $shape in a window ${bw}x$bh"

# On the tabs: no hint, no balloon.
rest $((X + 60)) $((Y + 62))
sleep 1.5
[ -z "$(balloon)" ] || fail "a balloon over the tabs"

echo "balloon: ${bw}x$bh at $bx,$by, shape $shape"
