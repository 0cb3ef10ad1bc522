// The test statistics of numeric data: one-way, two-way and repeated-
// measures analysis of variance, Friedman, Kruskal-Wallis, Mann-Whitney,
// Wilcoxon signed rank and the k-sample Kolmogorov-Smirnov statistic,
// across several numeric columns of one table (each a sample, or each a
// repeated measurement of the same records) or for one outcome column
// across the groups of a covariate.
//
// Records: those the row mask keeps (null all, length 0 none) and that are
// present in the columns concerned. Frequency weights are replications: a
// record of weight w counts as w equal records in every sum, rank and
// count. A statistic that cannot be computed is NaN; out-pointers may be
// null.
#pragma once

#include <cstdint>
#include <vector>

class DSColumn;
class DSNumericColumn;

// The Wilcoxon signed-rank statistic with what its distribution needs.
struct ds_signed_rank_s {
    double w = 0;        // |sum of signed ranks|
    int64_t count = 0;   // total weight of the non-zero differences
    double ties = 0;     // sum of t^3 - t over runs of equal |d|
    bool zeros = false;  // some differences were zero and left out
};

class DSNumericTests {
public:
    using Columns = std::vector<DSNumericColumn *>;
    using Categories = std::vector<int64_t>;

    // A new mask (caller-owned bytes) of the records the row mask keeps and
    // no column marks missing; empty with no row mask and nothing missing.
    static int64_t getRemainingMask(std::vector<uint8_t> &out, const Columns &columns, const uint8_t *mask,
                                    int64_t length);

    static double calculateKolmogorovSmirnov(const Columns &columns, int64_t *df, const uint8_t *mask,
                                             int64_t length);
    static double calculateKolmogorovSmirnov(DSNumericColumn *column, DSColumn *covariate,
                                             const Categories &categories, int64_t *df, const uint8_t *mask,
                                             int64_t length);
    static double calculateKruskalWallis(const Columns &columns, int64_t *df, const uint8_t *mask, int64_t length);
    static double calculateKruskalWallis(DSNumericColumn *column, DSColumn *covariate, const Categories &categories,
                                         int64_t *df, const uint8_t *mask, int64_t length);
    static double calculateMannWhitneyU(const Columns &columns, int64_t *n1, int64_t *n2, double *tieAdjustment,
                                        const uint8_t *mask, int64_t length);
    static double calculateMannWhitneyU(DSNumericColumn *column, DSColumn *covariate, const Categories &categories,
                                        int64_t *n1, int64_t *n2, double *tieAdjustment, const uint8_t *mask,
                                        int64_t length);
    static double calculateWilcoxonSignedRank(const Columns &columns, int64_t *count, const uint8_t *mask,
                                              int64_t length);
    static ds_signed_rank_s signedRanks(const Columns &columns, const uint8_t *mask, int64_t length);
    static double calculateFriedmanTest(const Columns &columns, int64_t *df1, int64_t *df2, const uint8_t *mask,
                                        int64_t length);
    // The chi-square form of Friedman's test (tie-corrected), the one the
    // statistics packages print; k - 1 degrees of freedom.
    static double calculateFriedmanChiSquare(const Columns &columns, int64_t *df, const uint8_t *mask,
                                             int64_t length);
    static double calculateRepeatedMeasuresANOVA(const Columns &columns, int64_t *df1, int64_t *df2,
                                                 const uint8_t *mask, int64_t length);
    static double calculateNonRepeatedMeasuresANOVA(const Columns &columns, int64_t *df1, int64_t *df2,
                                                    const uint8_t *mask, int64_t length);
    static double calculateANOVA(DSNumericColumn *column, DSColumn *covariate, const Categories &categories,
                                 int64_t *df1, int64_t *df2, const uint8_t *mask, int64_t length);
    static double calculateTwoWayANOVA(DSNumericColumn *column, DSColumn *covariateA, const Categories &categoriesA,
                                       DSColumn *covariateB, const Categories &categoriesB, int64_t *df1,
                                       int64_t *df2, const uint8_t *mask, int64_t length);
    static double calculateIndependence(DSNumericColumn *column, DSColumn *covariate, const Categories &categories,
                                        int64_t *df, const uint8_t *mask, int64_t length);
    // Pearson's chi-square between a column's categories and a covariate's
    // groups as the covariate operations here form them (a numeric
    // covariate in its partition's intervals).
    static double calculateIndependenceOfGroups(DSColumn *column, DSColumn *covariate, const Categories &categories,
                                                int64_t *df, const uint8_t *mask, int64_t length);

    // The covariate form's k-sample Kolmogorov-Smirnov packs a group in 4 bits.
    static constexpr int64_t kMaxKolmogorovSmirnovGroups = 16;
};

// --- The statistics over samples already gathered (value, weight).
struct ds_weighted_sample {
    std::vector<double> values;
    std::vector<int64_t> weights;
    int64_t total() const;
};

double ds_one_way_anova(const std::vector<ds_weighted_sample> &groups, int64_t *df1, int64_t *df2);
double ds_kruskal_wallis(const std::vector<ds_weighted_sample> &groups, int64_t *df);
// U = min(U1, U2); the tie adjustment is added to n1 n2 (N + 1) / 12 to
// give the variance of U under ties (0 without ties).
double ds_mann_whitney(const ds_weighted_sample &first, const ds_weighted_sample &second, int64_t *n1,
                       int64_t *n2, double *tieAdjustment);
double ds_k_sample_kolmogorov_smirnov(const std::vector<ds_weighted_sample> &groups, int64_t *df);
// Cells given per record as (a, b) levels with the outcome and weight.
double ds_two_way_interaction(const std::vector<double> &y, const std::vector<int32_t> &a,
                              const std::vector<int32_t> &b, const std::vector<int64_t> &w, int64_t *df1,
                              int64_t *df2);
// rows x k measurements, row-major, with one weight per row.
double ds_repeated_measures_anova(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w,
                                  int64_t *df1, int64_t *df2);
double ds_friedman(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w, int64_t *df1,
                   int64_t *df2);
// (k - 1) n (B - C) / (A - C) with the sums of ds_friedman; NaN when every
// block ties all its measurements (A = C).
double ds_friedman_chi_square(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w,
                              int64_t *df);
// Differences second - first with their weights.
ds_signed_rank_s ds_signed_rank(const std::vector<double> &d, const std::vector<int64_t> &w);
