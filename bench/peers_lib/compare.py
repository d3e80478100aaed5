"""Times the five directory queries on one generated directory with dirquery and with peer tools.

Run by bench/peers, one process per size, already pinned to its cores (every child inherits the
affinity). Each tool is first run once untimed into a file, to count its result rows and check
them against the other tools; then it is timed as a whole process: hyperfine when it is on PATH,
otherwise a loop here with a monotonic clock, median of RUNS runs after one warm-up run, its
output going to /dev/null. Every tool runs with the size's folder (the one holding Data/) as its
working directory, so the SQL texts name the files by relative paths.
"""

import argparse
import csv
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

TOOLS = ("ours", "baseline", "ogrinfo", "virtualdbf", "sqlite3", "duckdb", "floor")
PEERS = ("ogrinfo", "virtualdbf", "sqlite3", "duckdb")
HEADINGS = {"ours": "ours", "baseline": "baseline", "ogrinfo": "ogrinfo",
            "virtualdbf": "VirtualDBF", "sqlite3": "sqlite3", "duckdb": "DuckDB"}
TABLES = ("Lico", "PayTLF", "ULICA", "Punkt", "MESTO", "FIRMA")


# ---- Our query texts, read from the program's own header --------------------------------------

def cxx_literals(header, name):
    """The string elements of the C++ declaration `name` in `header`: one for a string_view, one
    per element for an array or a braced struct; adjacent literals are joined as C++ joins them."""
    match = re.search(r"\b" + name + r"\b\s*(=|\{)(.*?);", header, re.S)
    if not match:
        raise SystemExit(f"bench/peers: {name} not found in directory/views.h")
    elements, current = [], None
    for token in re.finditer(r'"((?:[^"\\]|\\.)*)"|(,)', match.group(2)):
        if token.group(2):
            if current is not None:
                elements.append(current)
            current = None
        else:
            text = re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)),
                          token.group(1))
            current = (current or "") + text
    if current is not None:
        elements.append(current)
    if not elements:
        raise SystemExit(f"bench/peers: no text in {name} of directory/views.h")
    return elements


def our_queries(views_h):
    """(key, label, SQL, dirquery parameters) of the five queries, as the program runs them."""
    with open(views_h, encoding="utf-8") as f:
        header = f.read()
    private_view = cxx_literals(header, "kPrivateView")[0]
    by_surname = cxx_literals(header, "kSortPrivateBySurname")[0]
    return [
        ("private", "private view", "\n".join(cxx_literals(header, "kPrivateInitialLines")), []),
        ("surname", "private by surname", private_view + " " + by_surname, []),
        ("enterprise", "enterprises view",
         "\n".join(cxx_literals(header, "kEnterpriseInitialLines")), []),
        ("count", "private count", "\n".join(cxx_literals(header, "kCountInitialLines")), []),
        # The surname search as the search window builds it: the view text, one condition per
        # filled criterion and the order by telephone.
        ("search", "search ИВАНОВ", private_view + " AND F.FAM=:SURNAME ORDER BY T.NTLF",
         ["-t", "SURNAME=ИВАНОВ"]),
    ]


# ---- The same queries in SQLite's dialect -----------------------------------------------------
#
# {Lico} and the like stand for the tables: the imported tables for sqlite3, materialized common
# table expressions over the files for ogrinfo and VirtualDBF. Repeated column names get the
# names dirquery gives them (NAME_1, ...), since ogrinfo keeps only one field of a name.
# The files' texts come blank-trimmed from both GDAL and VirtualDBF, so a plain = finds the
# surname. A condition on one table alone is given apart ({where}, with the table and its
# alias), so that over the files it can filter that table while it is read.

PRIVATE = ("SELECT T.NTLF, F.FAM, F.IMIA, F.OTCH, U.NAME, F.DOM, F.KV, P.NAME AS NAME_1 "
           "FROM {Lico} F, {PayTLF} T, {ULICA} U, {Punkt} P "
           "WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.PUNKT=F.PUNKT "
           "AND T.NTLF<>0")
