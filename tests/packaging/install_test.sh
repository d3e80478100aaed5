#!/usr/bin/env bash
# An installation into a temporary prefix holds exactly the expected files; its desktop entry
# and metainfo pass their validators; the icons are PNGs of their sizes; the manual pages are
# readable roff.
# Usage: install_test.sh BUILD_DIR PACKAGE APP_ID
set -euo pipefail
BUILD=$1 PACKAGE=$2 ID=$3
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
diff <(expected_files "$PACKAGE" "$ID") <(cd "$PREFIX" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the installed files differ from the expected list (< expected, > installed)"

desktop-file-validate "$PREFIX/share/applications/$ID.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"
grep -qx "Exec=$PACKAGE" "$PREFIX/share/applications/$ID.desktop" || fail "Exec is not the launcher"
grep -qx "Exec=$PACKAGE --choose" "$PREFIX/share/applications/$ID.desktop" ||
    fail "the desktop action does not run the launcher with --choose"
grep -qx 'StartupWMClass=Project1' "$PREFIX/share/applications/$ID.desktop" ||
    fail "StartupWMClass does not match the program's window"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$ID.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo"

# A PNG's width and height are the two big-endian words at offset 16.
for size in 16 22 24 32 48 64 128 256; do
    png="$PREFIX/share/icons/hicolor/${size}x${size}/apps/$ID.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

for page in "$PACKAGE" dirquery dircheck make-sample-data; do
    man="$PREFIX/share/man/man1/$page.1.gz"
    gzip -t "$man" || fail "$man is not gzip"
    first=$(zcat "$man" | sed -n 1p)
    [[ $first == ".TH $page 1 "* ]] || fail "$man has no .TH line for $page"
done
# The installed program finds the installed help file relative to itself.
[ -f "$PREFIX/libexec/$PACKAGE/../../share/$PACKAGE/Help/Help.hlp" ] || fail "help not beside the program"
echo "install: all checks passed"
