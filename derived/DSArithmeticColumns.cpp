/*
 * Computes the arithmetic columns' values over a range of records. A getValues call casts its
 * inputs to the kinds it can read, fetches their doubles, fills the column's own buffer with one
 * result per record and returns through handOut, or through fail when an input, a length or the
 * buffer is lacking. The arithmetic itself marks no record as missing: where a result can be
 * undefined, as with a zero divisor, a getMissingMask override reads the input again and adds bits
 * to the mask. Value pointers count from the requested offset but mask bits count from record 0,
 * so the two are indexed differently.
 */
#include "DSArithmeticColumns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "DSColumnInput.h"
#include "DSIndicatorColumn.h"
#include "DSNumberFormatterICU.h"
#include "DSTable.h"
#include "ds_parallel.h"

namespace {

// A fixed count, because setupInputStats keeps one partial sum per chunk in a vector of exactly
// this size.
constexpr unsigned kChunks = 24;

// Bits are packed eight to a byte, lowest first: record 13 is bit 5 of byte 1.
bool bit(const uint8_t *bits, int64_t i)
{
    return (bits[i >> 3] >> (i & 7)) & 1;
}

// Only turns bits on, so what the mask already holds for a record is kept. Eight records share a
// byte, so loops that call this must stay on one thread; under for_each_value two chunks could
// write the same byte at once.
void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

// The end of a mask range, clipped to the table.
int64_t range_end(const DSColumn *column, int64_t offset, int64_t limit)
{
    // With 100 records and offset 90, a limit of 50 ends at 100 and a limit of 5 at 95; a negative
    // limit gives an empty range. Comparing against records - offset means a huge limit is never
    // added to the offset, where it would overflow. A column without a table counts as having no
    // records.
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    return limit > records - offset ? records : offset + std::max<int64_t>(limit, 0);
}

// Element-wise over n values in 24 chunks.
template <class Body>
void for_each_value(int64_t n, Body &&body)
{
    // Short ranges run on the calling thread. From 4096 values on, the body may run for several i
    // at once, so it must write nothing but the slot of its own i.
    if (n < 4096) {
        for (int64_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i)
            body(i);
    });
}

std::string superscript(int64_t k)
{
    // The clamp keeps the index inside the table. The power column's name only asks for 1 to 9,
    // having dealt with the sign itself.
    static const char *digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    return digits[std::clamp<int64_t>(k, 0, 9)];
}

std::string joined_names(const DSColumn *column, const char *separator)
{
    std::string out;
    bool first = true;
    // The names follow the order of sortedInputColumns, not the order in which the inputs were
    // added.
    for (DSColumn *input : column->sortedInputColumns()) {
        if (!first)
            out += separator;
        out += input->name();
        first = false;
    }
    return out;
}

} // namespace

std::string ds_number_text(double value)
{
    if (std::isnan(value))
        return "nan";
    // Negative zero compares equal to 0 and is replaced by plain zero, so the text is "0" and not
    // "-0".
    if (value == 0)
        value = 0;
    // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
    // so to_chars can't run out of room and its error code needs no check.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string ds_decimal_style_text(double value)
{
    DSNumberFormatterICU formatter;
    formatter.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    // When the formatter yields no text, the plain shortest form stands in, so a name always gets
    // some number.
    return formatter.stringFromNumber(value).value_or(ds_number_text(value));
}

// --- Division

std::string DSComputeDivisionColumn::suggestedName() const
{
    return operandName(dividend()) + " / " + operandName(divisor());
}

bool DSComputeDivisionColumn::needsDeletion() const
{
    // A quotient has no meaning with one operand gone, so the column reports itself for deletion
    // unless exactly two inputs are connected.
    return inputs().size() != 2;
}

int64_t DSComputeDivisionColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    auto *top = dynamic_cast<DSNumericColumn *>(dividend());
    auto *bottom = dynamic_cast<DSNumericColumn *>(divisor());
    if (count == 0 || !top || !bottom)
        return fail(values);
    const double *b = nullptr, *a = nullptr;
    const int64_t nb = bottom->getValues(&b, offset, count);
    const int64_t na = top->getValues(&a, offset, count);
    // Both operands must cover the whole clipped range. A shorter answer from either one fails the
    // call instead of giving a partly filled buffer.
    if (std::min(na, nb) != count || !a || !b)
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    // Zero divisors are divided all the same: 5 / 0 gives infinity and 0 / 0 gives NaN.
    // getMissingMask is what flags those records, so callers need the mask alongside the values.
    for_each_value(count, [&](int64_t i) { out[i] = a[i] / b[i]; });
    return handOut(values, count);
}

