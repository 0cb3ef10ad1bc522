#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Joint null hypotheses on a list of coefficients.
enum : int64_t {
    DSNullAllZero = 2,   // every listed coefficient is 0
    DSNullAllEqual = 3,  // they are all equal
    DSNullSumZero = 4,   // their sum is 0
    DSNullSumOne = 5,    // their sum is 1
};

// What a successful fit returned about its parameters (coefficients, then
// nuisance parameters, and their joint variance), and the questions asked
// of them afterwards: Wald statistics, the variance of a linear combination
// and the fitted value of a design row.
class DSRegressionPostEstimator {
public:
    void setCoefficients(const double *coefficients, int64_t k, const double *nuisance, int64_t q,
                         const double *variance);
    int64_t dim() const { return dim_; }
    // NaN with 0 restrictions when the hypothesis leaves none.
    double waldStatisticForNullHypothesis(int64_t kind, const std::vector<int64_t> &positions,
                                          int64_t *degreesOfFreedom) const;
    // g'Vg over the leading L x L block; NaN when L > dim.
    double varianceForGradientVector(const double *g, int64_t length) const;
    // NaN when offset + length > dim; undetermined coefficients count as 0.
    double fittedValueForRowVector(const double *row, int64_t offset, int64_t length) const;

    std::vector<int64_t> filteredCoefficients(const std::vector<int64_t> &positions) const;
    static int64_t degreesOfFreedomForNullHypothesis(int64_t kind, const std::vector<int64_t> &kept);
    // r x (dim + 1) doubles: R column-major (element (i, c) at i + r c), then the right-hand side.
    void populateRestrictionMatrix(std::vector<double> &matrix, int64_t r, int64_t kind,
                                   const std::vector<int64_t> &kept) const;

    double varianceAt(int64_t i, int64_t j) const { return var_[size_t(i + j * dim_)]; }
    double coefficientAt(int64_t i) const { return orig_[size_t(i)]; }

private:
    std::vector<double> var_, orig_, effective_;
    mutable std::vector<double> work_;
    int64_t dim_ = 0;
};
