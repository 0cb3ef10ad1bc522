/*
 * Sorts the numbers of a column into quantile groups and counts the words or characters of texts.
 * Both quantile getValues methods first run setupQuantileValues, which packs the present values
 * and their weights together and derives the cut-offs; groupOf then places each value by binary
 * search. The cut-offs live in the object and are rebuilt on each request. Setup packs into the
 * valueBuffer that the results are requested from afterwards, so it must finish before any result
 * is written. The text counts share computeFromTexts, which takes the counting function as a
 * parameter.
 */
#include "DSQuantileColumns.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSTable.h"
#include "DSTextColumn.h"
#include "ds_parallel.h"
#include "ds_quantiles.h"

namespace {

constexpr unsigned kChunks = 24;

// Bytes a lead byte stands for.
int sequence_length(unsigned char c)
{
    // Only ranges are tested, from the highest down, so every byte from 0x80 to 0xDF yields 2.
    if (c < 0x80)
        return 1;
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    return 2;
}

bool is_missing(const uint8_t *mask, int64_t length, int64_t i)
{
    // A record past the end of the mask counts as present.
    return mask && length > 0 && (i >> 3) < length && ((mask[i >> 3] >> (i & 7)) & 1);
}

} // namespace

int64_t ds_word_count(const char *text)
{
    int64_t words = 0;
    bool open = false;
    const char *p = text;
    // A word is counted when a space closes it, and one still open at the end is added on return:
    // " a  bc" gives 2, the double space adding nothing. Tabs and line breaks do not separate
    // words. The text must not be null.
    while (*p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            if (open)
                ++words;
            open = false;
        } else {
            open = true;
        }
        const int step = sequence_length(c);
        int k = 1;
        // Stops at the NUL, so a sequence cut short at the end of the text cannot carry the walk
        // past it.
        while (k < step && p[k])
            ++k;
        p += k;
    }
    return words + (open ? 1 : 0);
}

// Counts lead bytes and steps over the rest: "né" is three bytes and gives 2. An accent stored as
// a separate combining code point counts on its own.
int64_t ds_character_count(const char *text)
{
    int64_t characters = 0;
    const char *p = text;
    while (*p) {
        ++characters;
        const int step = sequence_length(static_cast<unsigned char>(*p));
        int k = 1;
        while (k < step && p[k])
            ++k;
        p += k;
    }
    return characters;
}

// --- Quantile groups

std::optional<std::string> DSComputeQuantileColumn::quantile_name() const
{
    switch (quantile_count()) {
    case 2: return "half";
    case 3: return "tercile";
    case 4: return "quartile";
    case 5: return "quintile";
    case 6: return "sextile";
    case 7: return "septile";
    case 8: return "octile";
    case 9: return "nonile";
    case 10: return "decile";
    case 12: return "duodecile";
    case 20: return "vigintile";
    case 100: return "percentile";
    default: return std::nullopt;
    }
}

// Four groups of "income" give "quartile(income)"; eleven, having no word, give "quantile(income,
// 11)".
std::string DSComputeQuantileColumn::suggestedName() const
{
    const std::string name = input() ? input()->name() : std::string();
    if (const auto word = quantile_name())
        return *word + "(" + name + ")";
    return "quantile(" + name + ", " + std::to_string(quantile_count()) + ")";
}

void DSComputeQuantileColumn::generateCategoryLabels()
{
    const int64_t k = quantile_count();
    const std::string word = quantile_name().value_or("quantile");
    DSValue::Dictionary labels;
    for (int64_t g = 1; g <= k; ++g) {
        std::string label;
        if (g == 1)
            label = "Bottom " + word;
        else if (g == k)
            label = "Top " + word;
        else {
            const char *suffix = "th";
            // Numbers ending in 10 to 19 keep "th": 12 and 112 give "12th" and "112th", while 22
            // and 102 give "22nd" and "102nd".
            if (g % 100 < 10 || g % 100 > 19) {
                switch (g % 10) {
                case 1: suffix = "st"; break;
                case 2: suffix = "nd"; break;
                case 3: suffix = "rd"; break;
                default: break;
                }
            }
            label = std::to_string(g) + suffix + " " + word;
        }
        // The key is built from the group number as a double, the form in which getValues delivers
        // it.
        labels[labelKey(double(g))] = DSValue::string(label);
    }
    setCategory_labels(DSValue::dictionary(std::move(labels)));
}

void DSComputeQuantileColumn::didTurnIntoFault()
{
    temp_weights.release();
    DSComputedColumn::didTurnIntoFault();
}

