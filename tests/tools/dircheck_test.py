"""Checks dircheck from outside: a small directory written here with one row of each cause, the
clean and the faulty samples of make-sample-data, unreadable tables and the command line. The
TSV is read back with the csv module; the list figures are compared with dirquery's counts.

Usage: dircheck_test.py DIRCHECK MAKE_SAMPLE_DATA DIRQUERY [unittest names...]
"""

import csv
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

DIRCHECK = GENERATOR = DIRQUERY = None

LAYOUTS = {
    "Lico": [("LSCHET", "N", 8), ("FAM", "C", 20), ("IMIA", "C", 15), ("OTCH", "C", 20),
             ("PUNKT", "N", 4), ("ULICA", "N", 4), ("DOM", "C", 6), ("KV", "C", 5)],
    "PayTLF": [("LSCHET", "N", 8), ("NTLF", "N", 7)],
    "ULICA": [("PUNKT", "N", 4), ("ULICA", "N", 4), ("NAME", "C", 30)],
    "Punkt": [("PUNKT", "N", 4), ("NAME", "C", 25)],
    "MESTO": [("LSCHET", "N", 8), ("NTLF", "N", 7), ("NAME", "C", 40)],
    "FIRMA": [("LSCHET", "N", 8), ("NAME", "C", 40), ("PUNKT", "N", 4), ("ULICA", "N", 4),
              ("DOM", "C", 6)],
}


def write_dbf(path, layout, rows, language=0xC9, encoding="cp1251", deleted=()):
    """A dBASE III file; a row is a tuple of values (None: an empty number) or a raw bytes cell."""
    length = 1 + sum(f[2] for f in layout)
    header = struct.pack("<B3BIHH20x", 3, 126, 12, 21, len(rows), 32 + 32 * len(layout) + 1,
                         length)
    header = header[:29] + bytes([language]) + header[30:]
    for name, kind, width in layout:
        header += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), width, 0)
    body = []
    for i, row in enumerate(rows):
        body.append(b"*" if i in deleted else b" ")
        for (name, kind, width), value in zip(layout, row):
            if isinstance(value, bytes):
                cell = value
            elif kind == "N":
                cell = b"" if value is None else str(value).encode()
                cell = cell.rjust(width)
            else:
                cell = str(value).encode(encoding).ljust(width)
            assert len(cell) == width, (name, value)
            body.append(cell)
    with open(path, "wb") as f:
        f.write(header + b"\r" + b"".join(body) + b"\x1a")


