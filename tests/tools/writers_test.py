"""Tables written by other programs: a generated town is read back with an independent reader
(dbfread) and written anew by GDAL's ogr2ogr, by shapelib's dbfcreate and dbfadd and by
Python's dbf module, each as it writes tables (its own header bytes, code-page mark, .cpg file,
field widths and empty numbers). Every query text of the program must print through dirquery
exactly what it prints over the generated tables, and dircheck must find the same rows.

Usage: writers_test.py MAKE_SAMPLE_DATA DIRQUERY DIRCHECK VIEW_TEXTS [unittest names...]
"""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

GENERATOR = DIRQUERY = DIRCHECK = VIEW_TEXTS = None
TABLES = ["Lico", "PayTLF", "ULICA", "Punkt", "MESTO", "FIRMA"]


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, check=True, **kw)


def rows_of(path):
    """The fields (name, type, length, decimals) and the live records' raw cells of a table."""
    table = dbfread.DBF(path, raw=True)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    return fields, [list(r.values()) for r in table]


def number(cell):
    """The text of a numeric cell without its blanks; '' when empty."""
    return cell.strip(b" \0").decode("ascii")


def write_shapelib(path, fields, records):
    """dbfcreate and one dbfadd per record: 0x57 as the code-page mark, stars for an empty
    number, texts given as their Windows-1251 bytes."""
    field_options = []
    for name, kind, length, decimals in fields:
        field_options += (["-s", name, str(length)] if kind == "C" else
                          ["-n", name, str(length), str(decimals)])
    run("dbfcreate", path, *field_options)
    for record in records:
        values = [cell.rstrip(b" ") if kind == "C" else number(cell).encode()
                  for (_, kind, _, _), cell in zip(fields, record)]
        run("dbfadd", path, *values)