int64_t DSComputeDivisionColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    if (auto *bottom = dynamic_cast<DSNumericColumn *>(divisor()); bits && bottom) {
        const double *b = nullptr;
        // b starts at the offset while the mask starts at record 0, hence offset + i below. With
        // offset 100 and i = 3, record 103 is flagged, which is bit 7 of byte 12.
        const int64_t n = bottom->getValues(&b, offset, range_end(this, offset, limit) - offset);
        for (int64_t i = 0; b && i < n; ++i)
            if (b[i] == 0) // -0 too; NaN compares false
                set_bit(bits, offset + i);
    }
    if (mask)
        *mask = bits;
    return length;
}

// --- Difference

std::string DSComputeDifferenceColumn::suggestedName() const
{
    const DSColumn *b = subtrahend();
    std::string right = b ? b->name() : std::string();
    // A difference on the right is put in parentheses, since a − (b − c) and a − b − c are
    // different numbers. On the left no parentheses are needed, as subtraction is read from left
    // to right.
    if (dynamic_cast<const DSComputeDifferenceColumn *>(b))
        right = "(" + right + ")";
    const DSColumn *a = minuend();
    return (a ? a->name() : std::string()) + " − " + right;
}

bool DSComputeDifferenceColumn::needsDeletion() const
{
    return inputs().size() != 2;
}

int64_t DSComputeDifferenceColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    auto *left = dynamic_cast<DSNumericColumn *>(minuend());
    auto *right = dynamic_cast<DSNumericColumn *>(subtrahend());
    if (count == 0 || !left || !right)
        return fail(values);
    const double *a = nullptr, *b = nullptr;
    const int64_t na = left->getValues(&a, offset, count);
    const int64_t nb = right->getValues(&b, offset, count);
    if (na < count || nb < count || !a || !b)
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    for_each_value(count, [&](int64_t i) { out[i] = a[i] - b[i]; });
    return handOut(values, count);
}

// --- Sum and product

namespace {

// One numeric or indicator input over [offset, offset + count): its values,
// or its value bits indexed from record 0. False when it gives too few.
struct Operand {
    const double *values = nullptr;
    const uint8_t *bits = nullptr;
    bool is_indicator = false;

    bool read(DSColumn *column, int64_t offset, int64_t count)
    {
        // The numeric test comes first, so a column that is both kinds is read by its numbers.
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const int64_t n = numeric->getValues(&values, offset, count);
            return values && n >= count;
        }
        if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
            is_indicator = true;
            const uint8_t *missing = nullptr;
            const int64_t n = indicator->getBytes(&bits, &missing);
            // n counts bytes, and the bits start at record 0 whatever the offset is. For offset 16
            // and count 10 the bits must reach record 25, which takes at least 4 bytes.
            return bits && n * 8 >= offset + count;
        }
        return false;
    }
    double at(int64_t i, int64_t offset) const
    {
        // Indicator bits need the offset added because they count from record 0; numeric values
        // already start at the offset.
        return is_indicator ? (bit(bits, offset + i) ? 1.0 : 0.0) : values[i];
    }
};

// Separates inputs to be skipped from inputs that fail: sum and product pass over a text column,
// but give up when a numeric or indicator column can't deliver the range.
bool is_operand_kind(const DSColumn *column)
{
    return dynamic_cast<const DSNumericColumn *>(column) || dynamic_cast<const DSIndicatorColumn *>(column);
}

} // namespace

std::string DSComputeSumColumn::suggestedName() const
{
    return joined_names(this, " + ");
}

int64_t DSComputeSumColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    if (count == 0 || inputs().empty())
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    // Starting from 0 means that inputs without a single numeric or indicator column sum to 0 in
    // every record. The product starts from NaN instead.
    std::fill(out, out + count, 0.0);
    for (DSColumn *input : sortedInputColumns()) {
        if (!is_operand_kind(input))
            continue;
        Operand operand;
        if (!operand.read(input, offset, count))
            return fail(values);
        // The buffer may have been reused by an input reading this column.
        out = temp_values.entries;
        for_each_value(count, [&](int64_t i) { out[i] += operand.at(i, offset); });
    }
    return handOut(values, count);
}

