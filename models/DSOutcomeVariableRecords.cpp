// The record mask of an outcome's fit and the device vectors of its roles.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "DSColumn.h"
#include "DSColumnCondition.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSNumericColumn.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSModelFamilies.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "ds_column_index.h"

namespace {
// Clears the records that mask (set bit = missing) marks.
void clear_missing(std::vector<uint8_t> &include, const uint8_t *missing, int64_t length)
{
    // A null mask means the column has no missing records.
    if (!missing)
        return;
    // The two masks may differ in length; records beyond the shorter one keep their bit.
    const size_t n = std::min(include.size(), size_t(length));
    for (size_t i = 0; i < n; i++)
        include[i] &= uint8_t(~missing[i]);
}

// Record i is bit i & 7 of byte i >> 3, lowest bit first: record 10 is bit 2 of byte 1.
void clear_bit(std::vector<uint8_t> &mask, int64_t i) { mask[size_t(i >> 3)] &= uint8_t(~(1u << (i & 7))); }

void clear_missing_of(std::vector<uint8_t> &include, DSColumn *column)
{
    if (!column)
        return;
    const uint8_t *missing = nullptr;
    const int64_t length = column->getMissingMask(&missing);
    clear_missing(include, missing, length);
}

void clear_where(std::vector<uint8_t> &include, DSNumericColumn *column, int64_t N, bool (*drop)(double))
{
    const double *values = nullptr;
    const int64_t count = column->getValues(&values);
    // Records past the column's values are tested as NaN. The callers write their tests as !(v >
    // 0) or !(v >= 0), which are true for NaN, so a missing value is dropped along with one out of
    // range.
    for (int64_t i = 0; i < N; i++)
        if (drop(values && i < count ? values[i] : std::nan("")))
            clear_bit(include, i);
}

int load_vector(MLKContext_s *context, const std::vector<double> &values, const int32_t *panelSizes,
                int64_t panelCount, MLKVectorBuffer_s **out)
{
    // A panel count of 0 loads one flat vector; otherwise panelSizes splits the same values into
    // panels. The result is the library's status, with 0 for success.
    int status = 0;
    *out = panelCount ? mlk_load_unbalanced_panel_float_vector(context, values.data(), long(values.size()),
                                                                panelSizes, long(panelCount), &status)
                      : mlk_load_float_vector(context, values.data(), long(values.size()), &status);
    return status;
}
} // namespace

int64_t DSOutcomeVariable::getModelMask(const uint8_t **mask, const uint8_t *rows, int64_t length)
{
    return getRemainingMask(mask, true, rows, length);
}

int64_t DSOutcomeVariable::getPredictionMask(const uint8_t **mask, const uint8_t *rows, int64_t length)
{
    return getRemainingMask(mask, false, rows, length);
}

