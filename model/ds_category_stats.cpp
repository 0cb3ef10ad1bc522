#include "ds_category_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DSColumn.h"
#include "DSColumnStatistics.h"
#include "ds_column_index.h"
#include "ds_parallel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned kChunks = 24;

} // namespace

double ds_pearson_chi_square(const int64_t *table, int64_t rows, int64_t columns, int64_t *df)
{
    if (df)
        *df = 0;
    if (!table || rows <= 0 || columns <= 0)
        return kNaN;
    std::vector<double> row_total(static_cast<size_t>(rows), 0), column_total(size_t(columns), 0);
    double total = 0;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) {
            const double x = double(table[r * columns + c]);
            row_total[size_t(r)] += x;
            column_total[size_t(c)] += x;
            total += x;
        }
    int64_t used_rows = 0, used_columns = 0;
    for (double t : row_total)
        used_rows += t != 0;
    for (double t : column_total)
        used_columns += t != 0;
    // An empty table, or one with a single row or column of counts, tests
    // nothing; 0 on (-1)(-1) = 1 degree of freedom would read as a result.
    if (total == 0 || used_rows < 2 || used_columns < 2)
        return kNaN;
    double statistic = 0;
    for (int64_t r = 0; r < rows; ++r) {
        if (row_total[size_t(r)] == 0)
            continue;
        for (int64_t c = 0; c < columns; ++c) {
            if (column_total[size_t(c)] == 0)
                continue;
            const double e = column_total[size_t(c)] * row_total[size_t(r)] / total;
            const double d = double(table[r * columns + c]) - e;
            statistic += d * d / e;
        }
    }
    if (df)
        *df = (used_rows - 1) * (used_columns - 1);
    return statistic;
}

double ds_category_independence(const int32_t *values, int64_t count, int64_t bins, const uint8_t *missing,
                                int64_t missingLength, const int32_t *weights, int64_t weightCount,
                                DSColumn *covariate, const std::vector<int64_t> &chosen, const uint8_t *mask,
                                int64_t length, int64_t *df)
{
    const int32_t *groups = nullptr;
    int64_t c = 0;
    const int64_t covariate_count =
        covariate ? DSColumnStatistics::getCovariateIndexedValues(covariate, &groups, &c, chosen, mask, length) : 0;
    if (c <= 0 || !groups) {
        if (df)
            *df = -1;
        return kNaN;
    }
    if (!values || bins <= 0) {
        if (df)
            *df = 0;
        return kNaN;
    }
    const uint8_t *covariate_missing = nullptr;
    const int64_t covariate_missing_length = covariate->getMissingMask(&covariate_missing);
    const int64_t n = std::min(count, covariate_count);
    const int64_t cells = bins * c;
    std::vector<int64_t> tables(static_cast<size_t>(kChunks * cells), 0);
    ds_parallel_for(kChunks, uint64_t(std::max<int64_t>(n, 0)), [&](unsigned chunk, int64_t start, int64_t end) {
        int64_t *table = tables.data() + chunk * cells;
        for (int64_t i = start; i < end; ++i) {
            if (!ds_row_mask_keeps(mask, length, i) || ds_mask_bit(missing, missingLength, i) ||
                ds_mask_bit(covariate_missing, covariate_missing_length, i))
                continue;
            const int32_t r = values[i], g = groups[i];
            if (r < 0 || r >= bins || g < 0 || g >= c)
                continue;
            table[r * c + g] += weights && i < weightCount ? weights[i] : 1;
        }
    });
    for (unsigned chunk = 1; chunk < kChunks; ++chunk)
        for (int64_t k = 0; k < cells; ++k)
            tables[size_t(k)] += tables[size_t(chunk * cells + k)];
    return ds_pearson_chi_square(tables.data(), bins, c, df);
}

int ds_invert_matrix(double *a, int64_t order, int64_t lda, int32_t *pivots, double *work, int64_t workLength)
{
    const int64_t n = order;
    if (n < 0)
        return -2;
    if (lda < std::max<int64_t>(1, n))
        return -3;
    if (workLength < std::max<int64_t>(1, n))
        return -6;
    if (n == 0)
        return 0;
    if (!a || !pivots || !work)
        return -1;
    auto at = [&](int64_t i, int64_t j) -> double & { return a[i + j * lda]; };
    // LU with partial pivoting: P A = L U, L unit lower, both kept in a.
    for (int64_t k = 0; k < n; ++k) {
        int64_t p = k;
        double best = std::fabs(at(k, k));
        for (int64_t i = k + 1; i < n; ++i)
            if (std::fabs(at(i, k)) > best) {
                best = std::fabs(at(i, k));
                p = i;
            }
        pivots[k] = int32_t(p + 1);
        if (at(p, k) == 0)
            return int(k + 1);
        if (p != k)
            for (int64_t j = 0; j < n; ++j)
                std::swap(at(k, j), at(p, j));
        const double inv = 1.0 / at(k, k);
        for (int64_t i = k + 1; i < n; ++i)
            at(i, k) *= inv;
        for (int64_t j = k + 1; j < n; ++j) {
            const double u = at(k, j);
            if (u != 0)
                for (int64_t i = k + 1; i < n; ++i)
                    at(i, j) -= at(i, k) * u;
        }
    }
    // inv(U) in place, column by column.
    for (int64_t j = 0; j < n; ++j) {
        at(j, j) = 1.0 / at(j, j);
        const double ajj = -at(j, j);
        for (int64_t i = 0; i < j; ++i) {
            double s = 0;
            for (int64_t l = i; l < j; ++l)
                s += at(i, l) * at(l, j);
            work[i] = s;
        }
        for (int64_t i = 0; i < j; ++i)
            at(i, j) = work[i] * ajj;
    }
    // Solve inv(A) L = inv(U) from the last column back.
    for (int64_t j = n - 1; j >= 0; --j) {
        for (int64_t i = j + 1; i < n; ++i) {
            work[i] = at(i, j);
            at(i, j) = 0;
        }
        for (int64_t l = j + 1; l < n; ++l) {
            const double w = work[l];
            if (w != 0)
                for (int64_t i = 0; i < n; ++i)
                    at(i, j) -= at(i, l) * w;
        }
    }
    // Undo the row interchanges as column interchanges.
    for (int64_t j = n - 2; j >= 0; --j) {
        const int64_t p = pivots[j] - 1;
        if (p != j)
            for (int64_t i = 0; i < n; ++i)
                std::swap(at(i, j), at(i, p));
    }
    return 0;
}

int64_t ds_inverse_workspace_size(int64_t order)
{
    return std::max<int64_t>(1, order);
}
