/*
 * Turns one data column into what a regression needs: matrix columns, the estimates that describe
 * them, and a mask of unusable records. The column's type and the treat_as_categories flag choose
 * the form, but an indicator stays an indicator whatever the flag says. addDataToMatrix rebuilds
 * the estimates, writes the columns and returns how many it wrote; temp_matrix_col_range must
 * describe those columns before the cached count or the list of independent columns is asked for.
 * The base category's column is written like the others and left out only in that list, so
 * interactions can still read it.
 */
#include "DSExplanatoryColumnVariable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "DSExplanatoryInteractionVariable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_column_index.h"
#include "ds_parallel.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rows of the data matrix are written in this many chunks at once: the
// matrix is fresh memory, and its first writes are page faults.
constexpr unsigned kMatrixChunks = 24;
// Entry k - 1 labels higher-order term k, which is the power k + 1, so the first entry is a
// superscript 2. The table needs at least kMaxHigherOrderTerms entries.
const char *const kSuperscripts[] = {"\u00B2", "\u00B3", "\u2074", "\u2075", "\u2076"};
constexpr int64_t kMaxHigherOrderTerms = 5;

int64_t record_count(const DSColumn *column)
{
    const DSTable *table = column ? column->table() : nullptr;
    return table ? table->numberOfRecords() : 0;
}

// Seconds per design unit of a time column: an hour for a time of day, else a day.
double time_unit(DSTimeColumn *column) { return column->isTimeOfDay() ? 3600.0 : 86400.0; }
} // namespace

DSColumn *DSExplanatoryColumnVariable::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSExplanatoryColumnVariable::setColumn(DSColumn *column) { setObjectForKey("column", column); }

std::string DSExplanatoryColumnVariable::name() const { return column() ? column()->name() : std::string(); }
std::string DSExplanatoryColumnVariable::longName() const
{
    return column() ? column()->longName() : std::string();
}

// A missing column makes all three type tests false, because dynamic_cast of a null pointer gives
// null.
bool DSExplanatoryColumnVariable::isIndicator() const { return dynamic_cast<DSIndicatorColumn *>(column()); }
bool DSExplanatoryColumnVariable::isNumeric() const { return dynamic_cast<DSNumericColumn *>(column()); }
bool DSExplanatoryColumnVariable::isTime() const { return dynamic_cast<DSTimeColumn *>(column()); }

bool DSExplanatoryColumnVariable::hasCategories() const { return !isIndicator() && treat_as_categories(); }

bool DSExplanatoryColumnVariable::hasHigherOrderTerms() const
{
    return (isNumeric() || isTime()) && !treat_as_categories() && higher_order_terms() > 0;
}

int64_t DSExplanatoryColumnVariable::numberOfHigherOrderTerms() const
{
    // The stored count is not limited when it is set. The clamp here keeps the label lookup in
    // forceSetUpEstimates inside kSuperscripts: a stored 8 reads as 5.
    return hasHigherOrderTerms() ? std::min(higher_order_terms(), kMaxHigherOrderTerms) : 0;
}

bool DSExplanatoryColumnVariable::isIncludedAsFixedEffects() const
{
    DSRegressionModel *m = model();
    // The test for a column of its own stops a variable without one from matching a model that has
    // no panel column.
    return m && m->fixed_effects() && column() && column() == m->panel_column();
}

bool DSExplanatoryColumnVariable::hasOnlyOneMeaningfulEstimate()
{
    // With two categories one is the base, so a single estimate is left to interpret.
    return hasCategories() && number_of_estimates() == 2;
}

