#!/usr/bin/env python3
"""dirquery run as a process: TSV output, -t and -i binding, exit 1 with the engine's message.

Writes its own small dBASE tables (independently of the engine and the C++ writer), runs the
tool and compares what it prints. Usage: dirquery_test.py PATH-TO-DIRQUERY
"""
import os
import struct
import subprocess
import sys
import tempfile


def write_dbf(path, fields, records):
    """dBASE III, Windows-1251; fields: (name, type, length); records: lists of str."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    out = bytearray(32)
    out[0] = 0x03
    struct.pack_into('<IHH', out, 4, len(records), header_length, record_length)
    out[29] = 0xC9
    for name, ftype, length in fields:
        d = bytearray(32)
        d[:len(name)] = name.encode('ascii')
        d[11] = ord(ftype)
        d[16] = length
        out += d
    out += b'\r'
    for rec in records:
        out += b' '
        for (name, ftype, length), value in zip(fields, rec):
            b = value.encode('cp1251')
            out += b.rjust(length) if ftype == 'N' else b.ljust(length)
    out += b'\x1a'
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(out)


failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f'{what}:\n  expected {expected!r}\n  got      {got!r}')


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, timeout=60)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        write_dbf(os.path.join(d, 'Data', 'Lico.dbf'),
                  [('LSCHET', 'N', 8), ('FAM', 'C', 20), ('DOM', 'C', 6)],
                  [['1', 'ИВАНОВ', '12'], ['2', 'ПЕТРОВ', '12А'], ['3', 'ТАБ\tОВ', '5']])
        write_dbf(os.path.join(d, 'Data', 'PayTLF.dbf'),
                  [('LSCHET', 'N', 8), ('NTLF', 'N', 7)],
                  [['1', '2000002'], ['1', '2000001'], ['2', '2000003'], ['3', '']])
        base = ('SELECT T.NTLF, F.FAM, F.DOM\nFROM  Data\\Lico.dbf F, DATA\\PAYTLF.DBF T\n'
                'WHERE F.LSCHET=T.LSCHET')

        r = run(tool, '-C', d, base + ' ORDER BY T.NTLF')
        check('exit code', r.returncode, 0)
        check('TSV', r.stdout.decode('utf-8'),
              'NTLF\tFAM\tDOM\n'
              '\tТАБ ОВ\t5\n'          # NULL is an empty field; a tab in a text is a blank
              '2000001\tИВАНОВ\t12\n'
              '2000002\tИВАНОВ\t12\n'
              '2000003\tПЕТРОВ\t12А\n')

        r = run(tool, '-C', d, '-t', 'fam=ПЕТРОВ', base + ' AND F.FAM = :FAM')
        check('-t binding', r.stdout.decode('utf-8'), 'NTLF\tFAM\tDOM\n2000003\tПЕТРОВ\t12А\n')

        r = run(tool, '-C', d, '-i', 'D=12', base + ' AND F.DOM = :d ORDER BY T.NTLF')
        check('-i binding', r.stdout.decode('utf-8'),
              'NTLF\tFAM\tDOM\n2000001\tИВАНОВ\t12\n2000002\tИВАНОВ\t12\n')

        r = run(tool, '-C', d, 'SELECT COUNT(T.NTLF) FROM Data\\PayTLF.dbf T')
        check('count', r.stdout.decode('utf-8'), 'COUNT OF NTLF\n3\n')

        # COUNT(*) counts the rows, the empty number among them; with a condition and a join.
        r = run(tool, '-C', d, 'SELECT COUNT(*) FROM Data\\PayTLF.dbf T')
        check('count(*)', (r.returncode, r.stdout.decode('utf-8')), (0, 'COUNT\n4\n'))
        r = run(tool, '-C', d, 'SELECT count( * ) ' + base[base.index('FROM'):] + ' AND F.DOM = 12')
        check('count(*) of a join', r.stdout.decode('utf-8'), 'COUNT\n2\n')
        r = run(tool, '-C', d, 'SELECT COUNT(*) FROM Data\\PayTLF.dbf T WHERE T.NTLF = 1')
        check('count(*) of nothing', r.stdout.decode('utf-8'), 'COUNT\n0\n')

        # D fields print as dates; blank and 00000000 as empty, anything else as it stands.
        write_dbf(os.path.join(d, 'Data', 'Dates.dbf'), [('K', 'N', 2), ('D', 'D', 8)],
                  [['1', '20261221'], ['2', ''], ['3', '00000000'], ['4', '2026 1 2']])
        r = run(tool, '-C', d, 'SELECT X.K, X.D FROM Data\\Dates.dbf X')
        check('dates', r.stdout.decode('utf-8'),
              'K\tD\n1\t2026-12-21\n2\t\n3\t\n4\t2026 1 2\n')

        r = run(tool, '-C', d, 'SELECT F.NAME FROM Data\\FIRMA.dbf F')
        check('missing table: exit code', r.returncode, 1)
        check('missing table: stdout', r.stdout, b'')
        check('missing table: message', r.stderr.decode('utf-8'),
              'Файл таблицы не найден: Data\\FIRMA.dbf (папка '
              + os.path.join(os.path.realpath(d), 'Data') + ')\n')

        r = run(tool, '-C', d, base + ' AND F.FAM = :WHO')
        check('unbound parameter: exit code', r.returncode, 1)
        check('unbound parameter: message',
              'Не задано значение параметра «:WHO»' in r.stderr.decode('utf-8'), True)

        r = run(tool, '-C', d, '-t', 'X=日本', base)
        check('text outside Windows-1251: exit code', r.returncode, 2)
        r = run(tool, '-C', d, '-i', 'X=12x', base)
        check('integer that is no integer: exit code', r.returncode, 2)
        r = run(tool, base)
        check('no -C: exit code', r.returncode, 2)

        r = run(tool, '--help')
        check('--help: exit code', r.returncode, 0)
        check('--help mentions the tab rule', 'табуляция' in r.stdout.decode('utf-8').lower(),
              True)

    # Many rows, formatted in blocks on several threads: the same bytes, in the order of the
    # result, whatever the number of threads; a write that fails is exit code 1.
    with tempfile.TemporaryDirectory() as d:
        n = 70001  # more than one round of blocks on four threads
        surnames = ['ИВАНОВ', 'ЁЖИКОВ', '', 'ПЕТРОВ-ВОДКИН', 'A\tB']
        records = [[str((i * 7919) % n + 1), surnames[i % len(surnames)] + str(i % 97)]
                   for i in range(n)]
        write_dbf(os.path.join(d, 'Data', 'Lico.dbf'), [('LSCHET', 'N', 8), ('FAM', 'C', 20)],
                  records)
        ordered = sorted(records, key=lambda rec: int(rec[0]))
        expected = 'LSCHET\tFAM\n' + ''.join(
            f"{rec[0]}\t{rec[1].replace(chr(9), ' ')}\n" for rec in ordered)
        text = 'SELECT F.LSCHET, F.FAM FROM Data\\Lico.dbf F ORDER BY F.LSCHET'
        for threads in ('1', '4'):
            r = subprocess.run([tool, '-C', d, text], capture_output=True, timeout=60,
                               env={**os.environ, 'DIR_THREADS': threads})
            check(f'{n} rows on {threads} threads: exit code', r.returncode, 0)
            check(f'{n} rows on {threads} threads: output', r.stdout.decode('utf-8'), expected)
        # The message names the reason of the write that failed, whichever thread wrote.
        for threads in ('1', '4'):
            if not os.path.exists('/dev/full'):
                break
            with open('/dev/full', 'wb') as full:
                r = subprocess.run([tool, '-C', d, text], stdout=full, stderr=subprocess.PIPE,
                                   timeout=60, env={**os.environ, 'DIR_THREADS': threads})
            check(f'output to a full device on {threads} threads: exit code', r.returncode, 1)
            check(f'output to a full device on {threads} threads: message',
                  r.stderr.decode('utf-8'), 'dirquery: не удалось записать результат: '
                  'Нет свободного места на устройстве\n')

    for f in failures:
        print('FAIL', f)
    print('dirquery: %d failure(s)' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
