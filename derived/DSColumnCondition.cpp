/*
 * Tests a table's records against conditions made of a column, an operator and a right-hand value,
 * and writes the outcome into a mask with one bit per record. Clearing drops the bits of records
 * that fail, which ands a condition into the mask, while setting raises the bits of records that
 * hold, which ors it in. Number and time conditions share one range loop, texts have their own,
 * and indicators are combined a byte at a time. The column's type decides which kind of condition
 * is created, and the right-hand value is stored in the form the loops compare with. The same
 * condition can also be turned into display text or a comparison predicate.
 */
#include "DSColumnCondition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSComparisonPredicate.h"
#include "DSDateFormatterICU.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "DSTimeZone.h"
#include "ds_parallel.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr unsigned kChunks = 24;
// Must stay a multiple of 8: 512 records fill exactly 64 mask bytes, so a cut between chunks never
// falls inside a byte.
constexpr uint64_t kGranule = 512;

// Bits run from the lowest upwards, so record 10 is bit 2 of byte 1. This is a plain read, change
// and write of the whole byte, so two threads must not work on records of the same byte at once.
void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

void clear_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] & ~(1u << (i & 7)));
}

// Calls body(i) for every record i of [offset, offset + count) in chunks
// cut at multiples of 512 records counted from record 0, so that no two
// chunks write one byte of a record mask.
template <class Body>
void for_records(int64_t offset, int64_t count, Body &&body)
{
    if (count <= 0)
        return;
    // Chunk positions are relative to base, so base itself has to lie on a multiple of 512. With
    // offset 700 and count 1000, base is 512 and the loop covers 0 to 1188; the first chunk then
    // starts at 188, which leaves records 512 to 699 alone.
    const int64_t base = offset - offset % int64_t(kGranule);
    const int64_t end = offset + count;
    ds_parallel_for_aligned(kChunks, uint64_t(end - base), kGranule, [&](unsigned, int64_t start, int64_t stop) {
        for (int64_t j = std::max(start, offset - base); j < stop; ++j)
            body(base + j);
    });
}

// A NaN value fails the ordering tests and equality, and satisfies only not-equal. An operator
// without a numeric meaning, such as contains, answers false and sets known to false, so that
// callers can tell it from a failed comparison.
bool compare_numbers(double v, double r, int64_t op, bool *known)
{
    *known = true;
    switch (op) {
    case ds_condition_less: return v < r;
    case ds_condition_less_or_equal: return v <= r;
    case ds_condition_greater: return v > r;
    case ds_condition_greater_or_equal: return v >= r;
    case ds_condition_equal: return v == r;
    case ds_condition_not_equal: return !(v == r);
    default: *known = false; return false;
    }
}

// The shared range loop of number and time conditions: values of the range
// from `read`, r the right-hand value.
template <class Read>
void apply_numbers(uint8_t *bits, int64_t offset, int64_t limit, double r, int64_t op, bool clear, int64_t records,
                   Read &&read)
{
    // A NaN right-hand value counts as no condition at all: the mask stays as it was, even when
    // clearing.
    if (!bits || std::isnan(r) || offset < 0)
        return;
    // Tries the operator once on dummy numbers. Without this, an operator that numbers don't
    // support would fail for every record and a clearing pass would empty the range.
    bool known = false;
    compare_numbers(0, 0, op, &known);
    if (!known)
        return;
    // Cuts the range at the table's end: with 1000 records, offset 900 and limit 500 leave 100
    // records. An offset past the end gives 0 instead of a negative count.
    const int64_t c = std::max<int64_t>(0, std::min(limit, records - offset));
    const double *v = nullptr;
    const int64_t n = read(&v, offset, c);
    // Without values no record can match, so clearing empties the range, and setting has nothing
    // to add.
    if (!v || n <= 0) {
        if (clear)
            for (int64_t i = offset; i < offset + c; ++i)
                clear_bit(bits, i);
        return;
    }
    // The values start at offset while the mask is indexed by record, hence v[i - offset] beside
    // the plain i for the bit.
    for_records(offset, n, [&](int64_t i) {
        bool k = false;
        const bool holds = compare_numbers(v[i - offset], r, op, &k);
        if (clear && !holds)
            clear_bit(bits, i);
        else if (!clear && holds)
            set_bit(bits, i);
    });
}

