#pragma once

#include "DSStatDocumentTableDelegate.h"

#include <QVariant>

#include "DSError.h"

#include <cstdint>
#include <optional>

class DSColumn;
class DSDateFormatterICU;

// What the records table shows and stores for one kind of column: the value
// of a record, its number or date formatter, what a missing value shows and
// how an edited value becomes a stored one. Reporters keep no state; records
// are addressed by record number. Values: a double, a text, a DSCellDate, or
// invalid for missing.
class DSRawDataValueReporter {
public:
    virtual ~DSRawDataValueReporter() = default;
    virtual bool willReportValueForColumn(DSColumn *column) const;
    virtual const DSDateFormatterICU *dateFormatterForColumn(DSColumn *column, int64_t record) const;
    virtual std::optional<DSCellNumberFormat> numberFormatterForColumn(DSColumn *column, int64_t record) const;
    virtual QVariant placeholderValueForColumn(DSColumn *column) const;
    virtual QVariant valueForColumn(DSColumn *column, int64_t record) const;
    // False when the value is not stored: a text no format reads, or a
    // write that failed (the error says which, when given).
    [[nodiscard]] virtual bool replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column,
                                     DSError *error = nullptr) const;

    // Labels stand for values when the column is treated as categories, the
    // table shows labels and the table is locked.
    static bool showsCategoryLabels(DSColumn *column);
};

class DSRawDataNumericValueReporter : public DSRawDataValueReporter {
public:
    // The column's number format writes the cells and reads typed text
    // (durations, percentages, currency, grouped digits).
    bool willReportValueForColumn(DSColumn *column) const override;
    std::optional<DSCellNumberFormat> numberFormatterForColumn(DSColumn *column, int64_t record) const override;
    QVariant valueForColumn(DSColumn *column, int64_t record) const override;
    [[nodiscard]] bool replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column, DSError *error = nullptr) const override;
};

class DSRawDataIndicatorValueReporter : public DSRawDataValueReporter {
public:
    bool willReportValueForColumn(DSColumn *column) const override;
    QVariant valueForColumn(DSColumn *column, int64_t record) const override;
};

class DSRawDataTextValueReporter : public DSRawDataValueReporter {
public:
    bool willReportValueForColumn(DSColumn *column) const override;
    QVariant placeholderValueForColumn(DSColumn *column) const override;
    QVariant valueForColumn(DSColumn *column, int64_t record) const override;
    [[nodiscard]] bool replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column, DSError *error = nullptr) const override;
};

class DSRawDataTimeValueReporter : public DSRawDataValueReporter {
public:
    bool willReportValueForColumn(DSColumn *column) const override;
    const DSDateFormatterICU *dateFormatterForColumn(DSColumn *column, int64_t record) const override;
    QVariant valueForColumn(DSColumn *column, int64_t record) const override;
    [[nodiscard]] bool replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column, DSError *error = nullptr) const override;
    // The time value and interval of a typed text; none when no format or
    // parser reads it. The empty text is a missing value (NaN).
    static std::optional<std::pair<double, double>> parseTime(DSColumn *column, const std::string &text);
};
