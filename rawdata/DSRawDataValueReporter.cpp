/*
 * Turns one record of a column into the value a table cell shows, and a typed value back into a
 * stored one, with a reporter class each for numbers, indicators, texts and times.
 * willReportValueForColumn() tells by the column's type whether a reporter fits, and the base
 * class supplies the empty answers that the others inherit. Reading checks the record number
 * first, then fetches that single record, and returns an invalid QVariant for a missing value.
 * Writing works only on the stored column types, found by a cast; for other columns it returns
 * false and leaves the error untouched.
 */
#include "DSRawDataValueReporter.h"

#include "DSTableState.h"

#include "DSCalendar.h"
#include "DSDateFormatterICU.h"
#include "DSIndicatorColumn.h"
#include "DSRawDataError.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "ds_time_units.h"

#include <cmath>

namespace {


// Also false for a null column and for a column without a table, so the reporters need no separate
// test for either.
bool record_in_table(DSColumn *column, int64_t record)
{
    DSTable *table = column ? column->table() : nullptr;
    return table && record >= 0 && record < table->numberOfRecords();
}

// None when the column has no label dictionary, no entry for the key, or an entry that is not a
// string; the callers then go on with the plain value.
std::optional<QString> label_for_key(DSColumn *column, const std::string &key)
{
    const DSValue labels = column->category_labels();
    if (labels.kind() != DSValue::Kind::Dictionary)
        return std::nullopt;
    const auto &dictionary = labels.dictionaryValue();
    auto it = dictionary.find(key);
    if (it == dictionary.end() || it->second.kind() != DSValue::Kind::String)
        return std::nullopt;
    return QString::fromStdString(it->second.stringValue());
}

// The request is for one record, but the mask is still indexed by the full record number: record
// 10 is bit 2 of byte 1. No mask, or one too short to reach the record, means not missing.
bool missing_in_mask(DSColumn *column, int64_t record)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask, record, 1);
    return mask && (record >> 3) < length && (mask[record >> 3] & (1u << (record & 7)));
}

} // namespace

// ---- Base

bool DSRawDataValueReporter::willReportValueForColumn(DSColumn *) const { return false; }
const DSDateFormatterICU *DSRawDataValueReporter::dateFormatterForColumn(DSColumn *, int64_t) const { return nullptr; }
std::optional<DSCellNumberFormat> DSRawDataValueReporter::numberFormatterForColumn(DSColumn *, int64_t) const
{
    return std::nullopt;
}
QVariant DSRawDataValueReporter::placeholderValueForColumn(DSColumn *) const { return {}; }
QVariant DSRawDataValueReporter::valueForColumn(DSColumn *, int64_t) const { return {}; }
// The indicator reporter does not override this, so indicator cells cannot be edited through it.
bool DSRawDataValueReporter::replaceValueAtIndex(uint64_t, const QVariant &, DSColumn *, DSError *) const
{
    return false;
}

// With the table unlocked, cells show the stored values, so an edit starts from the value and not
// from its label. A label handed back to the numeric reporter would not convert to a number and
// would be stored as NaN.
bool DSRawDataValueReporter::showsCategoryLabels(DSColumn *column)
{
    DSTable *table = column ? column->table() : nullptr;
    return table && column->treat_as_categories() && table->show_category_labels() &&
           !ds_table_state::edit_data_unlocked(table);
}

// ---- Numbers

bool DSRawDataNumericValueReporter::willReportValueForColumn(DSColumn *column) const
{
    return dynamic_cast<DSNumericColumn *>(column) != nullptr;
}

std::optional<DSCellNumberFormat> DSRawDataNumericValueReporter::numberFormatterForColumn(DSColumn *column,
                                                                                         int64_t) const
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    if (!numeric)
        return std::nullopt;
    DSCellNumberFormat format;
    auto write = numeric->NSNumberFormatter();
    format.format = [write](double v) -> std::optional<std::string> { return write(v); };
    // Typed text is read by the same format: the live formatter is made
    // only when a text is read.
    if (const auto *stored = dynamic_cast<const DSNumberFormatter *>(numeric->number_formatter())) {
        // The closure holds a bare pointer to the column's formatter, so the returned format must
        // not be used after that formatter is gone.
        format.parse = [stored](std::string_view text) -> std::optional<double> {
            std::unique_ptr<DSNumberFormatterICU> reader = stored->NSNumberFormatter();
            return reader ? reader->numberFromString(text) : std::nullopt;
        };
    }
    return format;
}

