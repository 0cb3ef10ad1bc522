#include "DSTableText.h"

#include "DSColumn.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Days from 1 January 1970 to 1 January 2001, the reference date of times.
constexpr int64_t kReferenceDayFrom1970 = 11323;
constexpr double kSecondsPerDay = 86400;

// The proleptic Gregorian date of a day counted from 1 January 1970
// (Hinnant's days-to-civil).
void civil_from_days(int64_t z, int64_t *year, int *month, int *day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

std::string clock_text(double seconds_of_day)
{
    const int64_t whole = int64_t(std::floor(seconds_of_day));
    const double fraction = seconds_of_day - double(whole);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", (long long)(whole / 3600),
                  (long long)(whole / 60 % 60), (long long)(whole % 60));
    std::string text(buffer);
    const int64_t millis = std::llround(fraction * 1000);
    if (millis > 0 && millis < 1000) {
        std::snprintf(buffer, sizeof buffer, ".%03lld", (long long)millis);
        text += buffer;
    }
    return text;
}

std::string time_text(const DSTimeColumn *column, double seconds, double interval)
{
    if (column->isTimeOfDay())
        return clock_text(std::fmod(std::fmod(seconds, kSecondsPerDay) + kSecondsPerDay, kSecondsPerDay));
    const double days = std::floor(seconds / kSecondsPerDay);
    const double of_day = seconds - days * kSecondsPerDay;
    int64_t year = 0;
    int month = 0, day = 0;
    civil_from_days(int64_t(days) + kReferenceDayFrom1970, &year, &month, &day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", (long long)year, month, day);
    std::string text(buffer);
    // A value known to the day or coarser is a date alone.
    if (of_day != 0 || interval < kSecondsPerDay)
        text += " " + clock_text(of_day);
    return text;
}

std::string number_text(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Tabs and line breaks would start a new field or line.
std::string field_text(std::string text)
{
    for (char &c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

std::string ds_tab_separated_field(DSColumn *column, int64_t record)
{
    if (!column || record < 0)
        return std::string();
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const double *values = nullptr;
        if (numeric->getValues(&values, record, 1) < 1 || !values || std::isnan(values[0]))
            return std::string();
        return number_text(values[0]);
    }
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        const uint8_t *bits = nullptr;
        const uint8_t *missing = nullptr;
        // Whole-column bit arrays: bit r & 7 of byte r >> 3.
        const int64_t length = indicator->getBytes(&bits, &missing);
        const int64_t byte = record >> 3;
        if (!bits || byte >= length)
            return std::string();
        const unsigned bit = 1u << (record & 7);
        if (missing && (missing[byte] & bit))
            return std::string();
        return (bits[byte] & bit) ? "1" : "0";
    }
    if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        const char *const *values = nullptr;
        if (text->getTextValues(&values, record, 1) < 1 || !values || !values[0])
            return std::string();
        return field_text(values[0]);
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const double *values = nullptr;
        const double *intervals = nullptr;
        if (time->getTimeValues(&values, &intervals, record, 1) < 1 || !values || std::isnan(values[0]))
            return std::string();
        return time_text(time, values[0], intervals ? intervals[0] : kSecondsPerDay);
    }
    return std::string();
}

std::string ds_tab_separated_text(const std::vector<DSColumn *> &columns, const std::vector<int64_t> &records)
{
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += '\t';
        text += field_text(columns[i]->name());
    }
    text += '\n';
    for (int64_t record : records) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += '\t';
            text += ds_tab_separated_field(columns[i], record);
        }
        text += '\n';
    }
    return text;
}

std::string ds_tab_separated_text(DSTable *table)
{
    if (!table)
        return std::string();
    std::vector<int64_t> records(size_t(std::max<int64_t>(table->numberOfRecords(), 0)));
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = int64_t(i);
    return ds_tab_separated_text(table->sortedColumns(), records);
}