// Folds ASCII letters only and ignores the locale. Bytes of accented UTF-8 letters are compared
// exactly, so "É" and "é" differ.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Reads n bytes from both sides without looking for an end, so callers must check the lengths
// first.
bool equal_folded(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

// Compares without regard to ASCII case. A null text fails under each operator, including
// not-equal, unlike a NaN number, which does satisfy not-equal. An empty pattern is contained in,
// begins and ends any non-null text, but equals only an empty one.
bool ds_text_condition_holds(const char *text, const std::string &pattern, int64_t op)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    const size_t m = pattern.size();
    switch (op) {
    case ds_condition_equal: return length == m && equal_folded(text, pattern.data(), m);
    case ds_condition_not_equal: return !(length == m && equal_folded(text, pattern.data(), m));
    case ds_condition_begins_with: return length >= m && equal_folded(text, pattern.data(), m);
    // Compares the tail: for "report.csv" and ".CSV" the lengths are 10 and 4, so the comparison
    // starts at byte 6. The length test must come first, since the subtraction would otherwise
    // step before the text.
    case ds_condition_ends_with: return length >= m && equal_folded(text + length - m, pattern.data(), m);
    case ds_condition_contains:
        if (m == 0)
            return true;
        // Written as i + m <= length because the sizes are unsigned: length - m would wrap to a
        // huge number when the pattern is longer than the text.
        for (size_t i = 0; i + m <= length; ++i)
            if (equal_folded(text + i, pattern.data(), m))
                return true;
        return false;
    default: return false;
    }
}

// --- Base

DSColumn *DSColumnCondition::lhs_column() const
{
    return dynamic_cast<DSColumn *>(objectForKey("lhs_column"));
}

void DSColumnCondition::setLhs_column(DSColumn *column)
{
    setObjectForKey("lhs_column", column);
}

// Without a column, or with a column outside a table, the count is 0, so the whole-mask calls
// below cover an empty range.
int64_t DSColumnCondition::recordCount() const
{
    const DSColumn *column = lhs_column();
    const DSTable *t = column ? column->table() : nullptr;
    return t ? t->numberOfRecords() : 0;
}

// The base condition has no value to compare with, so both range forms leave the mask untouched.
void DSColumnCondition::clearUnmatchingBits(uint8_t *, int64_t, int64_t) {}
void DSColumnCondition::setMatchingBits(uint8_t *, int64_t, int64_t) {}

void DSColumnCondition::clearUnmatchingBits(uint8_t *bits)
{
    clearUnmatchingBits(bits, 0, recordCount());
}

void DSColumnCondition::setMatchingBits(uint8_t *bits)
{
    setMatchingBits(bits, 0, recordCount());
}

// Unknown codes give an empty string, which the text conditions also use as their test for a valid
// operator.
std::string DSColumnCondition::operatorSymbol(int64_t op)
{
    switch (op) {
    case ds_condition_less: return "<";
    case ds_condition_less_or_equal: return "≤";
    case ds_condition_greater: return ">";
    case ds_condition_greater_or_equal: return "≥";
    case ds_condition_equal: return "=";
    case ds_condition_not_equal: return "≠";
    case ds_condition_begins_with: return "BEGINSWITH";
    case ds_condition_ends_with: return "ENDSWITH";
    case ds_condition_contains: return "CONTAINS";
    default: return std::string();
    }
}

// Joins name, operator and value with spaces, as in City CONTAINS "York". A missing column or
// value leaves its part empty, but the spaces stay.
std::string DSColumnCondition::stringValue() const
{
    const DSColumn *column = lhs_column();
    return (column ? column->name() : std::string()) + " " + operatorSymbol(conditionOperator()) + " " +
           rhsStringValue().value_or(std::string());
}

// The left side is a constant holding the column's long name, not the short name that stringValue
// shows. A condition without a value gets an empty constant on the right.
DSPredicateRef DSColumnCondition::comparisonPredicate() const
{
    const DSColumn *column = lhs_column();
    DSComparisonPredicate::OperatorType type = DSComparisonPredicate::OperatorType::EqualTo;
    DSComparisonPredicate::operatorTypeFromCode(conditionOperator(), &type);
    const std::optional<DSExpression> right = expressionForValue();
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(column ? column->longName() : std::string()),
        right ? *right : DSExpression::expressionForConstantValue({}), DSComparisonPredicate::Modifier::Direct,
        type);
}

