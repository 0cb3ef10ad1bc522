// Kiefer's limiting distribution of the k-sample Kolmogorov-Smirnov
// statistic with h = k - 1 degrees of freedom, ν = (h - 2)/2 and j_m the
// positive zeros of J_ν:
//
//   P(T <= x) = 4 Σ_m j_m^(h-2) exp(-j_m²/(2x)) / ((2x)^(h/2) Γ(h/2) J_(h/2)(j_m)²)
//
// The series converges fast for small x and slowly for large x, and its
// terms are all positive, so the lower tail has full precision everywhere.
// For h = 1 (K at sqrt(x)) and h = 3 (zeros mπ) the theta-function duals give
// the upper tail without cancellation; other h take 1 - cdf, whose absolute
// error is a few units of 1e-16.
#include "kolmogorov_series.hpp"
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cfloat>
#include <cmath>

#include <boost/math/special_functions/bessel.hpp>

using namespace probdist;

namespace {

constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double four_over_root_pi = 2.256758334191025147886101624519;
// π² split into a double and its remainder.
constexpr double pi2_hi = 9.869604401089358;
constexpr double pi2_lo = 6.265295508739711e-16;
constexpr double tiny = 1e-17;
constexpr int max_terms = 100000;

// Beyond this the upper tail is below e^-700 for every h (it decays like
// x^((h-1)/2) e^(-2x)), and the series would need many thousand terms.
double certain_upper_limit(double h) { return 400 + 10 * h; }

// h = 3, x < π/2: with s = π²/(2x),
//   cdf = (4/sqrtπ) s^(3/2) Σ_{m>=1} m² e^(-m² s)
//   pdf = (4/sqrtπ) (s^(3/2)/x) Σ m² e^(-m² s) (m² s - 3/2)
// and for x >= π/2 the dual
//   1 - cdf = 2 Σ_{k>=1} (4k²x - 1) e^(-2k²x),   pdf = 4 Σ k² (4k²x - 3) e^(-2k²x).
struct ThreeSmall {
    double prefactor; // (4/sqrtπ) s^(3/2) e^(-s), corrected for the rounding of s
    double s;
    double r;         // e^(-s)
};

ThreeSmall three_small(double x)
{
    const double twice = 2 * x;
    const double s = pi2_hi / twice;
    const double delta = (std::fma(-s, twice, pi2_hi) + pi2_lo) / twice;
    const double r = std::exp(-s);
    double prefactor;
    if (r < DBL_MIN)
        prefactor = std::exp(std::log(four_over_root_pi * s * std::sqrt(s)) - s);
    else
        prefactor = four_over_root_pi * s * std::sqrt(s) * r * (1 - delta);
    return {prefactor, s, r};
}

double three_lower_small(double x)
{
    const ThreeSmall a = three_small(x);
    double sum = 1;
    for (int m = 2; m < 40; ++m) {
        const double m2 = static_cast<double>(m) * m;
        const double term = m2 * std::pow(a.r, m2 - 1);
        sum += term;
        if (term <= tiny * sum)
            break;
    }
    return a.prefactor * sum;
}

double three_upper_large(double x)
{
    double sum = 0;
    for (int k = 1; k < 40; ++k) {
        const double k2 = static_cast<double>(k) * k;
        const double term = (4 * k2 * x - 1) * std::exp(-2 * k2 * x);
        sum += term;
        if (term <= tiny * sum)
            break;
    }
    return 2 * sum;
}

double three_density(double x)
{
    if (x < pi / 2) {
        const ThreeSmall a = three_small(x);
        double sum = a.s - 1.5;
        for (int m = 2; m < 40; ++m) {
            const double m2 = static_cast<double>(m) * m;
            const double term = m2 * std::pow(a.r, m2 - 1) * (m2 * a.s - 1.5);
            sum += term;
            if (std::fabs(term) <= tiny * std::fabs(sum))
                break;
        }
        return a.prefactor / x * sum;
    }
    double sum = 0;
    for (int k = 1; k < 40; ++k) {
        const double k2 = static_cast<double>(k) * k;
        const double term = k2 * (4 * k2 * x - 3) * std::exp(-2 * k2 * x);
        sum += term;
        if (std::fabs(term) <= tiny * std::fabs(sum))
            break;
    }
    return 4 * sum;
}

// The general series. Zeros come from Boost one index at a time; J_(h/2) is
// the integer-order function when h/2 is whole. A repeated zero or a NaN or
// infinite term is a failed evaluation (NaN); a term that underflows to 0
// ends the sum, since every later term is smaller still.
enum class Series { cdf, pdf };

// J_order(j) at a zero j of J_(order - 1). Boost's real-order recurrence can
// meet 0/0 exactly at such a zero (J_1.25 at the third zero of J_0.25 is
// NaN in double); the same evaluation in extended precision does not.
double bessel_at_zero(double order, bool whole, double j)
{
    if (whole)
        return boost::math::cyl_bessel_j(static_cast<int>(order), j, Policy());
    const double value = boost::math::cyl_bessel_j(order, j, Policy());
    if (std::isfinite(value))
        return value;
    using Extended = bmp::policy<bmp::domain_error<bmp::errno_on_error>,
                                 bmp::pole_error<bmp::errno_on_error>,
                                 bmp::overflow_error<bmp::ignore_error>,
                                 bmp::evaluation_error<bmp::errno_on_error>,
                                 bmp::rounding_error<bmp::errno_on_error>,
                                 bmp::promote_double<true>>;
    return boost::math::cyl_bessel_j(order, j, Extended());
}

double bessel_series(double x, double h, Series kind)
{
    const double nu = (h - 2) / 2;
    const double half_h = h / 2;
    const bool whole = half_h == std::floor(half_h) && half_h < 1e9;
    const double log_2x = std::log(2 * x);
    int sign;
    const double lg = lgamma_r(half_h, &sign); // reentrant, unlike lgamma
    const double shift = kind == Series::cdf ? log_2x * half_h + lg : log_2x * (half_h + 1) + lg;

    double sum = 0, compensation = 0;
    double previous = 0;
    for (int m = 1; m <= max_terms; ++m) {
        const double j = boost::math::cyl_bessel_j_zero(nu, m, Policy());
        if (!std::isfinite(j) || j == previous)
            return not_a_number;
        previous = j;
        const double jh = bessel_at_zero(half_h, whole, j);
        const double j2 = j * j;
        double term = std::exp(std::log(j) * (h - 2) - j2 / (2 * x) - shift) / (jh * jh);
        if (kind == Series::pdf)
            term *= j2 / x - h;
        if (!std::isfinite(term))
            return not_a_number;
        // Terms grow until j² is about (h + 1)·x; only past that may they stop the sum.
        const bool past_peak = j2 > (h + 2) * x;
        if (term == 0 && past_peak)
            break;
        // Neumaier's compensated sum: the lower tail near 1 keeps its last bits.
        const double t = sum + term;
        compensation += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
        sum = t;
        if (past_peak && std::fabs(term) <= tiny * std::fabs(sum))
            break;
    }
    return 4 * (sum + compensation);
}

} // namespace

