#include "ds_time_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "DSCalendar.h"
#include "ds_parallel.h"
#include "tfs.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct UnitWords {
    const char *period_name;
    const char *adjective;
    const char *plural;
};

const UnitWords kWords[ds_time_unit_count] = {
    {"Second", "One-second", "seconds"},
    {"Five-second period", "Five-second", "periods"},
    {"Fifteen-second period", "Fifteen-second", "periods"},
    {"30-second period", "30-second", "half-minutes"},
    {"Minute", "One-minute", "minutes"},
    {"Five-minute period", "Five-minute", "periods"},
    {"Fifteen-minute period", "Fifteen-minute", "periods"},
    {"30-minute period", "30-minute", "half-hours"},
    {"Hour", "Hourly", "hours"},
    {"Two-hour period", "Two-hour", "periods"},
    {"Four-hour period", "Four-hour", "periods"},
    {"Twelve-hour period", "Twelve-hour", "half-days"},
    {"Day", "Daily", "days"},
    {"Week", "Weekly", "weeks"},
    {"Month", "Monthly", "months"},
    {"Quarter", "Quarterly", "quarters"},
    {"Six-month period", "Semiyearly", "half-years"},
    {"Year", "Yearly", "years"},
    {"Two-year period", "Two-year", "periods"},
    {"Five-year period", "Five-year", "periods"},
    {"Ten-year period", "Ten-year", "decades"},
    {"25-year period", "25-year", "periods"},
    {"50-year period", "50-year", "periods"},
    {"Century", "Centurial", "centuries"},
    {"250-year period", "250-year", "periods"},
    {"500-year period", "500-year", "periods"},
    {"Millennium", "Millennial", "millennia"},
};

// {time unit, field bit of the format library's mask}, finest first.
const int32_t kFormatFields[11][2] = {
    {0, 4}, {4, 8}, {8, 16}, {11, 32}, {12, 64}, {13, 128}, {14, 256}, {15, 512}, {16, 1024}, {17, 2048}, {23, 4096},
};

bool in_ladder(int32_t unit)
{
    return unit >= 0 && unit < ds_time_unit_count;
}

int64_t floor_mod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

const ds_time_unit_s ds_time_units[ds_time_unit_count] = {
    {0, 0, 1, 1},
    {1, 0, 5, 5},
    {2, 0, 15, 15},
    {3, 0, 30, 30},
    {4, 4, 1, 60},
    {5, 4, 5, 300},
    {6, 4, 15, 900},
    {7, 4, 30, 1800},
    {8, 8, 1, 3600},
    {9, 8, 2, 7200},
    {10, 8, 4, 14400},
    {11, 8, 12, 43200},
    {12, 12, 1, 86400},
    {13, 12, 7, 604800},
    {14, 14, 1, 2419200},
    {15, 14, 3, 7776000},
    {16, 14, 6, 15552000},
    {17, 17, 1, 31536000},
    {18, 17, 2, 63072000},
    {19, 17, 5, 157680000},
    {20, 17, 10, 315360000},
    {21, 17, 25, 788400000},
    {22, 17, 50, 1576800000},
    {23, 17, 100, 3153600000},
    {24, 17, 250, 7884000000},
    {25, 17, 500, 15768000000},
    {26, 17, 1000, 31536000000},
};

ds_time_stats_s ds_fresh_time_stats()
{
    ds_time_stats_s s;
    s.min_start = s.max_start = s.max_end = kNaN;
    s.q1_start = s.med_start = s.q3_start = s.mad = kNaN;
    s.min_start_time_of_day = s.max_start_time_of_day = kNaN;
    s.min_interval = s.max_interval = s.total_interval = kNaN;
    s.min_start_year = s.max_start_year = 0;
    s.min_start_time_of_day_hour = s.max_start_time_of_day_hour = 0;
    s.count = 0;
    s.missing_count = 0;
    return s;
}

ds_time_stats_s ds_empty_time_stats()
{
    ds_time_stats_s s{};
    s.count = -1;
    return s;
}

// --- Flooring

double ds_time_floor(int32_t unit, const DSCalendar *calendar, double *length, double time)
{
    if (length)
        *length = 0;
    if (std::isnan(time) || !in_ladder(unit))
        return kNaN;
    const ds_time_unit_s &u = ds_time_units[unit];
    double step = 0;
    switch (u.base) {
    case 0: step = double(u.multiple); break;
    case 4: step = double(u.multiple) * 60; break;
    case 8: step = double(u.multiple) * 3600; break;
    case 12: step = double(u.multiple) * 86400; break; // weeks begin on Monday, as the reference date
    default: break;
    }
    if (step > 0) {
        if (length)
            *length = step;
        return std::floor(time / step) * step;
    }
    if (!calendar)
        return kNaN;
    DSDateComponents c = calendar->components(DSCalendarUnitYear | DSCalendarUnitMonth, time);
    if (!DSDateComponents::isDefined(c.year) || !DSDateComponents::isDefined(c.month))
        return kNaN;
    DSDateComponents start;
    DSDateComponents step_components;
    if (u.base == 14) {
        start.year = c.year;
        start.month = c.month - floor_mod(c.month - 1, u.multiple);
        step_components.month = u.multiple;
    } else {
        start.year = c.year - floor_mod(c.year, u.multiple);
        start.month = 1;
        step_components.year = u.multiple;
    }
    start.day = 1;
    start.hour = start.minute = start.second = 0;
    const double from = calendar->dateFromComponents(start);
    if (std::isnan(from))
        return kNaN;
    const double to = calendar->dateByAddingComponents(step_components, from);
    if (length)
        *length = to - from;
    return from;
}