std::string DSComputeProductColumn::suggestedName() const
{
    return joined_names(this, " × ");
}

int64_t DSComputeProductColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    if (count == 0 || inputs().empty())
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    // Only numeric and indicator factors, multiplied in the order of their
    // columns in the table: the value never depends on the order the inputs
    // were chosen in (rounding and overflow of a product do).
    std::vector<DSColumn *> factors = sortedInputColumns();
    // Columns with equal indexes keep the order sortedInputColumns gave them, because the sort is
    // stable.
    std::stable_sort(factors.begin(), factors.end(),
                     [](const DSColumn *x, const DSColumn *y) { return x->index() < y->index(); });
    // NaN remains only when no input is a usable factor. The first factor overwrites it instead of
    // being multiplied in, since NaN times anything is NaN.
    std::fill(out, out + count, std::nan(""));
    bool first = true;
    for (DSColumn *input : factors) {
        if (!is_operand_kind(input))
            continue;
        Operand operand;
        if (!operand.read(input, offset, count))
            return fail(values);
        out = temp_values.entries;
        if (first)
            for_each_value(count, [&](int64_t i) { out[i] = operand.at(i, offset); });
        else
            for_each_value(count, [&](int64_t i) { out[i] *= operand.at(i, offset); });
        first = false;
    }
    return handOut(values, count);
}

// --- Scaled

std::string DSComputeScaledColumn::suggestedName() const
{
    return operandName(input()) + (invert() ? " / " : " × ") + ds_decimal_style_text(scalar());
}

int64_t DSComputeScaledColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    // The input decides the length here: it gets the raw limit, and however many values it returns
    // are scaled and handed out. Division and the other clipped columns insist on the full count
    // instead.
    const int64_t n = in ? in->getValues(&v, offset, limit) : 0;
    if (n <= 0 || !v)
        return fail(values);
    double *out = valueBuffer(n);
    if (!out)
        return fail(values);
    const double s = scalar();
    if (invert())
        for_each_value(n, [&](int64_t i) { out[i] = v[i] / s; });
    else
        for_each_value(n, [&](int64_t i) { out[i] = v[i] * s; });
    return handOut(values, n);
}

int64_t DSComputeScaledColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    // Dividing by a scalar of 0 is undefined for every record, so the whole range goes missing
    // without looking at the values. Multiplying by 0 is ordinary and adds no bits.
    if (bits && invert() && scalar() == 0) {
        const int64_t end = range_end(this, offset, limit);
        // Bits are numbered from record 0, so a negative offset is raised to 0 before any bit is
        // written.
        for (int64_t i = std::max<int64_t>(offset, 0); i < end; ++i)
            set_bit(bits, i);
    }
    if (mask)
        *mask = bits;
    return length;
}

// --- Power

std::string DSComputePowerColumn::suggestedName() const
{
    const double e = exponent();
    const double k = std::trunc(e);
    const std::string name = input() ? input()->name() : std::string();
    if (e == 0.5)
        return "√(" + name + ")";
    // Whole exponents from -9 to 9 except 0 get a superscript: 2 gives "(x)²" and -1 gives
    // "(x)⁻¹". Others, such as 0, 10 or 1.5, are written as "pow(x, 1.5)".
    if (e > -10 && e < 0 && e == k)
        return "(" + name + ")⁻" + superscript(int64_t(-k));
    if (e > 0 && e < 10 && e == k)
        return "(" + name + ")" + superscript(int64_t(k));
    return "pow(" + name + ", " + ds_number_text(e) + ")";
}

int64_t DSComputePowerColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = in && count > 0 ? in->getValues(&v, offset, count) : 0;
    if (n != count || count == 0 || !v)
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    const double e = exponent();
    for_each_value(count, [&](int64_t i) { out[i] = std::pow(v[i], e); });
    return handOut(values, count);
}

int64_t DSComputePowerColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    const double e = exponent();
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    // A whole exponent is defined for negative values, as (-2)³ = -8, so nothing is added to the
    // mask. With 0.5 the value -4 has no real root; std::pow returns NaN for it and its record is
    // flagged below.
    if (bits && in && e != std::trunc(e)) {
        const double *v = nullptr;
        const int64_t n = in->getValues(&v, offset, range_end(this, offset, limit) - offset);
        for (int64_t i = 0; v && i < n; ++i)
            if (v[i] < 0)
                set_bit(bits, offset + i);
    }
    if (mask)
        *mask = bits;
    return length;
}

