// Times the column summary (extremes, moments, quartiles, median absolute
// deviation) and the pooled two-sample t statistic over ten million
// records, and writes the data for R to read: bench_summary <data file>.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "DSNumericStatistics.h"
#include "DSNumericTests.h"
#include "DSStatisticalTestKinds.h"

namespace {

constexpr int64_t kRecords = 10'000'000;
constexpr int kRepeats = 5;

double seconds_of(auto &&body)
{
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    std::mt19937_64 random(20);
    std::normal_distribution<double> normal(1e6, 15);
    ds_weighted_sample a, b;
    a.values.resize(kRecords);
    b.values.resize(kRecords);
    for (int64_t i = 0; i < kRecords; ++i) {
        a.values[size_t(i)] = std::round(normal(random) * 1000) / 1000;
        b.values[size_t(i)] = std::round((normal(random) + 0.01) * 1000) / 1000;
    }
    a.weights.assign(kRecords, 1);
    b.weights.assign(kRecords, 1);
    if (argc > 1) {
        FILE *f = std::fopen(argv[1], "wb");
        std::fwrite(a.values.data(), sizeof(double), a.values.size(), f);
        std::fwrite(b.values.data(), sizeof(double), b.values.size(), f);
        std::fclose(f);
    }
    ds_record_selection all;
    ds_stats_s s{};
    const double summary = seconds_of([&] { s = ds_calculate_stats(a.values.data(), kRecords, all, 0xFF); });
    std::printf("korvid column summary: %.3f s  mean %.10g sd %.10g q1 %.10g med %.10g q3 %.10g mad %.10g\n", summary,
                s.avg, std::sqrt(s.var_unbiased), s.q1, s.med, s.q3, s.mad);
    double t = 0, p = 0;
    const std::vector<ds_weighted_sample> samples = {std::move(a), std::move(b)};
    const double ttest = seconds_of([&] {
        int64_t df1 = 0, df2 = 0;
        const double f = ds_one_way_anova(samples, &df1, &df2);
        DSStatisticalTestANOVA test(f, df1, df2);
        t = test.statisticValue();
        p = test.p_value();
    });
    std::printf("korvid pooled t-test:  %.3f s  |t| %.10g p %.6g\n", ttest, t, p);

    // Friedman's chi-square over the first million records as blocks of
    // three: a, b and their mean rounded, which ties now and then.
    constexpr int64_t kBlocks = 1'000'000;
    std::vector<double> blocks(size_t(3 * kBlocks));
    for (int64_t i = 0; i < kBlocks; ++i) {
        const double x = samples[0].values[size_t(i)], y = samples[1].values[size_t(i)];
        blocks[size_t(3 * i)] = x;
        blocks[size_t(3 * i + 1)] = y;
        // Halves to even, as R rounds.
        blocks[size_t(3 * i + 2)] = std::nearbyint((x + y) / 2);
    }
    const std::vector<int64_t> ones(size_t(kBlocks), 1);
    double chi = 0, fp = 0;
    const double friedman = seconds_of([&] {
        int64_t df = 0;
        chi = ds_friedman_chi_square(blocks, 3, ones, &df);
        fp = DSStatisticalTestFriedman(chi, df).p_value();
    });
    std::printf("korvid Friedman:       %.3f s  chi2 %.10g p %.6g\n", friedman, chi, fp);
    return 0;
}
