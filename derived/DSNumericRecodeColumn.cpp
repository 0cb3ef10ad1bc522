/*
 * Turns the values of an input column into whole-number codes whenever they are asked for. The
 * mapping is stored as a dictionary from text to code; inputCategoryCodes lays it out in the order
 * of the input's index, and NumericMapping makes it searchable by number. Reading all records goes
 * through the input's indexed values and falls back to the ranged getValues, which maps each
 * record's own value. Index and values are handed out in the column's buffers temp_index and
 * temp_values, so a later request overwrites what an earlier one returned.
 */
#include "DSNumericRecodeColumn.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "DSIndicatorColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key of a numeric mapping as a number; the empty text is the missing
// value (NaN); none for a text that is no number.
std::optional<double> key_number(const std::string &key)
{
    if (key.empty())
        return kNaN;
    double v = 0;
    // The whole key must be consumed: "12a" parses as 12 but stops before the a, so it is rejected
    // instead of being taken for 12.
    auto r = std::from_chars(key.data(), key.data() + key.size(), v);
    if (r.ec != std::errc() || r.ptr != key.data() + key.size())
        return std::nullopt;
    // Negative zero compares equal to 0 and leaves here as plain 0.
    return v == 0 ? 0.0 : v;
}

// Keys of a numeric input sorted with NaN last. Two keys that name one
// value (1 and 1.0, 0 and -0) with different codes make the value missing:
// neither code is the value's.
struct NumericMapping {
    // Ascending, one pair for each value, with NaN last if present; the binary search in code()
    // depends on this order.
    std::vector<std::pair<double, double>> pairs;

    explicit NumericMapping(const DSValue &mapping)
    {
        // Keys that are not numbers are dropped, so no numeric value can ever match them.
        for (const auto &[key, code] : mapping.dictionaryValue())
            if (const auto v = key_number(key))
                pairs.emplace_back(*v, code.toDouble(kNaN));
        // A plain < is false whenever NaN takes part, which is no valid order for std::sort. Here
        // a number comes before NaN and two NaNs count as equal.
        auto less = [](double a, double b) { return std::isnan(a) ? false : std::isnan(b) || a < b; };
        std::sort(pairs.begin(), pairs.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
        std::vector<std::pair<double, double>> merged;
        for (const auto &p : pairs) {
            // NaN never equals itself, so two missing keys have to be recognised separately.
            const bool same = !merged.empty() && (merged.back().first == p.first ||
                                                  (std::isnan(merged.back().first) && std::isnan(p.first)));
            if (!same)
                merged.push_back(p);
            else if (merged.back().second != p.second)
                merged.back().second = kNaN;
        }
        pairs = std::move(merged);
    }

    double code(double v) const
    {
        // For a NaN argument every number counts as smaller, so the search ends at the NaN pair or
        // at the end.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), v, [](const auto &p, double x) {
            return std::isnan(x) ? !std::isnan(p.first) : (!std::isnan(p.first) && p.first < x);
        });
        if (it == pairs.end())
            return kNaN;
        // The search finds the first key not below v, which may be a larger one: with keys 1 and
        // 5, the value 3 lands on 5 and must stay missing.
        if (std::isnan(v) ? std::isnan(it->first) : it->first == v)
            return it->second;
        return kNaN;
    }
};

} // namespace

void DSNumericRecodeColumn::setDefaultValues()
{
    // The base defaults run first so that the flag set below is the one that stands.
    DSNumericColumn::setDefaultValues();
    setTreat_as_categories(true);
}

void DSNumericRecodeColumn::setValueMapping(std::optional<double> code, const std::string &key)
{
    DSValue::Dictionary mapping = value_mapping().dictionaryValue();
    // A code is a whole number a double holds exactly: one beyond 2^53 is no code.
    if (!code || !(std::fabs(*code) < 9007199254740992.0))
        mapping.erase(key);
    else
        mapping[key] = DSValue::integer(int64_t(std::trunc(*code)));
    setValue_mapping(DSValue::dictionary(std::move(mapping)));
    // Index and statistics depend on the codes, so they are purged once the new mapping is stored.
    purgeIndex();
    purgeStats();
}

