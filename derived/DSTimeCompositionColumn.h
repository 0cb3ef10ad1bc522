// A time column composed row by row from columns holding the parts of a
// date (a year with a quarter, month, month and day, ISO week or day of the
// year) or of a time (hours with minutes, seconds, AM/PM and a date). A row
// whose parts are missing, fractional or out of range is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSTimeColumn.h"

class DSTimeCompositionColumn : public DSTimeColumn {
public:
    // 0 none (time mode), 1 constant, 2 two-digit column, 4 four-digit column.
    int64_t year_input_type() const { return int64ForKey("year_input_type"); }
    void setYear_input_type(int64_t t) { setInt64ForKey("year_input_type", t); }
    bool hasConstantYear() const { return hasValueForKey("constant_year"); }
    int64_t constant_year() const { return int64ForKey("constant_year"); }
    void setConstant_year(int64_t y) { setInt64ForKey("constant_year", y); }
    int64_t two_digit_year_start() const { return int64ForKey("two_digit_year_start"); }
    void setTwo_digit_year_start(int64_t y) { setInt64ForKey("two_digit_year_start", y); }
    // 0 none, 4 quarter, 12 month, 13 month and day, 52 ISO week, 365 day of year.
    int64_t subyear_input_type() const { return int64ForKey("subyear_input_type"); }
    void setSubyear_input_type(int64_t t) { setInt64ForKey("subyear_input_type", t); }
    // 0 none, 12 twelve-hour with AM/PM, 24 twenty-four-hour.
    int64_t hour_input_type() const { return int64ForKey("hour_input_type"); }
    void setHour_input_type(int64_t t) { setInt64ForKey("hour_input_type", t); }
    bool has_minute_input() const { return boolForKey("has_minute_input"); }
    void setHas_minute_input(bool f) { setBoolForKey("has_minute_input", f); }
    bool has_second_input() const { return boolForKey("has_second_input"); }
    void setHas_second_input(bool f) { setBoolForKey("has_second_input", f); }
    bool has_date_input() const { return boolForKey("has_date_input"); }
    void setHas_date_input(bool f) { setBoolForKey("has_date_input", f); }

    enum Slot : int64_t {
        two_digit_year_slot = 0,
        four_digit_year_slot = 1,
        quarter_slot = 2,
        day_of_year_slot = 3,
        month_slot = 4,
        day_of_month_slot = 5,
        week_slot = 6,
        date_slot = 7,
        am_pm_slot = 8,
        hour12_slot = 9,
        hour24_slot = 10,
        minute_slot = 11,
        second_slot = 12,
    };
    DSColumn *inputAt(Slot slot) const { return inputColumnAtIndex(slot); }
    void setInputAt(Slot slot, DSColumn *column) { replaceInputColumnAtIndex(slot, column); }

    bool needsDeletion() const override;
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;
    int64_t getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getGregorianDates;
    int64_t getTimeValues(const double **values, const double **intervals) override;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;
    // The index of the composed resolution in the time units.
    int32_t composedTimeUnit() const;
    // Both the composed resolution.
    int32_t minimumTimeUnit() override { return composedTimeUnit(); }
    int32_t maximumTimeUnit() override { return composedTimeUnit(); }

private:
    // A row's parts as whole numbers; NaN where missing. Months and days
    // live here, never in the 8-bit fields of a Gregorian record, until they
    // are known to fit.
    struct Parts {
        double year, month, day, hour, minute, second;
        bool pm;
    };
    std::vector<Parts> parts(int64_t offset, int64_t count);
    void markInteger(uint8_t *mask, DSColumn *column, double minimum, double maximum, int64_t offset, int64_t count);
    void markAmPm(uint8_t *mask, int64_t offset, int64_t count, std::vector<uint8_t> *pm);
};
