# Reference values of time components and time differences, from Python's
# datetime (and dateutil's relativedelta for calendar months). Run:
#   python3 tests/derived/reference/time_reference.py > tests/derived/reference/time_reference.txt
# Times are GMT wall-clock times; each line: a case name, then one value per
# record.
from datetime import datetime, timedelta
from dateutil.relativedelta import relativedelta

EPOCH = datetime(2001, 1, 1)
times = [
    datetime(2001, 1, 1, 0, 0, 0),
    datetime(2000, 12, 31, 23, 59, 59),
    datetime(2008, 12, 29, 13, 30, 45),
    datetime(2010, 1, 1, 6, 5, 4),
    datetime(2024, 2, 29, 23, 0, 0),
    datetime(1999, 7, 15, 12, 0, 30),
    datetime(2015, 12, 28, 0, 1, 0),
    datetime(2020, 10, 1, 18, 45, 15),
]

def out(name, values):
    print(name, " ".join(repr(float(v)) for v in values))

out("seconds", [(t - EPOCH).total_seconds() for t in times])
out("year", [t.year for t in times])
out("isoyear", [t.isocalendar()[0] for t in times])
out("quarter", [(t.month - 1) // 3 + 1 for t in times])
out("month", [t.month for t in times])
out("week", [t.isocalendar()[1] for t in times])
out("doy", [t.timetuple().tm_yday for t in times])
out("day", [t.day for t in times])
out("dow", [t.isoweekday() for t in times])
out("hour", [t.hour for t in times])
out("hour_fraction", [t.hour + (t.minute * 60 + t.second) / 3600 for t in times])
out("weekhour", [(t.isoweekday() - 1) * 24 + t.hour for t in times])
out("minute", [t.minute for t in times])
out("minute_fraction", [t.minute + t.second / 60 for t in times])
out("dayminute", [t.hour * 60 + t.minute for t in times])
out("second", [t.second for t in times])
out("daysecond", [t.hour * 3600 + t.minute * 60 + t.second for t in times])

# Differences from each time to a fixed end, in whole steps toward zero.
end = datetime(2024, 5, 9, 10, 0, 0)
def months(a, b):
    r = relativedelta(b, a)
    return r.years * 12 + r.months
def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q
out("end", [(end - EPOCH).total_seconds()] * len(times))
out("diff_years", [int(months(t, end) / 12) for t in times])
out("diff_months", [months(t, end) for t in times])
out("diff_quarters", [int(months(t, end) / 3) for t in times])
secs = [int((end - t).total_seconds()) for t in times]
out("diff_days", [trunc_div(s, 86400) for s in secs])
out("diff_weeks", [trunc_div(s, 7 * 86400) for s in secs])
out("diff_hours", [trunc_div(s, 3600) for s in secs])
out("diff_minutes", [trunc_div(s, 60) for s in secs])
out("diff_seconds", secs)
# And backwards, end to each time: negative counts.
out("back_months", [months(end, t) for t in times])
out("back_days", [trunc_div(-s, 86400) for s in secs])

# Composed dates: midnight of the composed day, and the period's length.
def at(d):
    return (datetime(d.year, d.month, d.day) - EPOCH).total_seconds()
from datetime import date
out("composed_two_digit", [at(date(2029, 1, 1)), at(date(1930, 1, 1)), at(date(1999, 1, 1)), at(date(2024, 1, 1))])
out("composed_two_digit_interval", [(datetime(y + 1, 1, 1) - datetime(y, 1, 1)).total_seconds() for y in (2029, 1930, 1999, 2024)])
out("composed_month_day", [at(date(2024, 2, 29)), at(date(2023, 3, 1)), at(date(2024, 12, 31))])
out("composed_day_of_year", [at(date(2023, 1, 1) + timedelta(days=365)), at(date(2024, 1, 1) + timedelta(days=59))])
out("composed_iso_week", [at(date.fromisocalendar(2015, 1, 1)), at(date.fromisocalendar(2015, 53, 1)),
                          at(date.fromisocalendar(2014, 52, 1) + timedelta(days=7))])
out("composed_quarter_interval", [(datetime(2024, 1, 1) - datetime(2023, 10, 1)).total_seconds()])
# Twelve-hour clock: 12 AM, 12 PM, 1 pm, as seconds since midnight.
out("composed_hour12", [0.0, 12 * 3600.0, 13 * 3600.0])