std::string DSNumericRecodeColumn::suggestedName() const
{
    // A set counts shared codes once: three keys with the codes 1, 1 and 2 give "recode2(...)".
    std::set<int64_t> codes;
    for (const auto &[key, code] : value_mapping().dictionaryValue())
        codes.insert(int64_t(code.toDouble(0)));
    return "recode" + std::to_string(codes.size()) + "(" + (input() ? input()->name() : std::string()) + ")";
}

// Entry j of the result belongs to entry j of the input's index, which lets getValues use a
// record's bin as a subscript. The result is empty without an input or for other kinds of column.
std::vector<double> DSNumericRecodeColumn::inputCategoryCodes()
{
    std::vector<double> out;
    DSColumn *in = input();
    const DSValue mapping = value_mapping();
    if (auto *text = dynamic_cast<DSTextColumn *>(in)) {
        const char *const *index = nullptr;
        const int64_t n = text->getIndex(&index);
        const DSValue::Dictionary &codes = mapping.dictionaryValue();
        for (int64_t j = 0; index && j < n; ++j) {
            // The missing entry takes the empty text's code.
            auto it = codes.find(index[j] ? std::string(index[j]) : std::string());
            out.push_back(it == codes.end() ? kNaN : it->second.toDouble(kNaN));
        }
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(in)) {
        const double *index = nullptr;
        const int64_t n = numeric->getIndex(&index);
        const NumericMapping numbers(mapping);
        for (int64_t j = 0; index && j < n; ++j)
            out.push_back(numbers.code(index[j]));
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(in)) {
        const NumericMapping numbers(mapping);
        // Bins 0 and 1 of an indicator are its two values; a third bin has no code and reads as
        // missing.
        out = {numbers.code(0), numbers.code(1)};
        if (indicator->numberOfBins() > 2)
            out.push_back(kNaN);
    }
    return out;
}

int64_t DSNumericRecodeColumn::getIndex(const double **index)
{
    // Rebuilt on every request: an undone mapping changes no cache.
    std::vector<double> codes;
    // The codes come from the mapping and not from the records, so a code that no record has is
    // listed too.
    for (const auto &[key, code] : value_mapping().dictionaryValue()) {
        const double c = code.toDouble(kNaN);
        if (!std::isnan(c))
            codes.push_back(c == 0 ? 0.0 : c);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // A category of the input without a code reads as missing; so does
    // every record when there is no input.
    const std::vector<double> categories = inputCategoryCodes();
    // NaN is added only after sorting, so it comes last and never disturbs the sort. Codes 2, 1, 2
    // with one unmapped category give 1, 2, NaN and a count of 3. An empty mapping still gives one
    // entry.
    if (!input() || std::any_of(categories.begin(), categories.end(), [](double c) { return std::isnan(c); }) ||
        codes.empty())
        codes.push_back(kNaN);
    const int64_t n = int64_t(codes.size());
    if (temp_index.capacity < n) {
        // When realloc fails the old block stays valid, so entries and capacity are left untouched
        // until it succeeds. Growth may move the block, which ends the life of index pointers
        // given out before.
        void *grown = std::realloc(temp_index.entries, size_t(n) * sizeof(double));
        if (!grown) {
            if (index)
                *index = nullptr;
            return 0;
        }
        temp_index.entries = static_cast<double *>(grown);
        temp_index.capacity = n;
    }
    std::copy(codes.begin(), codes.end(), temp_index.entries);
    temp_index.used = n;
    if (index)
        *index = temp_index.entries;
    return n;
}

int64_t DSNumericRecodeColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    // The base's computation without its cache, for the same reason.
    caches_->temp_indexed_values.used = 0;
    return DSNumericColumn::getIndexedValues(values, bins);
}

// NaN counts as a value here when it is in the index. The call also rewrites temp_index.
int64_t DSNumericRecodeColumn::numberOfUniqueValues()
{
    return getIndex(nullptr);
}

