"""Checks `dircheck --against` from outside: two small months written here with one change of
each kind, the same pair with one locality cut short and with one enterprise gone, a pair of
generated months whose figures are compared with dirquery's counts, and the exit codes.

Usage: dircheck_months_test.py DIRCHECK MAKE_SAMPLE_DATA DIRQUERY [unittest names...]
"""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from dircheck_test import LAYOUTS, PRIVATE_COUNT, ENTERPRISE_COUNT, write_dbf

DIRCHECK = GENERATOR = DIRQUERY = None

PERSON = ("ИВАНОВИЧ", 1, 1, "1", "")


def subscribers_of(month):
    """Lico and PayTLF rows of the month: 20 unchanged in the town, 10 in the village, and one
    of each change."""
    lico, pay = [], []
    for i in range(20):
        lico.append((200 + i, "ГОРОЖАНИН", "ИВАН", *PERSON))
        pay.append((200 + i, 5200 + i))
    for i in range(10):
        lico.append((300 + i, "СЕЛЯНИН", "ПЁТР", "ИВАНОВИЧ", 2, 1, str(i + 1), ""))
        pay.append((300 + i, 6001 + i))
    lico.append((100, "ИВАНОВ", "ИВАН", *PERSON))
    pay.append((100, 5001))
    if month == 0:
        lico += [(101, "ПЕТРОВ", "ПЁТР", *PERSON),                # gone
                 (102, "СИДОРОВ", "ОЛЕГ", *PERSON),               # moves
                 (103, "ЗУЕВ", "ОЛЕГ", *PERSON),                  # his number goes to another
                 (104, "ОРЛОВ", "ОЛЕГ", *PERSON),                 # gets another number
                 (105, "ВОЛКОВ", "ОЛЕГ", *PERSON)]                # his account is renumbered
        pay += [(101, 5002), (102, 5003), (103, 5004), (104, 5005), (105, 5006)]
    else:
        lico += [(102, "СИДОРОВ", "ОЛЕГ", "ИВАНОВИЧ", 1, 2, "7", "3"),
                 (120, "КОТОВ", "ИЛЬЯ", *PERSON),
                 (104, "ОРЛОВ", "ОЛЕГ", *PERSON),
                 (115, "ВОЛКОВ", "ОЛЕГ", *PERSON),
                 (130, "НОВИКОВ", "ОЛЕГ", "ИВАНОВИЧ", 2, 1, "20", ""),   # joins, in the village
                 (131, "ЕГОРОВ", "ОЛЕГ", "ИВАНОВИЧ", 2, 1, "21", "")]
        pay += [(102, 5003), (120, 5004), (104, 5105), (115, 5006), (130, 5010), (131, 6011)]
    return lico, pay


def write_month(directory, month, cut_village=False, enterprise_gone=False):
    data = os.path.join(directory, "Data")
    os.makedirs(data)

    def table(name, rows):
        write_dbf(os.path.join(data, name + ".dbf"), LAYOUTS[name], rows)

    table("Punkt", [(1, "ГОРОД"), (2, "СЕЛО")])
    table("ULICA", [(1, 1, "ЛЕНИНА"), (1, 2, "МИРА"), (2, 1, "ЛЕСНАЯ")])
    lico, pay = subscribers_of(month)
    if cut_village:
        pay = [p for p in pay if not 6001 <= p[1] <= 6008]
    table("Lico", lico)
    table("PayTLF", pay)
    if month == 0:
        table("FIRMA", [(700, "ООО РОМАШКА", 1, 1, "5"), (701, "ООО ВЕКТОР", 1, 2, "6"),
                        (702, "ООО ЛУНА", 2, 1, "7")])
        table("MESTO", [(700, 7001, "приёмная"), (700, 7002, "бухгалтерия"),
                        (701, 7003, "склад"), (702, 7004, "касса")])
    else:
        table("FIRMA", [(700, "ООО РОМАШКА", 1, 1, "5"), (711, "ООО ВЕКТОР", 1, 2, "16"),
                        (702, "ООО ЛУНА", 2, 1, "7")])
        places = [(700, 7001, "приёмная"), (700, 7002, "главный бухгалтер"),
                  (711, 7003, "склад")]
        if not enterprise_gone:
            places.append((702, 7104, "касса"))
        table("MESTO", places)