QVariant DSRawDataNumericValueReporter::valueForColumn(DSColumn *column, int64_t record) const
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    if (!numeric || !record_in_table(column, record))
        return {};
    const double *values = nullptr;
    if (numeric->getValues(&values, record, 1) < 1 || !values)
        return {};
    const double value = values[0];
    // A derived column may keep a number for a record it treats as missing.
    if (column->isKindOfEntity("DSComputedColumn") && missing_in_mask(column, record))
        return {};
    // Labels are looked up before the NaN test below, so a NaN can show a label if the dictionary
    // has an entry under its key. A value without a label falls through to the number.
    if (showsCategoryLabels(column)) {
        if (std::optional<QString> label = label_for_key(column, DSNumericColumn::labelKey(value)))
            return *label;
    }
    if (std::isnan(value))
        return {};
    return value;
}

bool DSRawDataNumericValueReporter::replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column,
                                                        DSError *error) const
{
    // Only stored numeric columns can be written; a computed column fails this cast.
    auto *stored = dynamic_cast<DSNumericDataColumn *>(column);
    if (!stored)
        return false;
    bool ok = false;
    // A value that does not convert to a double, such as an empty text, is stored as NaN, which
    // valueForColumn() reports as missing.
    double number = value.toDouble(&ok);
    if (!ok)
        number = NAN;
    return stored->replaceNumericValueAtIndex(int64_t(record), number, error);
}

// ---- Indicators

bool DSRawDataIndicatorValueReporter::willReportValueForColumn(DSColumn *column) const
{
    return dynamic_cast<DSIndicatorColumn *>(column) != nullptr;
}

QVariant DSRawDataIndicatorValueReporter::valueForColumn(DSColumn *column, int64_t record) const
{
    auto *indicator = dynamic_cast<DSIndicatorColumn *>(column);
    if (!indicator || !record_in_table(column, record))
        return {};
    const uint8_t *bytes = nullptr;
    const uint8_t *missing = nullptr;
    // Whole-column bit arrays: bit r & 7 of byte r >> 3.
    const int64_t length = indicator->getBytes(&bytes, &missing);
    const int64_t byte = record >> 3;
    // A record beyond the bytes reads as 0, not as missing.
    if (!bytes || byte >= length)
        return 0.0;
    // Record 20, for example, is bit 4 of byte 2, so the mask is 16. The missing bit is tested
    // first, so the value bit of a missing record is ignored.
    const unsigned bit = 1u << (record & 7);
    if (missing && (missing[byte] & bit))
        return {};
    return (bytes[byte] & bit) ? 1.0 : 0.0;
}

// ---- Texts

bool DSRawDataTextValueReporter::willReportValueForColumn(DSColumn *column) const
{
    return dynamic_cast<DSTextColumn *>(column) != nullptr;
}

QVariant DSRawDataTextValueReporter::placeholderValueForColumn(DSColumn *) const
{
    return QStringLiteral("-");
}

QVariant DSRawDataTextValueReporter::valueForColumn(DSColumn *column, int64_t record) const
{
    auto *text = dynamic_cast<DSTextColumn *>(column);
    if (!text || !record_in_table(column, record))
        return {};
    const char *const *values = nullptr;
    // A null pointer in the array marks a missing text, so it must be caught before the string is
    // built from it.
    if (text->getTextValues(&values, record, 1) < 1 || !values || !values[0])
        return {};
    const std::string string(values[0]);
    // The text itself is the key into the labels, whereas numbers go through labelKey().
    if (showsCategoryLabels(column)) {
        if (std::optional<QString> label = label_for_key(column, string))
            return *label;
    }
    return QString::fromStdString(string);
}

bool DSRawDataTextValueReporter::replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column,
                                                     DSError *error) const
{
    auto *stored = dynamic_cast<DSTextDataColumn *>(column);
    if (!stored)
        return false;
    // An invalid value converts to an empty text here and is written as such, not refused.
    const std::string text = value.toString().toStdString();
    return stored->replaceTextValueAtIndex(int64_t(record), text.c_str(), error);
}

// ---- Times

bool DSRawDataTimeValueReporter::willReportValueForColumn(DSColumn *column) const
{
    return dynamic_cast<DSTimeColumn *>(column) != nullptr;
}

// The formatter depends on the record and not only on the column: its interval decides how
// precisely the time is written. Without intervals a whole day, 86400 seconds, is assumed. A NaN
// time has no formatter.
const DSDateFormatterICU *DSRawDataTimeValueReporter::dateFormatterForColumn(DSColumn *column, int64_t record) const
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    if (!time || !record_in_table(column, record))
        return nullptr;
    const double *values = nullptr;
    const double *intervals = nullptr;
    if (time->getTimeValues(&values, &intervals, record, 1) < 1 || !values || std::isnan(values[0]))
        return nullptr;
    return time->formatterForInterval(intervals ? intervals[0] : 86400);
}

