// The run that re-fits a stale model, step by step, over the model's design
// (record order, data matrix, frequency vector and estimators).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "DSColumn.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryVariable.h"
#include "DSIndicatorColumn.h"
#include "DSModelFamilies.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionDesign.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "ds_column_index.h"

namespace {
bool keeps(const uint8_t *mask, int64_t length, int64_t record)
{
    return length > 0 && ds_mask_bit(mask, length, record);
}

// Weights that cannot count records (negative, fractional, infinite) among
// the records of the row mask (every record without one) refuse the fit; a
// missing weight only leaves its record out.
bool check_frequency_weights(DSTable *t, const uint8_t *mask, int64_t length, DSError *error)
{
    auto *weights = t && t->isFrequencyWeighted() ? dynamic_cast<DSNumericColumn *>(t->frequency_weights_column())
                                                  : nullptr;
    if (!weights)
        return true;
    const double *raw = nullptr;
    const int64_t count = std::min(weights->getValues(&raw), t->numberOfRecords());
    for (int64_t q = 0; raw && q < count; q++) {
        const double w = raw[q];
        if ((mask && !keeps(mask, length, q)) || std::isnan(w))
            continue;
        if (!std::isfinite(w) || w < 0 || w != std::floor(w)) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", w);
            ds_set_error(error, DSRegressionError::InvalidWeights,
                         "The frequency weight of record " + std::to_string(q + 1) + " is " + text +
                             ": frequency weights must be whole numbers of at least 0.");
            return false;
        }
    }
    return true;
}
int64_t kept_count(const uint8_t *mask, int64_t length, int64_t N)
{
    int64_t count = 0;
    for (int64_t r = 0; r < N; r++)
        count += keeps(mask, length, r) ? 1 : 0;
    return count;
}

std::string quoted(const std::string &name) { return "\u201c" + name + "\u201d"; }

// Distinct classes of the outcome among the kept records, up to two: its
// bins for a categorical or indicator outcome, its numbers otherwise.
int64_t distinct_outcome_values(DSOutcomeVariable *o, const uint8_t *mask, int64_t length, int64_t N,
                                std::vector<int8_t> *classes)
{
    DSColumn *c = o->column();
    if (!c)
        return 0;
    if (classes)
        classes->assign(size_t(N), -1);
    bool seen = false;
    double first = 0;
    int64_t distinct = 0;
    auto note = [&](int64_t r, double v) {
        if (!seen) {
            seen = true;
            first = v;
            distinct = 1;
        } else if (v != first) {
            distinct = 2;
        }
        if (classes)
            (*classes)[size_t(r)] = v == first ? 0 : 1;
    };
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(c)) {
        const uint8_t *bits = nullptr, *missing = nullptr;
        const int64_t bytes = indicator->getBytes(&bits, &missing);
        for (int64_t r = 0; r < N; r++)
            if (keeps(mask, length, r))
                note(r, bits && ds_mask_bit(bits, bytes, r) ? 1.0 : 0.0);
    } else if (o->treat_as_categories()) {
        const int32_t *bins = nullptr;
        int64_t B = 0;
        const int64_t count = c->getIndexedValues(&bins, &B);
        for (int64_t r = 0; r < N && bins; r++)
            if (keeps(mask, length, r) && r < count)
                note(r, double(bins[r]));
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(c)) {
        const double *values = nullptr;
        const int64_t count = numeric->getValues(&values);
        for (int64_t r = 0; r < N && values; r++)
            if (keeps(mask, length, r) && r < count && !std::isnan(values[r]))
                note(r, values[r]);
    }
    return distinct;
}