// --- Logarithm

std::string DSComputeLogarithmColumn::suggestedName() const
{
    const std::string name = input() ? input()->name() : std::string();
    const std::string prefix = increment() ? "1+" : "";
    if (base() == 0)
        return "ln(" + prefix + name + ")";
    return "log" + ds_number_text(base()) + "(" + prefix + name + ")";
}

int64_t DSComputeLogarithmColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = in && count > 0 ? in->getValues(&v, offset, count) : 0;
    if (n != count || count == 0 || !v)
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    const double b = base();
    const bool inc = increment();
    // The dedicated functions give whole results for exact powers, such as 3 for log10(1000),
    // where a natural logarithm times a rounded scale may land just beside it.
    if (b == 10 && !inc) {
        for_each_value(count, [&](int64_t i) { out[i] = std::log10(v[i]); });
    } else if (b == 2 && !inc) {
        for_each_value(count, [&](int64_t i) { out[i] = std::log2(v[i]); });
    } else {
        // Converts a natural logarithm to the base: for base 8 and value 64, 4.1589 × (1 / 2.0794)
        // = 2. A base of 0 leaves the scale at 1, which is the natural logarithm.
        const double scale = b > 0 ? 1.0 / std::log(b) : 1.0;
        // log1p keeps the digits of tiny inputs that adding 1 first would round away; 1e-17 would
        // otherwise give 0.
        if (inc)
            for_each_value(count, [&](int64_t i) { out[i] = std::log1p(v[i]) * scale; });
        else
            for_each_value(count, [&](int64_t i) { out[i] = std::log(v[i]) * scale; });
    }
    return handOut(values, count);
}

int64_t DSComputeLogarithmColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    if (bits && in) {
        // Shifts the limit to match getValues: with increment set, -0.5 is still valid because its
        // argument is 0.5, while -1 reaches 0 and goes missing.
        const double inc = increment() ? 1.0 : 0.0;
        const double *v = nullptr;
        const int64_t n = in->getValues(&v, offset, range_end(this, offset, limit) - offset);
        for (int64_t i = 0; v && i < n; ++i)
            if (v[i] + inc <= 0)
                set_bit(bits, offset + i);
    }
    if (mask)
        *mask = bits;
    return length;
}

// --- Rounded

std::string DSComputeRoundedColumn::suggestedName() const
{
    const std::string name = input() ? input()->name() : std::string();
    switch (method()) {
    case -2: return "trunc(" + name + ")";
    case 1: return "ceil(" + name + ")";
    case -1: return "floor(" + name + ")";
    default: return "round(" + name + ")";
    }
}

int64_t DSComputeRoundedColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = in ? in->getValues(&v, offset, limit) : 0;
    if (n <= 0 || !v)
        return fail(values);
    double *out = valueBuffer(n);
    if (!out)
        return fail(values);
    // The directions differ for negative values: -2.7 becomes -2 by trunc, -3 by floor and -2 by
    // ceil. The codes must agree with those in suggestedName.
    switch (method()) {
    case -2: for_each_value(n, [&](int64_t i) { out[i] = std::trunc(v[i]); }); break;
    case -1: for_each_value(n, [&](int64_t i) { out[i] = std::floor(v[i]); }); break;
    case 1: for_each_value(n, [&](int64_t i) { out[i] = std::ceil(v[i]); }); break;
    // The current rounding mode: halves go to the even neighbour.
    default: for_each_value(n, [&](int64_t i) { out[i] = std::nearbyint(v[i]); }); break;
    }
    return handOut(values, n);
}

// --- Standardized

std::string DSComputeStandardizedColumn::suggestedName() const
{
    return "std(" + (input() ? input()->name() : std::string()) + ")";
}

void DSComputeStandardizedColumn::purgeIndex()
{
    // NaN means "not computed yet". Purging drops the statistics together with the other cached
    // results, so changed input values lead to new ones at the next getValues.
    _input_mean = _input_stddev = std::nan("");
    DSComputedColumn::purgeIndex();
}