double ds_time_floor_day(double *length, double time) { return ds_time_floor(12, nullptr, length, time); }
double ds_time_floor_hour(double *length, double time) { return ds_time_floor(8, nullptr, length, time); }
double ds_time_floor_to_hour(double *length, double time) { return ds_time_floor_hour(length, time); }
double ds_time_floor_second(double *length, double time) { return ds_time_floor(0, nullptr, length, time); }

// --- The ladder

const char *ds_time_unit_component(int32_t unit)
{
    if (!in_ladder(unit))
        return "";
    switch (ds_time_units[unit].base) {
    case 0: return "s";
    case 4: return "m";
    case 8: return "H";
    case 12: return "d";
    case 14: return "M";
    default: return "y";
    }
}

int32_t ds_time_unit_span(int32_t unit, int32_t count)
{
    if (!in_ladder(unit))
        return 0;
    return int32_t(int64_t(count) * ds_time_units[unit].multiple);
}

int32_t ds_time_unit_for_seconds(double seconds)
{
    if (std::isnan(seconds))
        return -1;
    int32_t best = 0;
    for (int32_t u = 0; u < ds_time_unit_count; ++u)
        if (double(ds_time_units[u].seconds) <= seconds)
            best = u;
    return best;
}

int32_t ds_time_unit_for_stats(int64_t limit, ds_time_stats_s stats)
{
    if (std::isnan(stats.min_start) || std::isnan(stats.max_end))
        return -1;
    const DSCalendar calendar;
    struct Group {
        unsigned flag;
        int32_t units[4];
        int n;
    };
    const Group groups[] = {
        {DSCalendarUnitYear, {20, 19, 18, 17}, 4}, {DSCalendarUnitMonth, {16, 15, 14}, 3},
        {DSCalendarUnitDay, {13, 12}, 2},          {DSCalendarUnitHour, {11, 10, 9, 8}, 4},
        {DSCalendarUnitMinute, {7, 6, 5, 4}, 4},   {DSCalendarUnitSecond, {3, 2, 1, 0}, 4},
    };
    for (const Group &g : groups) {
        const DSDateComponents d = calendar.componentsFromDate(g.flag, stats.min_start, stats.max_end);
        int64_t difference = 0;
        switch (g.flag) {
        case DSCalendarUnitYear: difference = d.year; break;
        case DSCalendarUnitMonth: difference = d.month; break;
        case DSCalendarUnitDay: difference = d.day; break;
        case DSCalendarUnitHour: difference = d.hour; break;
        case DSCalendarUnitMinute: difference = d.minute; break;
        default: difference = d.second; break;
        }
        if (!DSDateComponents::isDefined(difference))
            difference = 0;
        for (int i = 0; i < g.n; ++i) {
            const ds_time_unit_s &u = ds_time_units[g.units[i]];
            if (difference / u.multiple > limit)
                return g.units[i];
            if (stats.min_interval >= double(u.seconds))
                return g.units[i];
        }
    }
    return 0;
}

int32_t ds_time_unit_for_stats_max20(ds_time_stats_s stats) { return ds_time_unit_for_stats(20, stats); }
int32_t ds_time_unit_for_stats_max6(ds_time_stats_s stats) { return ds_time_unit_for_stats(6, stats); }

void ds_assign_time_buckets(const double *times, int32_t *buckets, int64_t count, const uint8_t *row_mask,
                            int64_t row_mask_length, const double *limits, int64_t limit_count)
{
    if (!buckets || count <= 0 || !limits || limit_count < 2)
        return;
    const std::vector<double> inner(limits + 1, limits + limit_count);
    const int32_t last = int32_t(limit_count - 2);
    const int32_t unused = int32_t(limit_count - 1);
    ds_parallel_for(24, uint64_t(count), [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i) {
            const bool selected = !row_mask || (row_mask_length > 0 && (i >> 3) < row_mask_length &&
                                                (row_mask[i >> 3] & (1u << (i & 7))));
            const double t = times ? times[i] : kNaN;
            if (!selected || std::isnan(t)) {
                buckets[i] = unused;
                continue;
            }
            // Inner boundaries at or below the time.
            const int64_t at = std::upper_bound(inner.begin(), inner.end(), t) - inner.begin();
            buckets[i] = int32_t(std::min<int64_t>(at, last));
        }
    });
}

