/*
 * libprobdist: p-values, critical values, confidence intervals and
 * goodness-of-fit statistics.
 *
 * Every function is stateless and reentrant. Results are doubles; an
 * argument the function refuses (a count or degrees of freedom not above
 * zero, a NaN statistic or level) gives NaN and leaves errno alone. A
 * domain, pole or evaluation error of the underlying distribution sets
 * errno to EDOM (NaN, or the last approximation for an evaluation error);
 * an overflow gives an infinity and leaves errno alone.
 *
 * Side codes of the p-value functions: 0 two-sided, a positive value the
 * lower tail P(X <= x), a negative value the upper tail P(X >= x).
 *
 * Intervals are written to a caller's array {lower, upper}.
 */
#ifndef PROBDIST_H
#define PROBDIST_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define PROBDIST_API __attribute__((visibility("default")))
#else
#define PROBDIST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Multiple tests */
PROBDIST_API double ds_sidak_correct_significance(int64_t m, double alpha);
PROBDIST_API double ds_sidak_correct_p_value(int64_t m, double p);

/* Student's t */
PROBDIST_API double ds_p_value_t(int64_t df, int64_t side, double t);
PROBDIST_API double ds_critical_value_t(int64_t df, double alpha);

/* Fisher's F (upper tail) */
PROBDIST_API double ds_p_value_f(int64_t df1, int64_t df2, double f);
PROBDIST_API double ds_critical_value_f(int64_t df1, int64_t df2, double alpha);

/* Standard normal */
PROBDIST_API double ds_p_value_normal(int64_t side, double z);
PROBDIST_API double ds_critical_value_z_score(double alpha);
PROBDIST_API double ppnd(double p);

/* Chi-square (upper tail) */
PROBDIST_API double ds_p_value_chi_square(int64_t df, double x);
PROBDIST_API double ds_critical_value_chi_square(int64_t df, double alpha);

/* t statistic of a correlation of n pairs, for ds_p_value_t at n - 2 df */
PROBDIST_API double ds_correlation_t_stat(int64_t n, double r);

/* Confidence intervals */
PROBDIST_API void ds_poisson_confidence_interval(double out[2], double count, double confidence);
PROBDIST_API void ds_confidence_interval_z(double out[2], double mean, double standard_error,
                                           double confidence);
PROBDIST_API void ds_confidence_interval_t(int32_t df, double out[2], double mean,
                                           double standard_error, double confidence);
PROBDIST_API void ds_multinomial_confidence_interval(int64_t k, int64_t n, double out[2],
                                                     double alpha);

/* Small helpers */
PROBDIST_API double ds_standard_deviation(int64_t n, double sum_of_squares);
PROBDIST_API double ds_log_beta(double a, double b);
PROBDIST_API double ds_beta(double a, double b);

/*
 * Goodness of fit. Values are sorted ascending by the caller; weights are
 * optional (NULL means 1 for every value) and count a value as that many
 * equal observations.
 */
typedef double (*ds_cdf_function)(void *context, double x);

PROBDIST_API double ds_kolmogorov_smirnov_normal(const double *values, const int32_t *weights,
                                                 int64_t n, double mean, double sd);
PROBDIST_API double ds_kolmogorov_smirnov_uniform(const double *values, const int32_t *weights,
                                                  int64_t n, double min, double max);
PROBDIST_API double ds_kolmogorov_smirnov_callback(const double *values, const int32_t *weights,
                                                   int64_t n, void *context, ds_cdf_function cdf);

/* Limiting Kolmogorov distribution of D for sample size n (of sqrt(n)·D) */
PROBDIST_API double ds_kolmogorov_cdf(int64_t n, double x);
PROBDIST_API double ds_kolmogorov_pdf(int64_t n, double x);
PROBDIST_API double ds_p_value_kolmogorov_smirnov(int64_t n, double d);
PROBDIST_API double ds_critical_value_kolmogorov_smirnov(int64_t n, double alpha);

/* Limiting distribution of the k-sample statistic, h = k - 1 */
PROBDIST_API double ds_kolmogorov_k_cdf(double x, double h);
PROBDIST_API double ds_kolmogorov_k_pdf(double x, int64_t h);
PROBDIST_API double ds_p_value_kolmogorov_smirnov_k_sample(double t, int64_t h);
PROBDIST_API double ds_critical_value_kolmogorov_smirnov_k_sample(double alpha, int64_t h);
PROBDIST_API double ds_p_value_kolmogorov_smirnov_2_sample(double t);
PROBDIST_API double ds_critical_value_kolmogorov_smirnov_2_sample(double alpha);

/* k-sample statistic; groups are labels 0 … k - 1 parallel to the values */
PROBDIST_API double ds_kolmogorov_smirnov_k_sample(const double *values, const int32_t *groups,
                                                   const int32_t *weights, int64_t n, int64_t k);
PROBDIST_API double ds_kolmogorov_smirnov_2_sample(const double *first, const int32_t *first_weights,
                                                   int64_t first_count, const double *second,
                                                   const int32_t *second_weights,
                                                   int64_t second_count);

/* Shapiro-Wilk W (Royston), its normalising transform and p-value */
PROBDIST_API double ds_shapiro_wilk(const double *values, const int32_t *weights, int64_t n);
PROBDIST_API double ds_shapiro_wilk_z_score(int64_t n, double w);
PROBDIST_API double ds_p_value_shapiro_wilk(int64_t n, double w);

#ifdef __cplusplus
}
#endif

#endif /* PROBDIST_H */