QVariant DSRawDataTimeValueReporter::valueForColumn(DSColumn *column, int64_t record) const
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    if (!time || !record_in_table(column, record))
        return {};
    // The mask is asked for every time column, while the numeric reporter asks only for computed
    // ones.
    if (missing_in_mask(column, record))
        return {};
    const double *values = nullptr;
    const double *intervals = nullptr;
    if (time->getTimeValues(&values, &intervals, record, 1) < 1 || !values || std::isnan(values[0]))
        return {};
    DSCellDate date;
    date.seconds = values[0];
    // Without intervals the duration is 0, not the day that dateFormatterForColumn() assumes.
    date.duration = intervals ? intervals[0] : 0;
    date.time_of_day = time->isTimeOfDay();
    return QVariant::fromValue(date);
}

// Tries the column's own formats first, then the general parsers. Each later step runs only while
// value is still NaN, so the first reader that succeeds decides both the value and its interval,
// and reordering the steps can change how an ambiguous text is read.
std::optional<std::pair<double, double>> DSRawDataTimeValueReporter::parseTime(DSColumn *column,
                                                                               const std::string &text)
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    if (!time)
        return std::nullopt;
    DSCalendar calendar;
    double value = NAN;
    double interval = 86400;
    // Each format is paired with the interval in seconds its result gets: a minute where the text
    // has a time of day, a day for a plain date. The combined format comes first, so a text it
    // reads keeps its time. A column may lack some of them.
    const std::pair<DSDateFormatterICU *, double> formats[] = {
        {time->dateAndTimeFormatter(), 60}, {time->dateFormatter(), 86400}, {time->timeOfDayFormatter(), 60}};
    for (const auto &[formatter, length] : formats) {
        if (!formatter)
            continue;
        if (std::optional<double> read = formatter->dateFromString(text)) {
            value = *read;
            interval = length;
            break;
        }
    }
    // A bare year: only a year read from the whole text counts.
    if (std::isnan(value)) {
        if (DSDateFormatterICU *year = time->yearFormatter()) {
            if (std::optional<double> read = year->dateFromString(text)) {
                double length = 0;
                // The value is moved to the start of its year and the interval becomes that year's
                // length, so a bare 1994 stands for 365 days, or 31536000 seconds, and not for one
                // day.
                value = ds_time_floor(ds_unit_year, &calendar, &length, *read);
                interval = length;
            }
        }
    }
    if (std::isnan(value)) {
        double resolution = 86400;
        value = ds_parse_iso_date_time(text.c_str(), &resolution);
        if (!std::isnan(value))
            interval = resolution;
    }
    if (std::isnan(value)) {
        double resolution = 86400;
        int64_t style = 0;
        value = ds_parse_date_with_styles(text.c_str(), &resolution, &style);
        // A date read by this parser counts as a whole day, whatever resolution comes back.
        if (!std::isnan(value))
            interval = 86400;
    }
    if (std::isnan(value)) {
        double resolution = 60;
        value = ds_parse_time_of_day(text.c_str(), &resolution);
        if (!std::isnan(value))
            interval = resolution;
    }
    // Only a text with characters in it can be refused. The empty text passes with NaN and the
    // initial interval of 86400, which is how clearing a cell stores a missing time; a text of
    // blanks is not empty and has to be read by some parser.
    if (std::isnan(value) && !text.empty())
        return std::nullopt;
    return std::make_pair(value, interval);
}

bool DSRawDataTimeValueReporter::replaceValueAtIndex(uint64_t record, const QVariant &value, DSColumn *column,
                                                     DSError *error) const
{
    auto *stored = dynamic_cast<DSTimeDataColumn *>(column);
    if (!stored)
        return false;
    const std::string text = value.toString().toStdString();
    const std::optional<std::pair<double, double>> parsed = parseTime(column, text);
    // An unreadable text leaves the stored value as it was, unlike in the numeric reporter, where
    // it becomes NaN. This is the one failure for which a reporter writes the error message
    // itself.
    if (!parsed) {
        ds_set_error(error, DSRawDataError::UnreadableValue,
                     "“" + text + "” is not a date or time that the column “" + column->name() + "” can read.");
        return false;
    }
    return stored->replaceTimeValueAtIndex(int64_t(record), parsed->first, parsed->second, error);
}