# (change, list, key) of the pair; the counts per locality and the status bar follow.
EXPECTED = {
    ("row-removed", "private", "5002"), ("row-removed", "private", "5005"),
    ("row-added", "private", "5105"), ("row-added", "private", "5010"),
    ("row-added", "private", "6011"),
    ("subscriber-changed", "private", "5004"),
    ("address-changed", "private", "5003"),
    ("account-changed", "private", "5004"), ("account-changed", "private", "5006"),
    ("row-removed", "enterprise", "7004"), ("row-added", "enterprise", "7104"),
    ("enterprise-changed", "enterprise", "7002"),
    ("address-changed", "enterprise", "7003"),
    ("account-changed", "enterprise", "7003"),
    ("locality-count", "", "ГОРОД"), ("locality-count", "", "СЕЛО"),
    ("status-count", "private", ""),
}


def dircheck(*args):
    return subprocess.run([DIRCHECK, *args], capture_output=True, text=True)


def tsv_rows(*args):
    result = dircheck(*args, "--format", "tsv")
    rows = list(csv.reader(io.StringIO(result.stdout), delimiter="\t", quoting=csv.QUOTE_NONE))
    return result, rows


def dirquery_count(directory, sql):
    out = subprocess.run([DIRQUERY, "-C", directory, sql], capture_output=True, text=True,
                         check=True).stdout
    return int(out.splitlines()[1])


