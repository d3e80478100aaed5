#!/usr/bin/env bash
# The whole session (tst_hostile_session) over a sample town written beforehand, traced with
# strace: every file the session opens inside the town's folder (table files included, and any
# path given relative to the working directory) is opened read-only, nothing there is created,
# renamed, removed, linked, truncated or has its mode or times set, and the six table files
# are opened at all. The session test itself compares the Data folder byte for byte and the
# working directory's listing. Without a usable strace the session runs untraced, and the
# test says so. Usage: nothing_written.sh PATH/TO/tst_hostile_session PATH/TO/make-sample-data
set -euo pipefail

SESSION=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
T=$(mktemp -d /tmp/nothing-written.XXXXXX)
trap 'rm -rf "$T"' EXIT
"$MAKE_SAMPLE" --subscribers 300 "$T/town" >/dev/null
export QT_QPA_PLATFORM=offscreen HOSTILE_TOWN="$T/town"

if ! command -v strace >/dev/null 2>&1 || ! strace -f -qq -o /dev/null true 2>/dev/null; then
    echo "strace is missing or cannot trace here: the session runs untraced"
    exec "$SESSION"
fi

CALLS=open,openat,openat2,creat,truncate,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat
CALLS=$CALLS,rmdir,link,linkat,symlink,symlinkat,chmod,fchmodat,chown,fchownat,lchown,utimensat
CALLS=$CALLS,utimes,utime,mknod,mknodat
# LeakSanitizer cannot work under ptrace; hostile_session runs the same session untraced with it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -s 4096 -e trace="$CALLS" -o "$T/trace.log" "$SESSION"

# One line per call: "PID name(args) = result". A path inside the town, or a relative one
# (the session works in the town), may only be opened, and only without a write flag.
awk -v town="$T/town" '
    {
        line = $0
        sub(/^[0-9]+ +/, "", line)
        call = line
        sub(/\(.*/, "", call)
        if (match(line, /"[^"]*"/) == 0) next
        path = substr(line, RSTART + 1, RLENGTH - 2)
        inside = index(path, town "/") == 1 || path == town || substr(path, 1, 1) != "/"
        if (!inside) next
        if (call ~ /^open/ && line !~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND/) {
            if (path ~ /\.dbf"?$/ || tolower(path) ~ /\.dbf$/) tables[tolower(path)] = 1
            next
        }
        if (call == "utimensat" && path == "") next
        print "written: " $0
        bad = 1
    }
    END {
        n = 0
        for (t in tables) n++
        if (n < 6) { print "only " n " table files opened"; bad = 1 }
        if (!bad) print n " table files opened, all read-only; nothing written in the town"
        exit bad
    }
' "$T/trace.log"