def write_python_dbf(path, fields, records, widen=()):
    """Python's dbf module: dBASE III, marked 1251; the fields named in `widen` written as
    N(10,2), so that whole numbers carry two zero decimals."""
    field_list = []
    for name, kind, length, decimals in fields:
        if name in widen:
            field_list.append("%s N(10,2)" % name)
        elif kind == "C":
            field_list.append("%s C(%d)" % (name, length))
        else:
            field_list.append("%s N(%d,%d)" % (name, length, decimals))
    table = dbf.Table(path, "; ".join(field_list), codepage="cp1251", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for record in records:
        values = []
        for (_, kind, _, _), cell in zip(fields, record):
            if kind == "C":
                values.append(cell.decode("cp1251").rstrip(" "))
            else:
                text = number(cell)
                values.append(int(text) if text else None)
        table.append(tuple(values))
    table.close()


def criteria(town):
    """The search criteria of the scale tier's texts, from the town's own rows."""
    def query(sql):
        out = run(DIRQUERY, "-C", town, sql).stdout.decode("utf-8")
        return [line.split("\t") for line in out.splitlines()[1:]]

    surname, firstname = query("SELECT F.FAM, F.IMIA FROM Data\\Lico.dbf F ORDER BY F.FAM")[0]
    # An address where both a private person and an enterprise live, its house all digits.
    addresses = query("SELECT U.NAME, F.DOM, P.NAME FROM Data\\Lico.dbf F, Data\\FIRMA.dbf E, "
                      "Data\\ULICA.dbf U, Data\\Punkt.dbf P WHERE E.ULICA=F.ULICA AND "
                      "E.PUNKT=F.PUNKT AND E.DOM=F.DOM AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA "
                      "AND P.Punkt=F.Punkt ORDER BY F.LSCHET")
    street, house, locality = next(a for a in addresses if a[1].isdigit())
    department, enterprise = query("SELECT M.NAME, F.NAME FROM Data\\MESTO.dbf M, "
                                   "Data\\FIRMA.dbf F WHERE M.LSCHET=F.LSCHET ORDER BY M.NTLF")[0]
    return [surname, firstname, street, house, locality, department, enterprise]


def answers(town, texts):
    """What dirquery prints for each text over the town."""
    out = {}
    for name in sorted(os.listdir(texts)):
        if not name.endswith(".sql"):
            continue
        with open(os.path.join(texts, name), encoding="utf-8") as f:
            sql = f.read()
        with open(os.path.join(texts, name[:-4] + ".args"), encoding="utf-8") as f:
            args = f.read().split("\n")[:-1] if os.path.getsize(f.name) else []
        out[name] = run(DIRQUERY, "-C", town, *args, sql).stdout.decode("utf-8")
    return out


def findings(town):
    """dircheck's findings about rows, as (cause, table, record); the findings about a table
    as a whole (what was accepted leniently, cells of stars) tell how each writer writes, not
    what the tables hold."""
    result = subprocess.run([DIRCHECK, "-C", town, "--format", "tsv"], capture_output=True,
                            text=True)
    rows = list(csv.reader(io.StringIO(result.stdout), delimiter="\t", quoting=csv.QUOTE_NONE))
    return result.returncode, sorted((r[2], r[0], r[1]) for r in rows[1:]
                                     if r[2] not in ("lenient", "star-cell"))


class Writers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.town = os.path.join(cls.tmp.name, "generated")
        # The rows the lists leave out, but none of the texts with stray blanks, which not
        # every writer keeps as they are.
        run(GENERATOR, "--faults", "dropped", "--subscribers", "1000", cls.town)
        cls.texts = os.path.join(cls.tmp.name, "texts")
        run(VIEW_TEXTS, cls.texts, *criteria(cls.town))
        cls.expected = answers(cls.town, cls.texts)
        cls.found = findings(cls.town)
        cls.tables = {t: rows_of(os.path.join(cls.town, "Data", t + ".dbf")) for t in TABLES}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def rewritten(self, name, write):
        town = os.path.join(self.tmp.name, name)
        os.makedirs(os.path.join(town, "Data"))
        for table in TABLES:
            write(table, os.path.join(town, "Data", table + ".dbf"))
        return town

    def assert_same_answers(self, town):
        got = answers(town, self.texts)
        self.assertEqual(sorted(got), sorted(self.expected))
        for name, text in self.expected.items():
            with self.subTest(text=name):
                self.assertEqual(got[name], text)
        self.assertEqual(findings(town), self.found)

    def test_texts_have_rows(self):
        self.assertGreater(len(self.expected), 10)
        empty = [n for n, t in self.expected.items() if t.count("\n") < 2]
        self.assertEqual(empty, [])

    def test_shapelib(self):
        town = self.rewritten("shapelib", lambda t, path: write_shapelib(path, *self.tables[t]))
        with open(os.path.join(town, "Data", "Lico.dbf"), "rb") as f:
            self.assertEqual(f.read(32)[29], 0x57)
        self.assert_same_answers(town)

    def test_python_dbf(self):
        town = self.rewritten("python-dbf",
                              lambda t, path: write_python_dbf(path, *self.tables[t]))
        self.assert_same_answers(town)

    def test_python_dbf_telephones_with_decimals(self):
        # NTLF as N(10,2): "211111.00" in the file, 211111 in every answer.
        town = self.rewritten("decimals", lambda t, path: write_python_dbf(
            path, *self.tables[t], widen=("NTLF",)))
        with open(os.path.join(town, "Data", "PayTLF.dbf"), "rb") as f:
            self.assertIn(b".00", f.read())
        self.assert_same_answers(town)

    def test_ogr2ogr(self):
        # GDAL marks no code page in the header and names it in a .cpg file; written in DOS
        # 866 too, the texts are read right only by following that file.
        for encoding in ("CP1251", "CP866"):
            with self.subTest(encoding=encoding):
                def write(table, path):
                    run("ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=" + encoding,
                        path, os.path.join(self.town, "Data", table + ".dbf"))
                town = self.rewritten("ogr-" + encoding, write)
                with open(os.path.join(town, "Data", "Lico.cpg")) as f:
                    self.assertEqual(f.read().strip(), encoding)
                self.assert_same_answers(town)


if __name__ == "__main__":
    GENERATOR, DIRQUERY, DIRCHECK, VIEW_TEXTS = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]])
