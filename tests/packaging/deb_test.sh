#!/usr/bin/env bash
# The Debian package built from the build folder holds the installed files under /usr, depends on
# Qt's Russian translation, and lintian finds no error in it.
# Usage: deb_test.sh BUILD_DIR PACKAGE APP_ID VERSION
set -euo pipefail
BUILD=$1 PACKAGE=$2 ID=$3 VERSION=$4
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || fail "cpack: $(cat "$OUT/cpack.log")"
DEB=$(ls "$OUT"/*.deb)
[ "$(basename "$DEB")" = "${PACKAGE}_${VERSION}_amd64.deb" ] || [ "$(basename "$DEB")" = "${PACKAGE}_${VERSION}_$(dpkg --print-architecture).deb" ] ||
    fail "package file is $(basename "$DEB")"

diff <(expected_files "$PACKAGE" "$ID" | sed 's|^|usr/|') \
    <(dpkg-deb --fsys-tarfile "$DEB" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the package's files differ from the expected list (< expected, > in the package)"
depends=$(dpkg-deb -f "$DEB" Depends)
for needed in qt6-translations-l10n libqt6widgets6 libjpeg62-turbo fonts-liberation; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "version is not $VERSION"

if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error "$DEB" >"$OUT/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$OUT/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian reports errors"
else
    echo "lintian is not installed: its check is left out"
fi
echo "deb: all checks passed"
