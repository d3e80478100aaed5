"""Checks make-sample-data from outside: the tables are read back with dbfread, a reader that
shares no code with our writer, and checked for layout, code page, plausible Russian content,
repeatability and the rows that the directory views must leave out.

Usage: make_sample_data_test.py GENERATOR [unittest names...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from dbfread import DBF

GENERATOR = None

TABLES = {
    "Lico.dbf": [("LSCHET", "N", 8), ("FAM", "C", 20), ("IMIA", "C", 15), ("OTCH", "C", 20),
                 ("PUNKT", "N", 4), ("ULICA", "N", 4), ("DOM", "C", 6), ("KV", "C", 5)],
    "PayTLF.dbf": [("LSCHET", "N", 8), ("NTLF", "N", 7)],
    "ULICA.dbf": [("PUNKT", "N", 4), ("ULICA", "N", 4), ("NAME", "C", 30)],
    "Punkt.dbf": [("PUNKT", "N", 4), ("NAME", "C", 25)],
    "MESTO.dbf": [("LSCHET", "N", 8), ("NTLF", "N", 7), ("NAME", "C", 40)],
    "FIRMA.dbf": [("LSCHET", "N", 8), ("NAME", "C", 40), ("PUNKT", "N", 4), ("ULICA", "N", 4),
                  ("DOM", "C", 6)],
}

UPPER = re.compile(r'^[А-ЯЁA-Z0-9 .,/"-]*[А-ЯЁ][А-ЯЁA-Z0-9 .,/"-]*$')
LOWER = re.compile(r"^[а-яё -]+$")
HOUSE = re.compile(r"^[1-9][0-9]*([АБВ]|/[0-9]+)?$")
FLAT = re.compile(r"^([1-9][0-9]*А?)?$")


def generate(directory, *args):
    return subprocess.run([GENERATOR, *args, directory], capture_output=True, text=True)


def read(directory, name):
    return list(DBF(os.path.join(directory, "Data", name), encoding="cp1251",
                    char_decode_errors="strict"))


class Content(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = os.path.join(cls.tmp.name, "default")
        result = generate(cls.dir)
        assert result.returncode == 0, result.stderr
        cls.t = {name: read(cls.dir, name) for name in TABLES}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def files(self, directory):
        data = os.path.join(directory, "Data")
        contents = {}
        for name in os.listdir(data):
            with open(os.path.join(data, name), "rb") as f:
                contents[name] = f.read()
        return contents

    def test_headers_and_layouts(self):
        files = self.files(self.dir)
        self.assertEqual(set(files), set(TABLES))  # exactly these names, in these cases
        for name, layout in TABLES.items():
            with self.subTest(table=name):
                self.assertEqual(files[name][0], 0x03)   # dBASE III
                self.assertEqual(files[name][29], 0xC9)  # Windows-1251
                fields = DBF(os.path.join(self.dir, "Data", name)).fields
                self.assertEqual([(f.name, f.type, f.length) for f in fields], layout)
                self.assertTrue(all(f.decimal_count == 0 for f in fields))

    def test_repeatable_and_sized_by_subscribers(self):
        again = os.path.join(self.tmp.name, "again")
        small = os.path.join(self.tmp.name, "small")
        self.assertEqual(generate(again).returncode, 0)
        self.assertEqual(generate(small, "--subscribers", "300").returncode, 0)
        self.assertEqual(self.files(again), self.files(self.dir))
        self.assertEqual(len(self.t["Lico.dbf"]), 5000)
        self.assertEqual(len(read(small, "Lico.dbf")), 300)
        self.assertLess(len(read(small, "MESTO.dbf")), len(self.t["MESTO.dbf"]))

    def test_later_months(self):
        months = {}
        for k in ("0", "1", "1", "2"):
            folder = os.path.join(self.tmp.name, "month" + k)
            shutil.rmtree(folder, ignore_errors=True)
            self.assertEqual(generate(folder, "--month", k).returncode, 0)
            if k in months:
                self.assertEqual(self.files(folder), months[k])  # the same month twice
            months[k] = self.files(folder)
        self.assertEqual(months["0"], self.files(self.dir))  # month 0 is the town itself
        for name in ("Punkt.dbf", "ULICA.dbf", "FIRMA.dbf", "MESTO.dbf"):
            self.assertEqual(months["1"][name], months["0"][name], name)

        def people(k):
            return {tuple(r.values()) for r in read(os.path.join(self.tmp.name, "month" + k),
                                                    "Lico.dbf")}
        m0, m1, m2 = people("0"), people("1"), people("2")
        accounts0 = {r[0] for r in m0}
        gone = len(accounts0 - {r[0] for r in m1})
        joined = {r for r in m1 if r[0] not in accounts0}
        changed = len(m0 - m1)  # gone or moved
        self.assertTrue(20 <= gone <= 90, gone)             # about 1 % of 5000
        self.assertTrue(40 <= len(joined) <= 80, joined)    # 1.2 %
        self.assertTrue(80 <= changed <= 200, changed)      # 2.5 %
        self.assertGreater(min(r[0] for r in joined), max(accounts0))
        # Month 2 is month 1 with one more month of changes.
        self.assertLessEqual(joined, m2)
        self.assertTrue(80 <= len(m1 - m2) <= 200, len(m1 - m2))

    def test_text_cases_and_forms(self):
        t = self.t
        upper = ([r[f] for r in t["Lico.dbf"] for f in ("FAM", "IMIA", "OTCH")] +
                 [r["NAME"] for n in ("ULICA.dbf", "Punkt.dbf", "FIRMA.dbf") for r in t[n]])
        self.assertEqual([s for s in upper if not UPPER.match(s)], [])
        departments = [r["NAME"] for r in t["MESTO.dbf"]]
        self.assertEqual([s for s in departments if not LOWER.match(s)], [])
        self.assertTrue(any("Ё" in r["FAM"] for r in t["Lico.dbf"]))
        self.assertTrue(any("Ё" in r["NAME"] for r in t["ULICA.dbf"]))
        self.assertIn("приёмная", departments)

        self.assertEqual([r["DOM"] for r in t["Lico.dbf"] if not HOUSE.match(r["DOM"])], [])
        self.assertEqual([r["DOM"] for r in t["FIRMA.dbf"] if not HOUSE.match(r["DOM"])], [])
        self.assertEqual([r["KV"] for r in t["Lico.dbf"] if not FLAT.match(r["KV"])], [])
        for pattern in (r"[АБВ]$", r"/"):
            self.assertTrue(any(re.search(pattern, r["DOM"]) for r in t["Lico.dbf"]), pattern)
        flats = [r["KV"] for r in t["Lico.dbf"]]
        self.assertTrue("" in flats and any(flats))

        # Surname and patronymic agree in sex, and no first name serves both sexes.
        names = {"f": set(), "m": set()}
        wrong = []
        for r in t["Lico.dbf"]:
            sex = "f" if r["OTCH"].endswith("НА") else "m"
            self.assertTrue(sex == "f" or r["OTCH"].endswith("ИЧ"), r["OTCH"])
            names[sex].add(r["IMIA"])
            fam = r["FAM"]
            if sex == "f" and re.search(r"(ОВ|ЕВ|ЁВ|ИН|ЫН|ИЙ|ЫЙ|ОЙ)$", fam):
                wrong.append(fam)
            if sex == "m" and re.search(r"(ОВА|ЕВА|ЁВА|ИНА|ЫНА|АЯ)$", fam):
                wrong.append(fam)
        self.assertEqual(wrong, [])
        self.assertEqual(names["f"] & names["m"], set())
        self.assertTrue({"ИВАНОВ", "ИВАНОВА", "ФЁДОРОВ", "СЕМЁНОВА"} <=
                        {r["FAM"] for r in t["Lico.dbf"]})

    def test_accounts_streets_and_telephones(self):
        t = self.t
        accounts = [r["LSCHET"] for r in t["Lico.dbf"]]
        self.assertEqual(accounts, sorted(set(accounts)))
        numbers = [r["NTLF"] for r in t["PayTLF.dbf"] if r["NTLF"]]
        numbers += [r["NTLF"] for r in t["MESTO.dbf"] if r["NTLF"] is not None]
        self.assertEqual(len(numbers), len(set(numbers)))
        self.assertTrue(all(10000 <= n <= 999999 for n in numbers))
        private = [r["NTLF"] for r in t["PayTLF.dbf"]]
        self.assertNotEqual(private, sorted(private))

        per_account = {}
        for r in t["PayTLF.dbf"]:
            if r["NTLF"]:
                per_account[r["LSCHET"]] = per_account.get(r["LSCHET"], 0) + 1
        two = sum(1 for a in accounts if per_account.get(a, 0) >= 2)
        self.assertTrue(0.12 <= two / len(accounts) <= 0.25, two)
        self.assertTrue(1.12 <= len(t["PayTLF.dbf"]) / len(accounts) <= 1.25)
        self.assertTrue(550 <= len(t["MESTO.dbf"]) <= 700, len(t["MESTO.dbf"]))

        # One street code names different streets in different localities, and equally named
        # streets stand in several localities.
        by_pair = {(r["PUNKT"], r["ULICA"]): r["NAME"] for r in t["ULICA.dbf"]}
        self.assertNotEqual(by_pair[(1, 1)], by_pair[(2, 1)])
        localities_of = {}
        for (punkt, _), name in by_pair.items():
            localities_of.setdefault(name, set()).add(punkt)
        self.assertTrue(any(len(p) > 1 for p in localities_of.values()))

    def test_rows_the_views_leave_out(self):
        t = self.t
        streets = {(r["PUNKT"], r["ULICA"]) for r in t["ULICA.dbf"]}
        localities = {r["PUNKT"] for r in t["Punkt.dbf"]}
        subscribers = {r["LSCHET"] for r in t["Lico.dbf"]}
        firms = {r["LSCHET"]: r for r in t["FIRMA.dbf"]}

        def shown_firm(account):
            f = firms.get(account)
            return f is not None and (f["PUNKT"], f["ULICA"]) in streets and \
                f["PUNKT"] in localities

        kinds = {
            "telephone 0": (t["PayTLF.dbf"], lambda r: r["NTLF"] == 0),
            "subscriber on a missing street": (
                t["Lico.dbf"],
                lambda r: r["PUNKT"] in localities and (r["PUNKT"], r["ULICA"]) not in streets),
            "subscriber in a missing locality": (
                t["Lico.dbf"],
                lambda r: r["PUNKT"] not in localities and (r["PUNKT"], r["ULICA"]) in streets),
            "telephone of no subscriber": (t["PayTLF.dbf"],
                                           lambda r: r["LSCHET"] not in subscribers),
            "enterprise on a missing street": (
                t["FIRMA.dbf"], lambda r: (r["PUNKT"], r["ULICA"]) not in streets),
            "telephone of no enterprise": (t["MESTO.dbf"], lambda r: r["LSCHET"] not in firms),
            "shown enterprise telephone without a number": (
                t["MESTO.dbf"], lambda r: r["NTLF"] is None and shown_firm(r["LSCHET"])),
        }
        for kind, (rows, test) in kinds.items():
            with self.subTest(kind=kind):
                count = sum(1 for r in rows if test(r))
                self.assertTrue(1 <= count <= 3 + len(rows) * 0.02, count)  # present, but rare


class CommandLine(unittest.TestCase):
    def test_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "out")
            a_file = os.path.join(tmp, "file")
            open(a_file, "w").close()
            cases = [
                [],                                   # no folder
                ["--subscribers"],                    # no count
                ["--subscribers", "0", target],
                ["--subscribers", "99", target],
                ["--subscribers", "9000001", target],  # the largest town is 9,000,000
                ["--subscribers", "12abc", target],
                ["--subscribers", "-5", target],
                ["--subscribers=", target],
                ["--bogus", target],
                ["--faults", target],                 # no kind: the folder taken for one
                ["--faults=some", target],
                ["--month", "-1", target],
                ["--month", "25", target],            # two years at most
                ["--month=x", target],
                [target, target + "2"],               # two folders
                [os.path.join(a_file, "below")],      # folder cannot be made
            ]
            for args in cases:
                with self.subTest(args=args):
                    r = subprocess.run([GENERATOR, *args], capture_output=True, text=True)
                    # A wrong command line is a usage error (2); a folder that cannot be
                    # made is a failure (1).
                    self.assertEqual(r.returncode, 1 if args and args[-1].endswith("below") else 2)
                    self.assertEqual(r.stdout, "")
                    self.assertIn("make-sample-data:", r.stderr)
                    self.assertFalse(os.path.exists(target))
                    if args[:1] == ["--subscribers"] and len(args) == 3:
                        self.assertIn("от 100 до 9000000", r.stderr)

            r = subprocess.run([GENERATOR, "--help"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0)
            self.assertIn("--subscribers", r.stdout)
            self.assertIn("--faults", r.stdout)

            r = subprocess.run([GENERATOR, "--subscribers=100", target], capture_output=True)
            self.assertEqual(r.returncode, 0)
            self.assertEqual(len(read(target, "Lico.dbf")), 100)

    def test_full_disk_leaves_the_old_tables(self):
        # A tmpfs of 1 MiB of its own holds a town of 1,000 subscribers but not one of 20,000.
        with tempfile.TemporaryDirectory() as disk:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                                     capture_output=True, text=True)
            if mounted.returncode != 0:
                self.skipTest("a tmpfs cannot be mounted here (it takes root): " +
                              mounted.stderr.strip())
            try:
                self.assertEqual(generate(disk, "--subscribers", "1000").returncode, 0)
                data = os.path.join(disk, "Data")
                old = {}
                for name in sorted(os.listdir(data)):
                    with open(os.path.join(data, name), "rb") as f:
                        old[name] = f.read()
                result = generate(disk, "--subscribers", "20000")
                self.assertEqual(result.returncode, 1)
                self.assertIn("не удалось записать", result.stderr)
                # The old tables byte for byte, and no file of the failed run left.
                self.assertEqual(sorted(os.listdir(data)), sorted(old))
                for name, content in old.items():
                    with open(os.path.join(data, name), "rb") as f:
                        self.assertEqual(f.read(), content, name)
            finally:
                subprocess.run(["umount", "-l", disk], check=True)


if __name__ == "__main__":
    GENERATOR = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
