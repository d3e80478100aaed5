#!/usr/bin/env bash
# Prints both reports through a CUPS server of the test's own: cupsd with its configuration,
# spool and logs in a temporary folder, listening only on a unix socket there (CUPS_SERVER
# points the client side at it), with one queue "dirpdf" that writes the PDF it is sent to a
# file. Checks the job names (the report titles), the copies, the page counts and the rows in
# the printed PDF. Installs nothing; exits 77 (skipped) when cupsd or the PDF tools are missing.
# A system cupsd is not touched. Usage: print_cups.sh PATH/TO/report-print
set -euo pipefail

DRIVER=$1
for tool in cupsd lpadmin lpstat pdfinfo pdftotext; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)

T=$(mktemp -d /tmp/report-cups.XXXXXX)
chmod 755 "$T"
CUPSD_PID=
cleanup() {
    if [ -n "$CUPSD_PID" ]; then
        kill "$CUPSD_PID" 2>/dev/null || true
        wait "$CUPSD_PID" 2>/dev/null || true
    fi
    rm -rf "$T"
}
trap cleanup EXIT
mkdir -p "$T"/{conf/ppd,spool/tmp,cache,state,log,out,home,data,serverbin/backend}
chmod 1777 "$T/spool/tmp" "$T/out"

# The server's programs are the system's, except for the backend "dirpdf", which stores each
# job's document (the PDF that the program sends) as out/JOBID.pdf and notes the job's id, name
# and copies, as the server hands them on, in out/jobs.txt.
for d in filter daemon cgi-bin notifier monitor driver; do
    [ -e "/usr/lib/cups/$d" ] && ln -s "/usr/lib/cups/$d" "$T/serverbin/$d"
