#!/usr/bin/env bash
# The launcher's three ways to the directory folder, with the program and the folder dialog
# replaced by stubs: the launcher is copied into a prefix of its own whose libexec/<package>/Project1
# writes down where it was started; TELEPHONE_DIRECTORY_FOLDER_DIALOG names a stub that answers
# the folder dialog from a list and counts its calls.
#
#   1. a folder argument: started there, nothing remembered; one without the tables is refused
#   2. the current folder when it holds Data
#   3. otherwise the folder dialog: a folder without the tables gets a message and the dialog
#      again; the Data folder itself stands for its parent; the choice is remembered and used
#      at the next start without a dialog; a cancelled dialog starts nothing
#   4. the remembered folder read back exactly: a name with a line break (which a line-based
#      file would split into a second key), a file with CRLF line ends; a folder or a FIFO in
#      place of the file gives a message and the dialog, never a wait
#   5. --choose asks again although a folder is remembered and remembers the new choice; a
#      cancelled --choose keeps the old one
# Usage: launcher_test.sh LAUNCHER PACKAGE
set -euo pipefail
LAUNCHER=$1 PACKAGE=$2
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/prefix/bin" "$WORK/prefix/libexec/$PACKAGE"
cp "$LAUNCHER" "$WORK/prefix/bin/$PACKAGE"
RUN="$WORK/prefix/bin/$PACKAGE"
cat >"$WORK/prefix/libexec/$PACKAGE/Project1" <<STUB
#!/bin/sh
printf '%s %s\n' "\$(pwd)" "\$#" >"$WORK/started"
STUB
chmod +x "$WORK/prefix/libexec/$PACKAGE/Project1"

cat >"$WORK/dialog" <<STUB
#!/bin/sh
n=\$(( \$(cat "$WORK/dialog.calls" 2>/dev/null || echo 0) + 1 ))
echo \$n >"$WORK/dialog.calls"
# An answer that holds a line break comes from a file of its own.
if [ -f "$WORK/answer.\$n" ]; then cat "$WORK/answer.\$n"; exit 0; fi
line=\$(sed -n "\${n}p" "$WORK/answers")
[ -n "\$line" ] || exit 1
echo "\$line"
STUB
chmod +x "$WORK/dialog"

# A town folder: the six tables, names in another case (they match without regard to case).
TOWN="$WORK/town с пробелом"
mkdir -p "$TOWN/DATA"
for t in LICO.DBF paytlf.dbf Ulica.dbf PUNKT.dbf mesto.DBF Firma.dbf; do : >"$TOWN/DATA/$t"; done
EMPTY="$WORK/empty"
mkdir -p "$EMPTY"
HALF="$WORK/half"
mkdir -p "$HALF/Data" && : >"$HALF/Data/Lico.dbf"

export XDG_CONFIG_HOME="$WORK/config"
export TELEPHONE_DIRECTORY_FOLDER_DIALOG="$WORK/dialog"
CONFIG="$XDG_CONFIG_HOME/$PACKAGE/launcher.conf"

# Runs the launcher in folder $1 with the remaining arguments; sets CODE, ERR, STARTED.
launch() {
    local dir=$1
    shift
    rm -f "$WORK/started" "$WORK/dialog.calls"
    CODE=0
    ERR=$(cd "$dir" && "$RUN" "$@" 2>&1 >/dev/null) || CODE=$?
    STARTED=$(cat "$WORK/started" 2>/dev/null || true)
    CALLS=$(cat "$WORK/dialog.calls" 2>/dev/null || echo 0)
}

echo "1. a folder argument"
: >"$WORK/answers"
launch "$EMPTY" "$TOWN"
[ "$CODE" = 0 ] || fail "exit $CODE: $ERR"
[ "$STARTED" = "$TOWN 0" ] || fail "started '$STARTED', expected in $TOWN without arguments"
[ "$CALLS" = 0 ] || fail "the dialog was shown"
[ ! -e "$CONFIG" ] || fail "a folder argument was remembered"
launch "$EMPTY" "$HALF"
[ "$CODE" = 1 ] || fail "a folder without the tables: exit $CODE"
[ -z "$STARTED" ] || fail "started in a folder without the tables"
grep -q 'FIRMA.dbf' <<<"$ERR" || fail "the message does not name the missing tables: $ERR"
launch "$EMPTY" "$TOWN" "$TOWN"
[ "$CODE" = 2 ] || fail "two folders: exit $CODE, expected 2"

echo "2. the current folder"
launch "$TOWN"
[ "$STARTED" = "$TOWN 0" ] || fail "started '$STARTED' from the current folder"
[ "$CALLS" = 0 ] || fail "the dialog was shown"