PEER_QUERIES = {  # key -> (text, {table: (alias, condition on that table alone)})
    "private": (PRIVATE + " ORDER BY T.NTLF", {}),
    "surname": (PRIVATE + " ORDER BY F.FAM", {}),
    "enterprise": ("SELECT M.NTLF, M.NAME, F.NAME AS NAME_1, U.NAME AS NAME_2, F.DOM, "
                   "P.NAME AS NAME_3 FROM {MESTO} M, {FIRMA} F, {Punkt} P, {ULICA} U "
                   "WHERE M.LSCHET=F.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA "
                   "AND P.PUNKT=F.PUNKT ORDER BY M.NTLF", {}),
    "count": ("SELECT Count(T.NTLF) FROM {Lico} F, {PayTLF} T, {ULICA} U, {Punkt} P "
              "WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA "
              "AND P.PUNKT=F.PUNKT AND T.NTLF<>0", {}),
    "search": (PRIVATE + "{where} ORDER BY T.NTLF", {"Lico": ("F", "FAM='ИВАНОВ'")}),
}


def tables_of(key):
    return [t for t in TABLES if "{" + t + "}" in PEER_QUERIES[key][0]]


def over_imported(key):
    text, filters = PEER_QUERIES[key]
    where = "".join(f" AND {alias}.{condition}" for alias, condition in filters.values())
    return text.format(where=where, **{t: t for t in TABLES}) + ";\n"


def over_files(key, source):
    """The query over the files themselves, `source(table)` naming a file's table. SQLite would
    join the file-backed virtual tables by nested scans, each probe a full pass over a file
    (quadratic in the rows), so each table is read once, filtered by its own conditions, into a
    materialized common table expression, on which SQLite builds automatic indexes for the
    joins. (With the surname condition left in the join, SQLite takes the filtered subscribers
    for a handful of rows and scans the telephones once for each of them.)"""
    text, filters = PEER_QUERIES[key]
    ctes = []
    for t in tables_of(key):
        where = f" WHERE {filters[t][1]}" if t in filters else ""
        ctes.append(f"m{t} AS MATERIALIZED (SELECT * FROM {source(t)}{where})")
    return (f"WITH {', '.join(ctes)} "
            + text.format(where="", **{t: "m" + t for t in TABLES}) + ";\n")


def virtual_tables(tables, schema=""):
    return "".join(f"CREATE VIRTUAL TABLE {schema}dbf{t} USING VirtualDBF('Data/{t}.dbf', "
                   f"'CP1251');\n" for t in tables)


# The import for sqlite3: each file through VirtualDBF into a table and an index on every join
# key ((PUNKT, ULICA) also serves the joins on PUNKT alone). No ANALYZE: with its statistics
# SQLite starts the private view from the localities and streets and fetches the subscribers
# street by street, about four times slower than scanning the telephones.
IMPORT = (
    "BEGIN;\n" + virtual_tables(TABLES, "temp.")
    + "".join(f"CREATE TABLE {t} AS SELECT * FROM temp.dbf{t};\n" for t in TABLES)
    + "CREATE INDEX Lico_LSCHET ON Lico(LSCHET);\n"
    "CREATE INDEX Lico_PUNKT_ULICA ON Lico(PUNKT, ULICA);\n"
    "CREATE INDEX PayTLF_LSCHET ON PayTLF(LSCHET);\n"
    "CREATE INDEX ULICA_PUNKT_ULICA ON ULICA(PUNKT, ULICA);\n"
    "CREATE INDEX Punkt_PUNKT ON Punkt(PUNKT);\n"
    "CREATE INDEX MESTO_LSCHET ON MESTO(LSCHET);\n"
    "CREATE INDEX FIRMA_LSCHET ON FIRMA(LSCHET);\n"
    "CREATE INDEX FIRMA_PUNKT_ULICA ON FIRMA(PUNKT, ULICA);\n"
    "COMMIT;\n")