// The type tests run in order and the first match decides; a column that is neither numeric, time
// nor indicator gets a text condition. The value and the column are set here but not the operator.
// A null column or context answers null before anything is inserted.
DSColumnCondition *DSColumnCondition::insertNewConditionForColumn(DSColumn *column, const DSPredicateValue &value,
                                                                  DSManagedObjectContext *context)
{
    if (!column || !context)
        return nullptr;
    DSColumnCondition *condition = nullptr;
    if (dynamic_cast<DSNumericColumn *>(column)) {
        auto *c = context->insertNewObject<DSColumnConditionValue>("DSColumnConditionValue");
        c->setRhs_value(value.doubleValue());
        condition = c;
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        auto *c = context->insertNewObject<DSColumnConditionInterval>("DSColumnConditionInterval");
        // The picked wall-clock time in the column's GMT frame.
        const double picked = value.doubleValue();
        // In a zone two hours ahead of GMT, a pick of 10:00 GMT becomes 12:00, the time the user
        // saw on the clock. For a time of day only the seconds since midnight are kept, so 14:35
        // is stored as 52500; otherwise the time is dropped and the day's start is stored.
        const double v = picked + DSTimeZone::systemTimeZone().secondsFromGMT(picked);
        // A time of day keeps its minutes and seconds: comparing the hour
        // only would put 14:10 at or after a condition of 14:35.
        if (time->isTimeOfDay())
            c->setRhs_date(v - ds_time_floor_day(nullptr, v));
        else
            c->setRhs_date(ds_time_floor_day(nullptr, v));
        condition = c;
    } else if (dynamic_cast<DSIndicatorColumn *>(column)) {
        auto *c = context->insertNewObject<DSColumnConditionBit>("DSColumnConditionBit");
        c->setRhs_bit(value.doubleValue() != 0);
        condition = c;
    } else {
        auto *c = context->insertNewObject<DSColumnConditionString>("DSColumnConditionString");
        // A value that isn't a string is not stored, so rhs_string is not set here.
        if (const std::string *s = value.string())
            c->setRhs_string(*s);
        condition = c;
    }
    if (condition)
        condition->setLhs_column(column);
    return condition;
}

// --- Numbers

void DSColumnConditionValue::clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    auto *column = dynamic_cast<DSNumericColumn *>(lhs_column());
    // For a column that isn't numeric the reader returns 0 and no values, which sends
    // apply_numbers down its path for missing data.
    apply_numbers(bits, offset, limit, rhs_value(), conditionOperator(), true, recordCount(),
                  [&](const double **v, int64_t o, int64_t n) { return column ? column->getValues(v, o, n) : 0; });
}

void DSColumnConditionValue::setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    auto *column = dynamic_cast<DSNumericColumn *>(lhs_column());
    apply_numbers(bits, offset, limit, rhs_value(), conditionOperator(), false, recordCount(),
                  [&](const double **v, int64_t o, int64_t n) { return column ? column->getValues(v, o, n) : 0; });
}

std::optional<DSExpression> DSColumnConditionValue::expressionForValue() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(rhs_value()));
}

std::optional<std::string> DSColumnConditionValue::rhsStringValue() const
{
    if (auto *column = dynamic_cast<const DSNumericColumn *>(lhs_column()))
        return column->NSNumberFormatter()(rhs_value());
    return std::nullopt;
}

// --- Texts

std::optional<std::string> DSColumnConditionString::rhs_string() const
{
    // Keeps an unset pattern apart from an empty one: apply_texts ignores a condition without a
    // pattern but does apply an empty pattern.
    if (!hasValueForKey("rhs_string"))
        return std::nullopt;
    return stringForKey("rhs_string");
}

namespace {

void apply_texts(DSColumnConditionString *condition, uint8_t *bits, int64_t offset, int64_t limit, bool clear)
{
    const std::optional<std::string> pattern = condition->rhs_string();
    const int64_t op = condition->conditionOperator();
    // Ordering operators have symbols too, so the symbol test alone would let them through. The
    // last test turns away codes below equal, which relies on the text operators being numbered
    // from equal upwards.
    if (!bits || !pattern || offset < 0 || DSColumnCondition::operatorSymbol(op).empty() || op < ds_condition_equal)
        return;
    auto *column = dynamic_cast<DSTextColumn *>(condition->lhs_column());
    const DSTable *t = column ? column->table() : nullptr;
    const int64_t records = t ? t->numberOfRecords() : 0;
    const int64_t c = std::max<int64_t>(0, std::min(limit, records - offset));
    const char *const *texts = nullptr;
    const int64_t n = column && c > 0 ? column->getTextValues(&texts, offset, c) : 0;
    if (!texts || n <= 0) {
        if (clear)
            for (int64_t i = offset; i < offset + c; ++i)
                clear_bit(bits, i);
        return;
    }
    for_records(offset, n, [&](int64_t i) {
        const bool holds = ds_text_condition_holds(texts[i - offset], *pattern, op);
        if (clear && !holds)
            clear_bit(bits, i);
        else if (!clear && holds)
            set_bit(bits, i);
    });
}

} // namespace

void DSColumnConditionString::clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    apply_texts(this, bits, offset, limit, true);
}

void DSColumnConditionString::setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    apply_texts(this, bits, offset, limit, false);
}