std::vector<std::unique_ptr<DSRegressionEstimate>> DSExplanatoryColumnVariable::estimatesForCategoryColumn(
    DSColumn *source)
{
    std::vector<std::unique_ptr<DSRegressionEstimate>> list;
    // The value is held in a local because labels may refer into it, and label_of reads labels
    // until the slots are built.
    const DSValue labels_value = source ? source->category_labels() : DSValue();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    auto label_of = [&](const std::string &key) -> std::optional<std::string> {
        auto it = labels.find(key);
        if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
            return it->second.stringValue();
        return std::nullopt;
    };
    // One slot per index entry, holding display text and optional label. The position in this list
    // becomes the estimate's index, and that is what gets compared with the base bin.
    std::vector<std::pair<std::string, std::optional<std::string>>> slots;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(source)) {
        const double *index = nullptr;
        const int64_t K = numeric->getIndex(&index);
        for (int64_t i = 0; i < K; i++) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", index[i]);
            // The %g text is for display. The label is looked up by labelKey of the number itself,
            // so rounding in the text cannot pick a wrong label.
            slots.emplace_back(std::isnan(index[i]) ? std::string("Missing") : std::string(text),
                               label_of(DSNumericColumn::labelKey(index[i])));
        }
    } else if (auto *textColumn = dynamic_cast<DSTextColumn *>(source)) {
        const char *const *index = nullptr;
        const int64_t K = textColumn->getIndex(&index);
        for (int64_t i = 0; i < K; i++) {
            // Null and empty strings both count as missing. The test must come before the text is
            // used, since a std::string cannot be built from null.
            const bool missing = !index[i] || !*index[i];
            slots.emplace_back(missing ? std::string("Missing") : std::string(index[i]),
                               missing ? std::nullopt : label_of(index[i]));
        }
    }
    // A base past the last category falls back to bin 0: with 3 slots, a base of 3 becomes 0. This
    // has to precede the loop below, which sets the omission flags from it. A source other than
    // this variable's own column leaves the base alone.
    if (source == column() && omitted_category() >= int64_t(slots.size()) && !slots.empty())
        setOmitted_category(0);
    for (size_t i = 0; i < slots.size(); i++) {
        auto e = std::make_unique<DSRegressionEstimate>();
        e->variable = this;
        e->index = int64_t(i);
        e->value = slots[i].first;
        e->label = slots[i].second;
        e->is_omitted_category = int64_t(i) == omitted_category();
        list.push_back(std::move(e));
    }
    return list;
}

void DSExplanatoryColumnVariable::refreshOmissionFlags()
{
    if (!treat_as_categories() || isIndicator())
        return;
    // Updates the flags in place after a change of base, without rebuilding the estimates. One
    // without an index reads -1 and so matches no bin.
    for (auto &e : estimates())
        e->is_omitted_category = e->index.value_or(-1) == omitted_category();
}

void DSExplanatoryColumnVariable::forceSetUpEstimates()
{
    DSExplanatoryVariable::forceSetUpEstimates();
    DSColumn *c = column();
    if (!c)
        return;
    if (isIndicator()) {
        addEstimate();
    } else if (treat_as_categories()) {
        for (auto &e : estimatesForCategoryColumn(c))
            estimates().push_back(std::move(e));
    } else if (isNumeric() || isTime()) {
        DSRegressionEstimate *first = addEstimate();
        first->index = 0;
        first->label = c->name();
        // Term k goes with matrix column k of this variable. For a column x, k = 1 is labelled
        // (x)², and the plain value keeps index 0.
        for (int64_t k = 1; k <= numberOfHigherOrderTerms(); k++) {
            DSRegressionEstimate *power = addEstimate();
            power->index = k;
            power->label = "(" + c->name() + ")" + kSuperscripts[k - 1];
        }
    }
    // Interactions build their cells and labels from this variable's categories and name, so they
    // are rebuilt whenever it is.
    for (DSManagedObject *output : outputs().toVector())
        if (auto *interaction = dynamic_cast<DSExplanatoryInteractionVariable *>(output))
            interaction->forceSetUpEstimates();
}

int64_t DSExplanatoryColumnVariable::numberOfRegressors(bool all)
{
    DSColumn *c = column();
    if (!c)
        return 0;
    if (isIndicator())
        return 1;
    if (!treat_as_categories())
        return (isNumeric() || isTime()) ? numberOfHigherOrderTerms() + 1 : 0;
    // Counts from the column itself, so it works before a matrix exists. Four distinct values give
    // 4 with all set and 3 without; the max keeps an empty column at 0 instead of -1.
    const int64_t unique = c->numberOfUniqueValues();
    return all ? unique : std::max<int64_t>(0, unique - 1);
}

