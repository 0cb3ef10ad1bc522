#include "DSNumericRecodeColumn.h"

#include <algorithm>
#include <charconv>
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
    auto r = std::from_chars(key.data(), key.data() + key.size(), v);
    if (r.ec != std::errc() || r.ptr != key.data() + key.size())
        return std::nullopt;
    return v == 0 ? 0.0 : v;
}

// Keys of a numeric input sorted with NaN last. Two keys that name one
// value (1 and 1.0, 0 and -0) with different codes make the value missing:
// neither code is the value's.
struct NumericMapping {
    std::vector<std::pair<double, double>> pairs;

    explicit NumericMapping(const DSValue &mapping)
    {
        for (const auto &[key, code] : mapping.dictionaryValue())
            if (const auto v = key_number(key))
                pairs.emplace_back(*v, code.toDouble(kNaN));
        auto less = [](double a, double b) { return std::isnan(a) ? false : std::isnan(b) || a < b; };
        std::sort(pairs.begin(), pairs.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
        std::vector<std::pair<double, double>> merged;
        for (const auto &p : pairs) {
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
        auto it = std::lower_bound(pairs.begin(), pairs.end(), v, [](const auto &p, double x) {
            return std::isnan(x) ? !std::isnan(p.first) : (!std::isnan(p.first) && p.first < x);
        });
        if (it == pairs.end())
            return kNaN;
        if (std::isnan(v) ? std::isnan(it->first) : it->first == v)
            return it->second;
        return kNaN;
    }
};

} // namespace

void DSNumericRecodeColumn::setDefaultValues()
{
    DSNumericColumn::setDefaultValues();
    setTreat_as_categories(true);
}

void DSNumericRecodeColumn::setValueMapping(std::optional<double> code, const std::string &key)
{
    DSValue::Dictionary mapping = value_mapping().dictionaryValue();
    if (!code || std::isnan(*code))
        mapping.erase(key);
    else
        mapping[key] = DSValue::integer(int64_t(std::trunc(*code)));
    setValue_mapping(DSValue::dictionary(std::move(mapping)));
    purgeIndex();
    purgeStats();
}

std::string DSNumericRecodeColumn::suggestedName() const
{
    std::set<int64_t> codes;
    for (const auto &[key, code] : value_mapping().dictionaryValue())
        codes.insert(int64_t(code.toDouble(0)));
    return "recode" + std::to_string(codes.size()) + "(" + (input() ? input()->name() : std::string()) + ")";
}

int64_t DSNumericRecodeColumn::getValues(const double **values)
{
    const DSTable *t = table();
    return getValues(values, 0, t ? t->numberOfRecords() : 0);
}

int64_t DSNumericRecodeColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto fail = [&] {
        if (values)
            *values = nullptr;
        return int64_t(0);
    };
    const DSTable *t = table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    const int64_t c = offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
    DSColumn *in = input();
    if (c == 0 || !in || !temp_values.reserve(c))
        return fail();
    const DSValue mapping = value_mapping();
    if (auto *text = dynamic_cast<DSTextColumn *>(in)) {
        const char *const *texts = nullptr;
        const int64_t n = text->getTextValues(&texts, offset, c);
        if (!texts || n < c)
            return fail();
        std::unordered_map<std::string, double> codes;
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
        const int64_t bytes = indicator->getBytes(&bits, &missing);
        if (!bits)
            return fail();
        // An unmapped 0 or 1 is missing, like any value without a code.
        const NumericMapping numbers(mapping);
        const double zero = numbers.code(0), one = numbers.code(1);
        double *out = temp_values.entries;
        for (int64_t i = 0; i < c; ++i) {
            const int64_t r = offset + i;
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