// A numeric regressor whose values of one class all lie at or below those
// of the other: the likelihood rises without bound as its coefficient grows.
bool separates(DSNumericColumn *x, const std::vector<int8_t> &classes, int64_t N)
{
    const double *values = nullptr;
    const int64_t count = x ? x->getValues(&values) : 0;
    if (!values)
        return false;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int64_t r = 0; r < std::min(N, count); r++) {
        const int8_t k = classes[size_t(r)];
        if (k < 0 || !std::isfinite(values[r]))
            continue;
        lo[k] = std::min(lo[k], values[r]);
        hi[k] = std::max(hi[k], values[r]);
    }
    if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]))
        return false;
    return hi[0] <= lo[1] || hi[1] <= lo[0];
}
// Whether a binary fit stopped with its coefficients still growing at a
// steady pace while fitted probabilities reached 0 or 1 (R's bound, ten
// machine epsilons) on the side of their records' outcomes: its likelihood
// keeps rising towards a bound that no finite estimate reaches. A record at
// 0 or 1 on the wrong side (its score is not near 0) has no separation.
bool estimates_run_off(const DSRegression &fit, const uint8_t *own, int64_t own_length)
{
    if (!(fit.last_relative_step > 1e-6 && fit.last_relative_step > 0.5 * fit.previous_relative_step))
        return false;
    const double bound = 10 * std::numeric_limits<double>::epsilon();
    const int64_t n = std::min({fit.residuals_count, int64_t(fit.predicted_values.size()),
                                int64_t(fit.residual_values.size())});
    bool any = false;
    for (int64_t r = 0; r < n; r++) {
        const double p = fit.predicted_values[size_t(r)];
        if (!keeps(own, own_length, r) || !(p < bound || p > 1 - bound))
            continue;
        if (!(std::fabs(fit.residual_values[size_t(r)]) < 0.5))
            return false;
        any = true;
    }
    return any;
}

} // namespace

DSRegressionDesign &DSRegressionModel::design()
{
    if (!design_)
        design_ = std::make_unique<DSRegressionDesign>(*this);
    return *design_;
}

void DSRegressionModel::unloadDataMatrix()
{
    if (design_)
        design_->unloadDataMatrix();
    fit_cache_.clear();
    fitted_key_.reset();
}

MLKMatrixBuffer_s *DSRegressionModel::data_buf() { return design_ ? design_->loadedMatrix() : nullptr; }

MLKMatrixBuffer_s *DSRegressionModel::dataBuffer(MLKContext_s *context, DSError *error)
{
    return design().dataBuffer(context, error);
}

void DSRegressionModel::rebuildLookupTables() { design().rebuildRecordOrder(); }

int DSRegressionModel::rebuildDataMatrix(MLKContext_s *context, DSError *error)
{
    return design().rebuildDataMatrix(context, error);
}

const int32_t *DSRegressionModel::temp_panel_lookup() { return design().lookup().data(); }
const int32_t *DSRegressionModel::temp_panel_sizes() { return design().panelSizes(); }
int64_t DSRegressionModel::temp_panel_count() { return design().panelCount(); }

MLKVectorBuffer_s *DSRegressionModel::frequencyBufferForMask(const uint8_t *mask, int64_t length,
                                                             MLKContext_s *context, DSError *error)
{
    return design().frequencyBuffer(mask, length, context, error);
}

void DSRegressionModel::frequencyValuesForMask(const uint8_t *mask, int64_t length, std::vector<double> &values)
{
    design().frequencyValues(mask, length, values);
}

bool DSRegressionModel::runRegressionIfNeeded(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                              DSError *error, DSRegressionProgress *progress)
{
    if (!needs_regression)
        return true;
    try {
        return runStaleRegressions(mask, length, context, error, progress);
    } catch (const std::bad_alloc &) {
        // The masks, record order and vectors grow with the table.
        ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory: the model's records do not fit.");
        needs_regression = false;
        return false;
    }
}

// The results of the previous fits go before any new fit.
void DSRegressionModel::purgePreviousResults()
{
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables()) {
        v->purgeEstimates();
        v->purgeDiagnostics();
    }
}

// New panels: the matrix and the outcomes' vectors of the old order go first.
void DSRegressionModel::prepareRecordOrder()
{
    if (!needs_panels_rebuilt)
        return;
    unloadDataMatrix();
    for (DSOutcomeVariable *o : sortedOutcomeVariables())
        o->unloadBuffers();
    rebuildLookupTables();
}