std::optional<DSExpression> DSColumnConditionString::expressionForValue() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(rhs_string().value_or(std::string())));
}

std::optional<std::string> DSColumnConditionString::rhsStringValue() const
{
    return "\"" + rhs_string().value_or(std::string()) + "\"";
}

// --- Times

void DSColumnConditionInterval::clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    auto *column = dynamic_cast<DSTimeColumn *>(lhs_column());
    apply_numbers(bits, offset, limit, rhs_date(), conditionOperator(), true, recordCount(),
                  [&](const double **v, int64_t o, int64_t n) {
                      return column ? column->getTimeValues(v, nullptr, o, n) : 0;
                  });
}

void DSColumnConditionInterval::setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    auto *column = dynamic_cast<DSTimeColumn *>(lhs_column());
    apply_numbers(bits, offset, limit, rhs_date(), conditionOperator(), false, recordCount(),
                  [&](const double **v, int64_t o, int64_t n) {
                      return column ? column->getTimeValues(v, nullptr, o, n) : 0;
                  });
}

// Undoes the shift made when the condition was created: two hours ahead of GMT, a stored midnight
// becomes 22:00 GMT of the day before, which a local clock shows as midnight again.
std::optional<DSExpression> DSColumnConditionInterval::expressionForValue() const
{
    // The wall-clock date and time the user picked.
    const double stored = rhs_date();
    return DSExpression::expressionForConstantValue(
        DSPredicateValue::date(stored - DSTimeZone::systemTimeZone().secondsFromGMT(stored)));
}

std::optional<std::string> DSColumnConditionInterval::rhsStringValue() const
{
    const auto *column = dynamic_cast<const DSTimeColumn *>(lhs_column());
    DSDateFormatterICU formatter;
    // Shows just the part that was stored: the time for a time of day, the date otherwise, also
    // when there is no time column.
    if (column && column->isTimeOfDay()) {
        formatter.setTimeStyle(DSDateFormatterICU::ShortStyle);
    } else {
        formatter.setDateStyle(DSDateFormatterICU::ShortStyle);
    }
    return formatter.stringFromDate(rhs_date());
}

// --- Indicators

namespace {

// Handles eight records per step by combining mask bytes with the column's value and missing
// bytes. Without an indicator column the mask stays unchanged.
void apply_bits(DSColumnConditionBit *condition, uint8_t *bits, int64_t offset, int64_t limit, bool clear)
{
    auto *column = dynamic_cast<DSIndicatorColumn *>(condition->lhs_column());
    if (!bits || !column || offset < 0)
        return;
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    // Compares limit with the records left before adding, so a huge limit that means "to the end"
    // can't overflow offset + limit. A negative limit counts as 0.
    const int64_t end = limit > records - offset ? records : offset + std::max<int64_t>(limit, 0);
    const int64_t buffer_bytes = (records + 7) / 8;
    const uint8_t *v = nullptr, *m = nullptr;
    const int64_t given = column->getBytes(&v, &m, offset, end - offset);
    const int64_t first = offset / 8;
    // When end is a multiple of 8, end / 8 is one past the last byte: 16 records give 2, while the
    // mask has only bytes 0 and 1. The minimum holds the loop inside the mask.
    const int64_t last = std::min(end / 8, buffer_bytes - 1);
    const bool one = condition->rhs_bit();
    for (int64_t b = first; b <= last; ++b) {
        // A column that gives no value bytes matches nothing, so clearing zeroes the bytes and
        // setting leaves them.
        if (!v) {
            if (clear)
                bits[b] = 0;
            continue;
        }
        if (b >= given)
            break;
        // A bit set in m marks a record as missing, which then matches neither 1 nor 0. With low
        // bits 1100 in v and 0100 in m, a condition of 1 gives 1000 and a condition of 0 gives
        // 0011. The missing bits must be removed after the inversion, or they would count as 0.
        const uint8_t value = one ? v[b] : uint8_t(~v[b]);
        const uint8_t present = m ? uint8_t(~m[b]) : uint8_t(0xFF);
        if (clear)
            bits[b] = uint8_t(bits[b] & present & value);
        else
            bits[b] = uint8_t(bits[b] | (value & present));
    }
}

} // namespace

void DSColumnConditionBit::clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    apply_bits(this, bits, offset, limit, true);
}

void DSColumnConditionBit::setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit)
{
    apply_bits(this, bits, offset, limit, false);
}

std::optional<DSExpression> DSColumnConditionBit::expressionForValue() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(rhs_bit() ? 1.0 : 0.0));
}

std::optional<std::string> DSColumnConditionBit::rhsStringValue() const
{
    return std::string(rhs_bit() ? "1" : "0");
}
