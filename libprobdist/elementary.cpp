// Sidak corrections, the standard deviation from a sum of squares and the
// beta function.
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cmath>

#include <boost/math/special_functions/beta.hpp>

using namespace probdist;

extern "C" {

// 1 - (1 - alpha)^(1/m) and 1 - (1 - p)^m, through log1p and expm1 so that
// small levels and p-values keep their digits (the direct form loses them to
// 1 - alpha rounding).
double ds_sidak_correct_significance(int64_t m, double alpha)
{
    // At 0 and 1 the logarithm is 0 or a pole; the direct form is exact there.
    if (alpha == 0 || alpha == 1)
        return 1 - std::pow(1 - alpha, 1 / static_cast<double>(m));
    return -std::expm1(std::log1p(-alpha) / static_cast<double>(m));
}

double ds_sidak_correct_p_value(int64_t m, double p)
{
    if (p == 0 || p == 1)
        return 1 - std::pow(1 - p, static_cast<double>(m));
    return -std::expm1(std::log1p(-p) * static_cast<double>(m));
}

double ds_standard_deviation(int64_t n, double sum_of_squares)
{
    if (n <= 0)
        return not_a_number;
    return std::sqrt(sum_of_squares / static_cast<double>(n));
}

double ds_log_beta(double a, double b)
{
    // The reentrant log-gamma; the sign of the gamma function is not needed.
    // Its overflow to infinity is no error here.
    return guarded([&] {
        int sign;
        return lgamma_r(a, &sign) + lgamma_r(b, &sign) - lgamma_r(a + b, &sign);
    });
}

double ds_beta(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || a <= 0 || b <= 0)
        return not_a_number;
    return guarded([&] { return boost::math::beta(a, b, Policy()); });
}

} // extern "C"
