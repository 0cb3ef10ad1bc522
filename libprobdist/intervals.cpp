// Confidence intervals: Poisson (exact), normal, Student and Wilson score.
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cmath>

#include <boost/math/special_functions/gamma.hpp>

using namespace probdist;

namespace {

// Half a chi-square quantile with 2·shape degrees of freedom is a quantile of
// the gamma distribution with that shape; invalid parameters are the
// policy's domain error.
bool gamma_arguments_valid(double shape, double a)
{
    return std::isfinite(shape) && shape > 0 && a >= 0 && a <= 1;
}

} // namespace

extern "C" {

void ds_poisson_confidence_interval(double out[2], double count, double confidence)
{
    const double a = (1 - confidence) / 2;

    if (!(count > 0))
        out[0] = 0.0;
    else if (!gamma_arguments_valid(count, a))
        out[0] = domain_error();
    else
        out[0] = guarded([&] { return boost::math::gamma_p_inv(count, a, Policy()); });

    const double shape = count + 1;
    if (!gamma_arguments_valid(shape, a))
        out[1] = domain_error();
    else
        out[1] = guarded([&] { return boost::math::gamma_q_inv(shape, a, Policy()); });
}

void ds_confidence_interval_z(double out[2], double mean, double standard_error, double confidence)
{
    const double c = ds_critical_value_z_score(1 - confidence) * standard_error;
    out[0] = mean - c;
    out[1] = mean + c;
}

void ds_confidence_interval_t(int32_t df, double out[2], double mean, double standard_error,
                              double confidence)
{
    const double c = ds_critical_value_t(df, 1 - confidence) * standard_error;
    out[0] = mean - c;
    out[1] = mean + c;
}

void ds_multinomial_confidence_interval(int64_t k, int64_t n, double out[2], double alpha)
{
    const double z = ds_critical_value_z_score(alpha);
    const double z2 = z * z;
    // Counts in double: (n - k)·k overflows 64-bit integers for large n.
    const double kd = static_cast<double>(k);
    const double nd = static_cast<double>(n);
    const double centre = (kd + z2 / 2) / nd;
    const double half = z * std::sqrt(z2 / 4 + (nd - kd) * kd / nd) / nd;
    const double divisor = 1 + z2 / nd;
    out[0] = (centre - half) / divisor;
    out[1] = (centre + half) / divisor;
}

} // extern "C"
