/*
 * The library as a C program uses it: this file includes nothing but
 * probdist.h and links nothing but the library. It calls every function of
 * the interface once with a value taken from the reference tables (R and
 * SciPy) and exits with the number of mismatches.
 */
#include "probdist.h"

static int failures;

static double magnitude(double x) { return x < 0 ? -x : x; }

static void expect(double actual, double expected, double tolerance)
{
    if (!(magnitude(actual - expected) <= tolerance * magnitude(expected)))
        ++failures;
}

static void expect_nan(double actual)
{
    if (actual == actual)
        ++failures;
}

/* The uniform distribution on [0, 1], as a caller's distribution function. */
static double uniform_cdf(void *context, double x)
{
    (void)context;
    return x;
}

int main(void)
{
    double interval[2];
    const double tol = 1e-10;

    expect(ds_sidak_correct_significance(3, 0.05), 0.016952427508441503, tol);
    expect(ds_sidak_correct_p_value(4, 0.2), 0.59039999999999992, tol);
    expect(ds_p_value_t(10, 0, 2.5), 0.031446844236608776, tol);
    expect(ds_critical_value_t(10, 0.05), 2.2281388519862744, tol);
    expect(ds_p_value_f(3, 10, 2.5), 0.11903956265827811, tol);
    expect(ds_critical_value_f(3, 10, 0.05), 3.7082648190468457, tol);
    expect(ds_p_value_normal(-1, 3), 0.0013498980316300946, tol);
    expect(ds_critical_value_z_score(0.05), 1.9599639845400538, tol);
    expect(ppnd(0.025), -1.9599639845400538, tol);
    expect(ds_p_value_chi_square(3, 10), 0.018566135463043233, tol);
    expect(ds_critical_value_chi_square(3, 0.05), 7.8147279032511801, tol);
    expect(ds_correlation_t_stat(3, 0.9), 2.0647416048350564, tol);
    expect_nan(ds_correlation_t_stat(2, 0.5));

    ds_poisson_confidence_interval(interval, 5, 0.95);
    expect(interval[0], 1.6234863901184209, tol);
    expect(interval[1], 11.668332079322667, tol);
    ds_confidence_interval_z(interval, 10, 2, 0.95);
    expect(interval[0], 10 - 2 * 1.9599639845400538, tol);
    ds_confidence_interval_t(10, interval, 10, 2, 0.95);
    expect(interval[1], 10 + 2 * 2.2281388519862744, tol);
    ds_multinomial_confidence_interval(17, 31, interval, 0.05);
    expect(interval[0], 0.37772167637354509, tol);
    expect(interval[1], 0.70838264019479968, tol);

    expect(ds_standard_deviation(4, 16), 2, tol);
    expect(ds_log_beta(2, 3), -2.4849066497880004, tol);
    expect(ds_beta(0.5, 0.5), 3.1415926535897936, tol);

    {
        const double sample[] = {0.25, 0.75};
        const int32_t weights[] = {2, 2};
        expect(ds_kolmogorov_smirnov_uniform(sample, 0, 2, 0, 1), 0.25, tol);
        expect(ds_kolmogorov_smirnov_callback(sample, weights, 2, 0, uniform_cdf), 0.25, tol);
        {
            const double zero[] = {0};
            expect(ds_kolmogorov_smirnov_normal(zero, 0, 1, 0, 1), 0.5, tol);
        }
    }
    expect(ds_kolmogorov_cdf(1, 1), 0.7300003283226455, tol);
    expect(ds_kolmogorov_pdf(1, 1), 1.0719485583585628, tol);
    expect(ds_p_value_kolmogorov_smirnov(1, 1), 0.26999967167735456, tol);
    expect(ds_critical_value_kolmogorov_smirnov(1, 0.05), 1.3580986393225507, tol);
    expect(ds_kolmogorov_k_cdf(2, 3), 0.74357407837685596, tol);
    expect(ds_kolmogorov_k_pdf(2, 3), 0.3663649940963295, tol);
    expect(ds_p_value_kolmogorov_smirnov_k_sample(2, 3), 0.25642592162314404, tol);
    expect(ds_critical_value_kolmogorov_smirnov_k_sample(0.05, 3), 3.0529173183739351, tol);
    expect(ds_p_value_kolmogorov_smirnov_2_sample(2), 0.036631052707119353, tol);
    expect(ds_critical_value_kolmogorov_smirnov_2_sample(0.05), 1.8444319141297636, tol);

    {
        const double first[] = {1, 2}, second[] = {3, 4};
        const double values[] = {1, 2, 3, 4};
        const int32_t groups[] = {0, 0, 1, 1};
        expect(ds_kolmogorov_smirnov_2_sample(first, 0, 2, second, 0, 2), 1, tol);
        expect(ds_kolmogorov_smirnov_k_sample(values, groups, 0, 4, 2), 1, tol);
    }
    {
        const double sample[] = {6.3630316740639739, 8.0857543408192303, 9.4634004691234388,
                                 9.8599374863633535, 11.759824217105225, 11.89770365518309,
                                 12.227205716306075, 13.138055320591969};
        expect(ds_shapiro_wilk(sample, 0, 8), 0.9360769900847834, tol);
        expect(ds_shapiro_wilk_z_score(8, 0.9360769900847834), -0.18386524614659727, tol);
        expect(ds_p_value_shapiro_wilk(8, 0.9360769900847834), 0.57294041524753003, tol);
    }
    return failures;
}
