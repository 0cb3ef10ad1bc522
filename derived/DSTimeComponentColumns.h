// Numeric columns of one calendar or clock component of a time column (the
// year, quarter, month, ISO week, day, weekday, hour, minute or second, in
// the GMT frame of time values), the time-of-day column that keeps only the
// clock time of its input, the time difference of two time columns in
// whole calendar or clock units, and the timestamp of a number of elapsed
// seconds since an epoch.
#pragma once

#include <cstdint>
#include <string>

#include "DSComputedColumn.h"
#include "DSTimeColumn.h"

class DSComputeTimeComponentColumn : public DSComputedColumn {
public:
    enum class Component {
        GregorianYear,
        ISOWeekNumberingYear,
        QuarterOfYear,
        MonthOfYear,
        WeekOfYear,
        DayOfYear,
        DayOfMonth,
        DayOfWeek,
        HourOfDay,
        HourOfWeek,
        MinuteOfHour,
        MinuteOfDay,
        SecondOfMinute,
        SecondOfDay,
    };
    virtual Component component() const = 0;

    bool include_fraction() const { return boolForKey("include_fraction"); }
    void setInclude_fraction(bool f) { setBoolForKey("include_fraction", f); }

    // Treated as categories; the labelled kinds store their names in the
    // current locale.
    void setDefaultValues() override;
    // Years show without grouping separators.
    void makeDependencies() override;
    std::string suggestedName() const override;
    // The longest input interval (seconds) the component is defined for.
    int64_t maximumInputInterval() const;
    // The base mask, and records whose input interval is too coarse.
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getMissingMask;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

#define DS_TIME_COMPONENT(Name, Kind)                                                                                 \
    class Name : public DSComputeTimeComponentColumn {                                                                \
    public:                                                                                                           \
        Component component() const override { return Component::Kind; }                                              \
    };
DS_TIME_COMPONENT(DSComputeGregorianYearColumn, GregorianYear)
DS_TIME_COMPONENT(DSComputeISOWeekNumberingYearColumn, ISOWeekNumberingYear)
DS_TIME_COMPONENT(DSComputeQuarterOfYearColumn, QuarterOfYear)
DS_TIME_COMPONENT(DSComputeMonthOfYearColumn, MonthOfYear)
DS_TIME_COMPONENT(DSComputeWeekOfYearColumn, WeekOfYear)
DS_TIME_COMPONENT(DSComputeDayOfYearColumn, DayOfYear)
DS_TIME_COMPONENT(DSComputeDayOfMonthColumn, DayOfMonth)
DS_TIME_COMPONENT(DSComputeDayOfWeekColumn, DayOfWeek)
DS_TIME_COMPONENT(DSComputeHourOfDayColumn, HourOfDay)
DS_TIME_COMPONENT(DSComputeHourOfWeekColumn, HourOfWeek)
DS_TIME_COMPONENT(DSComputeMinuteOfHourColumn, MinuteOfHour)
DS_TIME_COMPONENT(DSComputeMinuteOfDayColumn, MinuteOfDay)
DS_TIME_COMPONENT(DSComputeSecondOfMinuteColumn, SecondOfMinute)
DS_TIME_COMPONENT(DSComputeSecondOfDayColumn, SecondOfDay)
#undef DS_TIME_COMPONENT

// The clock time (seconds since midnight) of its input; a date without a
// time of day is missing.
class DSTimeOfDayColumn : public DSTimeColumn {
public:
    void setDefaultValues() override;
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getTimeValues;
};

// Whole steps of a unit from start_time (input 0) to end_time (input 1);
// an absent input, or a missing value, stands for now.
class DSComputeTimeDifferenceColumn : public DSComputedColumn {
public:
    // 0 years, 1 months, 2 days, 3 hours, 4 minutes, 5 seconds.
    int64_t gregorian_unit() const { return int64ForKey("gregorian_unit"); }
    void setGregorian_unit(int64_t u) { setInt64ForKey("gregorian_unit", u); }
    int64_t gregorian_unit_count() const { return std::max<int64_t>(1, int64ForKey("gregorian_unit_count")); }
    void setGregorian_unit_count(int64_t n) { setInt64ForKey("gregorian_unit_count", n); }
    DSColumn *start_time() const { return inputColumnAtIndex(0); }
    void setStart_time(DSColumn *column) { replaceInputColumnAtIndex(0, column); }
    DSColumn *end_time() const { return inputColumnAtIndex(1); }
    void setEnd_time(DSColumn *column) { replaceInputColumnAtIndex(1, column); }
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
    // Seconds since 2001 GMT standing for now; tests fix it.
    static void setNowForTesting(double now);
};

// floor(seconds + epoch) with an interval of one second.
class DSTimeElapsedColumn : public DSTimeColumn {
public:
    double epoch_date() const { return doubleForKey("epoch_date"); }
    void setEpoch_date(double t) { setDoubleForKey("epoch_date", t); }
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getTimeValues;
};