int64_t DSNumericRecodeColumn::getValues(const double **values)
{
    const DSTable *t = table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    DSColumn *in = input();
    // An indicator is read bit by bit in the ranged version; without an input or records that
    // version reports failure.
    if (!in || dynamic_cast<DSIndicatorColumn *>(in) || records == 0)
        return getValues(values, 0, records);
    // Each distinct input value is mapped once, then each record takes the
    // code of its position among them.
    const std::vector<double> codes = inputCategoryCodes();
    const int32_t *indexed = nullptr;
    int64_t bins = 0;
    const int64_t n = in->getIndexedValues(&indexed, &bins);
    // A bin is only meaningful as a subscript if both lists have the same length; otherwise each
    // value is looked up by itself.
    if (!indexed || n != records || bins != int64_t(codes.size()))
        return getValues(values, 0, records);
    if (!temp_values.reserve(records)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    double *out = temp_values.entries;
    for (int64_t i = 0; i < records; ++i) {
        const int32_t b = indexed[i];
        // A bin outside the list, such as a negative one, reads as missing.
        out[i] = b >= 0 && b < bins ? codes[size_t(b)] : kNaN;
    }
    temp_values.used = records;
    if (values)
        *values = out;
    return records;
}

int64_t DSNumericRecodeColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    // Failure is a null pointer together with a count of 0.
    auto fail = [&] {
        if (values)
            *values = nullptr;
        return int64_t(0);
    };
    const DSTable *t = table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    // Clamped by subtraction, so a huge limit cannot overflow: with 100 records, offset 90 and
    // limit 20 give 10.
    const int64_t c = offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
    DSColumn *in = input();
    if (c == 0 || !in || !temp_values.reserve(c))
        return fail();
    const DSValue mapping = value_mapping();
    if (auto *text = dynamic_cast<DSTextColumn *>(in)) {
        const char *const *texts = nullptr;
        const int64_t n = text->getTextValues(&texts, offset, c);
        // Fewer values than requested count as failure, so no partly filled result is returned.
        if (!texts || n < c)
            return fail();
        std::unordered_map<std::string, double> codes;
        // Text keys are compared exactly, so "1" and "1.0" are two different keys here, unlike for
        // a numeric input.
        for (const auto &[key, code] : mapping.dictionaryValue())
            codes.emplace(key, code.toDouble(kNaN));
        double *out = temp_values.entries;
        // A missing text reads as the empty text, whose code applies to both.
        for (int64_t i = 0; i < c; ++i) {
            auto it = codes.find(texts[i] ? std::string(texts[i]) : std::string());
            out[i] = it == codes.end() ? kNaN : it->second;
        }
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(in)) {
        const double *v = nullptr;
        const int64_t n = numeric->getValues(&v, offset, c);
        if (!v || n < c)
            return fail();
        const NumericMapping numbers(mapping);
        double *out = temp_values.entries;
        for (int64_t i = 0; i < c; ++i)
            out[i] = numbers.code(v[i]);
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(in)) {
        const uint8_t *bits = nullptr, *missing = nullptr;
        // The bits cover the column from record 0 and not from offset, hence the r = offset + i
        // below.
        const int64_t bytes = indicator->getBytes(&bits, &missing);
        if (!bits)
            return fail();
        // An unmapped 0 or 1 is missing, like any value without a code.
        const NumericMapping numbers(mapping);
        const double zero = numbers.code(0), one = numbers.code(1);
        double *out = temp_values.entries;
        for (int64_t i = 0; i < c; ++i) {
            const int64_t r = offset + i;
            // Record 10 is bit 2 of byte 1. Records beyond the bytes supplied are missing, and a
            // null missing mask marks none.
            if ((r >> 3) >= bytes || (missing && ((missing[r >> 3] >> (r & 7)) & 1)))
                out[i] = kNaN;
            else
                out[i] = ((bits[r >> 3] >> (r & 7)) & 1) ? one : zero;
        }
    } else {
        return fail();
    }
    temp_values.used = c;
    if (values)
        *values = temp_values.entries;
    return c;
}