namespace probdist {

double kiefer_lower(double x, double h)
{
    if (std::isnan(x))
        return not_a_number;
    if (x <= 0)
        return 0;
    if (h == 1)
        return kolmogorov_lower(x, 0);
    if (x >= certain_upper_limit(h))
        return 1;
    if (h == 3)
        return x < pi / 2 ? three_lower_small(x) : 1 - three_upper_large(x);
    const double cdf = bessel_series(x, h, Series::cdf);
    return cdf > 1 ? 1 : cdf;
}

double kiefer_upper(double x, double h)
{
    if (std::isnan(x))
        return not_a_number;
    if (x <= 0)
        return 1;
    if (h == 1)
        return kolmogorov_upper(x, 0);
    if (x >= certain_upper_limit(h))
        return 0;
    if (h == 3)
        return x < pi / 2 ? 1 - three_lower_small(x) : three_upper_large(x);
    const double cdf = bessel_series(x, h, Series::cdf);
    return cdf > 1 ? 0 : 1 - cdf;
}

double kiefer_density(double x, double h)
{
    if (std::isnan(x))
        return not_a_number;
    if (x <= 0 || x >= certain_upper_limit(h))
        return 0;
    if (h == 1)
        return kolmogorov_density(x, 0);
    if (h == 3)
        return three_density(x);
    const double pdf = bessel_series(x, h, Series::pdf);
    return pdf < 0 ? 0 : pdf;
}

// Newton's method on the logarithm of the smaller tail (nearly linear in x
// in both tails), kept inside a bracket that every evaluation narrows, with
// bisection whenever a step leaves it.
double kiefer_upper_inverse(double alpha, double h)
{
    if (alpha >= 1)
        return 0;
    if (alpha <= 0)
        return infinity;
    const bool use_upper = alpha < 0.5;
    const double target = use_upper ? std::log(alpha) : std::log1p(-alpha);

    // Residual g(x) = log(tail) - target, increasing in x for the lower
    // tail and decreasing for the upper one; oriented so that g rises with x.
    auto residual = [&](double x, double &slope) {
        const double f = kiefer_density(x, h);
        if (use_upper) {
            const double q = kiefer_upper(x, h);
            slope = f / q;
            return -(std::log(q) - target);
        }
        const double p = kiefer_lower(x, h);
        slope = f / p;
        return std::log(p) - target;
    };

    double lo = 0, hi = infinity;
    double x = h + 1; // near the middle of the distribution for every h
    for (int i = 0; i < 300; ++i) {
        double slope;
        const double g = residual(x, slope);
        if (std::isnan(g))
            return not_a_number;
        if (g == 0)
            return x;
        if (g < 0)
            lo = x;
        else
            hi = x;
        double next = x - g / slope;
        if (!(next > lo && next < hi) || !std::isfinite(next))
            next = std::isinf(hi) ? 2 * x : (lo + hi) / 2;
        if (std::fabs(next - x) <= 2 * DBL_EPSILON * x)
            return next;
        if (!std::isinf(hi) && hi - lo <= 2 * DBL_EPSILON * hi)
            return (lo + hi) / 2;
        x = next;
    }
    return x;
}

} // namespace probdist

