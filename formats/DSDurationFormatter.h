#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DSNumberFormatterICU.h"

// Optional calendar fields of a duration split into units; a field never set
// is not the same as 0.
struct DSDurationComponents {
    std::optional<int64_t> weeks, days, hours, minutes, seconds, nanoseconds;
};

// Writes seconds as a duration split into calendar units (weeks, days,
// hours, minutes, seconds) in one of three styles, and reads such texts back.
// Acts as a duration formatter only while its number style is 500; with any
// other style it is a plain number formatter. The fraction digits apply to
// the seconds.
class DSDurationFormatter : public DSNumberFormatterICU {
public:
    static constexpr int kDurationStyle = 500;
    // Calendar-unit bits.
    static constexpr uint64_t kWeeks = 4096, kDays = 16, kHours = 32, kMinutes = 64, kSeconds = 128;

    DSDurationFormatter();
    explicit DSDurationFormatter(const std::string &localeIdentifier);

    // 0 positional (1:02:05), 1 abbreviated (1h 2m 5s), 2 short (1 hr 2 min
    // 5 sec); any other style writes nothing.
    int64_t unitsStyle() const { return units_style_; }
    void setUnitsStyle(int64_t style) { units_style_ = style; }
    uint64_t allowedUnits() const { return allowed_units_; }
    void setAllowedUnits(uint64_t units) { allowed_units_ = units; }

    std::optional<std::string> stringFromNumber(double number) const override;
    // Reads with the duration scanner (ds_parse_duration), the one parser of
    // durations typed into cells, read from files and entered in formats.
    std::optional<double> numberFromString(std::string_view text) const override;

    std::optional<std::string> stringFromDateComponents(const DSDurationComponents &c) const;
    std::string positionalStringFromDateComponents(const DSDurationComponents &c) const;
    std::string abbreviatedStringFromDateComponents(const DSDurationComponents &c) const;
    std::string shortStringFromDateComponents(const DSDurationComponents &c) const;

private:
    std::string secondsText(const DSDurationComponents &c, bool padded) const;
    std::string unitsString(const DSDurationComponents &c, const char *const patterns[5]) const;

    int64_t units_style_ = 0;
    uint64_t allowed_units_ = 4336;
};
