// Columns holding one value for every record of their table: a number, a
// text, a date or a time of day. Only the value is stored; each range is a
// fresh run of copies.
#pragma once

#include <cstdint>
#include <string>

#include "DSNumericColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

class DSNumericConstantColumn : public DSNumericColumn {
public:
    double value() const { return doubleForKey("value"); }
    void setValue(double v) { setDoubleForKey("value", v); }
    std::string suggestedName() const override;
    // No record is missing in the whole column; the ranged form applies the
    // column's own missing-value definition.
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSNumericColumn::getMissingMask;
    int64_t getValues(const double **values) override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
};

class DSTextConstantColumn : public DSTextColumn {
public:
    // At most this many bytes of the value are handed out per record.
    static constexpr int64_t kBufferBytes = 1024;

    std::string value() const { return stringForKey("value"); }
    void setValue(const std::string &v) { setStringForKey("value", v); }
    std::string suggestedName() const override { return value(); }
    // The whole value's byte length, uncut.
    int64_t maximumTextValueLength() override { return int64_t(value().size()); }
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSTextColumn::getMissingMask;
    int64_t getTextValues(const char *const **values) override;
    // A limit of 0 or less hands out every record from offset on.
    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;

private:
    char buffer_[kBufferBytes] = {};
};

class DSTimeConstantColumn : public DSTimeColumn {
public:
    // Seconds since 1 January 2001 GMT, or since midnight for a time of day.
    double value() const { return doubleForKey("value"); }
    void setValue(double v) { setDoubleForKey("value", v); }
    // The span the value stands for: 86400 for a date, 3600 for an hour.
    double interval() const { return doubleForKey("interval"); }
    void setInterval(double v) { setDoubleForKey("interval", v); }
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask) override;
    using DSTimeColumn::getMissingMask;
    int64_t getTimeValues(const double **values, const double **intervals) override;
    int64_t getTimeValues(const double **values, const double **intervals, int64_t offset, int64_t limit) override;
    // Both the largest unit no longer than the interval (a day, an hour).
    int32_t minimumTimeUnit() override;
    int32_t maximumTimeUnit() override { return minimumTimeUnit(); }
};

// The longest prefix of text of at most max bytes that ends on a character
// boundary of its UTF-8.
size_t ds_utf8_prefix_length(const std::string &text, size_t max);