extern "C" {

double ds_kolmogorov_k_cdf(double x, double h)
{
    if (std::isnan(x) || !(h > 0) || std::isinf(h))
        return not_a_number;
    return guarded([&] { return kiefer_lower(x, h); });
}

double ds_kolmogorov_k_pdf(double x, int64_t h)
{
    if (std::isnan(x) || h <= 0)
        return not_a_number;
    return guarded([&] { return kiefer_density(x, static_cast<double>(h)); });
}

double ds_p_value_kolmogorov_smirnov_k_sample(double t, int64_t h)
{
    if (std::isnan(t) || h <= 0)
        return not_a_number;
    return guarded([&] { return kiefer_upper(t, static_cast<double>(h)); });
}

double ds_critical_value_kolmogorov_smirnov_k_sample(double alpha, int64_t h)
{
    if (!(alpha >= 0 && alpha <= 1) || h <= 0)
        return not_a_number;
    return guarded([&] { return kiefer_upper_inverse(alpha, static_cast<double>(h)); });
}

double ds_p_value_kolmogorov_smirnov_2_sample(double t)
{
    return ds_p_value_kolmogorov_smirnov_k_sample(t, 1);
}

double ds_critical_value_kolmogorov_smirnov_2_sample(double alpha)
{
    return ds_critical_value_kolmogorov_smirnov_k_sample(alpha, 1);
}

} // extern "C"
