#!/usr/bin/env bash
# Two builds of the Debian package from one commit, in two fresh clones at folders of different
# lengths, at different times, under another umask and time zone, give byte-identical .deb
# files (the package and its -dbgsym); where they differ, diffoscope says why when it is
# installed. The package is then checked by deb_test.sh. Run by scripts/test (a few minutes: two
# builds of the program without the tests).
# Usage: reproducible.sh REPOSITORY
set -euo pipefail
REPO=$(realpath "$1")
HERE=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$HERE/files.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

COMMIT=$(git -C "$REPO" rev-parse HEAD)
# build DIR: a fresh clone of the commit in DIR and the package made there; prints the .deb.
build() {
    git clone -q --no-hardlinks "$REPO" "$1"
    git -C "$1" checkout -q "$COMMIT"
    "$1/scripts/package" | tail -n 1
}
FIRST=$(build "$WORK/a")
SECOND=$( (umask 0002 && TZ=Asia/Yekaterinburg LC_ALL=C.UTF-8 build "$WORK/a-second-clone-in-a-longer-folder") )

for deb in "$FIRST" "$SECOND"; do [ -f "$deb" ] || fail "no package at $deb"; done
for kind in "" -dbgsym; do
    name=$(basename "$FIRST" | sed "s/_/$kind&/")
    one="$(dirname "$FIRST")/$name" two="$(dirname "$SECOND")/$name"
    if ! cmp -s "$one" "$two"; then
        if command -v diffoscope >/dev/null; then diffoscope "$one" "$two" || true; fi
        fail "$name differs between the two builds"
    fi
    echo "$name: identical ($(sha256sum <"$one" | cut -c1-16))"
done
VERSION=$(dpkg-parsechangelog -l "$REPO/debian/changelog" -S Version)
bash "$HERE/deb_test.sh" "$FIRST" "$(dpkg-parsechangelog -l "$REPO/debian/changelog" -S Source)" \
    "$(sed -n 's/^set(DIR_APP_ID \(.*\))$/\1/p' "$REPO/CMakeLists.txt")" "$VERSION"