bool DSComputeQuantileColumn::setupQuantileValues()
{
    const int64_t k = quantile_count();
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    // The cut-off array has kMaximumGroups + 1 slots and k groups need k + 1, so a larger k would
    // write past its end.
    if (!in || k < 1 || k > kMaximumGroups)
        return false;
    const int32_t *weights = nullptr;
    const int64_t nw = in->getFrequencyWeights(&weights);
    const uint8_t *m = nullptr;
    const int64_t mlen = in->getMissingMask(&m);
    // Copied before getValues is called on the same input, so the loops below do not depend on
    // what that call does to the column's buffers. A null mask gives an empty copy.
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const double *v = nullptr;
    const int64_t records = in->getValues(&v);
    if (!v || records <= 0)
        return false;
    double *compact = valueBuffer(records);
    if (!compact)
        return false;
    int64_t n = 0;
    for (int64_t i = 0; i < records; ++i)
        if (!is_missing(missing.data(), mlen, i))
            compact[n++] = v[i];
    if (n == 0)
        return false;
    int32_t *w = nullptr;
    if (weights) {
        if (!temp_weights.reserve(n))
            return false;
        temp_weights.used = n;
        int64_t j = 0;
        // Skips the same records as the loop above, so weight j belongs to packed value j. Values
        // 5, missing, 7 with weights 2, 1, 3 become 5, 7 and 2, 3. Records beyond the weights
        // count once.
        for (int64_t i = 0; i < records; ++i)
            if (!is_missing(missing.data(), mlen, i))
                temp_weights.entries[j++] = i < nw ? weights[i] : 1;
        w = temp_weights.entries;
    }
    ds_quantile_cutoffs(compact, w, n, quantile_cutoffs_, k, false);
    return true;
}

int64_t DSComputeQuantileColumn::groupOf(double value) const
{
    const int64_t k = quantile_count();
    if (k < 2)
        return (k - 1) / 2 + 1;
    // Searches the inner cut-offs 1 to k - 1, which must ascend; the outer two are never read, so
    // values beyond them fall into group 1 or k. With k = 4 and inner cut-offs 10, 20, 30, the
    // value 20 moves low to 2, then 30 moves high to 2, giving group 3: a value equal to a cut-off
    // belongs to the group above it.
    int64_t low = 0, high = k - 1, p = (k - 1) / 2;
    while (high > low) {
        if (quantile_cutoffs_[p + 1] > value)
            high = p;
        else if (value >= quantile_cutoffs_[p + 1])
            low = p + 1;
        else
            high = p; // NaN: lands in the lowest group
        p = low + (high - low) / 2;
    }
    return p + 1;
}

int64_t DSComputeQuantileColumn::getValues(const double **values)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    if (!in || !setupQuantileValues())
        return fail(values);
    const uint8_t *m = nullptr;
    const int64_t mlen = in->getMissingMask(&m);
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const double *v = nullptr;
    const int64_t n = in->getValues(&v);
    double *out = valueBuffer(n);
    if (!v || n <= 0 || !out)
        return fail(values);
    // groupOf only reads the cut-offs, so the chunks can run at the same time.
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i)
            out[i] = is_missing(missing.data(), mlen, i) ? std::nan("") : double(groupOf(v[i]));
    });
    return handOut(values, n);
}

int64_t DSComputeQuantileColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const int64_t count = clippedCount(offset, limit);
    // The cut-offs still come from the whole input, so a record gets the same group whichever
    // window asks for it.
    if (!in || count == 0 || !setupQuantileValues())
        return fail(values);
    const uint8_t *m = nullptr;
    const int64_t mlen = in->getMissingMask(&m);
    std::vector<uint8_t> missing(m, m ? m + mlen : m);
    const double *v = nullptr;
    const int64_t n = in->getValues(&v, offset, count);
    double *out = valueBuffer(count);
    if (!v || n < count || !out)
        return fail(values);
    for (int64_t i = 0; i < count; ++i)
        out[i] = is_missing(missing.data(), mlen, offset + i) ? std::nan("") : double(groupOf(v[i]));
    return handOut(values, count);
}

// --- Counts

int64_t DSComputedColumn::computeFromTexts(const double **values, int64_t offset, int64_t limit,
                                           int64_t (*count)(const char *))
{
    auto *text = dynamic_cast<DSTextColumn *>(input());
    const int64_t c = clippedCount(offset, limit);
    const char *const *texts = nullptr;
    const int64_t n = text && c > 0 ? text->getTextValues(&texts, offset, c) : 0;
    // A null buffer stands for every failure: an input that is not text, an empty window, too few
    // texts or no memory.
    double *out = texts && n >= c && c > 0 ? valueBuffer(c) : nullptr;
    if (!out)
        return fail(values);
    ds_parallel_for(kChunks, uint64_t(c), [&](unsigned, int64_t start, int64_t end) {
        // A null text gives NaN, while an empty one gives 0. The counting function runs in several
        // chunks at once and must not keep state.
        for (int64_t i = start; i < end; ++i)
            out[i] = texts[i] ? double(count(texts[i])) : std::nan("");
    });
    return handOut(values, c);
}

std::string DSComputeWordCountColumn::suggestedName() const
{
    return "wordcount(" + (input() ? input()->name() : std::string()) + ")";
}

std::string DSComputeCharacterCountColumn::suggestedName() const
{
    return "charcount(" + (input() ? input()->name() : std::string()) + ")";
}

int64_t DSComputeWordCountColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    return computeFromTexts(values, offset, limit, ds_word_count);
}

int64_t DSComputeCharacterCountColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    return computeFromTexts(values, offset, limit, ds_character_count);
}
