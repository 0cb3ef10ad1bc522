# Reference seconds since 2001-01-01 00:00:00 GMT for the scanner tests,
# from Python's proleptic Gregorian datetime.
#   python3 tests/formats/scanner_reference.py
from datetime import datetime, timezone
ref = datetime(2001, 1, 1, tzinfo=timezone.utc)
for args in [(2025, 1, 31), (2003, 1, 2, 13, 5), (2003, 1, 2), (2003, 12, 31),
             (2019, 1, 5), (2019, 12, 31, 23, 59, 58), (2003, 12, 1), (2003, 10, 1),
             (2003, 5, 1), (1999, 1, 1), (2020, 2, 29), (1582, 10, 4), (1, 1, 1),
             (2024, 3, 7, 16, 45, 9), (1900, 2, 28, 0, 30)]:
    t = datetime(*args, tzinfo=timezone.utc)
    print(args, int((t - ref).total_seconds()))
