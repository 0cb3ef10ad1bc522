# Reference values for the calendar tests: Python's datetime is proleptic
# Gregorian, so it gives the absolute times (seconds since 2001-01-01 GMT),
# weekdays (1 = Sunday) and ISO weeks of dates before and after 1582.
# Run: python3 proleptic_dates.py > proleptic_dates.txt
from datetime import datetime, timezone

ref = datetime(2001, 1, 1, tzinfo=timezone.utc)
dates = [
    (1, 1, 1, 0, 0, 0),
    (1000, 3, 1, 12, 0, 0),
    (1582, 10, 4, 0, 0, 0),
    (1582, 10, 10, 0, 0, 0),
    (1582, 10, 14, 0, 0, 0),
    (1582, 10, 15, 0, 0, 0),
    (1600, 2, 29, 23, 59, 59),
    (1700, 3, 1, 0, 0, 0),
    (1899, 12, 30, 0, 0, 0),
    (1900, 1, 1, 0, 0, 0),
    (1960, 1, 1, 0, 0, 0),
    (1970, 1, 1, 0, 0, 0),
    (2000, 2, 29, 6, 30, 15),
    (2001, 1, 1, 0, 0, 0),
    (2020, 3, 1, 14, 0, 0),
    (2024, 12, 30, 0, 0, 0),
    (2026, 12, 31, 0, 0, 0),
    (2027, 1, 1, 0, 0, 0),
    (9999, 12, 31, 23, 59, 59),
]
for y, m, d, H, M, S in dates:
    t = datetime(y, m, d, H, M, S, tzinfo=timezone.utc)
    seconds = int((t - ref).total_seconds())
    weekday = t.isoweekday() % 7 + 1
    iso_year, iso_week, _ = t.isocalendar()
    print(f"{{{y}, {m}, {d}, {H}, {M}, {S}, {seconds}, {weekday}, {iso_week}, {iso_year}}},")