echo "3. the folder chosen once"
printf '%s\n%s\n' "$HALF" "$TOWN/DATA" >"$WORK/answers"
launch "$EMPTY"
[ "$CODE" = 0 ] || fail "exit $CODE: $ERR"
[ "$CALLS" = 2 ] || fail "the dialog ran $CALLS times, expected twice"
grep -q "$HALF" <<<"$ERR" || fail "no message on the folder without tables: $ERR"
[ "$STARTED" = "$TOWN 0" ] || fail "started '$STARTED' after the dialog"
grep -qxF "folder=$TOWN" "$CONFIG" || fail "not remembered: $(cat "$CONFIG")"

: >"$WORK/answers"
launch "$EMPTY"
[ "$STARTED" = "$TOWN 0" ] || fail "the remembered folder was not used: '$STARTED'"
[ "$CALLS" = 0 ] || fail "the dialog was shown although a folder is remembered"

rm -rf "$XDG_CONFIG_HOME"
launch "$EMPTY"
[ "$CODE" = 1 ] || fail "a cancelled dialog: exit $CODE"
[ -z "$STARTED" ] || fail "started after a cancelled dialog"
echo "4. the remembered folder, exactly"
# A folder whose name holds a line break followed by what would be a second key.
TRICKY="$WORK/x
folder=$EMPTY"
mkdir -p "$TRICKY/Data"
for t in Lico.dbf PayTLF.dbf ULICA.dbf Punkt.dbf MESTO.dbf FIRMA.dbf; do : >"$TRICKY/Data/$t"; done
rm -rf "$XDG_CONFIG_HOME"
printf '%s\n' "$TRICKY" >"$WORK/answer.1"
launch "$EMPTY"
rm "$WORK/answer.1"
[ "$STARTED" = "$TRICKY 0" ] || fail "started '$STARTED' after choosing a folder with a line break"
: >"$WORK/answers"
launch "$EMPTY"
[ "$CALLS" = 0 ] || fail "the dialog was shown although a folder is remembered"
[ "$STARTED" = "$TRICKY 0" ] || fail "the folder with a line break read back as '$STARTED'"

# A file written on another system, with CRLF line ends, and in the old form (a comment, no
# section): the folder comes back without the carriage return.
printf '# Папка справочника\r\nfolder=%s\r\n' "$TOWN" >"$CONFIG"
launch "$EMPTY"
[ "$CALLS" = 0 ] || fail "the dialog was shown for a CRLF file: $ERR"
[ "$STARTED" = "$TOWN 0" ] || fail "a CRLF file read back as '$STARTED'"

# A folder, then a FIFO, in place of the file: a message naming it, the dialog, no wait (the
# timeout turns a wait into a failure).
for kind in folder fifo; do
    rm -rf "$CONFIG"
    if [ $kind = folder ]; then mkdir "$CONFIG"; else mkfifo "$CONFIG"; fi
    printf '%s\n' "$TOWN" >"$WORK/answers"
    rm -f "$WORK/started" "$WORK/dialog.calls"
    CODE=0
    ERR=$(cd "$EMPTY" && timeout 20 "$RUN" 2>&1 >/dev/null) || CODE=$?
    [ "$CODE" != 124 ] || fail "a $kind in place of the file: the launcher waits"
    CALLS=$(cat "$WORK/dialog.calls" 2>/dev/null || echo 0)
    [ "$CALLS" = 1 ] || fail "a $kind in place of the file: the dialog ran $CALLS times"
    grep -qF "$CONFIG" <<<"$ERR" || fail "a $kind in place of the file: no message names it: $ERR"
    [ "$(cat "$WORK/started" 2>/dev/null)" = "$TOWN 0" ] || fail "a $kind in place of the file: not started"
done
rm -rf "$CONFIG"

echo "5. --choose"
printf '%s\n' "$TOWN" >"$WORK/answers"
launch "$EMPTY"
[ "$STARTED" = "$TOWN 0" ] || fail "started '$STARTED' before --choose"
cp -r "$TOWN" "$WORK/other town"
printf '%s\n' "$WORK/other town" >"$WORK/answers"
launch "$TOWN" --choose
[ "$CALLS" = 1 ] || fail "--choose ran the dialog $CALLS times"
[ "$STARTED" = "$WORK/other town 0" ] || fail "--choose started '$STARTED'"
: >"$WORK/answers"
launch "$EMPTY"
[ "$STARTED" = "$WORK/other town 0" ] || fail "the new choice was not remembered: '$STARTED'"
launch "$EMPTY" --choose
[ "$CODE" = 1 ] && [ -z "$STARTED" ] || fail "a cancelled --choose: exit $CODE, started '$STARTED'"
launch "$EMPTY"
[ "$STARTED" = "$WORK/other town 0" ] || fail "a cancelled --choose lost the old folder: '$STARTED'"
launch "$EMPTY" --choose "$TOWN"
[ "$CODE" = 2 ] || fail "--choose with a folder: exit $CODE, expected 2"
echo "launcher: all checks passed"
