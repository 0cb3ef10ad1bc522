#include "DSRegressionDesign.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "DSColumn.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "ds_column_index.h"
#include "ds_parallel.h"

namespace {
bool keeps(const uint8_t *mask, int64_t length, int64_t record)
{
    return length > 0 && ds_mask_bit(mask, length, record);
}
} // namespace

bool ds_regression_error_for_status(int status, const std::string &what, DSError *error)
{
    if (status == 0)
        return false;
    switch (status) {
    case MLK_STATUS_OUT_OF_MEMORY:
    case CL_MEM_OBJECT_ALLOCATION_FAILURE:
    case CL_OUT_OF_RESOURCES:
        ds_set_error(error, DSRegressionError::OutOfMemory, "Out of memory for " + what + ".");
        break;
    case MLK_STATUS_TOO_LARGE:
        // The library indexes rows and values with 32-bit integers.
        ds_set_error(error, DSRegressionError::OutOfMemory,
                     "Out of memory for " + what + ": more than 2,147,483,647 values, more than the fitting "
                                               "library can index.");
        break;
    case MLK_STATUS_TOO_MANY_VALUES:
        ds_set_error(error, DSRegressionError::RegressionFailed,
                     "Too many categories for " + what +
                         ": an outcome treated as categories can have at most 64 values that occur.");
        break;
    case MLK_STATUS_CANCELLED:
        ds_set_error(error, DSRegressionError::Aborted, "The regression was stopped.");
        break;
    case MLK_STATUS_NO_CODE:
    case MLK_STATUS_MISSING_KERNEL:
        ds_set_error(error, DSRegressionError::CodeNotLoaded,
                     "The fitting code for " + what + " is not loaded (status " + std::to_string(status) + ").");
        break;
    default:
        ds_set_error(error, DSRegressionError::RegressionFailed,
                     "Error during regression: " + what + " failed with status " + std::to_string(status) + ".");
        break;
    }
    return true;
}

DSRegressionDesign::DSRegressionDesign(DSRegressionModel &model) : model_(model) {}

DSRegressionDesign::~DSRegressionDesign() { unloadDataMatrix(); }

// --- Record order

void DSRegressionDesign::rebuildRecordOrder()
{
    DSTable *t = model_.table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    panel_sizes_.clear();
    lookup_.resize(size_t(N));
    std::iota(lookup_.begin(), lookup_.end(), 0);
    // Panels group the rows for fixed effects and for clustered errors alike.
    DSColumn *panels = model_.panel_column();
    if (panels && (model_.hasFixedEffects() || model_.hasClusters())) {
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
            std::stable_sort(lookup_.begin(), lookup_.end(),
                             [&](int32_t a, int32_t b) { return bin_of[size_t(a)] < bin_of[size_t(b)]; });
        }
    }
    // A vector of the old order must not meet a matrix of the new one.
    releaseFrequencyVector();
    generation_++;
    model_.needs_panels_rebuilt = false;
}

void DSRegressionDesign::ensureRecordOrder()
{
    DSTable *t = model_.table();
    const int64_t N = t ? t->numberOfRecords() : 0;
    if (int64_t(lookup_.size()) != N)
        rebuildRecordOrder();
}

// --- The data matrix

MLKMatrixBuffer_s *DSRegressionDesign::dataBuffer(MLKContext_s *context, DSError *error)
{
    if (!matrix_ && rebuildDataMatrix(context, error) != 0)
        return nullptr;
    return matrix_;
}

void DSRegressionDesign::unloadDataMatrix()
{
    releaseMatrix();
    releaseFrequencyVector();
}

void DSRegressionDesign::releaseMatrix()
{
    generation_++;
    if (matrix_) {
        mlk_unload_matrix(matrix_);
        matrix_ = nullptr;
    }
    estimators_.clear();
}

int DSRegressionDesign::writeColumns(double *matrix, int64_t stride, MLKContext_s *context, DSError *error)
{
    const int64_t N = int64_t(lookup_.size());
    const int64_t K = model_.totalNumberOfRegressors();
    ds_parallel_for(24, uint64_t(N), [&](unsigned, int64_t from, int64_t to) {
        if (from < to)
            std::fill(matrix + from, matrix + to, 1.0);
    });
    int64_t c = 1;
    for (DSExplanatoryVariable *v : model_.explanatoryVariablesSortedForDataMatrix()) {
        const int64_t k = c < K ? v->addDataToMatrix(matrix, c * stride, lookup_.data(), stride) : 0;
        v->temp_matrix_col_range = {c, k};
        c += k;
    }
    // Columns that no variable wrote hold zeros, as the matrix is K wide
    // whatever the variables wrote.
    for (; c < K; c++)
        std::fill(matrix + c * stride, matrix + c * stride + N, 0.0);
    int64_t offset = 0;
    for (DSOutcomeVariable *o : model_.sortedOutcomeVariables()) {
        const int status = o->rebuildBuffers(panelSizes(), panelCount(), lookup_.data(), context);
        if (ds_regression_error_for_status(status, "the weights, exposures, censoring, strata or causes of " +
                                                       o->name(),
                                           error))
            return status;
        o->coefficient_offset = offset;
        std::unique_ptr<DSRegression> estimator;
        offset += o->addDataToMatrix(matrix + c * stride, lookup_.data(), &estimator);
        if (estimator)
            estimators_[o] = std::move(estimator);
        o->temp_matrix_col_range = {c, 1};
        c++;
    }
    return 0;
}