int64_t DSExplanatoryColumnVariable::cachedNumberOfRegressors() const
{
    // Uses the width of the range in the matrix, which includes the base: a categorical range of 4
    // gives 3, while a numeric range of 4 (the value and three powers) gives 4.
    const int64_t n = temp_matrix_col_range.length;
    return hasCategories() && n > 0 ? n - 1 : n;
}

int64_t DSExplanatoryColumnVariable::addDataToMatrix(double *matrix, int64_t offset, const int32_t *lookup,
                                                     int64_t stride)
{
    forceSetUpEstimates();
    DSColumn *c = column();
    // Every record of the table gets a row, so lookup needs N entries and stride must be at least
    // N. Row r holds record lookup[r], and column k starts k * stride doubles after out.
    const int64_t N = record_count(c);
    double *out = matrix + offset;
    int64_t written = 0;
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(c)) {
        const uint8_t *bits = nullptr, *missing = nullptr;
        const int64_t length = indicator->getBytes(&bits, &missing);
        ds_parallel_for(kMatrixChunks, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
            for (int64_t r = from; r < to; r++)
                out[r] = bits && ds_mask_bit(bits, length, lookup[r]) ? 1.0 : 0.0;
        });
        written = 1;
    } else if (hasCategories()) {
        const int32_t *bins = nullptr;
        int64_t B = 0;
        const int64_t count = c->getIndexedValues(&bins, &B);
        // Each chunk clears and fills only its own rows, so chunks never write the same element.
        // The from < to test also keeps a negative length from turning into a huge size_t in
        // memset.
        ds_parallel_for(kMatrixChunks, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
            // A chunk past the last record is empty (from >= to).
            for (int64_t b = 0; b < B && from < to; b++)
                std::memset(out + b * stride + from, 0, size_t(to - from) * sizeof(double));
            for (int64_t r = from; r < to; r++) {
                const int64_t q = lookup[r];
                // A record without a valid bin keeps zeros in all B columns. With B = 3, bin 1
                // gives the row 0, 1, 0.
                if (bins && q < count && bins[q] >= 0 && bins[q] < B)
                    out[bins[q] * stride + r] = 1.0;
            }
        });
        written = B;
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        const double *values = nullptr;
        const int64_t count = numeric->getValues(&values);
        const int64_t powers = numberOfHigherOrderTerms();
        ds_parallel_for(kMatrixChunks, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
            for (int64_t r = from; r < to; r++) {
                const double v = values && lookup[r] < count ? values[lookup[r]] : kNaN;
                // A missing or infinite value leaves its record out of the
                // fit (the mask); its row holds 0.
                const bool usable = std::isfinite(v);
                out[r] = usable ? v : 0.0;
                // Each power multiplies the value by the column before it, so k must rise: a value
                // of 2 gives 2, 4, 8.
                for (int64_t k = 1; k <= powers; k++)
                    out[k * stride + r] = usable ? v * out[(k - 1) * stride + r] : 0.0;
            }
        });
        written = powers + 1;
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        const double *starts = nullptr, *intervals = nullptr;
        const int64_t count = time->getTimeValues(&starts, &intervals);
        const double U = time_unit(time);
        const double min_start = time->calculateStatsForMask(nullptr, 0, 1).min_start;
        // The origin is the earliest start rounded down to a whole unit, which keeps the design
        // values, and above all their powers, small. With U = 86400 and an earliest start of
        // 200000, R is 172800 and that record's value is about 0.315.
        const double R = std::floor(min_start / U) * U;
        const int64_t powers = numberOfHigherOrderTerms();
        ds_parallel_for(kMatrixChunks, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
            for (int64_t r = from; r < to; r++) {
                const double t = starts && lookup[r] < count ? starts[lookup[r]] : kNaN;
                const bool usable = std::isfinite(t) && std::isfinite(R);
                out[r] = usable ? (t - R) / U : 0.0;
                for (int64_t k = 1; k <= powers; k++)
                    out[k * stride + r] = usable ? (t - R) / U * out[(k - 1) * stride + r] : 0.0;
            }
        });
        // Kept so that design values can be turned back into times: t = (x + temp_reference_date)
        // * temp_time_divisor. In the example above the reference is 2. A divisor of 0 says that
        // no finite origin was found, in which case all rows hold 0.
        temp_reference_date = R / U;
        temp_time_divisor = std::isfinite(R) ? U : 0.0;
        written = powers + 1;
    }
    // A base outside the written columns would match none of them in
    // populateIndependentColumnsBuffer, and one column more than cachedNumberOfRegressors counts
    // would be listed.
    if (hasCategories() && omitted_category() >= written && written > 0)
        setOmitted_category(0);
    return written;
}

