#!/usr/bin/env bash
# The command lines of the launcher and the three tools, read by one parser: a table of command
# lines (both spellings of every option with a value, options after the operands, "--" before an
# operand that starts with a minus, bad options and values) with the exit code and what the
# output must hold; --version and an unknown option for every program; the bash completion
# files load in bash without error and complete their options.
# Usage: commandline_test.sh VERSION COMPLETIONS_DIR LAUNCHER DIRQUERY DIRCHECK MAKE_SAMPLE_DATA
set -euo pipefail
VERSION=$1 COMPLETIONS=$2 LAUNCHER=$3 DIRQUERY=$4 DIRCHECK=$5 MAKE_SAMPLE=$6
source "$(dirname "${BASH_SOURCE[0]}")/files.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for program in "$LAUNCHER" "$DIRQUERY" "$DIRCHECK" "$MAKE_SAMPLE"; do
    name=$(basename "$program")
    out=$("$program" --version) || fail "$name --version exits $?"
    [ "$out" = "$name $VERSION" ] || fail "$name --version prints '$out'"
    code=0
    err=$("$program" --no-such-option 2>&1 >/dev/null) || code=$?
    [ "$code" = 2 ] || fail "$name --no-such-option exits $code, expected 2"
    # The one form of a usage error.
    [ "$err" = "$name: неизвестный параметр \"--no-such-option\""$'\n'"Справка: $name --help" ] ||
        fail "$name: the usage message is '$err'"
done

"$MAKE_SAMPLE" --subscribers 100 "$WORK/town" >/dev/null
mkdir -p "$WORK/-dash" && cp -r "$WORK/town/Data" "$WORK/-dash/"
cd "$WORK"
COUNT='SELECT COUNT(F.FAM) FROM Data\Lico.dbf F'
LAUNCH_TEST="$WORK/town"

# row CODE PATTERN PROGRAM ARG...: the program's exit code is CODE and its output (standard
# output and error together) matches the extended regular expression PATTERN.
rows=0
row() {
    local expected=$1 pattern=$2 program=$3 code=0 out
    shift 3
    out=$("$program" "$@" 2>&1) || code=$?
    rows=$((rows + 1))
    [ "$code" = "$expected" ] ||
        fail "$(basename "$program") $*: exit $code, expected $expected: $out"
    grep -Eq -- "$pattern" <<<"$out" ||
        fail "$(basename "$program") $*: the output does not match '$pattern': $out"
}

Q=$DIRQUERY C=$DIRCHECK M=$MAKE_SAMPLE L=$LAUNCHER
# dirquery
row 0 '^100$' "$Q" -Ctown "$COUNT"
row 0 '^100$' "$Q" -C town "$COUNT"
row 0 '^100$' "$Q" "$COUNT" -C town
row 0 '^100$' "$Q" -C town -- "$COUNT"
row 0 '^100$' "$Q" -C -dash "$COUNT"
row 0 '^1$' "$Q" -C town -tWHO=ИВАНОВ -i N=1 'SELECT COUNT(P.PUNKT) FROM Data\Punkt.dbf P WHERE P.PUNKT = :N'
row 0 '^1$' "$Q" -C town -t WHO=ИВАНОВ -iN=1 'SELECT COUNT(P.PUNKT) FROM Data\Punkt.dbf P WHERE P.PUNKT = :N'
row 2 'после -C нет значения' "$Q" "$COUNT" -C
row 2 'неизвестный параметр "-x"' "$Q" -x -C town "$COUNT"
row 2 'текст запроса указан дважды' "$Q" -C town "$COUNT" -- -x
row 2 'ожидалось ИМЯ=ЗНАЧЕНИЕ после -t' "$Q" -C town -t WHO "$COUNT"
row 2 'у параметра --help не бывает значения' "$Q" --help=x
row 0 '^Использование: dirquery' "$Q" --help
# dircheck
row 1 '^таблица	запись' "$C" -Ctown --format=tsv --limit=1
row 1 '^таблица	запись' "$C" -C town --format tsv --limit 1
row 0 '^изменение	список' "$C" -C town --against town --format=tsv
row 0 '^изменение	список' "$C" -Ctown --against=town --format tsv
row 2 'формат отчёта - text или tsv, а не "xml"' "$C" -C town --format=xml
row 2 'после --limit нет значения' "$C" -C town --limit
row 2 'после --limit нужно целое число от 0, а не "x"' "$C" --limit=x
row 2 'лишний параметр "town"' "$C" -- town
row 2 'неизвестный параметр "-q"' "$C" -q
# make-sample-data
row 0 '^$' "$M" --subscribers=100 --faults=none --month=1 one
row 0 '^$' "$M" --subscribers 100 --faults none --month 1 two
row 0 '^$' "$M" --subscribers 100 -- -three
row 0 '^$' "$M" four --subscribers 100
row 2 'число абонентов должно быть целым от 100 до 9000000, а не "5"' "$M" --subscribers=5 x
row 2 'вид ошибочных строк - none, dropped или all, а не "some"' "$M" --faults some x
row 2 'после --month нет значения' "$M" x --month
row 2 'нужен один каталог, а указан ещё "y"' "$M" x y
row 2 'не указан каталог' "$M"
# the launcher (the tables are checked before it would start the program)
mkdir -p -- -empty
row 1 'В папке .*-empty» нет таблиц справочника' "$L" -- -empty
row 2 'у параметра --choose не бывает значения' "$L" --choose=x
row 2 'нужна одна папка, а указана ещё "b"' "$L" a b
row 2 'неизвестный параметр "-x"' "$L" -x
cmp -s one/Data/Lico.dbf two/Data/Lico.dbf || fail "--opt=value and --opt value wrote different towns"
echo "commandline: $rows command lines as expected"

# The completion files: loaded in bash with nothing on the error stream, each completes its
# options and the values of --format and --faults.
for command in "$(basename "$LAUNCHER")" dirquery dircheck make-sample-data; do
    err=$(bash -c "source '$COMPLETIONS/$command' && complete -p '$command' >/dev/null" 2>&1) ||
        fail "the completion of $command does not load: $err"
    [ -z "$err" ] || fail "the completion of $command writes: $err"
done
complete_words() {
    bash -c 'source "$1/$2"; shift 2; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             f=$(complete -p "$1" | sed "s/.* -F \([^ ]*\) .*/\1/"); "$f"; echo "${COMPREPLY[*]}"' \
        _ "$COMPLETIONS" "$@"
}
[ "$(complete_words dircheck dircheck --fo)" = "--format" ] || fail "dircheck --fo does not complete"
[ "$(complete_words dircheck dircheck --format t)" = "text tsv" ] || fail "dircheck --format t"
[ "$(complete_words make-sample-data make-sample-data --faults=a)" = "all" ] || fail "--faults=a"
[ "$(complete_words dirquery dirquery -)" = "-C -t -i --help --version" ] || fail "dirquery -"
echo "commandline: all checks passed"