// Starts from the caller's rows, or from all records, and then only clears bits, so the steps
// below can add no record and their order does not change the result. The outcome's own values
// count only with includingSelf, which is the whole difference between the model mask and the
// prediction mask.
int64_t DSOutcomeVariable::getRemainingMask(const uint8_t **mask, bool includingSelf, const uint8_t *rows,
                                            int64_t length)
{
    const int64_t N = recordCount();
    const size_t bytes = size_t((N + 7) / 8);
    // The buffer grows but never shrinks, so it can be longer than this call needs; the returned
    // length is the part that counts.
    if (include_mask_.size() < bytes)
        include_mask_.resize(bytes);
    std::vector<uint8_t> &m = include_mask_;
    if (rows) {
        // Zeroed first, so that when rows is shorter than the table the records it does not cover
        // are left out.
        std::memset(m.data(), 0, m.size());
        std::memcpy(m.data(), rows, std::min(m.size(), size_t(std::max<int64_t>(length, 0))));
    } else {
        std::memset(m.data(), 0xFF, m.size());
        // The bits after the last record must be 0, or they would count as records. With N = 10
        // there are two bytes, and bits 10 to 15 are cleared.
        for (int64_t i = N; i < int64_t(m.size()) * 8; i++)
            clear_bit(m, i);
    }
    DSRegressionModel *model = this->model();
    if (DSTable *table = column() ? column()->table() : nullptr) {
        const int32_t *weights = nullptr;
        const int64_t count = table->getFrequencyWeights(&weights);
        // A frequency weight of 0 or less means the record stands for no observation. Records past
        // the end of the weights stay in.
        for (int64_t i = 0; weights && i < std::min(count, N); i++)
            if (weights[i] <= 0)
                clear_bit(m, i);
    }
    // The records missing in a column of the design. An interaction is in
    // the design only with both its inputs, whose columns are cleared here
    // already; one with an excluded input leaves no record out.
    if (model)
        for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables()) {
            if (!v->isInDesign())
                continue;
            if (auto *columnVariable = dynamic_cast<DSExplanatoryColumnVariable *>(v)) {
                const uint8_t *missing = nullptr;
                const int64_t missing_length = columnVariable->getMissingMask(&missing);
                clear_missing(m, missing, missing_length);
            }
        }
    // Exposure has to be above zero, while a weight of exactly 0 is let through below.
    if (doExpose())
        clear_where(m, exposure_column(), N, [](double v) { return !(v > 0); });
    if (doWeight())
        clear_where(m, weight_column(), N, [](double v) { return !(v >= 0); });
    if (doStratify())
        clear_missing_of(m, stratification_column());
    if (doCause())
        clear_missing_of(m, cause_column());
    if (includingSelf && column()) {
        const uint8_t *missing = nullptr;
        const int64_t missing_length = column()->getMissingMask(&missing);
        if (missing && defaultApplies()) {
            const uint8_t *other = nullptr;
            const int64_t other_length = default_column()->getMissingMask(&other);
            for (int64_t i = 0; i < N; i++)
                if (ds_mask_bit(missing, missing_length, i) && (!other || ds_mask_bit(other, other_length, i)))
                    clear_bit(m, i);
        } else {
            clear_missing(m, missing, missing_length);
        }
        // A log-linear fit takes the logarithm of the outcome, so zero and negative values are
        // left out. A column that is not numeric has no such values, and then no record remains.
        if (!treat_as_categories() && cardinal_model() == DSCardinalLogLinear) {
            if (auto *numeric = dynamic_cast<DSNumericColumn *>(column()))
                clear_where(m, numeric, N, [](double v) { return !(v > 0); });
            else
                std::memset(m.data(), 0, m.size());
        }
    }
    *mask = m.data();
    return int64_t(bytes);
}