# ---- DuckDB: a native database file made once per town -----------------------------------------
#
# DuckDB has no reader of these files without an extension fetched at run time, so each table
# is written out as CSV by the small reader below (the field types from the file's header:
# numbers as BIGINT or DOUBLE, blank numbers as NULL, texts decoded from Windows-1251 with their
# trailing blanks cut, as GDAL and VirtualDBF give them) and copied into a table of the same
# name. No indexes: DuckDB joins by hashing.

def dbf_fields(header):
    """(name, type, offset in the record, length, decimals) of each field of a dBASE header."""
    fields, at, offset = [], 32, 1  # each record starts with its deletion flag
    while header[at] != 0x0D:
        name = header[at:at + 11].split(b"\0")[0].decode("ascii")
        kind, length, decimals = chr(header[at + 11]), header[at + 16], header[at + 17]
        fields.append((name, kind, offset, length, decimals))
        offset += length
        at += 32
    return fields


def duckdb_type(kind, decimals):
    if kind == "N":
        return "BIGINT" if decimals == 0 else "DOUBLE"
    if kind == "D":
        return "DATE"
    return "VARCHAR"


def dbf_to_csv(path, out):
    """Writes the records of dBASE file `path` that are not deleted to `out` as CSV, \\N for a
    NULL; returns the CREATE TABLE column list."""
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:8], "little")
    header_size = int.from_bytes(data[8:10], "little")
    record_size = int.from_bytes(data[10:12], "little")
    fields = dbf_fields(data[:header_size])
    # Windows-1251 maps one byte to one character, so offsets in the text are offsets in the file.
    text = data[header_size:header_size + count * record_size].decode("cp1251", errors="replace")
    with open(out, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        for start in range(0, len(text), record_size):
            if text[start] == "*":
                continue
            row = []
            for _, kind, offset, length, _ in fields:
                cell = text[start + offset:start + offset + length]
                if kind in "ND":
                    cell = cell.strip()
                    if kind == "D" and cell:
                        cell = f"{cell[:4]}-{cell[4:6]}-{cell[6:8]}"
                    row.append(cell or "\\N")
                else:
                    row.append(cell.rstrip(" "))
            writer.writerow(row)
    return ", ".join(f"{name} {duckdb_type(kind, decimals)}"
                     for name, kind, _, _, decimals in fields)


def duckdb_import_sql(tmp):
    """The import script for DuckDB: the six tables from CSV files written into `tmp`."""
    lines = []
    for t in TABLES:
        out = os.path.join(tmp, t + ".csv")
        columns = dbf_to_csv(os.path.join("Data", t + ".dbf"), out)
        lines.append(f"CREATE TABLE {t} ({columns});")
        lines.append(f"COPY {t} FROM '{out}' (FORMAT csv, HEADER false, NULLSTR '\\N');")
    return "\n".join(lines) + "\n"


def over_duckdb(key):
    """The query as a COPY of its result to standard output: DuckDB's own writer formats the
    rows, '|' between the cells as sqlite3 writes them."""
    return (f"COPY ({over_imported(key).rstrip().rstrip(';')}) TO '/dev/stdout' "
            "(FORMAT csv, DELIMITER '|', HEADER false);\n")


SQLITE = ["sqlite3", "-bail", "-batch"]
WITH_VIRTUALDBF = SQLITE + ["-cmd", ".load mod_spatialite"]
OGRINFO = ["ogrinfo", "-ro", "-nomd", "-nocount", "-noextent", "-geom=NO", "-fields=YES",
           "-dialect", "SQLite"]


# ---- Result rows of each tool's output ---------------------------------------------------------

def rows_of(tool, path):
    """(rows, value of the first column of the first row) in the output file of `tool`."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    if tool in ("ours", "baseline"):
        rows = lines[1:]  # the first line holds the column names
        return len(rows), (rows[0].split("\t")[0] if rows else None)
    if tool == "ogrinfo":
        starts = [i for i, line in enumerate(lines) if line.startswith("OGRFeature(")]
        first = None
        if starts and starts[0] + 1 < len(lines):
            first = lines[starts[0] + 1].rpartition(" = ")[2]
        return len(starts), first
    return len(lines), (lines[0].split("|")[0] if lines else None)


# ---- Timing -------------------------------------------------------------------------------------

class Timer:
    def __init__(self, runs, tmp):
        self.runs = runs
        self.tmp = tmp
        self.hyperfine = shutil.which("hyperfine")
        if not self.hyperfine:
            print("bench/peers: hyperfine not found; timing with a loop of its own "
                  "(monotonic clock, fork and exec from Python)", file=sys.stderr)

    def median_ms(self, argv, prepare=None):
        """Median wall time of `argv` over self.runs runs after one warm-up run, in ms; output to
        /dev/null. `prepare` (an argv) runs untimed before each run, warm-up included."""
        if self.hyperfine:
            report = os.path.join(self.tmp, "hyperfine.json")
            command = [self.hyperfine, "--shell=none", "--warmup", "1", "--runs", str(self.runs),
                       "--output=null", "--style", "none", "--export-json", report]
            if prepare:
                command += ["--prepare", shlex.join(prepare)]
            command.append(shlex.join(argv))
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"hyperfine failed on {shlex.join(argv)}:\n{done.stderr}")
            with open(report, encoding="utf-8") as f:
                return json.load(f)["results"][0]["median"] * 1000.0
        times = []
        for run in range(self.runs + 1):
            if prepare:
                subprocess.run(prepare, check=True)
            start = time.monotonic_ns()
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            elapsed = time.monotonic_ns() - start
            if done.returncode != 0:
                raise RuntimeError(f"{shlex.join(argv)} exited with {done.returncode}:\n"
                                   f"{done.stderr.decode(errors='replace')}")
            if run > 0:  # the first run is the warm-up
                times.append(elapsed / 1e6)
        return statistics.median(times)


# ---- One size ---------------------------------------------------------------------------------

def fmt_ms(value):
    return "-" if value is None else f"{value:.1f}"


def versus(ours, other):
    if ours is None or other is None:
        return "-"
    ratio = max(ours, other) / min(ours, other)
    shown = f"{ratio:.1f}" if ratio >= 10 else f"{ratio:.2f}"
    return f"{shown}× faster" if ours <= other else f"{shown}× slower"


def ratio(ours, other):
    return "-" if ours is None or not other else f"{ours / other:.2f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder holding Data/")
    parser.add_argument("--dirquery", required=True)
    parser.add_argument("--views", required=True, help="directory/views.h")
    parser.add_argument("--tmp", required=True, help="scratch folder, emptied by the caller")
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--tools", required=True, help="comma-separated subset of TOOLS")
    parser.add_argument("--title", required=True)
    parser.add_argument("--baseline", help="another dirquery, timed beside ours")
    parser.add_argument("--duckdb-client", help="bench/peers_lib/duckdb_query.c, built")
    parser.add_argument("--duckdb-db", help="the town's DuckDB file, made when missing or old")
    parser.add_argument("--duckdb-stamp", default="", help="what the file must be made from")
    parser.add_argument("--duckdb-threads", type=int, default=1)
    args = parser.parse_args()

    tools = [t for t in TOOLS if t in args.tools.split(",")]
    if args.baseline:
        tools.insert(1, "baseline")
    for name in ("dir", "dirquery", "views", "tmp", "baseline", "duckdb_client", "duckdb_db"):
        if getattr(args, name):  # the tools run in args.dir
            setattr(args, name, os.path.abspath(getattr(args, name)))
    tmp = args.tmp
    os.chdir(args.dir)
    timer = Timer(args.runs, tmp)
    queries = our_queries(args.views)
    files = [os.path.join("Data", t + ".dbf") for t in TABLES]
    total_bytes = sum(os.path.getsize(f) for f in files)
    database = os.path.join(tmp, "directory.sqlite")
    import_sql = os.path.join(tmp, "import.sql")
    with open(import_sql, "w", encoding="utf-8") as f:
        f.write(IMPORT)

    def progress(text):
        print(f"  {args.title}: {text}", file=sys.stderr, flush=True)

    times = {}          # (query key, tool) -> ms
    failed = set()      # (query key, tool) that failed or disagreed
    failures = []
    import_ms = None

    def fail(text, cell=None):
        """Reports a failure at once and again under the table; `cell` shows "error" there."""
        print(f"bench/peers: error: {args.title}: {text}", file=sys.stderr, flush=True)
        failures.append(text)
        if cell:
            failed.add(cell)

    if "sqlite3" in tools:
        # Each timed import (the warm-up too) starts from no database file; the last one stays
        # for the queries.
        try:
            import_ms = timer.median_ms(WITH_VIRTUALDBF + [database, ".read " + import_sql],
                                        prepare=["rm", "-f", database])
            progress(f"sqlite3 import {import_ms:.1f} ms")
        except RuntimeError as error:
            fail(f"sqlite3 import: {error}")

    duckdb_ready = False
    duckdb_import_ms = None
    if "duckdb" in tools:
        # The database is made once per town and kept beside it with a stamp of what it was
        # made from (the town's generation and the library), like the generated files.
        stamp_path = args.duckdb_db + ".made-from"
        try:
            with open(stamp_path, encoding="utf-8") as f:
                duckdb_ready = f.read() == args.duckdb_stamp and os.path.exists(args.duckdb_db)
        except OSError:
            pass
        if not duckdb_ready:
            progress("DuckDB import: writing the tables as CSV")
            script = os.path.join(tmp, "duckdb-import.sql")
            with open(script, "w", encoding="utf-8") as f:
                f.write(duckdb_import_sql(tmp))
            partial = args.duckdb_db + ".new"
            for stale in (partial, partial + ".wal", stamp_path):
                if os.path.exists(stale):
                    os.remove(stale)
            start = time.monotonic_ns()
            done = subprocess.run([args.duckdb_client, "--write", partial,
                                   str(args.duckdb_threads), script],
                                  stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            duckdb_import_ms = (time.monotonic_ns() - start) / 1e6
            for t in TABLES:
                os.remove(os.path.join(tmp, t + ".csv"))
            if done.returncode != 0:
                fail(f"DuckDB import exited with {done.returncode}: {done.stderr.strip()}")
            else:
                os.replace(partial, args.duckdb_db)
                with open(stamp_path, "w", encoding="utf-8") as f:
                    f.write(args.duckdb_stamp)
                duckdb_ready = True
                progress(f"DuckDB import {duckdb_import_ms:.1f} ms")

    def command(tool, key, sql, params):
        """The argv that runs query `key` with `tool`; writes the tool's SQL file if it has one."""
        if tool == "ours":
            return [args.dirquery, "-C", args.dir, *params, sql]
        if tool == "baseline":
            return [args.baseline, "-C", args.dir, *params, sql]
        path = os.path.join(tmp, f"{key}.{tool}.sql")
        if tool == "ogrinfo":
            text = over_files(key, lambda t: t)  # the layers are named after the files
        elif tool == "virtualdbf":
            text = virtual_tables(tables_of(key)) + over_files(key, lambda t: "dbf" + t)
        elif tool == "duckdb":
            text = over_duckdb(key)
        else:
            text = over_imported(key)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        if tool == "ogrinfo":
            return OGRINFO + ["-sql", "@" + path, "Data"]
        if tool == "virtualdbf":
            return WITH_VIRTUALDBF + [":memory:", ".read " + path]
        if tool == "duckdb":
            return [args.duckdb_client, args.duckdb_db, str(args.duckdb_threads), path]
        return SQLITE + [database, ".read " + path]

    counts = {}         # query key -> (rows, first value) of the reference tool
    for key, label, sql, params in queries:
        reference = None
        for tool in (t for t in tools if t in HEADINGS):
            if (tool == "sqlite3" and import_ms is None) or (tool == "duckdb" and not duckdb_ready):
                continue  # the import failed, reported above
            argv = command(tool, key, sql, params)
            out = os.path.join(tmp, f"{key}.{tool}.out")
            with open(out, "w") as f:
                done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=f,
                                      stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                fail(f"{label}: {HEADINGS[tool]} exited with {done.returncode}: "
                     f"{done.stderr.strip()}", (key, tool))
                continue
            if done.stderr.strip():
                print(f"bench/peers: {HEADINGS[tool]} on '{label}' wrote to stderr:\n"
                      f"{done.stderr.strip()}", file=sys.stderr)
            rows, first = rows_of(tool, out)
            # The count query yields one row everywhere; its value is what must agree.
            got = (rows, first) if key == "count" else (rows, None)
            if reference is None:
                reference = (tool, got)
                counts[key] = got
            elif got != reference[1]:
                what = "count" if key == "count" else "rows"
                mine = got[1] if key == "count" else got[0]
                theirs = reference[1][1] if key == "count" else reference[1][0]
                fail(f"{label}: {HEADINGS[tool]} gives {what} {mine}, "
                     f"{HEADINGS[reference[0]]} gives {theirs}", (key, tool))
                continue
            try:
                times[(key, tool)] = timer.median_ms(argv)
            except RuntimeError as error:
                fail(f"{label}: {error}", (key, tool))
                continue
            progress(f"{label}: {HEADINGS[tool]} {times[(key, tool)]:.1f} ms")

    floor_ms = None
    if "floor" in tools:
        try:
            floor_ms = timer.median_ms(["cat", *files])
            progress(f"floor {floor_ms:.1f} ms")
        except RuntimeError as error:
            fail(f"floor: {error}")

    # The table.
    columns = [t for t in tools if t in HEADINGS]
    print(f"\n{args.title}: six files of {total_bytes / 1e6:.1f} MB; median ms of "
          f"{args.runs} run{'s' if args.runs > 1 else ''} after one warm-up, each a whole process")
    head = f"{'query':<20} {'rows':>13}" + "".join(f" {HEADINGS[t]:>10}" for t in columns)
    head += f"  {'ours vs fastest peer':<20}  {'ours / fastest':>14}"
    if args.baseline:
        head += f"  {'baseline vs fastest peer':<24}  {'ours / baseline':>15}"
    head += f"  {'ours / floor':>12}"
    print(head)
    print("-" * len(head))
    for key, label, _, _ in queries:
        rows = counts.get(key)
        shown = "-" if rows is None else (f"{rows[0]} ({rows[1]})" if key == "count"
                                          else str(rows[0]))
        cells = ["error" if (key, t) in failed else fmt_ms(times.get((key, t))) for t in columns]
        line = f"{label:<20} {shown:>13}" + "".join(f" {cell:>10}" for cell in cells)
        ours = times.get((key, "ours"))
        peer_times = [times[(key, t)] for t in PEERS if (key, t) in times]
        fastest = min(peer_times) if peer_times else None
        to_floor = f"{ours / floor_ms:.1f}×" if ours is not None and floor_ms else "-"
        line += f"  {versus(ours, fastest):<20}  {ratio(ours, fastest):>14}"
        if args.baseline:
            baseline = times.get((key, "baseline"))
            line += f"  {versus(baseline, fastest):<24}  {ratio(ours, baseline):>15}"
        line += f"  {to_floor:>12}"
        print(line)
    if floor_ms is not None:
        print(f"{'floor: cat of the six files':<34} {floor_ms:>10.1f}")
    if import_ms is not None:
        print(f"{'sqlite3: import of the six tables':<34} {import_ms:>10.1f}  (timed like the "
              f"queries, each run into a new file; not in the sqlite3 column)")
    if duckdb_import_ms is not None:
        print(f"{'DuckDB: import of the six tables':<34} {duckdb_import_ms:>10.1f}  (once, into "
              f"{args.duckdb_db}, kept for the next runs; CSV writing not counted)")
    sys.stdout.flush()
    for failure in failures:
        print(f"bench/peers: error: {args.title}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
