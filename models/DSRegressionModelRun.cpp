// The data matrix of a model, its record order by panel, the frequency
// vector of each fit, and the run that re-fits a stale model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numeric>

#include "DSColumn.h"
#include "DSExplanatoryVariable.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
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

void DSRegressionModel::unloadDataMatrix()
{
    if (data_buf) {
        mlk_unload_matrix(data_buf);
        data_buf = nullptr;
    }
}

MLKMatrixBuffer_s *DSRegressionModel::dataBuffer(MLKContext_s *context, DSError *error)
{
    if (!data_buf)
        rebuildDataMatrix(context, error);
    return data_buf;
}

void DSRegressionModel::rebuildLookupTables()
{
    DSTable *t = table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    panel_sizes_.clear();
    panel_lookup_.resize(size_t(N));
    std::iota(panel_lookup_.begin(), panel_lookup_.end(), 0);
    // Panels group the rows for fixed effects and for clustered errors alike.
    if (DSColumn *panels = panel_column(); panels && (hasFixedEffects() || hasClusters())) {
        const int32_t *bins = nullptr;
        int64_t B = 0;
        const int64_t count = panels->getIndexedValues(&bins, &B);
        if (bins && B > 0) {
            panel_sizes_.assign(size_t(B), 0);
            std::vector<int32_t> bin_of(size_t(N), 0);
            for (int64_t r = 0; r < N; r++) {
                const int32_t b = r < count ? std::clamp<int32_t>(bins[r], 0, int32_t(B - 1)) : 0;
                bin_of[size_t(r)] = b;
                panel_sizes_[size_t(b)]++;
            }
            std::stable_sort(panel_lookup_.begin(), panel_lookup_.end(),
                             [&](int32_t a, int32_t b) { return bin_of[size_t(a)] < bin_of[size_t(b)]; });
        }
    }
    needs_panels_rebuilt = false;
}

int DSRegressionModel::rebuildDataMatrix(MLKContext_s *context, DSError *error)
{
    unloadDataMatrix();
    DSTable *t = table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    if (int64_t(panel_lookup_.size()) != N)
        rebuildLookupTables();
    const int64_t K = totalNumberOfRegressors(), O = numberOfOutcomeColumns(), C = K + O;
    // The whole design in memory until it is uploaded, column after column.
    double *matrix = N > 0 && C > 0 ? static_cast<double *>(std::malloc(size_t(N) * size_t(C) * sizeof(double)))
                                    : nullptr;
    if (!matrix) {
        if (N > 0 && C > 0)
            ds_set_error(error, DSRegressionError::OutOfMemory,
                         "Out of memory: the data of the model (" + std::to_string(N) + " records, " +
                             std::to_string(C) + " columns) do not fit.");
        return N > 0 && C > 0 ? MLK_STATUS_OUT_OF_MEMORY : 0;
    }
    std::fill(matrix, matrix + N * C, 0.0);
    std::fill(matrix, matrix + N, 1.0);
    int64_t c = 1;
    for (DSExplanatoryVariable *v : explanatoryVariablesSortedForDataMatrix()) {
        const int64_t k = c < K ? v->addDataToMatrix(matrix, c * N, panel_lookup_.data()) : 0;
        v->temp_matrix_col_range = {c, k};
        c += k;
    }
    c = K;
    int64_t offset = 0;
    for (DSOutcomeVariable *o : sortedOutcomeVariables()) {
        if (int status = o->rebuildBuffers(temp_panel_sizes(), temp_panel_count(), panel_lookup_.data(), context)) {
            std::free(matrix);
            return status;
        }
        o->coefficient_offset = offset;
        offset += o->addDataToMatrix(matrix + c * N, panel_lookup_.data());
        o->temp_matrix_col_range = {c, 1};
        c++;
    }
    int status = 0;
    data_buf = temp_panel_count()
                   ? mlk_load_unbalanced_panel_matrix(context, matrix, long(N), long(C), temp_panel_sizes(),
                                                      long(temp_panel_count()), 0, &status)
                   : mlk_load_matrix(context, matrix, long(N), long(C), &status);
    if (status != 0) {
        std::fprintf(stderr, "Error loading data: %d\n", status);
        if (status == MLK_STATUS_OUT_OF_MEMORY)
            ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory: the data of the model do not fit.");
    }
    std::free(matrix);
    return status;
}