// --- Format fields

int32_t ds_coarsest_time_unit_in_format(const char *format, int convention)
{
    uint16_t mask = 0;
    if (!format || tfs_field_mask(format, convention, &mask) != 0)
        return -1;
    int32_t unit = -1;
    for (const auto &row : kFormatFields)
        if (mask & row[1])
            unit = row[0];
    return unit;
}

int32_t ds_finest_time_unit_in_format(const char *format, int convention)
{
    uint16_t mask = 0;
    if (!format || tfs_field_mask(format, convention, &mask) != 0)
        return -1;
    int32_t unit = -1;
    for (int i = 10; i >= 0; --i)
        if (mask & kFormatFields[i][1])
            unit = kFormatFields[i][0];
    return unit;
}

bool ds_format_has_time_fields(const char *format, int convention)
{
    uint16_t mask = 0;
    return format && tfs_field_mask(format, convention, &mask) == 0 && mask != 0;
}

bool ds_is_valid_gregorian_date(int64_t year, int64_t month, int64_t day)
{
    if (year < 1 || year > 10000 || month < 1 || month > 12 || day < 1)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

// --- Words

std::string ds_time_unit_plural(int32_t unit)
{
    return in_ladder(unit) ? kWords[unit].plural : "periods";
}

std::string ds_time_unit_singular(int32_t unit)
{
    switch (unit) {
    case 0: return "second";
    case 4: return "minute";
    case 8: return "hour";
    case 12: return "day";
    case 14: return "month";
    case 17: return "year";
    default: return "period";
    }
}

std::optional<std::string> ds_time_unit_period_name(int32_t unit)
{
    if (!in_ladder(unit))
        return std::nullopt;
    return std::string(kWords[unit].period_name);
}

std::optional<std::string> ds_time_unit_adjective(int32_t unit)
{
    if (!in_ladder(unit))
        return std::nullopt;
    return std::string(kWords[unit].adjective);
}

unsigned ds_time_unit_calendar_flag(int32_t unit)
{
    if (!in_ladder(unit))
        return 0;
    switch (ds_time_units[unit].base) {
    case 0: return DSCalendarUnitSecond;
    case 4: return DSCalendarUnitMinute;
    case 8: return DSCalendarUnitHour;
    case 12: return DSCalendarUnitDay;
    case 14: return DSCalendarUnitMonth;
    default: return DSCalendarUnitYear;
    }
}

// --- Labels

namespace {

DSDateComponents fields_of(const DSCalendar *calendar, double time, unsigned extra = 0)
{
    const unsigned units = DSCalendarUnitYear | DSCalendarUnitMonth | DSCalendarUnitDay | DSCalendarUnitHour |
                           DSCalendarUnitMinute | DSCalendarUnitSecond | extra;
    if (calendar)
        return calendar->components(units, time);
    return DSCalendar().components(units, time);
}

int field(int64_t v)
{
    return DSDateComponents::isDefined(v) ? int(v) : 0;
}

} // namespace

std::string ds_time_of_day_label(const DSCalendar *calendar, double time, double interval)
{
    const DSDateComponents c = fields_of(calendar, time);
    char text[64];
    if (interval >= 3600)
        std::snprintf(text, sizeof text, "%02d:00", field(c.hour));
    else if (interval >= 60)
        std::snprintf(text, sizeof text, "%02d:%02d", field(c.hour), field(c.minute));
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", field(c.hour), field(c.minute), field(c.second));
    return text;
}

std::string ds_iso_time_label(const DSCalendar *calendar, double time, double interval)
{
    const DSDateComponents c = fields_of(calendar, time, DSCalendarUnitWeekOfYear);
    const int y = field(c.year), mo = field(c.month), d = field(c.day);
    const int h = field(c.hour), mi = field(c.minute), s = field(c.second);
    char text[96];
    if (interval >= 31536000)
        std::snprintf(text, sizeof text, "%04d", y);
    else if (interval >= 7776000)
        std::snprintf(text, sizeof text, "%04d-Q%d", y, (mo - 1) / 3 + 1);
    else if (interval >= 2419200)
        std::snprintf(text, sizeof text, "%04d-%02d", y, mo);
    else if (interval >= 604800)
        std::snprintf(text, sizeof text, "%04d-W%02d", y, field(c.weekOfYear));
    else if (interval >= 86400)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    else if (interval >= 3600)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:00", y, mo, d, h);
    else if (interval >= 60)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", y, mo, d, h, mi);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

std::string ds_timestamp_label(const DSCalendar *calendar, double time)
{
    const DSDateComponents c = fields_of(calendar, time);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d", field(c.year), field(c.month), field(c.day),
                  field(c.hour), field(c.minute), field(c.second));
    return text;
}
