// The run that re-fits a stale model, step by step, over the model's design
// (record order, data matrix, frequency vector and estimators).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "DSColumn.h"
#include "DSExplanatoryVariable.h"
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

int DSRegressionModel::runOutcome(DSOutcomeVariable *o, const uint8_t *mask, int64_t length, MLKContext_s *context,
                                  DSError *error)
{
    const uint8_t *own = nullptr;
    const int64_t own_length = o->getModelMask(&own, mask, length);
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
    purgePreviousResults();
    prepareRecordOrder();
    if (!checkFrequencyWeights(mask, length, error)) {
        needs_regression = false;
        return false;
    }
    const std::vector<DSOutcomeVariable *> outcomes = sortedOutcomeVariables();
    int64_t done = 0;
    for (DSOutcomeVariable *o : outcomes) {
        if (progress && progress->abort.load()) {
            ds_set_error(error, DSRegressionError::Aborted, "The regression was stopped.");
            needs_regression = true;
            return false;
        }
        if (runOutcome(o, mask, length, context, error) != 0) {
            needs_regression = false;
            return false;
        }
        if (progress && progress->report)
            progress->report(++done, int64_t(outcomes.size()));
    }
    needs_regression = false;
    return true;
}
