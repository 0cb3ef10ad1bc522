#include "DSRegressionPostEstimator.h"

#include <cmath>
#include <algorithm>
#include <limits>

#include "mlkern.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

void DSRegressionPostEstimator::setCoefficients(const double *coefficients, int64_t k, const double *nuisance,
                                                int64_t q, const double *variance)
{
    const int64_t dim = k + q;
    if (dim <= 0)
        return;
    var_.assign(variance, variance + dim * dim);
    orig_.assign(coefficients, coefficients + k);
    if (q > 0)
        orig_.insert(orig_.end(), nuisance, nuisance + q);
    effective_ = orig_;
    work_.assign(size_t(dim), 0.0);
    for (int64_t i = 0; i < dim; i++) {
        const double b = orig_[size_t(i)];
        // An infinite estimate with no variance, or none at all, counts as 0 in tests.
        if (std::isnan(b) || (std::isinf(b) && var_[size_t(i * (dim + 1))] == 0.0))
            effective_[size_t(i)] = 0.0;
    }
    dim_ = dim;
}

std::vector<int64_t> DSRegressionPostEstimator::filteredCoefficients(const std::vector<int64_t> &positions) const
{
    std::vector<int64_t> kept;
    for (int64_t p : positions) {
        const int32_t position = int32_t(p);
        if (position >= 0 && position < dim_ && !std::isnan(orig_[size_t(position)]))
            kept.push_back(position);
    }
    return kept;
}

int64_t DSRegressionPostEstimator::degreesOfFreedomForNullHypothesis(int64_t kind, const std::vector<int64_t> &kept)
{
    const int64_t m = int64_t(kept.size());
    switch (kind) {
    case DSNullAllZero:
        return m;
    case DSNullAllEqual:
        return m > 1 ? m - 1 : 0;
    case DSNullSumZero:
    case DSNullSumOne:
        return m > 0 ? 1 : 0;
    default:
        return 0;
    }
}

void DSRegressionPostEstimator::populateRestrictionMatrix(std::vector<double> &matrix, int64_t r, int64_t kind,
                                                          const std::vector<int64_t> &kept) const
{
    matrix.assign(size_t(r * (dim_ + 1)), 0.0);
    auto at = [&](int64_t row, int64_t column) -> double & { return matrix[size_t(row + r * column)]; };
    if (kind == DSNullAllZero) {
        for (int64_t i = 0; i < r; i++)
            at(i, kept[size_t(i)]) = 1.0;
    } else if (kind == DSNullAllEqual) {
        const int64_t last = kept.back();
        for (int64_t i = 0; i < r; i++) {
            at(i, kept[size_t(i)]) = 1.0;
            at(i, last) = -1.0;
        }
    } else {
        for (int64_t p : kept)
            at(0, p) = 1.0;
        if (kind == DSNullSumOne)
            matrix[size_t(r * dim_)] = 1.0;
    }
}

double DSRegressionPostEstimator::waldStatisticForNullHypothesis(int64_t kind, const std::vector<int64_t> &positions,
                                                                 int64_t *degreesOfFreedom) const
{
    if (dim_ == 0)
        return kNaN;
    const std::vector<int64_t> kept = filteredCoefficients(positions);
    const int64_t r = degreesOfFreedomForNullHypothesis(kind, kept);
    double statistic = kNaN;
    MLKTestRestrictions_s *restrictions = mlk_init_restrictions(dim_, 1);
    if (r > 0 && restrictions) {
        std::vector<double> matrix;
        populateRestrictionMatrix(matrix, r, kind, kept);
        // The record points at our matrix; freeing it leaves the matrix to us.
        restrictions->matrices[0] = matrix.data();
        restrictions->vectors[0] = matrix.data() + r * dim_;
        restrictions->row_counts[0] = r;
        mlk_wald_test(var_.data(), dim_, effective_.data(), nullptr, restrictions, &statistic, nullptr);
    }
    if (restrictions)
        mlk_free_restrictions(restrictions);
    if (degreesOfFreedom)
        *degreesOfFreedom = r;
    return r > 0 ? statistic : kNaN;
}

double DSRegressionPostEstimator::varianceForGradientVector(const double *g, int64_t length) const
{
    if (length > dim_)
        return kNaN;
    // w = V g over the lower triangle of the leading block, then g'w.
    for (int64_t i = 0; i < length; i++) {
        double sum = 0;
        for (int64_t j = 0; j < length; j++) {
            const int64_t a = std::max(i, j), b = std::min(i, j);
            sum += var_[size_t(a + b * dim_)] * g[j];
        }
        work_[size_t(i)] = sum;
    }
    double total = 0;
    for (int64_t i = 0; i < length; i++)
        total += work_[size_t(i)] * g[i];
    return total;
}

double DSRegressionPostEstimator::fittedValueForRowVector(const double *row, int64_t offset, int64_t length) const
{
    if (offset < 0 || offset + length > dim_)
        return kNaN;
    for (int64_t i = 0; i < length; i++) {
        const double b = orig_[size_t(offset + i)];
        if (std::isinf(b) && (row[i] != 0.0 || std::isnan(row[i])))
            return b * row[i];
    }
    double sum = 0;
    for (int64_t i = 0; i < length; i++)
        sum += row[i] * effective_[size_t(offset + i)];
    return sum;
}
