// Plain functions behind the category tests: Pearson's chi-square of a
// contingency table, the count of a column against a covariate, and the
// matrix inversion the Stuart-Maxwell and log-rank statistics share.
#pragma once

#include <cstdint>
#include <vector>

class DSColumn;

// Ranks of a column with the tie sums of the rank tests; t is the total
// weight of one group of tied values.
struct ds_rank_s {
    int64_t weight;   // total weight of the ranked records
    double ties_2t5;  // sum of t(t - 1)(2t + 5)
    double ties_t2;   // sum of t(t - 1)(t - 2)
    double ties_t1;   // sum of t(t - 1)
};

// Pearson's chi-square of a row-major table of counts. Cells whose row or
// column total is 0 add nothing; the degrees of freedom are (rows with
// counts - 1) x (columns with counts - 1). Fewer than two rows or two
// columns with counts is no test: NaN with 0 degrees of freedom.
double ds_pearson_chi_square(const int64_t *table, int64_t rows, int64_t columns, int64_t *df);

// Chi-square of independence between this column's categories (values[i]
// in 0 ... bins - 1 for record i) and the covariate regrouped by its chosen
// category indexes (empty: all its categories). A record counts with its
// weight when the row mask keeps it and it is missing in neither column;
// group numbers outside their range (unselected or missing records of the
// kinds that mark them so) are skipped. A covariate without groups gives
// NaN with -1 degrees of freedom.
double ds_category_independence(const int32_t *values, int64_t count, int64_t bins, const uint8_t *missing,
                                int64_t missingLength, const int32_t *weights, int64_t weightCount,
                                DSColumn *covariate, const std::vector<int64_t> &chosen, const uint8_t *mask,
                                int64_t length, int64_t *df);

// Inverts a square column-major matrix in place by LU factorisation with
// partial pivoting (the scheme of LAPACK's getrf and getri). pivots holds
// order entries; work holds workLength doubles (at least order). Answers 0,
// or like LAPACK: -i for a bad argument i, i > 0 when U(i, i) is exactly 0.
int ds_invert_matrix(double *matrix, int64_t order, int64_t leadingDimension, int32_t *pivots, double *work,
                     int64_t workLength);
// The work length ds_invert_matrix wants for a matrix of that order.
int64_t ds_inverse_workspace_size(int64_t order);