std::vector<uint8_t> DSOutcomeVariable::censoringBits()
{
    const int64_t N = recordCount();
    std::vector<uint8_t> bits(size_t((N + 7) / 8), 0);
    const std::vector<DSColumnCondition *> conditions = sortedCensoringConditions();
    // The empty list is kept out because an "and" of no conditions would leave every bit set and
    // so censor every record.
    if (apply_right_censoring() && !conditions.empty()) {
        if (right_censoring_predicate_type() == 1) {
            // For "and" all bits start set and each condition clears the records it does not
            // match; for "or" they start clear and each condition sets its matches. The fill also
            // sets bits past the last record, which do no harm because readers stop at N.
            std::fill(bits.begin(), bits.end(), 0xFF);
            for (DSColumnCondition *condition : conditions)
                condition->clearUnmatchingBits(bits.data());
        } else {
            for (DSColumnCondition *condition : conditions)
                condition->setMatchingBits(bits.data());
        }
    }
    // Runs after the conditions and only sets bits, so a record that takes the default is censored
    // whatever the conditions said about it.
    if (defaultApplies() && default_is_censored() && column()) {
        // A missing outcome takes the default value and is censored there.
        const uint8_t *missing = nullptr;
        const int64_t length = column()->getMissingMask(&missing);
        for (int64_t i = 0; missing && i < N; i++)
            if (ds_mask_bit(missing, length, i))
                bits[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
    }
    return bits;
}

// Lets go of the old vectors, then loads one for each role in use. Each later load runs only while
// status is 0, and a failure unloads what was already made, so the outcome holds either the full
// set or none. The lookup must have an entry for each of the N rows.
int DSOutcomeVariable::rebuildBuffers(const int32_t *panelSizes, int64_t panelCount, const int32_t *lookup,
                                      MLKContext_s *context)
{
    unloadBuffers();
    temp_cause_count = 1;
    temp_stratum_max_count = 1;
    const int64_t N = recordCount();
    int status = 0;
    auto values_of = [&](DSNumericColumn *c) {
        std::vector<double> out(size_t(N), std::nan(""));
        const double *values = nullptr;
        const int64_t count = c ? c->getValues(&values) : 0;
        // Row i of the matrix holds record lookup[i]: when lookup[0] is 7, the first value is that
        // of record 7. The vectors must follow the same order as the matrix, or roles would be
        // paired with the wrong records.
        for (int64_t i = 0; i < N; i++)
            out[size_t(i)] = values && lookup[i] < count ? values[lookup[i]] : std::nan("");
        return out;
    };
    auto bins_of = [&](DSColumn *c, int64_t *bins) {
        std::vector<double> out(size_t(N), 0.0);
        const int32_t *indexes = nullptr;
        const int64_t count = c->getIndexedValues(&indexes, bins);
        // A record without an index goes to bin 0, as the vector needs a number in every row.
        for (int64_t i = 0; i < N; i++)
            out[size_t(i)] = indexes && lookup[i] < count ? double(indexes[lookup[i]]) : 0.0;
        return out;
    };
    if (doExpose())
        status = load_vector(context, values_of(exposure_column()), panelSizes, panelCount, &exposure_buf);
    if (status == 0 && doCensor()) {
        const std::vector<uint8_t> bits = censoringBits();
        std::vector<int> flags(static_cast<size_t>(N));
        // The bits are in record order, so they are read through the lookup as well.
        for (int64_t i = 0; i < N; i++)
            flags[size_t(i)] = ds_mask_bit(bits.data(), int64_t(bits.size()), lookup[i]) ? 1 : 0;
        censoring_buf = panelCount ? mlk_load_unbalanced_panel_integer_vector(context, flags.data(), long(N),
                                                                               panelSizes, long(panelCount), &status)
                                   : mlk_load_integer_vector(context, flags.data(), long(N), &status);
    }
    if (status == 0 && doStratify()) {
        int64_t bins = 0;
        const std::vector<double> values = bins_of(stratification_column(), &bins);
        // The count is kept at 1 or more, so a column with no bins still counts as one stratum.
        temp_stratum_max_count = std::max<int64_t>(1, bins);
        status = load_vector(context, values, panelSizes, panelCount, &stratum_buf);
    }
    if (status == 0 && doCause()) {
        DSColumn *causes = cause_column();
        auto summary = DSColumnStatistics::summaryWithSignificance(causes, std::nan(""));
        // The outcome takes over the cause column's categories, which the residual and predicted
        // columns later use for their names, one per cause.
        if (summary)
            copyCategories(summary->categories, causes);
        int64_t bins = 0;
        const std::vector<double> values = bins_of(causes, &bins);
        temp_cause_count = std::max<int64_t>(1, bins);
        status = load_vector(context, values, panelSizes, panelCount, &cause_buf);
    }
    if (status == 0 && doWeight())
        status = load_vector(context, values_of(weight_column()), panelSizes, panelCount, &weight_buf);
    if (status != 0) {
        unloadBuffers();
        return status;
    }
    // Set only after every load has succeeded; unloadBuffers sets it back to true.
    secondary_buffers_need_reload = false;
    return 0;
}

void DSOutcomeVariable::unloadBuffers()
{
    for (MLKVectorBuffer_s **buffer : {&exposure_buf, &weight_buf, &censoring_buf, &stratum_buf, &cause_buf})
        if (*buffer) {
            mlk_unload_vector(*buffer);
            *buffer = nullptr;
        }
    secondary_buffers_need_reload = true;
    // Raised even when no vector was loaded, and twice by a rebuild that fails, so compare it for
    // equality and do not count rebuilds with it.
    buffers_generation++;
}

std::optional<std::vector<std::shared_ptr<DSColumnCategory>>> DSOutcomeVariable::stratumCategories()
{
    // Dropped before the early return, so a summary from an earlier stratified fit does not
    // outlive the strata.
    stratum_summary_.reset();
    if (!doStratify())
        return std::nullopt;
    std::vector<std::shared_ptr<DSColumnCategory>> strata;
    const auto *cox = dynamic_cast<const DSCoxRegression *>(temp_regression());
    const double *values = nullptr;
    // A fit other than Cox has no stratum values; the result is then an empty list, unlike the
    // nullopt given when there is no stratification.
    const int64_t count = cox ? cox->getStratumValues(&values) : 0;
    stratum_summary_ = DSColumnStatistics::summaryWithSignificance(stratification_column(),
                                                                   std::numeric_limits<double>::quiet_NaN());
    if (!stratum_summary_)
        return strata;
    // The fit gives its strata as category indexes stored in doubles, so the categories are looked
    // up by index and not by position.
    std::map<int64_t, std::shared_ptr<DSColumnCategory>> byIndex;
    for (const auto &category : stratum_summary_->categories)
        byIndex.emplace(category->index, category);
    // The list follows the fit's order: values 2, 0 give the category with index 2, then the one
    // with index 0. A value that is not finite or has no category adds no entry, so the list can
    // be shorter than count.
    for (int64_t i = 0; i < count; i++) {
        if (!std::isfinite(values[i]))
            continue;
        if (auto found = byIndex.find(int64_t(values[i])); found != byIndex.end())
            strata.push_back(found->second);
    }
    return strata;
}