def write_fixture(directory, text_accounts=()):
    """One row of each cause, in tables named in other letter cases than the program's texts.
    The tables named in text_accounts hold LSCHET as a text field."""
    data = os.path.join(directory, "DATA")
    os.makedirs(data)
    files = {"Lico": "LICO.DBF", "PayTLF": "paytlf.dbf", "ULICA": "Ulica.dbf",
             "Punkt": "PUNKT.DBF", "MESTO": "mesto.DBF", "FIRMA": "FIRMA.dbf"}

    def table(name, rows, **kw):
        layout = [(f, "C" if f == "LSCHET" and name in text_accounts else t, w)
                  for f, t, w in LAYOUTS[name]]
        write_dbf(os.path.join(data, files[name]), layout, rows, **kw)

    # An unknown code-page byte: read as Windows-1251, and told.
    table("Punkt", [(1, "ГОРОД"), (2, "СЕЛО"), (2, "СЕЛО ВТОРОЕ")], language=0x57)
    table("ULICA", [(1, 1, "ЛЕНИНА"), (1, 2, "МИРА"), (1, 2, "МИРА НОВАЯ"), (2, 1, "ЛЕСНАЯ"),
                    (1, 3, "ПЕР.\u00a0САДОВЫЙ"), (7, 1, "ПОЛЕВАЯ")])
    person = ("ИВАНОВИЧ", "1", "")
    table("Lico", [
        (100, "ИВАНОВ", "ИВАН", *person[:1], 1, 1, *person[1:]),
        (101, "ПЕТРОВ", "ПЕТР", *person[:1], 1, 1, *person[1:]),     # no telephone
        (102, "СИДОРОВ", "ОЛЕГ", *person[:1], 1, 9, *person[1:]),    # no street 1/9
        (103, "ЗУЕВ", "ОЛЕГ", *person[:1], 7, 1, *person[1:]),       # no locality 7
        (104, "KУЗНЕЦОВ", "ОЛЕГ", *person[:1], 1, 1, *person[1:]),   # Latin K
        (105, "СМИРНОВ", " ОЛЕГ", *person[:1], 1, 1, *person[1:]),   # leading blank
        (106, "Орлов", "ОЛЕГ", *person[:1], 1, 1, *person[1:]),      # lower case
        (107, "СЕМЁНОВ", "ОЛЕГ", *person[:1], 1, 1, *person[1:]),    # account 107 twice,
        (107, "СЕМЕНОВ", "ОЛЕГ", *person[:1], 1, 1, *person[1:]),    # Ё against Е
        (108, "ВОЛКОВ", "ОЛЕГ", *person[:1], 1, 2, *person[1:]),     # street 1/2 twice
        (109, "ЗАЙЦЕВ", "ОЛЕГ", *person[:1], 2, 1, *person[1:]),     # locality 2 twice
        (107, "удалён", "ОЛЕГ", *person[:1], 1, 9, *person[1:]),     # deleted: not checked
    ], deleted={11})
    table("PayTLF", [(100, 5001), (100, 0), (555, 5002), (102, 5003), (103, 5004), (104, 5005),
                     (105, 5006), (106, 5007), (107, 5008), (108, 5009), (109, 5009),
                     (109, 6001), (108, b"*******")])  # a number too wide for its field
    table("FIRMA", [(700, "ООО РОМАШКА", 1, 1, "5"), (701, "ООО  ВЕКТОР", 1, 1, "6"),
                    (702, "ООО ЛУНА", 1, 8, "7"), (703, "ООО СОЛНЦЕ", 7, 1, "8"),
                    (704, 'ООО "TЕLECOM"', 1, 1, "9"), (705, "ООО ОДИН", 1, 1, "10"),
                    (705, "ООО ОДИН-2", 1, 1, "11")])
    # DOS 866, marked as such.
    table("MESTO", [(700, 7001, "приёмная"), (700, 7002, "приемная"), (701, None, "склад"),
                    (799, 7003, "касса"), (702, 6001, "бухгалтерия"), (705, 7004, "диспетчер"),
                    (705, 7005, "Диспетчер"),
                    (705, b"   70O6", "диспетчерская")],  # a letter O among the digits
          language=0x26, encoding="cp866")


# (cause, table, record); record "" for the whole table.
EXPECTED = {
    ("lenient", "Punkt.dbf", ""),
    ("locality-twice", "Punkt.dbf", "2"), ("locality-twice", "Punkt.dbf", "3"),
    ("street-twice", "ULICA.dbf", "2"), ("street-twice", "ULICA.dbf", "3"),
    ("foreign-char", "ULICA.dbf", "5"),
    ("subscriber-no-phone", "Lico.dbf", "2"),
    ("subscriber-no-street", "Lico.dbf", "3"),
    ("subscriber-no-locality", "Lico.dbf", "4"),
    ("latin-in-cyrillic", "Lico.dbf", "5"),
    ("blanks", "Lico.dbf", "6"), ("blanks", "FIRMA.dbf", "2"),
    ("lower-case", "Lico.dbf", "7"), ("upper-case", "MESTO.dbf", "7"),
    ("subscriber-account-twice", "Lico.dbf", "8"), ("subscriber-account-twice", "Lico.dbf", "9"),
    ("yo-spelling", "Lico.dbf", "8"), ("yo-spelling", "Lico.dbf", "9"),
    ("yo-spelling", "MESTO.dbf", "1"), ("yo-spelling", "MESTO.dbf", "2"),
    ("phone-zero", "PayTLF.dbf", "2"),
    ("star-cell", "PayTLF.dbf", "13"), ("phone-zero", "PayTLF.dbf", "13"),
    ("lenient", "PayTLF.dbf", ""),
    ("phone-unknown-account", "PayTLF.dbf", "3"),
    ("phone-twice", "PayTLF.dbf", "10"), ("phone-twice", "PayTLF.dbf", "11"),
    ("phone-twice", "PayTLF.dbf", "12"), ("phone-twice", "MESTO.dbf", "5"),
    ("firm-no-street", "FIRMA.dbf", "3"),
    ("firm-no-locality", "FIRMA.dbf", "4"),
    ("cyrillic-in-latin", "FIRMA.dbf", "5"),
    ("firm-account-twice", "FIRMA.dbf", "6"), ("firm-account-twice", "FIRMA.dbf", "7"),
    ("place-no-phone", "MESTO.dbf", "3"),
    ("bad-number", "MESTO.dbf", "8"), ("place-no-phone", "MESTO.dbf", "8"),
    ("lenient", "MESTO.dbf", ""),
    ("place-unknown-firm", "MESTO.dbf", "4"),
}

