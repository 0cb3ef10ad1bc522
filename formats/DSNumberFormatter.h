#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/DSManagedObject.h"

class DSNumberFormatterICU;

// The stored number format of a numeric column or of a pivot function.
class DSNumberFormatter : public DSManagedObject {
public:
    // Styles beyond the system's 0 to 4 (none, decimal, currency, percent,
    // scientific).
    static constexpr int64_t kDurationStyle = 500;
    static constexpr int64_t kByteCountStyle = 600;

    int64_t number_style() const { return int64ForKey("number_style"); }
    void setNumber_style(int64_t style)
    {
        static const DSKey key("number_style");
        setInt64ForKey(key, style);
    }
    bool show_grouping_separator() const { return boolForKey("show_grouping_separator"); }
    void setShow_grouping_separator(bool f) { setBoolForKey("show_grouping_separator", f); }
    bool show_fractional_digits() const { return boolForKey("show_fractional_digits"); }
    void setShow_fractional_digits(bool f) { setBoolForKey("show_fractional_digits", f); }
    bool apply_minimum_fractional_digits() const { return boolForKey("apply_minimum_fractional_digits"); }
    void setApply_minimum_fractional_digits(bool f) { setBoolForKey("apply_minimum_fractional_digits", f); }
    int64_t minimum_fractional_digits() const { return int64ForKey("minimum_fractional_digits"); }
    void setMinimum_fractional_digits(int64_t n) { setInt64ForKey("minimum_fractional_digits", n); }
    int64_t maximum_fractional_digits() const { return int64ForKey("maximum_fractional_digits"); }
    void setMaximum_fractional_digits(int64_t n) { setInt64ForKey("maximum_fractional_digits", n); }
    // Calendar-unit bits: 4096 weeks, 16 days, 32 hours, 64 minutes, 128 seconds.
    int64_t duration_allowed_units() const { return int64ForKey("duration_allowed_units"); }
    void setDuration_allowed_units(int64_t units) { setInt64ForKey("duration_allowed_units", units); }
    // 0 positional, 1 abbreviated, 2 short.
    int64_t duration_units_style() const { return int64ForKey("duration_units_style"); }
    void setDuration_units_style(int64_t style) { setInt64ForKey("duration_units_style", style); }
    // 0 file, 1 memory, 2 decimal, 3 binary.
    int64_t byte_count_style() const { return int64ForKey("byte_count_style"); }
    void setByte_count_style(int64_t style) { setInt64ForKey("byte_count_style", style); }

    // A new live formatter built from the attributes as they are now (a
    // duration or byte-count formatter for those styles); the caller owns it.
    std::unique_ptr<DSNumberFormatterICU> NSNumberFormatter() const;
    // Steps that suit the values: 0 decimal, 1 binary, 2 durations up to
    // days, 3 durations up to weeks.
    int32_t resolutionScheme() const;

    // The format in the notations of other programs (SPSS "F8.2", Stata
    // "%12.2fc", SAS "F8.2", Excel "#,##0.00"). A setter changes only the
    // attributes its string speaks of; a string of no known form changes
    // nothing.
    std::optional<std::string> SPSSFormatString() const;
    std::optional<std::string> StataFormatString() const;
    std::optional<std::string> SASFormatString() const;
    std::optional<std::string> ExcelFormatString() const;
    // The Excel string without its fraction unless a minimum of fraction
    // digits is shown.
    std::optional<std::string> ExcelFormatStringForIntegers() const;
    std::string ExcelFormatStringPrefix() const;
    std::string ExcelFormatStringLHS() const;
    std::string ExcelFormatStringRHS() const;
    std::string ExcelFormatStringPostfix() const;
    std::string ExcelFormatStringWithoutFraction() const;
    void setSPSSFormatString(const std::string &format);
    void setStataFormatString(const std::string &format);
    void setSASFormatString(const std::string &format);
    void setExcelFormatString(const std::string &format);

private:
    // The maximum when fraction digits show, else 0.
    int64_t shownDecimals() const;
    // d > 0: exactly d digits, the minimum applied; 0: no fraction digits.
    void setFixedDecimals(int64_t d);
};

// The text of a value in a number format (the empty text where it has none;
// a negative zero written as zero): how a numeric column writes its values.
std::string ds_string_from_number_format(const DSManagedObject *format, double value);
