#!/usr/bin/env bash
# The Debian package that scripts/package made: it holds the installed files under /usr,
# depends on Qt's Russian translation and the fonts, has its -dbgsym package beside it, and
# lintian shows no tag at all (pedantic and experimental ones included). Unpacked into a scratch
# root, every binary carries Debian's hardening (PIE, full RELRO with BIND_NOW, the stack
# protector; FORTIFY's checked functions), the metainfo passes appstreamcli's pedantic check
# and names no web address, and the launcher finds the program in /usr/libexec.
# Usage: deb_test.sh DEB PACKAGE APP_ID VERSION
set -euo pipefail
DEB=$1 PACKAGE=$2 ID=$3 VERSION=$4
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

diff <(expected_files "$PACKAGE" "$ID" | sed 's|^|usr/|') \
    <(dpkg-deb --fsys-tarfile "$DEB" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the package's files differ from the expected list (< expected, > in the package)"
depends=$(dpkg-deb -f "$DEB" Depends)
for needed in qt6-translations-l10n libqt6widgets6 libjpeg62-turbo fonts-liberation libtbb12; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "version is not $VERSION"
DBGSYM="$(dirname "$DEB")/${PACKAGE}-dbgsym_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DBGSYM" ] || fail "no -dbgsym package beside $DEB"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
fortified=0
for binary in "$ROOT"/usr/bin/* "$ROOT/usr/libexec/$PACKAGE/Project1"; do
    name=${binary#"$ROOT"}
    grep -q 'Type: *DYN' <<<"$(readelf -h "$binary")" || fail "$name is not a position-independent executable"
    grep -q GNU_RELRO <<<"$(readelf -lW "$binary")" || fail "$name has no RELRO segment"
    grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$(readelf -dW "$binary")" || fail "$name is not linked with BIND_NOW"
    symbols=$(readelf -sW --dyn-syms "$binary")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    fortified=$((fortified + $(grep -c '__[a-z]*_chk@' <<<"$symbols" || true)))
done
[ "$fortified" -gt 0 ] || fail "no binary calls FORTIFY's checked functions"
[ -f "$ROOT/usr/share/$PACKAGE/Help/Help.hlp" ] || fail "the help file is not in /usr/share/$PACKAGE"
"$ROOT/usr/bin/$PACKAGE" --version >/dev/null || fail "the unpacked launcher does not run"

metainfo="$ROOT/usr/share/metainfo/$ID.metainfo.xml"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -Eq 'https?://' "$metainfo" && fail "the metainfo names a web address: $(grep -E 'https?://' "$metainfo")"
grep -q '<name>[A-Za-z ]*</name>' "$metainfo" || fail "the metainfo has no English name"
grep -q '<summary>[A-Za-z ,]*</summary>' "$metainfo" || fail "the metainfo has no English summary"

tags=$(lintian --pedantic --display-experimental "$DEB" "$DBGSYM" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$tags" ] || fail "lintian: $tags"
echo "deb: all checks passed"