PRIVATE_COUNT = ("SELECT Count(T.NTLF) FROM  Data\\Lico.dbf F, Data\\PayTLF.dbf T, "
                 "Data\\ULICA.dbf U, Data\\Punkt.dbf P WHERE F.LSCHET=T.LSCHET AND "
                 "U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.Punkt=F.Punkt AND T.NTLF<>0")
ENTERPRISE_VIEW = ("SELECT  M.NTLF, M.NAME, F.NAME, U. NAME, F.DOM, P.NAME FROM "
                   "Data\\MESTO.dbf M, Data\\FIRMA.dbf F, Data\\PUNKT.dbf P, Data\\ULICA.dbf U "
                   "WHERE M.LSCHET=F.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND "
                   "P.PUNKT=F.PUNKT")
ENTERPRISE_COUNT = ENTERPRISE_VIEW.replace(
    "SELECT  M.NTLF, M.NAME, F.NAME, U. NAME, F.DOM, P.NAME", "SELECT Count(M.NTLF)")


def dircheck(*args):
    return subprocess.run([DIRCHECK, *args], capture_output=True, text=True)


def tsv(directory, *args):
    result = dircheck("-C", directory, "--format", "tsv", *args)
    rows = list(csv.reader(io.StringIO(result.stdout), delimiter="\t", quoting=csv.QUOTE_NONE))
    return result, rows