bool DSRegressionModel::checkFrequencyWeights(const uint8_t *mask, int64_t length, DSError *error)
{
    if (check_frequency_weights(table(), mask, length, error))
        return true;
    for (DSOutcomeVariable *o : sortedOutcomeVariables())
        o->setTemp_regression(nullptr);
    return false;
}

bool DSRegressionModel::checkRecordsOfFit(DSOutcomeVariable *o, const uint8_t *own, int64_t own_length,
                                          const uint8_t *rows, int64_t length, DSError *error)
{
    DSTable *t = table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    if (kept_count(own, own_length, N) == 0) {
        // A regressor without a value in any record the filters keep is the
        // cause to name; otherwise the fit says "No data!".
        for (DSExplanatoryVariable *v : sortedIncludedExplanatoryVariables()) {
            auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v);
            const uint8_t *missing = nullptr;
            const int64_t missing_length = cv ? cv->getMissingMask(&missing) : 0;
            if (!missing || !cv->column())
                continue;
            bool all_missing = true;
            for (int64_t r = 0; r < N && all_missing; r++)
                if ((!rows || keeps(rows, length, r)) && !ds_mask_bit(missing, missing_length, r))
                    all_missing = false;
            if (all_missing && (!rows || kept_count(rows, length, N) > 0)) {
                ds_set_error(error, DSRegressionError::NoData,
                             "No data! The column " + quoted(cv->column()->name()) +
                                 " has no value in the records of the model: remove it from the model, or use a "
                                 "broader set of filters.");
                return false;
            }
        }
        return true;
    }
    const bool binary = o->is_binary_response();
    const bool categorical = o->treat_as_categories();
    const int64_t code = o->cardinal_model();
    const bool count = !binary && !categorical &&
                       (code == DSCardinalPoisson || code == DSCardinalGeometric || code == DSCardinalNegativeBinomial);
    if ((binary || categorical || count) && distinct_outcome_values(o, own, own_length, N, nullptr) == 1) {
        const std::string kind = binary ? "a binary outcome needs both of its values"
                                 : categorical ? "a categorical outcome needs two categories or more"
                                               : "a count outcome needs more than one value";
        ds_set_error(error, DSRegressionError::SingleValuedOutcome,
                     "The outcome " + quoted(o->name()) + " takes one value only in the records of the fit: " + kind +
                         ".");
        return false;
    }
    return true;
}

bool DSRegressionModel::checkSeparation(DSOutcomeVariable *o, const uint8_t *own, int64_t own_length,
                                        DSError *error)
{
    DSRegression *fit = o->temp_regression();
    const bool binary_mle = o->is_binary_response() &&
                            (o->binary_model() == DSBinaryLogit || o->binary_model() == DSBinaryProbit);
    if (!fit || !binary_mle || fit->error_code == DSFitNoData || fit->error_code == DSFitNoRegressors)
        return true;
    // A fit that failed, or one that stopped while its estimates ran off.
    const bool converged = fit->error_code == DSFitOK;
    const bool run_off = converged && estimates_run_off(*fit, own, own_length);
    if (converged && !run_off)
        return true;
    DSTable *t = table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    std::vector<int8_t> classes;
    if (distinct_outcome_values(o, own, own_length, N, &classes) < 2)
        return true;
    auto refuse = [&](const std::string &message) {
        ds_set_error(error, DSRegressionError::PerfectSeparation, message);
        fit->error_code = DSFitFailed;
        if (converged) {
            fit->observation_count = 0;
            fit->log_likelihood = fit->residual_sum_of_squares = fit->total_sum_of_squares = NAN;
            for (DSExplanatoryVariable *v : sortedIncludedExplanatoryVariables())
                v->purgeEstimates();
        }
        return false;
    };
    for (DSExplanatoryVariable *v : sortedIncludedExplanatoryVariables()) {
        auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v);
        auto *x = cv && !cv->hasCategories() ? dynamic_cast<DSNumericColumn *>(cv->column()) : nullptr;
        if (x && separates(x, classes, N))
            return refuse("Perfect separation: " + quoted(x->name()) + " predicts " + quoted(o->name()) +
                          " exactly, so the fitted probabilities are 0 or 1 and the coefficients have no finite "
                          "estimate.");
    }
    if (run_off)
        return refuse("Perfect separation: the regressors together predict " + quoted(o->name()) +
                      " exactly, so the fitted probabilities are 0 or 1 and the coefficients have no finite "
                      "estimate.");
    return true;
}