done
cat >"$T/serverbin/backend/dirpdf" <<BACKEND
#!/bin/sh
# CUPS backend: argv job-id user title copies options [file]
if [ \$# -eq 0 ]; then echo 'direct dirpdf "Unknown" "Test PDF file"'; exit 0; fi
if [ -n "\$6" ]; then cat "\$6"; else cat; fi >"$T/out/\$1.pdf"
echo "\$1|\$3|\$4" >>"$T/out/jobs.txt"
BACKEND
chmod 700 "$T/serverbin/backend/dirpdf"

cat >"$T/conf/cups-files.conf" <<CONF
ServerRoot $T/conf
RequestRoot $T/spool
TempDir $T/spool/tmp
CacheDir $T/cache
StateDir $T/state
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
ServerBin $T/serverbin
CONF
cat >"$T/conf/cupsd.conf" <<CONF
Listen $T/cups.sock
LogLevel ${DIR_CUPS_LOGLEVEL:-info}
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

export CUPS_SERVER="$T/cups.sock"
export HOME="$T/home" # no lpoptions of the user running the test
"$CUPSD" -f -c "$T/conf/cupsd.conf" -s "$T/conf/cups-files.conf" &
CUPSD_PID=$!
for _ in $(seq 50); do
    [ -S "$T/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
done
if ! lpstat -r >/dev/null 2>&1; then
    echo "SKIP: the test's own cupsd did not start"
    cat "$T/log/error_log" 2>/dev/null || true
    exit 77
fi

fail() {
    echo "FAIL: $*"
    echo "--- cupsd error_log"
    grep -a "Job " "$T/log/error_log" | grep -v -E "envp|argv" | tail -n 40 || true; ls -la "$T/out"
    exit 1
}

# A raw queue: the PDF goes to the backend as the program made it.
lpadmin -p dirpdf -E -v dirpdf:/ -m raw 2>/dev/null || fail "lpadmin could not make the queue"
lpadmin -d dirpdf

# print_one REPORT ROWS COPIES OUTFILE [FROM TO]: prints and waits for the job to complete.
print_one() {
    local report=$1 rows=$2 copies=$3 out=$4
    shift 4
    rm -rf "$T/data/$report"
    mkdir -p "$T/data/$report"
    "$DRIVER" "$T/data/$report" "$report" "$rows" "$copies" "$@" || fail "report-print $report failed"
    for _ in $(seq 100); do
        [ -z "$(lpstat -o dirpdf 2>/dev/null)" ] && [ -s "$out" ] && return 0
        sleep 0.1
    done
    fail "the $report job did not complete"
}

# Private persons: 50 rows are 2 pages (39 + 11), printed twice.
print_one private 50 2 "$T/out/1.pdf"
# Enterprises: 40 rows are 2 pages (29 + 11), once.
print_one enterprises 40 1 "$T/out/2.pdf"
# Private persons, 100 rows (39 + 43 + 18), pages 2 to 3 only.
print_one private 100 1 "$T/out/3.pdf" 2 3
# Cancel in the progress window before the first row: the page built so far is printed.
REPORT_PRINT_CANCEL=1 print_one private 100 1 "$T/out/4.pdf"
# From the preview window, whose print button a printer turns on: 50 rows, 2 pages.
REPORT_PRINT_FROM_PREVIEW=1 print_one private 50 1 "$T/out/5.pdf"
# Seven-digit numbers and a street of two words too long for its box, in both reports.
STREET="5-Я ИНТЕРНАЦИОНАЛЬНАЯ"
REPORT_PRINT_FIRST_PHONE=2004410 REPORT_PRINT_STREET=$STREET print_one private 50 1 "$T/out/6.pdf"
REPORT_PRINT_FIRST_PHONE=3002588 REPORT_PRINT_STREET=$STREET print_one enterprises 40 1 "$T/out/7.pdf"

cat "$T/out/jobs.txt"
grep -qx '1|Частные лица|2' "$T/out/jobs.txt" || fail "job 1 is not \"Частные лица\" with 2 copies"
grep -qx '2|Предприятия|1' "$T/out/jobs.txt" || fail "job 2 is not \"Предприятия\" with 1 copy"
grep -qx '3|Частные лица|1' "$T/out/jobs.txt" || fail "job 3 is not \"Частные лица\" with 1 copy"
grep -qx "5|Частные лица|1" "$T/out/jobs.txt" || fail "job 5, from the preview, is not \"Частные лица\" with 1 copy"

check_pdf() {
    local file=$1 pages=$2 first=$3 last=$4 title=$5
    local n
    n=$(pdfinfo "$file" | sed -n 's/^Pages: *//p')
    [ "$n" = "$pages" ] || fail "$file has $n pages, not $pages"
    pdftotext -layout "$file" "$file.txt"
    grep -q "$title" "$file.txt" || fail "$file does not show the title $title"
    grep -q "$first" "$file.txt" || fail "$file does not show the row $first"
    grep -q "$last" "$file.txt" || fail "$file does not show the row $last"
    [ "$(grep -c JUX "$file.txt")" = "$pages" ] || fail "$file: JUX is not on every page"
}
# Copies are a job attribute: the PDF holds each page once.
check_pdf "$T/out/1.pdf" 2 "20000 *Иванов0 " "20049 *Иванов49 " "Частные лица"
check_pdf "$T/out/2.pdf" 2 "30000 *Бухгалтерия 0 " "30039 *Бухгалтерия 39 " "Предприятия"
# The range: rows 40 to 100 (20039 ... 20099), without the title and the first page's rows.
check_pdf "$T/out/3.pdf" 2 "20039 *Иванов39 " "20099 *Иванов99 " "Иванов82"
if grep -q -e "Частные лица" -e "20038 " "$T/out/3.pdf.txt"; then
    fail "the range 2-3 printed page 1"
fi
check_pdf "$T/out/4.pdf" 1 "Фамилия" "Нас. пункт" "Частные лица"
if grep -q "20001 " "$T/out/4.pdf.txt"; then
    fail "the cancelled print went on after its first row"
fi

# Every number whole, and the street whole on every row.
check_whole() {
    local file=$1 first=$2 rows=$3
    pdftotext "$file" "$file.plain"
    for n in $(seq "$first" $((first + rows - 1))); do
        grep -qw "$n" "$file.plain" || fail "$file does not show the number $n whole"
    done
    [ "$(grep -c "$STREET" "$file.plain")" = "$rows" ] || fail "$file: the street is not whole on every row"
}
check_pdf "$T/out/5.pdf" 2 "20000 *Иванов0 " "20049 *Иванов49 " "Частные лица"
check_pdf "$T/out/6.pdf" 2 "Частные лица" "Нас. пункт" "Иванов49"
check_whole "$T/out/6.pdf" 2004410 50
check_pdf "$T/out/7.pdf" 2 "Предприятия" "Нас. пункт" "Бухгалтерия 39"
check_whole "$T/out/7.pdf" 3002588 40

if [ -n "${DIR_KEEP_PRINTS:-}" ]; then
    cp "$T/out/"*.pdf "$DIR_KEEP_PRINTS/"
fi
echo "PASS: both reports printed through CUPS"