int DSRegressionDesign::rebuildDataMatrix(MLKContext_s *context, DSError *error)
{
    // The frequency vector of the fit under way stays: it follows the record
    // order, not the matrix.
    releaseMatrix();
    ensureRecordOrder();
    const int64_t N = int64_t(lookup_.size());
    const int64_t K = model_.totalNumberOfRegressors(), O = model_.numberOfOutcomeColumns(), C = K + O;
    // Without records or columns there is no matrix; the fit says "No data!".
    if (N == 0 || C == 0)
        return 0;
    const std::string what = "the data of the model (" + std::to_string(N) + " records, " + std::to_string(C) +
                             " columns)";
    int status = 0;
    if (panel_sizes_.empty()) {
        // The plain layout is written where the device reads it.
        MLKMatrixBuffer_s *m = mlk_create_matrix(context, long(N), long(C), &status);
        long stride = 0;
        double *view = m ? mlk_map_matrix(context, m, &stride, &status) : nullptr;
        if (!view) {
            if (m)
                mlk_unload_matrix(m);
            ds_regression_error_for_status(status ? status : MLK_STATUS_OUT_OF_MEMORY, what, error);
            return status ? status : MLK_STATUS_OUT_OF_MEMORY;
        }
        status = writeColumns(view, stride, context, error);
        const int unmapped = mlk_unmap_matrix(context, m, view);
        if (status == 0 && unmapped != 0) {
            status = unmapped;
            ds_regression_error_for_status(status, what, error);
        }
        if (status != 0) {
            mlk_unload_matrix(m);
            estimators_.clear();
            return status;
        }
        matrix_ = m;
    } else {
        // Panels are laid out in groups by the library: the whole design in
        // memory until it is uploaded.
        double *matrix = static_cast<double *>(std::malloc(size_t(N) * size_t(C) * sizeof(double)));
        if (!matrix) {
            ds_regression_error_for_status(MLK_STATUS_OUT_OF_MEMORY, what, error);
            return MLK_STATUS_OUT_OF_MEMORY;
        }
        status = writeColumns(matrix, N, context, error);
        if (status == 0) {
            matrix_ = mlk_load_unbalanced_panel_matrix(context, matrix, long(N), long(C), panelSizes(),
                                                       long(panelCount()), 0, &status);
            if (status != 0) {
                std::fprintf(stderr, "Error loading data: %d\n", status);
                ds_regression_error_for_status(status, what, error);
                if (matrix_) {
                    mlk_unload_matrix(matrix_);
                    matrix_ = nullptr;
                }
            }
        }
        std::free(matrix);
        if (status != 0) {
            estimators_.clear();
            return status;
        }
    }
    matrix_uploads_++;
    return 0;
}

// --- The frequency vector

void DSRegressionDesign::frequencyValues(const uint8_t *mask, int64_t length, std::vector<double> &values)
{
    ensureRecordOrder();
    DSTable *t = model_.table();
    const int64_t N = int64_t(lookup_.size());
    values.assign(size_t(N), 0.0);
    if (t && t->isFrequencyWeighted()) {
        const int32_t *w = nullptr;
        const int64_t W = t->getFrequencyWeights(&w);
        for (int64_t r = 0; w && r < std::min(N, W); r++) {
            const int32_t q = lookup_[size_t(r)];
            if (keeps(mask, length, q) && w[q] > 0)
                values[size_t(r)] = double(w[q]);
        }
    } else {
        for (int64_t r = 0; r < N; r++)
            values[size_t(r)] = keeps(mask, length, lookup_[size_t(r)]) ? 1.0 : 0.0;
    }
}

MLKVectorBuffer_s *DSRegressionDesign::frequencyBuffer(const uint8_t *mask, int64_t length, MLKContext_s *context,
                                                       DSError *error)
{
    frequencyValues(mask, length, frequency_scratch_);
    if (frequency_ && frequency_scratch_ == frequency_values_)
        return frequency_;
    int status = 0;
    const long N = long(frequency_scratch_.size());
    if (frequency_ && panel_sizes_.empty() && int64_t(frequency_->count) == N) {
        // Same length, same plain layout: the new values over the old.
        status = mlk_write_fp_buffer(context, frequency_->mem, size_t(N), frequency_scratch_.data());
        if (status != 0)
            releaseFrequencyVector();
    } else {
        releaseFrequencyVector();
    }
    if (!frequency_) {
        status = 0;
        frequency_ = panel_sizes_.empty()
                         ? mlk_load_float_vector(context, frequency_scratch_.data(), N, &status)
                         : mlk_load_unbalanced_panel_float_vector(context, frequency_scratch_.data(), N, panelSizes(),
                                                                  long(panelCount()), &status);
        if (!frequency_) {
            ds_regression_error_for_status(status ? status : MLK_STATUS_OUT_OF_MEMORY, "the frequency weights",
                                           error);
            frequency_values_.clear();
            return nullptr;
        }
    }
    frequency_uploads_++;
    frequency_values_.swap(frequency_scratch_);
    return frequency_;
}

void DSRegressionDesign::releaseFrequencyVector()
{
    if (frequency_) {
        mlk_unload_vector(frequency_);
        frequency_ = nullptr;
    }
    frequency_values_.clear();
}

// --- Estimators

std::unique_ptr<DSRegression> DSRegressionDesign::takeEstimator(const DSOutcomeVariable *outcome)
{
    auto found = estimators_.find(outcome);
    if (found != estimators_.end()) {
        std::unique_ptr<DSRegression> made = std::move(found->second);
        estimators_.erase(found);
        if (made && made->made_for == DSRegression::codesForOutcome(outcome))
            return made;
    }
    return DSRegression::regressionForOutcome(outcome);
}
