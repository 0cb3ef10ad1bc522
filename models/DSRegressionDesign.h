#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DSError.h"
#include "mlkern.h"

class DSOutcomeVariable;
class DSRegression;
class DSRegressionModel;

// The design of one model's fits, owned by the model: the record order
// (grouped by panel), the data matrix on the device, the frequency vector of
// the fit under way and the estimator made for each outcome while the matrix
// was written. Each is built once, in this order, and kept while its inputs
// are unchanged:
//
//     DSRegressionDesign &d = model->design();
//     d.rebuildRecordOrder();                       // when the panels changed
//     MLKMatrixBuffer_s *X = d.dataBuffer(ctx, &e); // writes and uploads once
//     MLKVectorBuffer_s *f = d.frequencyBuffer(mask, length, ctx, &e);
//     auto estimator = d.takeEstimator(outcome);    // the one made with X
//
// The matrix and the frequency vector stay the design's; unloadDataMatrix()
// releases both.
class DSRegressionDesign {
public:
    explicit DSRegressionDesign(DSRegressionModel &model);
    ~DSRegressionDesign();
    DSRegressionDesign(const DSRegressionDesign &) = delete;
    DSRegressionDesign &operator=(const DSRegressionDesign &) = delete;

    // --- Record order: row r of the matrix and of every vector holds record lookup()[r].
    void rebuildRecordOrder();
    // The record order of the table's current number of records, rebuilt when it has another length.
    void ensureRecordOrder();
    const std::vector<int32_t> &lookup() const { return lookup_; }
    const int32_t *panelSizes() const { return panel_sizes_.empty() ? nullptr : panel_sizes_.data(); }
    int64_t panelCount() const { return int64_t(panel_sizes_.size()); }

    // --- The data matrix
    // The loaded matrix, written and uploaded first when there is none; null
    // with error filled when that failed.
    MLKMatrixBuffer_s *dataBuffer(MLKContext_s *context, DSError *error);
    MLKMatrixBuffer_s *loadedMatrix() const { return matrix_; }
    // 0, or the status of the step that failed (error filled).
    [[nodiscard]] int rebuildDataMatrix(MLKContext_s *context, DSError *error);
    void unloadDataMatrix();

    // --- The frequency vector of a fit: the record's frequency weight (or 1)
    // where mask keeps it, 0 elsewhere, in row order. The device copy is
    // kept and written again only when the values change.
    MLKVectorBuffer_s *frequencyBuffer(const uint8_t *mask, int64_t length, MLKContext_s *context, DSError *error);
    void frequencyValues(const uint8_t *mask, int64_t length, std::vector<double> &values);
    // How often the frequency vector went to the device since the design was made.
    int64_t frequencyUploadCount() const { return frequency_uploads_; }
    // Changes whenever the record order or the matrix is made again or let
    // go: fits of one generation read the same rows.
    uint64_t generation() const { return generation_; }
    int64_t matrixUploadCount() const { return matrix_uploads_; }

    // --- Estimators: the one made for the outcome while its column was
    // written (it counted the outcome's coefficient sets), when its
    // estimator codes are still those; otherwise a new one.
    std::unique_ptr<DSRegression> takeEstimator(const DSOutcomeVariable *outcome);

private:
    [[nodiscard]] int writeColumns(double *matrix, int64_t stride, MLKContext_s *context, DSError *error);
    void releaseMatrix();
    void releaseFrequencyVector();

    DSRegressionModel &model_;
    std::vector<int32_t> lookup_;
    std::vector<int32_t> panel_sizes_;
    MLKMatrixBuffer_s *matrix_ = nullptr;
    MLKVectorBuffer_s *frequency_ = nullptr;
    std::vector<double> frequency_values_; // what frequency_ holds
    std::vector<double> frequency_scratch_;
    std::map<const DSOutcomeVariable *, std::unique_ptr<DSRegression>> estimators_;
    int64_t frequency_uploads_ = 0;
    int64_t matrix_uploads_ = 0;
    uint64_t generation_ = 0;
};

// The one place where a libmlkern status becomes an error: what names the
// thing being loaded or fitted ("the data of the model"). False (nothing
// filled) for status 0.
bool ds_regression_error_for_status(int status, const std::string &what, DSError *error);