class Pair(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.old = os.path.join(cls.tmp.name, "old")
        cls.new = os.path.join(cls.tmp.name, "new")
        write_month(cls.old, 0)
        write_month(cls.new, 1)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_change_in_its_group(self):
        result, rows = tsv_rows("-C", self.new, "--against", self.old)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(rows[0], ["изменение", "список", "ключ", "было", "стало", "разница"])
        found = [(r[0], r[1], r[2]) for r in rows[1:]]
        self.assertEqual(len(found), len(set(found)))  # each change once
        self.assertEqual(set(found) ^ EXPECTED, set())
        by_key = {(r[0], r[1], r[2]): r for r in rows[1:]}
        # Old and new side by side, as the list shows the row.
        self.assertEqual(by_key[("subscriber-changed", "private", "5004")][3:5],
                         ["5004 | ЗУЕВ | ОЛЕГ | ИВАНОВИЧ | ЛЕНИНА | 1 |  | ГОРОД",
                          "5004 | КОТОВ | ИЛЬЯ | ИВАНОВИЧ | ЛЕНИНА | 1 |  | ГОРОД"])
        self.assertEqual(by_key[("address-changed", "private", "5003")][4],
                         "5003 | СИДОРОВ | ОЛЕГ | ИВАНОВИЧ | МИРА | 7 | 3 | ГОРОД")
        self.assertEqual(by_key[("row-removed", "private", "5002")][3:5],
                         ["5002 | ПЕТРОВ | ПЁТР | ИВАНОВИЧ | ЛЕНИНА | 1 |  | ГОРОД", ""])
        self.assertEqual(by_key[("enterprise-changed", "enterprise", "7002")][4],
                         "7002 | главный бухгалтер | ООО РОМАШКА | ЛЕНИНА | 5 | ГОРОД")
        self.assertEqual(by_key[("account-changed", "private", "5004")][3:5], ["103", "120"])
        self.assertEqual(by_key[("account-changed", "enterprise", "7003")][3:5], ["701", "711"])
        # Telephones of the town 29 -> 28, of the village 11 -> 13; the status bar 36 -> 37.
        self.assertEqual(by_key[("locality-count", "", "ГОРОД")][3:], ["29", "28", "−1"])
        self.assertEqual(by_key[("locality-count", "", "СЕЛО")][3:], ["11", "13", "+2"])
        self.assertEqual(by_key[("status-count", "private", "")][3:],
                         ["Количество записей - 36", "Количество записей - 37", "+1"])

    def test_text_report_and_limit(self):
        result = dircheck("-C", self.new, "--against", self.old, "--limit", "1")
        self.assertEqual(result.returncode, 1, result.stderr)
        text = result.stdout
        self.assertNotIn("ВНИМАНИЕ", text)
        private = text.split("СПИСОК АБОНЕНТОВ")[1].split("СПИСОК ПРЕДПРИЯТИЙ")[0]
        self.assertIn(": изменений 9\n", private)
        self.assertIn("Строки добавлены — 3\n", private)
        self.assertIn("... и ещё 2\n", private)  # two of the three added rows not shown
        self.assertIn("было:  5004 | ЗУЕВ", private)
        self.assertIn("стало: 5004 | КОТОВ", private)
        self.assertIn("5004: счёт 103 → 120", text)
        self.assertIn("Сменилось предприятие или отдел — 1", text)
        self.assertIn("СЕЛО: было 11, стало 13 (+2)", text)
        self.assertIn('абоненты:    "Количество записей - 36" → "Количество записей - 37"', text)
        self.assertIn('предприятия: "Количество записей - 4" → "Количество записей - 4"', text)
        self.assertTrue(text.rstrip().endswith("Всего изменений в списках: 14."))

    def test_drops_come_first_and_exit_5(self):
        cases = [("cut_village", "drop-locality", "СЕЛО", "11", "5",
                  "населённый пункт СЕЛО: было 11, стало 5 (−6, 54 %)"),
                 ("enterprise_gone", "drop-enterprise", "ООО ЛУНА", "1", "0",
                  "предприятие ООО ЛУНА: было 1, стало 0 (−1, 100 %)")]
        for kind, code, name, before, after, line in cases:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as tmp:
                write_month(tmp, 1, **{kind: True})
                result, rows = tsv_rows("-C", tmp, "--against", self.old)
                self.assertEqual(result.returncode, 5, result.stderr)
                self.assertEqual(rows[1][:5], [code, "", name, before, after])
                text = dircheck("-C", tmp, "--against", self.old).stdout
                first = text.split("\n\n")[1].splitlines()
                self.assertTrue(first[0].startswith("ВНИМАНИЕ"), first)
                self.assertEqual(first[1].strip(), line)

    def test_same_month_exits_0(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(self.new, os.path.join(tmp, "copy"))
            result = dircheck("-C", os.path.join(tmp, "copy"), "--against", self.new)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("Изменений нет", result.stdout)
            result, rows = tsv_rows("-C", self.new, "--against", self.new)
            self.assertEqual((result.returncode, len(rows)), (0, 1))

    def test_unreadable_month_named(self):
        missing = os.path.join(self.tmp.name, "missing")
        for args, which, folder in ((["-C", self.new, "--against", missing], "прошлый месяц",
                                     missing),
                                    (["-C", missing, "--against", self.old], "новый месяц",
                                     missing)):
            with self.subTest(which=which):
                result = dircheck(*args)
                self.assertEqual(result.returncode, 3)
                self.assertIn(which + ", папка " + folder, result.stderr)
                self.assertIn("Файл таблицы не найден", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_report_that_cannot_be_written(self):
        with open("/dev/full", "w") as full:
            result = subprocess.run([DIRCHECK, "-C", self.new, "--against", self.old],
                                    stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 4)
        self.assertIn("не удалось записать отчёт", result.stderr)

    def test_usage_errors(self):
        for args in (["--against"], ["--against", ""], ["--against=", "-C", "x"]):
            with self.subTest(args=args):
                result = dircheck(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("dircheck --help", result.stderr)


class Generated(unittest.TestCase):
    def test_next_month_against_the_engine(self):
        with tempfile.TemporaryDirectory() as tmp:
            months = [os.path.join(tmp, str(k)) for k in (0, 1)]
            for k, folder in enumerate(months):
                subprocess.run([GENERATOR, "--subscribers", "3000", "--month", str(k), folder],
                               check=True, capture_output=True)
            result, rows = tsv_rows("-C", months[1], "--against", months[0])
            self.assertEqual(result.returncode, 1, result.stderr)
            kinds = {}
            for r in rows[1:]:
                kinds[(r[0], r[1])] = kinds.get((r[0], r[1]), 0) + 1
            for kind in ("row-removed", "row-added", "address-changed"):
                self.assertGreater(kinds.get((kind, "private"), 0), 10, kind)
            self.assertNotIn(("drop-locality", ""), kinds)
            # The status bar as the engine counts it, and the rows added and removed add up.
            old_count = dirquery_count(months[0], PRIVATE_COUNT)
            new_count = dirquery_count(months[1], PRIVATE_COUNT)
            status = [r for r in rows if r[0] == "status-count"]
            self.assertEqual([r[1] for r in status], ["private"])  # enterprises stay the same
            self.assertEqual(status[0][3:5], ["Количество записей - %d" % old_count,
                                              "Количество записей - %d" % new_count])
            self.assertEqual(new_count - old_count, kinds[("row-added", "private")] -
                             kinds[("row-removed", "private")])
            self.assertEqual(dirquery_count(months[0], ENTERPRISE_COUNT),
                             dirquery_count(months[1], ENTERPRISE_COUNT))


if __name__ == "__main__":
    DIRCHECK, GENERATOR, DIRQUERY = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
