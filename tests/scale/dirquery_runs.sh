#!/usr/bin/env bash
# Runs each of the program's query texts of part PART (of PARTS, by the texts' sorted names)
# through dirquery SCALE_RUNS times (default 25) over the scale town: every run must end with
# exit code 0 and print the same result as the first, which must hold rows.
#
# Usage: dirquery_runs.sh DIRQUERY TOWN PART PARTS
set -euo pipefail

DIRQUERY=$(realpath "$1")
TOWN=$2
PART=$3
PARTS=$4
RUNS=${SCALE_RUNS:-25}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mapfile -t TEXTS < <(find "$TOWN/texts" -name '*.sql' | sort)
[ ${#TEXTS[@]} -gt 0 ] || { echo "no texts in $TOWN/texts" >&2; exit 1; }

failed=0
for i in "${!TEXTS[@]}"; do
    [ $((i % PARTS)) = "$PART" ] || continue
    file=${TEXTS[$i]}
    name=$(basename "$file" .sql)
    sql=$(cat "$file")
    mapfile -t args <"${file%.sql}.args"
    codes=()
    differ=0
    for run in $(seq "$RUNS"); do
        code=0
        # The braces take bash's own report of a crashed child along into the error file.
        { "$DIRQUERY" -C "$TOWN" "${args[@]}" "$sql" >"$WORK/out" 2>"$WORK/err"; } 2>>"$WORK/err" ||
            code=$?
        codes+=("$code")
        if [ "$code" != 0 ]; then
            [ -f "$WORK/failure" ] ||
                echo "  first failure, run $run: exit code $code: $(head -c 300 "$WORK/err")" >"$WORK/failure"
            continue
        fi
        if [ ! -f "$WORK/first" ]; then
            mv "$WORK/out" "$WORK/first"
        elif ! cmp -s "$WORK/out" "$WORK/first"; then
            differ=$((differ + 1))
        fi
    done
    bad=$(printf '%s\n' "${codes[@]}" | grep -cv '^0$' || true)
    rows=0
    [ -f "$WORK/first" ] && rows=$(($(wc -l <"$WORK/first") - 1))
    echo "$name: $RUNS runs, exit codes $(printf '%s\n' "${codes[@]}" | sort -n | uniq -c |
        awk '{ printf "%s%d x %s", (NR > 1 ? ", " : ""), $1, $2 }'); $differ with another" \
        "result than the first; $rows rows"
    [ -f "$WORK/failure" ] && cat "$WORK/failure"
    if [ "$bad" != 0 ] || [ "$differ" != 0 ] || [ "$rows" -lt 1 ]; then
        failed=1
    fi
    rm -f "$WORK/first" "$WORK/failure"
    rm -f "$WORK/first"
done
[ "$failed" = 0 ] || echo "FAILED: a text did not give the same rows with exit code 0 in every run" >&2
exit "$failed"
