// Properties of the statistics and distributions that hold for any data:
// weights as replication, empty samples, ties, the tail identities, the
// density as the derivative of the cdf, and calls from several threads.
#include "probdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

double identity_cdf(void *, double x) { return x; }

} // namespace

TEST(ProbdistStatistics, WeightTwoEqualsTwoCopies)
{
    const double copies[] = {0.1, 0.4, 0.4, 0.7, 0.9};
    const double distinct[] = {0.1, 0.4, 0.7, 0.9};
    const int32_t weights[] = {1, 2, 1, 1};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_normal(copies, nullptr, 5, 0.5, 0.3),
                     ds_kolmogorov_smirnov_normal(distinct, weights, 4, 0.5, 0.3));
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_uniform(copies, nullptr, 5, 0, 1),
                     ds_kolmogorov_smirnov_uniform(distinct, weights, 4, 0, 1));
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_callback(copies, nullptr, 5, nullptr, identity_cdf),
                     ds_kolmogorov_smirnov_callback(distinct, weights, 4, nullptr, identity_cdf));
    EXPECT_NEAR(ds_shapiro_wilk(copies, nullptr, 5), ds_shapiro_wilk(distinct, weights, 4), 1e-15);

    const double other[] = {0.3, 0.5, 0.6};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_2_sample(copies, nullptr, 5, other, nullptr, 3),
                     ds_kolmogorov_smirnov_2_sample(distinct, weights, 4, other, nullptr, 3));
    const double pooled[] = {0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.9};
    const int32_t groups[] = {0, 1, 0, 1, 1, 0, 0};
    const int32_t pooled_weights[] = {1, 1, 2, 1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_k_sample(pooled, groups, pooled_weights, 7, 2),
                     ds_kolmogorov_smirnov_2_sample(copies, nullptr, 5, other, nullptr, 3));
}

TEST(ProbdistStatistics, OneSampleEdges)
{
    const double zero[] = {0};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_normal(zero, nullptr, 1, 0, 1), 0.5);
    const double quarters[] = {0.25, 0.75};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_uniform(quarters, nullptr, 2, 0, 1), 0.25);
    // The uniform distribution is not clamped: a value beyond max is a
    // distance above 1.
    const double outside[] = {0.5, 3};
    EXPECT_GT(ds_kolmogorov_smirnov_uniform(outside, nullptr, 2, 0, 1), 1);
    EXPECT_EQ(ds_kolmogorov_smirnov_normal(zero, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(ds_kolmogorov_smirnov_uniform(nullptr, nullptr, 0, 0, 1), 0);
    // A NaN distance (a NaN value) is passed over.
    const double with_nan[] = {0.25, 0.75, NAN};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_callback(with_nan, nullptr, 3, nullptr, identity_cdf),
                     ds_kolmogorov_smirnov_callback(with_nan, nullptr, 3, nullptr, identity_cdf));
    EXPECT_FALSE(std::isnan(ds_kolmogorov_smirnov_callback(with_nan, nullptr, 3, nullptr, identity_cdf)));
}

TEST(ProbdistStatistics, KSampleEdges)
{
    const double first[] = {1, 2}, second[] = {3, 4};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_2_sample(first, nullptr, 2, second, nullptr, 2), 1);
    EXPECT_EQ(ds_kolmogorov_smirnov_2_sample(first, nullptr, 0, second, nullptr, 0), 0);
    EXPECT_EQ(ds_kolmogorov_smirnov_k_sample(nullptr, nullptr, nullptr, 0, 3), 0);

    // Tied values are never split between groups.
    const double tied[] = {1, 1, 2, 2};
    const int32_t alternate[] = {0, 1, 1, 0};
    EXPECT_EQ(ds_kolmogorov_smirnov_k_sample(tied, alternate, nullptr, 4, 2), 0);
    EXPECT_EQ(ds_kolmogorov_smirnov_2_sample(tied, nullptr, 2, tied, nullptr, 2), 0);

    // An empty group adds nothing; a label outside 0 … k-1 is refused
    // rather than written past the work arrays.
    const double values[] = {1, 2, 3, 4};
    const int32_t two_groups[] = {0, 0, 2, 2};
    const int32_t compact[] = {0, 0, 1, 1};
    EXPECT_DOUBLE_EQ(ds_kolmogorov_smirnov_k_sample(values, two_groups, nullptr, 4, 3),
                     ds_kolmogorov_smirnov_k_sample(values, compact, nullptr, 4, 2));
    const int32_t bad[] = {0, 1, 5, 1};
    EXPECT_TRUE(std::isnan(ds_kolmogorov_smirnov_k_sample(values, bad, nullptr, 4, 3)));
    const int32_t negative[] = {0, -1, 1, 1};
    EXPECT_TRUE(std::isnan(ds_kolmogorov_smirnov_k_sample(values, negative, nullptr, 4, 2)));
}

