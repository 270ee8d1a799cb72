#!/usr/bin/python3
"""The profiler's reports against a formatter written here from the counters the tool prints beside each report:
header lengths, every line rebuilt with the report's format strings on single-precision milliseconds and integer
divisions, the count cap, and a registered profiler counting the frames Time ran."""
import subprocess
import sys

import numpy as np

tool = sys.argv[1]
out = subprocess.run([tool, 'profiler-demo'], check=True, capture_output=True, timeout=120).stdout.decode()


def ms(micros):
    return float(np.float32(micros) / np.float32(1000))


def avg(time, count):
    return time // count if count else 0


def words(first, rest, runs):
    text = first
    for word, run in zip(rest, runs):
        text += ' ' * run + word
    return text


HEADER = words('Block', ['Cnt', 'Avg', 'Max', 'Frame', 'Total'], [28, 5, 6, 5, 5]) + '\n\n'
HEADER_TOTAL = (words('Block', ['Last frame', 'Whole execution time'], [39, 23]) + '\n\n' + ' ' * 33 +
                words('Cnt', ['Avg', 'Max', 'Total', 'Cnt', 'Avg', 'Max', 'Total'], [5, 6, 6, 6, 6, 7, 8]) + '\n\n')
assert (len(HEADER), len(HEADER_TOTAL.split('\n\n')[0]) + 2, len(HEADER_TOTAL.split('\n\n')[1]) + 2) == (75, 99, 107)


def expected(unused, total, depth, frames, ic, it, im, fc, ft, fm, tc, tt, tm):
    text = HEADER_TOTAL if total else HEADER
    if not (unused or ic or (total and tc)):
        return text
    name = 'RunFrame'.ljust(30)
    cap = lambda count: min(count, 99999)
    if not total:
        text += '%s %5u %8.3f %8.3f %8.3f %9.3f\n' % (name, cap(ic), ms(avg(it, ic)), ms(im), ms(it // (frames or 1)),
                                                      ms(it))
    else:
        text += '%s %5u %8.3f %8.3f %9.3f  %7u %9.3f %9.3f %11.3f\n' % (
            name, cap(fc), ms(avg(ft, fc)), ms(fm), ms(ft), cap(tc), ms(avg(tt, tc)), ms(tm), ms(tt))
    return text


pos = 0
reports = 0
capped = False
while True:
    end = out.index('\n', pos)
    line = out[pos:end]
    if line.startswith('FRAMES '):
        frames, counted = map(int, line.split()[1:])
        assert frames == 100006 and counted == 100006, line
        break
    fields = line.split()
    assert fields[0] == 'REPORT', line
    values = list(map(int, fields[1:]))
    length_end = out.index('\n', end + 1)
    length = int(out[end + 1:length_end])
    text = out[length_end + 1:length_end + 1 + length]
    pos = length_end + 1 + length
    want = expected(*values)
    assert text == want, 'report %s differs:\n%r\n%r' % (line, text, want)
    capped |= values[4] == 100000 and ' 99999 ' in text
    reports += 1

assert reports == 48, reports
assert capped, 'no report showed a count of 100000 as 99999'
print('profiler: %d reports equal' % reports)