bool DSRegressionModel::frequencyValuesForMask(const uint8_t *mask, int64_t length, std::vector<double> &values,
                                               DSError *)
{
    DSTable *t = table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    values.assign(size_t(N), 0.0);
    if (int64_t(panel_lookup_.size()) != N)
        rebuildLookupTables();
    if (t && t->isFrequencyWeighted()) {
        const int32_t *w = nullptr;
        const int64_t W = t->getFrequencyWeights(&w);
        for (int64_t r = 0; w && r < std::min(N, W); r++) {
            const int32_t q = panel_lookup_[size_t(r)];
            if (keeps(mask, length, q) && w[q] > 0)
                values[size_t(r)] = double(w[q]);
        }
    } else {
        for (int64_t r = 0; r < N; r++)
            values[size_t(r)] = keeps(mask, length, panel_lookup_[size_t(r)]) ? 1.0 : 0.0;
    }
    return true;
}

MLKVectorBuffer_s *DSRegressionModel::frequencyBufferForMask(const uint8_t *mask, int64_t length,
                                                             MLKContext_s *context, DSError *error)
{
    std::vector<double> values;
    if (!frequencyValuesForMask(mask, length, values, error))
        return nullptr;
    int status = 0;
    MLKVectorBuffer_s *vector =
        temp_panel_count() ? mlk_load_unbalanced_panel_float_vector(context, values.data(), long(values.size()),
                                                                    temp_panel_sizes(), long(temp_panel_count()),
                                                                    &status)
                           : mlk_load_float_vector(context, values.data(), long(values.size()), &status);
    if (!vector)
        ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory: the frequency weights do not fit.");
    return vector;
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

bool DSRegressionModel::runStaleRegressions(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                            DSError *error, DSRegressionProgress *progress)
{
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables()) {
        v->purgeEstimates();
        v->purgeDiagnostics();
    }
    const std::vector<DSOutcomeVariable *> outcomes = sortedOutcomeVariables();
    if (needs_panels_rebuilt) {
        unloadDataMatrix();
        for (DSOutcomeVariable *o : outcomes)
            o->unloadBuffers();
        rebuildLookupTables();
    }
    if (!check_frequency_weights(table(), mask, length, error)) {
        for (DSOutcomeVariable *o : outcomes)
            o->setTemp_regression(nullptr);
        needs_regression = false;
        return false;
    }
    int64_t done = 0;
    for (DSOutcomeVariable *o : outcomes) {
        if (progress && progress->abort.load()) {
            ds_set_error(error, DSRegressionError::Aborted, "The regression was stopped.");
            needs_regression = true;
            return false;
        }
        const uint8_t *own = nullptr;
        const int64_t own_length = o->getModelMask(&own, mask, length);
        if (o->secondary_buffers_need_reload && data_buf)
            o->rebuildBuffers(temp_panel_sizes(), temp_panel_count(), temp_panel_lookup(), context);
        DSError fit_error;
        MLKVectorBuffer_s *weights = frequencyBufferForMask(own, own_length, context, &fit_error);
        if (!weights) {
            ds_set_error(error, fit_error);
            o->setTemp_regression(nullptr);
            needs_regression = false;
            return false;
        }
        fit_error = DSError();
        const int status = o->runRegressionWithFrequencyWeights(weights, context, &fit_error);
        mlk_unload_vector(weights);
        if (status != 0 && fit_error.code != 0) {
            ds_set_error(error, fit_error);
            needs_regression = false;
            return false;
        }
        if (progress && progress->report)
            progress->report(++done, int64_t(outcomes.size()));
    }
    needs_regression = false;
    return true;
}