int64_t DSExplanatoryColumnVariable::populateIndependentColumnsBuffer(int32_t *columns)
{
    const int64_t L = temp_matrix_col_range.location, n = temp_matrix_col_range.length;
    int64_t count = 0;
    // Lists matrix column numbers, not offsets in doubles. With L = 5, n = 3 and base 1 it writes
    // 5 and 7. The buffer needs room for n entries when there are no categories.
    for (int64_t j = 0; j < n; j++)
        if (!hasCategories() || j != omitted_category())
            columns[count++] = int32_t(L + j);
    return count;
}

bool DSExplanatoryColumnVariable::addDataToVector(double *values, int64_t count)
{
    DSColumn *c = column();
    // One number per record in record order, with no lookup. Categories are tested first so that a
    // numeric, text or time column treated as categories yields bin numbers, not its values.
    if (hasCategories()) {
        const int32_t *bins = nullptr;
        int64_t B = 0;
        const int64_t n = c->getIndexedValues(&bins, &B);
        for (int64_t i = 0; i < count; i++)
            values[i] = bins && i < n ? double(bins[i]) : kNaN;
        return true;
    }
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        const double *v = nullptr;
        const int64_t n = numeric->getValues(&v);
        // Infinite values pass through unchanged here, whereas addDataToMatrix writes 0 for them.
        for (int64_t i = 0; i < count; i++)
            values[i] = v && i < n ? v[i] : kNaN;
        return true;
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(c)) {
        const double *starts = nullptr, *intervals = nullptr;
        const int64_t n = time->getTimeValues(&starts, &intervals);
        // These are the raw start times, without the origin and unit that the matrix applies.
        for (int64_t i = 0; i < count; i++)
            values[i] = starts && i < n ? starts[i] : kNaN;
        return true;
    }
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(c)) {
        const uint8_t *bits = nullptr, *missing = nullptr;
        const int64_t length = indicator->getBytes(&bits, &missing);
        for (int64_t i = 0; i < count; i++)
            values[i] = bits && ds_mask_bit(bits, length, i) ? 1.0 : 0.0;
        return true;
    }
    return false;
}

int64_t DSExplanatoryColumnVariable::getMissingMask(const uint8_t **mask)
{
    *mask = nullptr;
    DSColumn *c = column();
    if (!c)
        return 0;
    const uint8_t *own = nullptr;
    const int64_t length = c->getMissingMask(&own);
    auto *numeric = dynamic_cast<DSNumericColumn *>(c);
    // The column's own mask is enough here and is passed on without a copy. Otherwise the result
    // points into missing_, which the next call on this variable overwrites.
    if (!numeric || hasCategories()) {
        *mask = own;
        return length;
    }
    // Infinite values are missing to a regression as well.
    const int64_t N = record_count(c);
    // One bit per record, rounded up to whole bytes: 10 records take 2 bytes. The zero fill means
    // not missing, also for records past the end of a shorter own mask.
    missing_.assign(size_t((N + 7) / 8), 0);
    if (own)
        std::memcpy(missing_.data(), own, size_t(std::min<int64_t>(length, int64_t(missing_.size()))));
    const double *values = nullptr;
    const int64_t count = numeric->getValues(&values);
    bool any = own != nullptr;
    for (int64_t i = 0; values && i < std::min(count, N); i++)
        if (std::isinf(values[i])) {
            // Record 10 is bit 2 of byte 1.
            missing_[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
            any = true;
        }
    if (!any)
        return 0;
    *mask = missing_.data();
    return int64_t(missing_.size());
}