TEST(ProbdistStatistics, ShapiroWilk)
{
    // Three values take the exact coefficients ±sqrt(1/2): W = 27/28 here.
    const double three[] = {1, 2, 4};
    EXPECT_NEAR(ds_shapiro_wilk(three, nullptr, 3), 27.0 / 28.0, 1e-15);
    // W does not change with location and scale.
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i)
        x.push_back(std::pow(i / 200.0, 3) + 0.01 * i);
    for (double v : x)
        y.push_back(1e6 + 250 * v);
    EXPECT_NEAR(ds_shapiro_wilk(x.data(), nullptr, 200), ds_shapiro_wilk(y.data(), nullptr, 200), 1e-12);
    // Weights of zero or below stand for no observation.
    const double four[] = {1, 2, 3, 4};
    const int32_t drop_last[] = {1, 1, 1, 0};
    const double first_three[] = {1, 2, 3};
    EXPECT_DOUBLE_EQ(ds_shapiro_wilk(four, drop_last, 4), ds_shapiro_wilk(first_three, nullptr, 3));
    // Equally spaced values are close to normal; a gap makes W smaller.
    const double gap[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 40};
    const double even[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_LT(ds_shapiro_wilk(gap, nullptr, 10), ds_shapiro_wilk(even, nullptr, 10));
    EXPECT_LT(ds_p_value_shapiro_wilk(10, ds_shapiro_wilk(gap, nullptr, 10)), 0.001);
}

TEST(ProbdistStatistics, TailsAddToOne)
{
    for (double x : {0.005, 0.02, 0.1, 0.5, 1.0, 1.5, 1.5707963267948966, 1.6, 3.0, 8.0}) {
        for (int64_t h : {1, 2, 3, 4, 6}) {
            const double p = ds_p_value_kolmogorov_smirnov_k_sample(x, h);
            EXPECT_NEAR(ds_kolmogorov_k_cdf(x, static_cast<double>(h)) + p, 1, 2e-16 * 4)
                << x << " " << h;
        }
        // Two samples are Kolmogorov's distribution at sqrt(T).
        EXPECT_NEAR(ds_p_value_kolmogorov_smirnov_2_sample(x),
                    ds_p_value_kolmogorov_smirnov(1, std::sqrt(x)),
                    1e-14 * ds_p_value_kolmogorov_smirnov_2_sample(x));
    }
    for (double d : {0.01, 0.1, 0.2, 0.3, 0.5}) {
        EXPECT_NEAR(ds_kolmogorov_cdf(25, d) + ds_p_value_kolmogorov_smirnov(25, d), 1, 4e-16);
    }
}

// The density is the derivative of the cdf, on both sides of every switch
// between series forms.
TEST(ProbdistStatistics, DensityIsTheDerivative)
{
    auto derivative = [](auto cdf, double x) {
        const double step = 1e-5 * x;
        return (cdf(x + step) - cdf(x - step)) / (2 * step);
    };
    for (double x : {0.3, 0.8, 1.2, 1.57, 1.58, 2.5, 4.0, 7.0}) {
        for (int64_t h : {1, 2, 3, 5}) {
            const double numeric = derivative(
                [h](double t) { return ds_kolmogorov_k_cdf(t, static_cast<double>(h)); }, x);
            EXPECT_NEAR(ds_kolmogorov_k_pdf(x, h), numeric, 1e-7 + 1e-7 * numeric) << x << " " << h;
        }
        const double numeric = derivative([](double d) { return ds_kolmogorov_cdf(9, d); }, x / 3);
        EXPECT_NEAR(ds_kolmogorov_pdf(9, x / 3), numeric, 1e-7 + 1e-7 * numeric) << x;
    }
}

TEST(ProbdistStatistics, CriticalValuesInvertThePValues)
{
    for (double alpha : {0.999, 0.7, 0.2, 0.05, 0.01, 1e-4, 1e-9}) {
        for (int64_t h : {1, 2, 3, 4, 8}) {
            const double x = ds_critical_value_kolmogorov_smirnov_k_sample(alpha, h);
            const double p = ds_p_value_kolmogorov_smirnov_k_sample(x, h);
            // Tails other than h = 1 and 3 are 1 - cdf: absolute precision only.
            const double tolerance = (h == 1 || h == 3) ? 1e-13 * alpha : 1e-14 + 1e-12 * alpha;
            EXPECT_NEAR(p, alpha, tolerance) << alpha << " " << h;
        }
        const double d = ds_critical_value_kolmogorov_smirnov(40, alpha);
        EXPECT_NEAR(ds_p_value_kolmogorov_smirnov(40, d), alpha, 1e-13 * alpha);
    }
    EXPECT_NEAR(ds_critical_value_kolmogorov_smirnov_2_sample(0.05), 1.3581 * 1.3581, 1e-3);
}

// The library is stateless: threads calling at once see what one thread sees.
TEST(ProbdistStatistics, ReentrantAcrossThreads)
{
    auto work = [] {
        double sum = 0;
        for (int i = 1; i <= 200; ++i) {
            const double x = i * 0.05;
            sum += ds_kolmogorov_k_cdf(x, 2) + ds_p_value_t(i, 0, x) + ds_critical_value_f(3, i, 0.05) +
                   ds_critical_value_kolmogorov_smirnov_k_sample(0.01 + i * 0.004, 3);
        }
        return sum;
    };
    const double serial = work();
    std::vector<double> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = work(); });
    for (std::thread &t : threads)
        t.join();
    for (double r : results)
        EXPECT_EQ(r, serial);
}
