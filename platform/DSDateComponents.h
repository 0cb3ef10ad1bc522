#pragma once

#include <cstdint>
#include <limits>

// Calendar-unit flags, with the numbers the documents store (duration
// units, time-unit flags).
enum DSCalendarUnit : unsigned {
    DSCalendarUnitEra = 1u << 1,
    DSCalendarUnitYear = 1u << 2,
    DSCalendarUnitMonth = 1u << 3,
    DSCalendarUnitDay = 1u << 4,
    DSCalendarUnitHour = 1u << 5,
    DSCalendarUnitMinute = 1u << 6,
    DSCalendarUnitSecond = 1u << 7,
    DSCalendarUnitWeekday = 1u << 9,
    DSCalendarUnitWeekdayOrdinal = 1u << 10,
    DSCalendarUnitQuarter = 1u << 11,
    DSCalendarUnitWeekOfMonth = 1u << 12,
    DSCalendarUnitWeekOfYear = 1u << 13,
    DSCalendarUnitYearForWeekOfYear = 1u << 14,
    DSCalendarUnitNanosecond = 1u << 15,
};

// The fields of a date or of a span of time. A field not asked for, or not
// given, is undefined. Weekdays count from 1 = Sunday.
struct DSDateComponents {
    static constexpr int64_t kUndefined = std::numeric_limits<int64_t>::max();

    int64_t era = kUndefined;
    int64_t year = kUndefined;
    int64_t month = kUndefined;
    int64_t day = kUndefined;
    int64_t hour = kUndefined;
    int64_t minute = kUndefined;
    int64_t second = kUndefined;
    int64_t nanosecond = kUndefined;
    int64_t weekday = kUndefined;
    int64_t weekdayOrdinal = kUndefined;
    int64_t quarter = kUndefined;
    int64_t weekOfMonth = kUndefined;
    int64_t weekOfYear = kUndefined;
    int64_t yearForWeekOfYear = kUndefined;

    static bool isDefined(int64_t field) { return field != kUndefined; }
};
