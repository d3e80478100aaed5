#!/usr/bin/env bash
# Every program of the package prints the project's version with --version and exits 0, and
# exits 2 on a usage error (an unknown option) with its message on the standard error stream.
# Usage: commandline_test.sh VERSION PROGRAM...
set -euo pipefail
VERSION=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
for program in "$@"; do
    name=$(basename "$program")
    out=$("$program" --version) || fail "$name --version exits $?"
    [ "$out" = "$name $VERSION" ] || fail "$name --version prints '$out'"
    code=0
    err=$("$program" --no-such-option 2>&1 >/dev/null) || code=$?
    [ "$code" = 2 ] || fail "$name --no-such-option exits $code, expected 2"
    grep -q -- '--no-such-option' <<<"$err" || fail "$name does not name the wrong option: $err"
done
echo "commandline: all checks passed"
