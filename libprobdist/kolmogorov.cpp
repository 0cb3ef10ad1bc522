// The limiting Kolmogorov distribution of sqrt(n)·D.
//
// Two theta-function forms of the same function, each summed where it
// converges fast and without cancellation (u = k²):
//   K = 1 - 2 Σ_{i>=1} (-1)^(i-1) exp(-2 i² u)                  (2u >= π)
//   K = sqrt(2π/u) Σ_{i>=1} exp(-(2i-1)² π²/(8u))
//     = (4/sqrtπ) sqrt(W) e^(-W) Σ_{i>=1} e^(-4i(i-1) W),  W = π²/(8u)   (2u < π)
#include "kolmogorov_series.hpp"
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cfloat>
#include <cmath>

using namespace probdist;

namespace {

constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double four_over_root_pi = 2.256758334191025147886101624519;
// π²/8 split into a double and its remainder.
constexpr double pi2_8_hi = 1.2337005501361697;
constexpr double pi2_8_lo = 7.831619385924639e-17;
constexpr double tiny = 1e-17;

bool large_u(double u) { return 2 * u >= pi; }

// exp(-2(u + err)) for the large-u series.
double nome(double u, double err) { return std::exp(-2 * u) * (1 - 2 * err); }

// W = π²/(8(u + err)) as hi + delta, hi the rounded quotient.
struct SmallArgument {
    double w;
    double delta;
};

SmallArgument small_argument(double u, double err)
{
    const double w = pi2_8_hi / u;
    const double residual = std::fma(-w, u, pi2_8_hi) + pi2_8_lo - w * err;
    return {w, residual / u};
}

// sqrt(W)·e^(-W) times the leading constant, with e^(-W) corrected for the
// rounding of W; computed in logarithms only once e^(-W) is subnormal.
double small_prefactor(const SmallArgument &a)
{
    const double r = std::exp(-a.w);
    if (r < DBL_MIN)
        return std::exp(std::log(four_over_root_pi * std::sqrt(a.w)) - a.w);
    return four_over_root_pi * std::sqrt(a.w) * r * (1 - a.delta);
}

double small_lower(double u, double err)
{
    const SmallArgument a = small_argument(u, err);
    const double r = std::exp(-a.w);
    // Σ_{i>=1} r^(4i(i-1)): 1 + r^8 + r^24 + …
    double sum = 1;
    for (int i = 2; i < 20; ++i) {
        const double term = std::pow(r, 4.0 * i * (i - 1));
        sum += term;
        if (term <= tiny * sum)
            break;
    }
    return small_prefactor(a) * sum;
}

// Σ (-1)^(i-1) t^(i²), the upper tail over 2.
double large_half_upper(double u, double err)
{
    const double t = nome(u, err);
    if (t == 0)
        return 0;
    const double t2 = t * t;
    double sum = 0, power = t, step = t2 * t;
    for (int i = 1; i < 20; ++i) {
        sum += (i % 2) ? power : -power;
        if (power <= tiny * sum)
            break;
        power *= step; // t^((i+1)²) = t^(i²)·t^(2i+1)
        step *= t2;
    }
    return sum;
}

} // namespace

namespace probdist {

double kolmogorov_lower(double u, double err)
{
    if (!(u > 0))
        return 0;
    if (std::isinf(u))
        return 1;
    if (large_u(u))
        return 1 - 2 * large_half_upper(u, err);
    return small_lower(u, err);
}

double kolmogorov_upper(double u, double err)
{
    if (!(u > 0))
        return 1;
    if (std::isinf(u))
        return 0;
    if (large_u(u))
        return 2 * large_half_upper(u, err);
    return 1 - small_lower(u, err);
}

double kolmogorov_density(double u, double err)
{
    if (!(u > 0) || std::isinf(u))
        return 0;
    if (large_u(u)) {
        // 4 Σ (-1)^(i-1) i² t^(i²)
        const double t = nome(u, err);
        if (t == 0)
            return 0;
        const double t2 = t * t;
        double sum = 0, power = t, step = t2 * t;
        for (int i = 1; i < 20; ++i) {
            const double term = static_cast<double>(i) * i * power;
            sum += (i % 2) ? term : -term;
            if (term <= tiny * sum)
                break;
            power *= step;
            step *= t2;
        }
        return 4 * sum;
    }
    // (4/sqrtπ)(sqrt(W)/u) e^(-W) Σ e^(-4i(i-1)W) ((2i-1)² W - 1/2)
    const SmallArgument a = small_argument(u, err);
    const double r = std::exp(-a.w);
    double sum = a.w - 0.5;
    for (int i = 2; i < 20; ++i) {
        const double odd = 2.0 * i - 1;
        const double term = std::pow(r, 4.0 * i * (i - 1)) * (odd * odd * a.w - 0.5);
        sum += term;
        if (term <= tiny * sum)
            break;
    }
    return small_prefactor(a) / u * sum;
}

} // namespace probdist

namespace {

// Boost's parameter check for the sample size of this distribution.
bool sample_size_valid(int64_t n) { return n > 0; }

// x²·n with the rounding error of both products.
struct ScaledSquare {
    double u;
    double err;
};

ScaledSquare scaled_square(int64_t n, double x)
{
    const double nd = static_cast<double>(n);
    const double x2 = x * x;
    const double e1 = std::fma(x, x, -x2);
    const double u = x2 * nd;
    const double e2 = std::fma(x2, nd, -u);
    return {u, e2 + e1 * nd};
}

} // namespace

extern "C" {

double ds_kolmogorov_cdf(int64_t n, double x)
{
    if (std::isnan(x))
        return not_a_number;
    if (x <= 0)
        return 0.0;
    if (!sample_size_valid(n) || std::isinf(x))
        return domain_error();
    const ScaledSquare s = scaled_square(n, x);
    return guarded([&] { return kolmogorov_lower(s.u, s.err); });
}

double ds_kolmogorov_pdf(int64_t n, double x)
{
    if (std::isnan(x) || !sample_size_valid(n) || x < 0 || std::isinf(x))
        return domain_error();
    const ScaledSquare s = scaled_square(n, x);
    // d/dx K(x·sqrt(n)) = dK/du · 2xn
    return guarded([&] { return kolmogorov_density(s.u, s.err) * 2 * x * static_cast<double>(n); });
}

double ds_p_value_kolmogorov_smirnov(int64_t n, double d)
{
    if (std::isnan(d) || n < 0)
        return not_a_number;
    if (!sample_size_valid(n) || d < 0 || std::isinf(d))
        return domain_error();
    const ScaledSquare s = scaled_square(n, d);
    return guarded([&] { return kolmogorov_upper(s.u, s.err); });
}

double ds_critical_value_kolmogorov_smirnov(int64_t n, double alpha)
{
    if (!(alpha >= 0 && alpha <= 1) || !sample_size_valid(n))
        return domain_error();
    if (alpha == 0)
        return infinity;
    // The square of sqrt(n)·D is Kiefer's statistic with one degree of freedom.
    return guarded([&] {
        return std::sqrt(kiefer_upper_inverse(alpha, 1) / static_cast<double>(n));
    });
}

} // extern "C"