def dirquery_rows(directory, sql):
    out = subprocess.run([DIRQUERY, "-C", directory, sql], capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()[1:]


def list_figures(text):
    """The private rows, enterprise rows and enterprise count from the report's lists section."""
    lines = text.split("\nСПИСКИ\n")[1].splitlines()
    numbers = [int("".join(c for c in part if c.isdigit()))
               for line in lines[:2] for part in line.split(",") if any(c.isdigit() for c in part)]
    return numbers[0], numbers[1], numbers[2]


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        write_fixture(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_cause_found_where_it_is(self):
        result, rows = tsv(self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(rows[0][:5], ["таблица", "запись", "причина", "поле", "пояснение"])
        found = {(r[2], r[0], r[1]) for r in rows[1:]}
        self.assertEqual(found - EXPECTED, set())
        self.assertEqual(EXPECTED - found, set())
        self.assertEqual(len(rows) - 1, len(EXPECTED))  # each finding once

    def test_tsv_lines_carry_the_record(self):
        _, rows = tsv(self.dir)
        fields = {name + ".dbf": len(layout) for name, layout in LAYOUTS.items()}
        by_key = {(r[2], r[0], r[1]): r for r in rows[1:]}
        for row in rows[1:]:
            with self.subTest(row=row[:3]):
                self.assertEqual(len(row), 5 + (fields[row[0]] if row[1] else 0))
        # Texts come back in UTF-8 as the file holds them, 866 converted; the field is named.
        latin = by_key[("latin-in-cyrillic", "Lico.dbf", "5")]
        self.assertEqual((latin[3], latin[5], latin[6]), ("FAM", "104", "KУЗНЕЦОВ"))
        self.assertEqual(by_key[("yo-spelling", "MESTO.dbf", "1")][5:], ["700", "7001", "приёмная"])
        self.assertEqual(by_key[("blanks", "Lico.dbf", "6")][7], " ОЛЕГ")
        self.assertIn("неразрывный пробел", by_key[("foreign-char", "ULICA.dbf", "5")][4])
        self.assertIn("0x57", by_key[("lenient", "Punkt.dbf", "")][4])
        self.assertEqual(by_key[("star-cell", "PayTLF.dbf", "13")][3:4], ["NTLF"])
        # A cell that holds no number is named with its bytes, under its own cause.
        self.assertEqual(by_key[("bad-number", "MESTO.dbf", "8")][3:6],
                         ["NTLF", "поле NTLF «70O6»: не число, прочитано как пустое", "705"])
        self.assertEqual(by_key[("place-no-phone", "MESTO.dbf", "8")][4],
                         "номер «70O6» не число, прочитан как пустой")

    def test_text_report(self):
        result = dircheck("-C", self.dir, "--limit", "1")
        self.assertEqual(result.returncode, 1, result.stderr)
        text = result.stdout
        # The spelling found on disk, the code pages, the deleted record.
        self.assertIn(os.path.join(self.dir, "DATA", "LICO.DBF"), text)
        self.assertIn("DOS 866, отмечена в заголовке", text)
        self.assertIn("записей: 12, из них удалённых: 1", text)
        self.assertIn("последнее изменение по заголовку: 21.12.2026", text)
        # Each group with its count; --limit 1 shows one row and says how many more.
        self.assertIn("Один номер телефона в нескольких строках — 4\n", text)
        self.assertIn("… и ещё 3", text)
        self.assertIn("Лицевой счёт у нескольких абонентов", text)
        self.assertIn("Строк в списке предприятий: 9, а в строке состояния: 6.", text)
        self.assertIn("в числовых полях не числа, прочитаны как пустые: 1\n"
                      "    запись 8: поле NTLF «70O6»: не число, прочитано как пустое\n", text)

    def test_accounts_held_as_text(self):
        with tempfile.TemporaryDirectory() as tmp:
            both = os.path.join(tmp, "both")
            write_fixture(both, text_accounts=("Lico", "PayTLF", "MESTO", "FIRMA"))
            result, rows = tsv(both)
            self.assertEqual({(r[2], r[0], r[1]) for r in rows[1:]}, EXPECTED)
            # A text account joined to a numeric one: the views cannot run, nor the check.
            one = os.path.join(tmp, "one")
            write_fixture(one, text_accounts=("Lico",))
            result = dircheck("-C", one)
            self.assertEqual(result.returncode, 3)
            self.assertIn("Несовпадение типов", result.stderr)
            self.assertIn("LSCHET", result.stderr)

    def test_report_that_cannot_be_written(self):
        with open("/dev/full", "w") as full:
            result = subprocess.run([DIRCHECK, "-C", self.dir], stdout=full,
                                    stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 4)
        self.assertIn("не удалось записать отчёт", result.stderr)

    def test_code_page_chosen_from_the_text(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "copy")
            shutil.copytree(self.dir, copy)
            with open(os.path.join(copy, "DATA", "mesto.DBF"), "r+b") as f:
                f.seek(29)
                f.write(b"\0")  # the DOS 866 table no longer says so
            result, rows = tsv(copy)
            text = dircheck("-C", copy).stdout
        self.assertIn("DOS 866, в заголовке не отмечена, выбрана по тексту", text)
        self.assertIn(["MESTO.dbf", "1", "yo-spelling"], [r[:3] for r in rows])

    def test_integer_field_and_format_names(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "copy")
            shutil.copytree(self.dir, copy)
            data = os.path.join(copy, "DATA")
            # NTLF as an I field: four binary bytes, shown as the integer the engine reads.
            write_dbf(os.path.join(data, "paytlf.dbf"), [("LSCHET", "N", 8), ("NTLF", "I", 4)],
                      [(100, struct.pack("<i", 5001)), (100, struct.pack("<i", 0)),
                       (555, b"DCBA")])
            for name, byte in (("LICO.DBF", 0x8B), ("Ulica.dbf", 0xF5), ("PUNKT.DBF", 0xFB),
                               ("FIRMA.dbf", 0x83)):
                with open(os.path.join(data, name), "r+b") as f:
                    f.write(bytes([byte]))
            result, rows = tsv(copy)
            text = dircheck("-C", copy).stdout
        by_key = {(r[2], r[0], r[1]): r for r in rows[1:]}
        self.assertEqual(by_key[("phone-zero", "PayTLF.dbf", "2")][4:], ["номер 0", "100", "0"])
        self.assertEqual(by_key[("phone-unknown-account", "PayTLF.dbf", "3")][5:],
                         ["555", "1094861636"])
        self.assertIn("запись 3: LSCHET=555, NTLF=1094861636", text)
        for line in ("формат: dBASE IV, с файлом memo (байт 0x8B)",
                     "формат: FoxPro 2, с файлом memo (байт 0xF5)", "формат: FoxBASE (байт 0xFB)",
                     "формат: dBASE III, с файлом memo (байт 0x83)"):
            self.assertIn(line, text)

    def test_list_figures_match_the_engine(self):
        text = dircheck("-C", self.dir).stdout
        private, rows, counted = list_figures(text)
        self.assertEqual(private, int(dirquery_rows(self.dir, PRIVATE_COUNT)[0]))
        self.assertEqual(rows, len(dirquery_rows(self.dir, ENTERPRISE_VIEW)))
        self.assertEqual(counted, int(dirquery_rows(self.dir, ENTERPRISE_COUNT)[0]))


class Samples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def sample(self, name, *args):
        directory = os.path.join(self.tmp.name, name)
        if not os.path.isdir(directory):
            result = subprocess.run([GENERATOR, *args, directory], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
        return directory

    def test_clean_sample_has_no_finding(self):
        directory = self.sample("clean", "--faults", "none", "--subscribers", "3000")
        result, rows = tsv(directory)
        self.assertEqual((result.returncode, rows[1:]), (0, []), result.stderr)
        text = dircheck("-C", directory)
        self.assertEqual(text.returncode, 0)
        self.assertIn("Ничего не найдено", text.stdout)

    def test_faulty_sample_shows_every_kind(self):
        directory = self.sample("all", "--faults", "all", "--subscribers", "3000")
        result, rows = tsv(directory)
        self.assertEqual(result.returncode, 1, result.stderr)
        causes = {r[2] for r in rows[1:]}
        not_written = {"lenient", "star-cell", "bad-number", "locality-twice",
                       "firm-no-locality"}
        self.assertEqual({c for c, _, _ in EXPECTED} - not_written - causes, set())
        # Duplicated accounts and street codes multiply the lists as the engine does.
        private, view, counted = list_figures(dircheck("-C", directory).stdout)
        self.assertEqual(private, int(dirquery_rows(directory, PRIVATE_COUNT)[0]))
        self.assertEqual(view, len(dirquery_rows(directory, ENTERPRISE_VIEW)))
        self.assertEqual(counted, int(dirquery_rows(directory, ENTERPRISE_COUNT)[0]))

    def test_default_sample_is_the_dropped_kind(self):
        default = self.sample("default", "--subscribers", "300")
        dropped = self.sample("dropped", "--faults", "dropped", "--subscribers", "300")
        for name in os.listdir(os.path.join(default, "Data")):
            with open(os.path.join(default, "Data", name), "rb") as a, \
                    open(os.path.join(dropped, "Data", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        _, rows = tsv(default)
        causes = {r[2] for r in rows[1:]}
        self.assertIn("phone-zero", causes)
        self.assertFalse(causes & {"phone-twice", "latin-in-cyrillic", "street-twice"})

    def test_unreadable_tables(self):
        clean = self.sample("clean", "--faults", "none", "--subscribers", "3000")
        broken = os.path.join(self.tmp.name, "broken")
        shutil.rmtree(broken, ignore_errors=True)
        shutil.copytree(clean, broken)
        with open(os.path.join(broken, "Data", "PayTLF.dbf"), "r+b") as f:
            f.truncate(20)
        os.remove(os.path.join(broken, "Data", "Punkt.dbf"))
        result = dircheck("-C", broken)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, "")
        self.assertIn("Файл таблицы повреждён: Data\\PayTLF.dbf", result.stderr)
        self.assertIn("Файл таблицы не найден: Data\\Punkt.dbf", result.stderr)

        # A table without a field the views read cannot be checked either.
        write_dbf(os.path.join(broken, "Data", "Punkt.dbf"), [("KOD", "N", 4)], [(1,)])
        shutil.copy(os.path.join(clean, "Data", "PayTLF.dbf"), os.path.join(broken, "Data"))
        result = dircheck("-C", broken)
        self.assertEqual(result.returncode, 3)
        self.assertIn("нет поля PUNKT", result.stderr)

    def test_several_spellings_of_one_table(self):
        clean = self.sample("clean", "--faults", "none", "--subscribers", "3000")
        town = os.path.join(self.tmp.name, "spellings")
        shutil.rmtree(town, ignore_errors=True)
        shutil.copytree(clean, town)
        data = os.path.join(town, "Data")
        shutil.copy(os.path.join(data, "Lico.dbf"), os.path.join(data, "LICO.DBF"))
        os.mkdir(os.path.join(town, "DATA"))
        # The engine reads the smallest name in byte order, upper case before lower: here the
        # empty folder, which holds no table.
        result = dircheck("-C", town)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr.splitlines()[0],
                         "Предупреждение: в папке %s несколько написаний папки Data: DATA, Data;"
                         " читается DATA" % os.path.realpath(town))
        os.rmdir(os.path.join(town, "DATA"))
        result = dircheck("-C", town)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.splitlines(), [
            "Предупреждение: в папке %s несколько написаний таблицы Lico.dbf: LICO.DBF, Lico.dbf;"
            " читается LICO.DBF" % os.path.realpath(data)])

    def test_folder_that_cannot_be_listed(self):
        town = os.path.join(self.tmp.name, "unlisted")
        shutil.rmtree(town, ignore_errors=True)
        shutil.copytree(self.sample("clean", "--faults", "none", "--subscribers", "3000"), town)
        data = os.path.join(town, "Data")
        # Spelt otherwise than the queries spell them: only a listing would find them.
        for name in os.listdir(data):
            os.rename(os.path.join(data, name), os.path.join(data, name.lower()))
        prefix = []
        if os.geteuid() == 0:
            # The mode bits do not bind root: the tools run as the user nobody.
            setpriv = shutil.which("setpriv")
            if not setpriv:
                self.skipTest("run as root, and setpriv, which would drop the privileges, is missing")
            prefix = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]
            for folder in (self.tmp.name, town):
                os.chmod(folder, 0o755)
        os.chmod(data, 0o300)
        try:
            expected = "Папка не читается: %s: нет прав на чтение\n" % os.path.realpath(data)
            result = subprocess.run([*prefix, DIRCHECK, "-C", town], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 3)
            self.assertEqual(result.stderr, expected)  # once, not for each table
            result = subprocess.run([*prefix, DIRQUERY, "-C", town,
                                     "SELECT COUNT(F.FAM) FROM Data\\Lico.dbf F"],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertTrue(result.stderr.endswith(expected), result.stderr)
        finally:
            os.chmod(data, 0o755)


class CommandLine(unittest.TestCase):
    def test_usage_errors(self):
        for args in (["--format", "xml"], ["--format"], ["--limit", "-1"], ["--limit", "x"],
                     ["--limit"], ["-C"], ["--what"], ["extra"]):
            with self.subTest(args=args):
                result = dircheck(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("dircheck --help", result.stderr)

    def test_help_and_version(self):
        result = dircheck("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Использование: dircheck", result.stdout)
        result = dircheck("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^dircheck \d+\.\d+")


if __name__ == "__main__":
    DIRCHECK, GENERATOR, DIRQUERY = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