void DSComputeStandardizedColumn::awakeFromFetch()
{
    // The statistics are plain members and not stored attributes, so a fetched column starts
    // without them and works them out on first use.
    _input_mean = _input_stddev = std::nan("");
    DSComputedColumn::awakeFromFetch();
}

void DSComputeStandardizedColumn::awakeFromInsert()
{
    _input_mean = _input_stddev = std::nan("");
    DSComputedColumn::awakeFromInsert();
}

void DSComputeStandardizedColumn::setupInputStats()
{
    // Computed once and kept until purgeIndex. If either is NaN both are worked out again, so an
    // input that gave no usable records is retried on each call.
    if (!std::isnan(_input_mean) && !std::isnan(_input_stddev))
        return;
    _input_mean = _input_stddev = std::nan("");
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    if (!in)
        return;
    const int32_t *weights = nullptr;
    const int64_t nw = in->getFrequencyWeights(&weights);
    const uint8_t *missing = nullptr;
    const int64_t mask_len = in->getMissingMask(&missing);
    const double *v = nullptr;
    const int64_t n = in->getValues(&v);
    if (n <= 0 || !v)
        return;
    struct Partial { double w = 0, s1 = 0, s2 = 0; };
    std::vector<Partial> partial(kChunks);
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned c, int64_t start, int64_t end) {
        Partial p;
        for (int64_t i = start; i < end; ++i) {
            // mask_len counts bytes, so records past the end of the mask are taken as present.
            if (missing && mask_len > 0 && (i >> 3) < mask_len && bit(missing, i))
                continue;
            // A frequency weight of 2 counts the record twice. Records beyond the weights, or all
            // of them when there are none, count once.
            const double w = weights && i < nw ? double(weights[i]) : 1.0;
            p.w += w;
            p.s1 += w * v[i];
            p.s2 += w * v[i] * v[i];
        }
        // Each chunk writes only its own slot, so no lock is needed. The slots are added in chunk
        // order afterwards, which keeps the rounding independent of which chunk finishes first.
        partial[c] = p;
    });
    Partial total;
    for (const Partial &p : partial) {
        total.w += p.w;
        total.s1 += p.s1;
        total.s2 += p.s2;
    }
    if (total.w > 0) {
        _input_mean = total.s1 / total.w;
        // Mean of the squares minus square of the mean. For 1, 2, 3 the sums are w = 3, s1 = 6 and
        // s2 = 14, so the mean is 2 and the deviation √(14/3 - 4) ≈ 0.816.
        _input_stddev = std::sqrt(total.s2 / total.w - _input_mean * _input_mean);
    }
}

int64_t DSComputeStandardizedColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    // Runs before the range is read, because it reads the whole input itself and could make a
    // pointer fetched earlier stale. Without statistics the mean stays NaN, and so does every
    // result.
    setupInputStats();
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = in ? in->getValues(&v, offset, limit) : 0;
    if (n <= 0 || !v)
        return fail(values);
    double *out = valueBuffer(n);
    if (!out)
        return fail(values);
    const double mean = _input_mean, sd = _input_stddev;
    for_each_value(n, [&](int64_t i) { out[i] = (v[i] - mean) / sd; });
    return handOut(values, n);
}

// --- Leading digit

std::string DSComputeLeadingDigitsColumn::suggestedName() const
{
    return "digit" + std::to_string(digit_count()) + "(" + (input() ? input()->name() : std::string()) + ")";
}

int64_t DSComputeLeadingDigitsColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t count = clippedCount(offset, limit);
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = in && count > 0 ? in->getValues(&v, offset, count) : 0;
    if (n != count || count == 0 || !v)
        return fail(values);
    double *out = valueBuffer(count);
    if (!out)
        return fail(values);
    // The first digit of the shortest decimal form of the value: exact,
    // where 10^(L - floor L) may fall just below the digit (0.3 gives
    // 2.9999999999999996).
    for_each_value(count, [&](int64_t i) {
        // The sign is removed first, otherwise the text would begin with "-" and not with a digit.
        const double a = std::fabs(v[i]);
        if (a == 0 || !std::isfinite(a)) {
            out[i] = std::nan("");
            return;
        }
        char text[32];
        // Scientific form puts the first significant digit at the front whatever the magnitude:
        // 0.052 is written "5.2e-02" and gives 5, 1234.5 is written "1.2345e+03" and gives 1.
        std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
        out[i] = double(text[0] - '0');
    });
    return handOut(values, count);
}
