#!/usr/bin/env bash
# Sets up the scale tier: a town of SCALE_SUBSCRIBERS (default 100,000) subscribers in
# TOWN/Data, made again only when the generator changed, its files dated an hour back (so the
# tables are read as settled files: their number bytes are dropped and the records packed, the
# path that only large tables take), and in TOWN/texts every query text of the program, from
# view-texts, with search criteria taken from the town's first records.
#
# Usage: make_town.sh MAKE_SAMPLE_DATA DIRQUERY VIEW_TEXTS TOWN
set -euo pipefail

GENERATOR=$(realpath "$1")
DIRQUERY=$(realpath "$2")
VIEW_TEXTS=$(realpath "$3")
TOWN=$4
SUBSCRIBERS=${SCALE_SUBSCRIBERS:-100000}

stamp="$(sha256sum "$GENERATOR" | cut -d' ' -f1) $SUBSCRIBERS"
if [ "$(cat "$TOWN/generated-by" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$TOWN"
    mkdir -p "$TOWN"
    "$GENERATOR" --subscribers "$SUBSCRIBERS" "$TOWN" >/dev/null
    echo "$stamp" >"$TOWN/generated-by"
fi
touch -d '1 hour ago' "$TOWN"/Data/*

# The criteria: a private person's names; an address where both a private person and an
# enterprise live, its house number all digits (searching both bases binds the house as a
# number); and an enterprise's department and name.
first_row() {
    "$DIRQUERY" -C "$TOWN" "$1" | sed -n 2p
}
IFS=$'\t' read -r surname firstname < <(first_row \
    'SELECT F.FAM, F.IMIA FROM Data\Lico.dbf F ORDER BY F.FAM')
IFS=$'\t' read -r street house locality < <("$DIRQUERY" -C "$TOWN" \
    'SELECT U.NAME, F.DOM, P.NAME FROM Data\Lico.dbf F, Data\FIRMA.dbf E, Data\ULICA.dbf U,
     Data\Punkt.dbf P WHERE E.ULICA=F.ULICA AND E.PUNKT=F.PUNKT AND E.DOM=F.DOM AND
     U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.Punkt=F.Punkt ORDER BY F.LSCHET' |
    awk -F'\t' 'NR > 1 && $2 ~ /^[0-9]+$/ && !found { print; found = 1 }')
IFS=$'\t' read -r department enterprise < <(first_row \
    'SELECT M.NAME, F.NAME FROM Data\MESTO.dbf M, Data\FIRMA.dbf F WHERE M.LSCHET=F.LSCHET
     ORDER BY M.NTLF')
for value in "$surname" "$firstname" "$street" "$house" "$locality" "$department" "$enterprise"; do
    [ -n "$value" ] || { echo "no search criteria found in $TOWN" >&2; exit 1; }
done

rm -rf "$TOWN/texts"
"$VIEW_TEXTS" "$TOWN/texts" "$surname" "$firstname" "$street" "$house" "$locality" \
    "$department" "$enterprise"
printf 'SURNAME=%q\n' "$surname" >"$TOWN/texts/criteria"
echo "town of $SUBSCRIBERS subscribers in $TOWN: $(du -sh "$TOWN/Data" | cut -f1) of tables," \
    "$(find "$TOWN/texts" -name '*.sql' | wc -l) texts"
echo "criteria: $surname $firstname / $street $house, $locality / $department, $enterprise"
