// Shapiro-Wilk W by Royston's approximation (AS R94) with weights taken as
// replication, and Royston's normalising transform of W.
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cmath>

#include <boost/math/distributions/normal.hpp>

using namespace probdist;

namespace {

constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double root_half = 0.707106781186547524400844362104849039;

double poly(const double *c, int count, double x)
{
    double r = c[count - 1];
    for (int i = count - 2; i >= 0; --i)
        r = r * x + c[i];
    return r;
}

// Expected normal order statistics m_i = Φ⁻¹((i - 3/8)/(N + 1/4)), taken
// from the lower half and mirrored so that the coefficients are exactly
// antisymmetric.
double order_statistic(int64_t i, int64_t total)
{
    const int64_t mirror = total + 1 - i;
    const int64_t lower = i < mirror ? i : mirror;
    if (lower == i && i == mirror)
        return 0.0;
    const double p = (static_cast<double>(lower) - 0.375) / (static_cast<double>(total) + 0.25);
    const double m = boost::math::quantile(boost::math::normal_distribution<double, Policy>(), p);
    return i == lower ? m : -m;
}

} // namespace

extern "C" {

double ds_shapiro_wilk(const double *values, const int32_t *weights, int64_t n)
{
    if (n < 3)
        return not_a_number;
    return guarded([&] {
        // Values of weight 0 or less stand for no observation at all.
        auto weight = [&](int64_t i) -> int64_t {
            if (!weights)
                return 1;
            return weights[i] > 0 ? weights[i] : 0;
        };
        int64_t total = 0;
        double sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (i > 0 && values[i] < values[i - 1])
                return not_a_number;
            total += weight(i);
            sum += static_cast<double>(weight(i)) * values[i];
        }
        if (total < 3)
            return not_a_number;
        const double count = static_cast<double>(total);
        const double mean = sum / count;

        // One walk over the replicated sample y_1 … y_N (centred, which
        // keeps Σ a_i·y_i free of cancellation): the middle coefficients
        // are m_i/sqrt(ε), known once S2 = Σ m_i² is; the end ones are kept
        // apart until then.
        const int64_t ends = total > 5 ? 2 : 1;
        double ss = 0, s2 = 0, middle = 0;
        double low_end[2] = {0, 0}, high_end[2] = {0, 0}; // y_1, y_2 and y_N, y_(N-1)
        int64_t position = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double c = values[i] - mean;
            for (int64_t r = weight(i); r > 0; --r) {
                ++position;
                ss += c * c;
                const double m = order_statistic(position, total);
                s2 += m * m;
                if (position <= ends)
                    low_end[position - 1] = c;
                else if (position > total - ends)
                    high_end[total - position] = c;
                else
                    middle += m * c;
            }
        }

        double dot;
        if (total == 3) {
            // The exact coefficients ±sqrt(1/2) and 0.
            dot = root_half * (high_end[0] - low_end[0]);
        } else {
            static const double c1[6] = {0, 0.221157, -0.147981, -2.07119, 4.434685, -2.706056};
            // AS R94 as published: the last coefficient is -3.582633.
            static const double c2[6] = {0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
            const double u = 1 / std::sqrt(count);
            const double root_s2 = std::sqrt(s2);
            const double mn = order_statistic(total, total);
            const double an = mn / root_s2 + poly(c1, 6, u);
            double epsilon;
            dot = an * (high_end[0] - low_end[0]);
            if (total > 5) {
                const double mn1 = order_statistic(total - 1, total);
                const double an1 = mn1 / root_s2 + poly(c2, 6, u);
                epsilon = (s2 - 2 * mn * mn - 2 * mn1 * mn1) / (1 - 2 * an * an - 2 * an1 * an1);
                dot += an1 * (high_end[1] - low_end[1]);
            } else {
                epsilon = (s2 - 2 * mn * mn) / (1 - 2 * an * an);
            }
            dot += middle / std::sqrt(epsilon);
        }
        return dot * dot / ss;
    });
}

double ds_shapiro_wilk_z_score(int64_t n, double w)
{
    if (n < 4)
        return not_a_number;
    const double an = static_cast<double>(n);
    if (n <= 11) {
        static const double g[2] = {-2.273, 0.459};
        static const double c3[4] = {0.544, -0.39978, 0.025054, -6.714e-4};
        static const double c4[4] = {1.3822, -0.77857, 0.062767, -0.0020322};
        const double gamma = poly(g, 2, an);
        const double mu = poly(c3, 4, an);
        const double sigma = std::exp(poly(c4, 4, an));
        return (-std::log(gamma - std::log1p(-w)) - mu) / sigma;
    }
    static const double c5[4] = {-1.5861, -0.31082, -0.083751, 0.0038915};
    static const double c6[3] = {-0.4803, -0.082676, 0.0030302};
    const double l = std::log(an);
    const double mu = poly(c5, 4, l);
    const double sigma = std::exp(poly(c6, 3, l));
    return (std::log1p(-w) - mu) / sigma;
}

double ds_p_value_shapiro_wilk(int64_t n, double w)
{
    if (n == 3) {
        // Exact for three observations; W cannot lie below 3/4, so a smaller
        // one (rounding) is the bound itself.
        const double p = (6 / pi) * (std::asin(std::sqrt(w)) - pi / 3);
        return p < 0 ? 0.0 : p;
    }
    return ds_p_value_normal(-1, ds_shapiro_wilk_z_score(n, w));
}

} // extern "C"