int DSRegressionModel::runOutcome(DSOutcomeVariable *o, const uint8_t *mask, int64_t length, MLKContext_s *context,
                                  DSError *error)
{
    const uint8_t *own = nullptr;
    const int64_t own_length = o->getModelMask(&own, mask, length);
    if (!checkRecordsOfFit(o, own, own_length, mask, length, error)) {
        o->setTemp_regression(nullptr);
        return DSFitNoData;
    }
    // With no matrix yet its build loads the outcome's vectors in the same pass.
    if (o->secondary_buffers_need_reload && data_buf()) {
        const int status = o->rebuildBuffers(temp_panel_sizes(), temp_panel_count(), temp_panel_lookup(), context);
        if (ds_regression_error_for_status(status, "the weights, exposures, censoring, strata or causes of " +
                                                       o->name(),
                                           error)) {
            o->setTemp_regression(nullptr);
            return status;
        }
    }
    DSError fit_error;
    MLKVectorBuffer_s *weights = frequencyBufferForMask(own, own_length, context, &fit_error);
    if (!weights) {
        ds_set_error(error, fit_error);
        o->setTemp_regression(nullptr);
        return DSFitOutOfMemory;
    }
    fit_error = DSError();
    const int status = o->runRegressionWithFrequencyWeights(weights, context, &fit_error);
    if (ds_error_is(fit_error, DSRegressionError::Aborted)) {
        ds_set_error(error, fit_error);
        return status;
    }
    // Separation shows as collinear regressors, a fit that fails or one whose
    // estimates run off; said as what it is.
    if (!checkSeparation(o, own, own_length, error))
        return DSFitFailed;
    // A status without an error (collinear regressors) stays with the
    // outcome's fit and does not stop the run.
    if (status != 0 && fit_error.code != 0) {
        ds_set_error(error, fit_error);
        return status;
    }
    return 0;
}

bool DSRegressionModel::runStaleRegressions(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                            DSError *error, DSRegressionProgress *progress)
{
    // The fit the objects hold is kept for its mask; one kept for this mask
    // over the same design is put back instead of fitting again.
    std::optional<DSFitCache::Key> key = DSFitCache::keyFor(*this, mask, length);
    if (!key)
        fit_cache_.clear();
    else if (fitted_key_ && fitted_key_->design_generation == key->design_generation && !(*fitted_key_ == *key))
        fit_cache_.keep(*this, std::move(*fitted_key_));
    fitted_key_.reset();
    if (key && fit_cache_.restore(*this, *key)) {
        fitted_key_ = std::move(key);
        needs_regression = false;
        if (progress && progress->report)
            progress->report(numberOfOutcomeColumns(), numberOfOutcomeColumns());
        return true;
    }
    purgePreviousResults();
    prepareRecordOrder();
    if (!checkFrequencyWeights(mask, length, error)) {
        needs_regression = false;
        return false;
    }
    const std::vector<DSOutcomeVariable *> outcomes = sortedOutcomeVariables();
    // The library asks the flag between its steps, so a long fit stops part-way.
    std::optional<DSRegressionAbortScope> abort_scope;
    if (progress)
        abort_scope.emplace(&progress->abort);
    int64_t done = 0;
    for (DSOutcomeVariable *o : outcomes) {
        if (progress && progress->abort.load()) {
            ds_set_error(error, DSRegressionError::Aborted, "The regression was stopped.");
            needs_regression = true;
            return false;
        }
        if (runOutcome(o, mask, length, context, error) != 0) {
            // A stopped fit is still to be done.
            needs_regression = error && ds_error_is(*error, DSRegressionError::Aborted);
            return false;
        }
        if (progress && progress->report)
            progress->report(++done, int64_t(outcomes.size()));
    }
    needs_regression = false;
    fitted_key_ = DSFitCache::keyFor(*this, mask, length);
    return true;
}
