#!/usr/bin/env python3
# Reference values of the time-unit ladder from Python's datetime (a
# proleptic Gregorian calendar). Run: python3 time_reference.py > time_reference.txt
# Lines: "floor <unit> <time> <start> <length>" and
#        "buckets <unit> <min> <max> <count> <first start> <last end>".
import datetime as dt
import math

REF = dt.datetime(2001, 1, 1)
# unit -> (base, multiple); base 0 s, 4 min, 8 h, 12 day, 14 month, 17 year
UNITS = [(0, 1), (0, 5), (0, 15), (0, 30), (4, 1), (4, 5), (4, 15), (4, 30),
         (8, 1), (8, 2), (8, 4), (8, 12), (12, 1), (12, 7), (14, 1), (14, 3),
         (14, 6), (17, 1), (17, 2), (17, 5), (17, 10), (17, 25), (17, 50),
         (17, 100), (17, 250), (17, 500), (17, 1000)]
STEP = {0: 1, 4: 60, 8: 3600, 12: 86400}


def secs(d):
    return (d - REF).total_seconds()


def date_of(t):
    return REF + dt.timedelta(seconds=t)


def add_months(d, n):
    m = d.year * 12 + (d.month - 1) + n
    return d.replace(year=m // 12, month=m % 12 + 1)


def floor(unit, t):
    base, mult = UNITS[unit]
    if base in STEP:
        step = STEP[base] * mult
        return math.floor(t / step) * step, step
    d = date_of(t)
    if base == 14:
        start = dt.datetime(d.year, d.month - (d.month - 1) % mult, 1)
        end = add_months(start, mult)
    else:
        start = dt.datetime(d.year - d.year % mult, 1, 1)
        end = dt.datetime(start.year + mult, 1, 1)
    return secs(start), secs(end) - secs(start)


def bucket_count(unit, lo, hi):
    base, mult = UNITS[unit]
    first, _ = floor(unit, lo)
    last, length = floor(unit, hi)
    end = last + length
    if base in STEP:
        units = (end - first) / STEP[base]
    else:
        a, b = date_of(first), date_of(end)
        months = (b.year - a.year) * 12 + (b.month - a.month)
        units = months if base == 14 else months // 12
    return int(units) // mult, first, end


TIMES = [
    dt.datetime(2000, 2, 29, 13, 45, 17),   # leap day
    dt.datetime(2019, 5, 15, 10, 0, 0),
    dt.datetime(1900, 2, 28, 23, 59, 59),   # no leap day in 1900
    dt.datetime(2024, 12, 31, 23, 59, 59),  # year end of a leap year
    dt.datetime(2001, 1, 1, 0, 0, 0),       # the reference date
    dt.datetime(1999, 12, 31, 23, 59, 59),
    dt.datetime(1582, 10, 10, 12, 0, 0),    # before the Julian cutover
    dt.datetime(2100, 3, 1, 0, 0, 0),
    dt.datetime(2023, 1, 31, 6, 7, 8),      # month end
    dt.datetime(1600, 2, 29, 0, 0, 1),
]
for d in TIMES:
    t = secs(d)
    for unit in range(27):
        start, length = floor(unit, t)
        print("floor %d %.1f %.1f %.1f" % (unit, t, start, length))

PAIRS = [
    (dt.datetime(2019, 1, 3, 12), dt.datetime(2019, 2, 20)),
    (dt.datetime(2000, 2, 28, 23, 59, 30), dt.datetime(2000, 3, 1, 0, 0, 30)),
    (dt.datetime(1999, 11, 30), dt.datetime(2024, 2, 29, 18)),
    (dt.datetime(1950, 6, 1), dt.datetime(2049, 12, 31)),
]
for lo, hi in PAIRS:
    for unit in range(27):
        count, first, end = bucket_count(unit, secs(lo), secs(hi))
        if count <= 200000:
            print("buckets %d %.1f %.1f %d %.1f %.1f" % (unit, secs(lo), secs(hi), count, first, end))
