// Every exported function against values computed by R and SciPy (the
// scripts and their output are in reference/).
#include "probdist.h"
#include "reference_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace probdist_test;

namespace {

using Args = std::vector<double>;
using Function = std::function<std::vector<double>(const Args &)>;

int64_t i64(double x) { return static_cast<int64_t>(x); }

std::vector<double> interval(void (*fn)(double *, const Args &), const Args &a)
{
    double out[2] = {0, 0};
    fn(out, a);
    return {out[0], out[1]};
}

const std::map<std::string, Function> &functions()
{
    static const std::map<std::string, Function> table = {
        {"ds_sidak_correct_significance",
         [](const Args &a) { return Args{ds_sidak_correct_significance(i64(a[0]), a[1])}; }},
        {"ds_sidak_correct_p_value",
         [](const Args &a) { return Args{ds_sidak_correct_p_value(i64(a[0]), a[1])}; }},
        {"ds_p_value_t", [](const Args &a) { return Args{ds_p_value_t(i64(a[0]), i64(a[1]), a[2])}; }},
        {"ds_critical_value_t",
         [](const Args &a) { return Args{ds_critical_value_t(i64(a[0]), a[1])}; }},
        {"ds_p_value_f", [](const Args &a) { return Args{ds_p_value_f(i64(a[0]), i64(a[1]), a[2])}; }},
        {"ds_critical_value_f",
         [](const Args &a) { return Args{ds_critical_value_f(i64(a[0]), i64(a[1]), a[2])}; }},
        {"ds_p_value_normal", [](const Args &a) { return Args{ds_p_value_normal(i64(a[0]), a[1])}; }},
        {"ds_critical_value_z_score",
         [](const Args &a) { return Args{ds_critical_value_z_score(a[0])}; }},
        {"ppnd", [](const Args &a) { return Args{ppnd(a[0])}; }},
        {"ds_p_value_chi_square",
         [](const Args &a) { return Args{ds_p_value_chi_square(i64(a[0]), a[1])}; }},
        {"ds_critical_value_chi_square",
         [](const Args &a) { return Args{ds_critical_value_chi_square(i64(a[0]), a[1])}; }},
        {"ds_correlation_t_stat",
         [](const Args &a) { return Args{ds_correlation_t_stat(i64(a[0]), a[1])}; }},
        {"ds_poisson_confidence_interval",
         [](const Args &a) {
             return interval([](double *o, const Args &x) { ds_poisson_confidence_interval(o, x[0], x[1]); }, a);
         }},
        {"ds_confidence_interval_z",
         [](const Args &a) {
             return interval([](double *o, const Args &x) { ds_confidence_interval_z(o, x[0], x[1], x[2]); }, a);
         }},
        {"ds_confidence_interval_t",
         [](const Args &a) {
             return interval(
                 [](double *o, const Args &x) {
                     ds_confidence_interval_t(static_cast<int32_t>(x[0]), o, x[1], x[2], x[3]);
                 },
                 a);
         }},
        {"ds_multinomial_confidence_interval",
         [](const Args &a) {
             return interval(
                 [](double *o, const Args &x) {
                     ds_multinomial_confidence_interval(i64(x[0]), i64(x[1]), o, x[2]);
                 },
                 a);
         }},
        {"ds_standard_deviation",
         [](const Args &a) { return Args{ds_standard_deviation(i64(a[0]), a[1])}; }},
        {"ds_log_beta", [](const Args &a) { return Args{ds_log_beta(a[0], a[1])}; }},
        {"ds_beta", [](const Args &a) { return Args{ds_beta(a[0], a[1])}; }},
        {"ds_kolmogorov_cdf", [](const Args &a) { return Args{ds_kolmogorov_cdf(i64(a[0]), a[1])}; }},
        {"ds_kolmogorov_pdf", [](const Args &a) { return Args{ds_kolmogorov_pdf(i64(a[0]), a[1])}; }},
        {"ds_p_value_kolmogorov_smirnov",
         [](const Args &a) { return Args{ds_p_value_kolmogorov_smirnov(i64(a[0]), a[1])}; }},
        {"ds_critical_value_kolmogorov_smirnov",
         [](const Args &a) { return Args{ds_critical_value_kolmogorov_smirnov(i64(a[0]), a[1])}; }},
        {"ds_kolmogorov_k_cdf", [](const Args &a) { return Args{ds_kolmogorov_k_cdf(a[0], a[1])}; }},
        {"ds_kolmogorov_k_pdf",
         [](const Args &a) { return Args{ds_kolmogorov_k_pdf(a[0], i64(a[1]))}; }},
        {"ds_p_value_kolmogorov_smirnov_k_sample",
         [](const Args &a) { return Args{ds_p_value_kolmogorov_smirnov_k_sample(a[0], i64(a[1]))}; }},
        {"ds_critical_value_kolmogorov_smirnov_k_sample",
         [](const Args &a) {
             return Args{ds_critical_value_kolmogorov_smirnov_k_sample(a[0], i64(a[1]))};
         }},
        {"ds_p_value_kolmogorov_smirnov_2_sample",
         [](const Args &a) { return Args{ds_p_value_kolmogorov_smirnov_2_sample(a[0])}; }},
        {"ds_critical_value_kolmogorov_smirnov_2_sample",
         [](const Args &a) { return Args{ds_critical_value_kolmogorov_smirnov_2_sample(a[0])}; }},
    };
    return table;
}

std::string describe(const ReferenceRow &row)
{
    std::string text = row.function + "(";
    for (size_t i = 0; i < row.arguments.size(); ++i) {
        char buffer[40];
        snprintf(buffer, sizeof buffer, "%s%.17g", i ? ", " : "", row.arguments[i]);
        text += buffer;
    }
    return text + ") at line " + std::to_string(row.line);
}

void check_rows(const std::string &file)
{
    const std::vector<ReferenceRow> rows = read_function_rows(reference_path(file));
    ASSERT_GT(rows.size(), 100u) << file;
    for (const ReferenceRow &row : rows) {
        const auto found = functions().find(row.function);
        ASSERT_NE(found, functions().end()) << "no runner for " << row.function;
        const std::vector<double> actual = found->second(row.arguments);
        ASSERT_EQ(actual.size(), row.expected.size()) << describe(row);
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_TRUE(close(actual[i], row.expected[i], row.tolerance))
                << describe(row) << ": " << actual[i] << " expected " << row.expected[i]
                << " (relative error " << std::fabs(actual[i] / row.expected[i] - 1) << ")";
        }
    }
}

struct Sample {
    std::vector<double> values;
    std::vector<int32_t> weights; // empty: unweighted
    const int32_t *weight_pointer() const { return weights.empty() ? nullptr : weights.data(); }
};

Sample read_sample(const std::string &values_line, const std::string &weights_line)
{
    Sample s;
    for (const std::string &t : split(values_line))
        s.values.push_back(parse_number(t));
    if (weights_line.find('-') == std::string::npos) {
        for (const std::string &t : split(weights_line))
            s.weights.push_back(static_cast<int32_t>(parse_number(t)));
    }
    return s;
}

double exponential_cdf(void *context, double x)
{
    return -std::expm1(-*static_cast<double *>(context) * x);
}

} // namespace

TEST(ProbdistReference, DistributionsAgainstR)
{
    check_rows("distributions.txt");
}

TEST(ProbdistReference, KolmogorovAgainstSciPy)
{
    check_rows("kolmogorov.txt");
}

// The k-sample statistic of data sets with ties, weights and an empty group,
// against a brute-force evaluation over every distinct value.
TEST(ProbdistReference, KSampleStatisticAgainstBruteForce)
{
    const std::vector<std::string> lines = read_lines(reference_path("kolmogorov.txt"));
    int cases = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> head = split(lines[i]);
        if (head.empty() || head[0] != "ksample")
            continue;
        const int64_t k = std::stoll(head[1]);
        const int64_t n = std::stoll(head[2]);
        const bool weighted = head[3] == "1";
        const double expected = parse_number(head[5]);
        std::vector<double> values;
        std::vector<int32_t> groups, weights;
        for (const std::string &t : split(lines[i + 1]))
            values.push_back(parse_number(t));
        for (const std::string &t : split(lines[i + 2]))
            groups.push_back(std::stoi(t));
        for (const std::string &t : split(lines[i + 3]))
            weights.push_back(std::stoi(t));
        ASSERT_EQ(values.size(), static_cast<size_t>(n));
        const double t = ds_kolmogorov_smirnov_k_sample(values.data(), groups.data(),
                                                        weighted ? weights.data() : nullptr, n, k);
        EXPECT_TRUE(close(t, expected, 1e-10)) << "case at line " << i << ": " << t << " vs " << expected;
        ++cases;
    }
    EXPECT_EQ(cases, 8);
}

// One- and two-sample statistics against ks.test(), with ties given as
// weights.
TEST(ProbdistReference, KolmogorovSmirnovStatisticsAgainstR)
{
    const std::vector<std::string> lines = read_lines(reference_path("goodness_of_fit.txt"));
    int one = 0, two = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> head = split(lines[i]);
        if (head.empty())
            continue;
        if (head[0] == "ks1") {
            const std::string kind = head[1];
            double a = parse_number(head[3]), b = parse_number(head[4]);
            const double expected = parse_number(head[6]);
            const Sample s = read_sample(lines[i + 1], lines[i + 2]);
            const int64_t n = static_cast<int64_t>(s.values.size());
            double d;
            if (kind == "normal") {
                d = ds_kolmogorov_smirnov_normal(s.values.data(), s.weight_pointer(), n, a, b);
            } else if (kind == "uniform") {
                d = ds_kolmogorov_smirnov_uniform(s.values.data(), s.weight_pointer(), n, a, b);
            } else {
                d = ds_kolmogorov_smirnov_callback(s.values.data(), s.weight_pointer(), n, &a,
                                                   exponential_cdf);
            }
            EXPECT_TRUE(close(d, expected, 1e-10)) << lines[i] << ": " << d;
            ++one;
        } else if (head[0] == "ks2") {
            const double expected = parse_number(head[4]);
            const Sample x = read_sample(lines[i + 1], lines[i + 2]);
            const Sample y = read_sample(lines[i + 3], lines[i + 4]);
            const double t = ds_kolmogorov_smirnov_2_sample(
                x.values.data(), x.weight_pointer(), static_cast<int64_t>(x.values.size()),
                y.values.data(), y.weight_pointer(), static_cast<int64_t>(y.values.size()));
            EXPECT_TRUE(close(t, expected, 1e-10)) << lines[i] << ": " << t;
            ++two;
        }
    }
    EXPECT_EQ(one, 24);
    EXPECT_EQ(two, 12);
}

// W, its z and p for n from 3 to 5,000 against shapiro.test(); ties as weights.
TEST(ProbdistReference, ShapiroWilkAgainstR)
{
    const std::vector<std::string> lines = read_lines(reference_path("goodness_of_fit.txt"));
    int cases = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> head = split(lines[i]);
        if (head.empty() || head[0] != "sw")
            continue;
        const double w_r = parse_number(head[3]);
        const double p_r = parse_number(head[4]);
        const double z_r = parse_number(head[5]);
        const Sample s = read_sample(lines[i + 1], lines[i + 2]);
        int64_t total = 0;
        for (size_t j = 0; j < s.values.size(); ++j)
            total += s.weights.empty() ? 1 : s.weights[j];

        const double w = ds_shapiro_wilk(s.values.data(), s.weight_pointer(),
                                         static_cast<int64_t>(s.values.size()));
        EXPECT_TRUE(close(w, w_r, 1e-10)) << lines[i] << ": W " << w;
        // The p-value and z of R's own W isolate the normalising transform.
        EXPECT_TRUE(close(ds_p_value_shapiro_wilk(total, w_r), p_r, 1e-10))
            << lines[i] << ": p " << ds_p_value_shapiro_wilk(total, w_r);
        if (total > 3) {
            EXPECT_TRUE(close(ds_shapiro_wilk_z_score(total, w_r), z_r, 1e-10))
                << lines[i] << ": z " << ds_shapiro_wilk_z_score(total, w_r);
            // From our own W the p-value still agrees to the reference class.
            EXPECT_TRUE(close(ds_p_value_shapiro_wilk(total, w), p_r, 1e-8)) << lines[i];
        }
        ++cases;
    }
    EXPECT_GE(cases, 50);
}

// Every function of the interface meets at least one reference value in
// the tables above.
TEST(ProbdistReference, EveryExportedFunctionHasReferenceValues)
{
    std::set<std::string> names;
    for (const char *file : {"distributions.txt", "kolmogorov.txt"}) {
        for (const ReferenceRow &row : read_function_rows(reference_path(file)))
            names.insert(row.function);
    }
    for (const char *file : {"kolmogorov.txt", "goodness_of_fit.txt"}) {
        for (const std::string &line : read_lines(reference_path(file))) {
            const std::vector<std::string> head = split(line);
            if (head.empty())
                continue;
            if (head[0] == "ksample")
                names.insert("ds_kolmogorov_smirnov_k_sample");
            if (head[0] == "ks1")
                names.insert("ds_kolmogorov_smirnov_" + std::string(head[1] == "exponential" ? "callback" : head[1]));
            if (head[0] == "ks2")
                names.insert("ds_kolmogorov_smirnov_2_sample");
            if (head[0] == "sw") {
                names.insert("ds_shapiro_wilk");
                names.insert("ds_shapiro_wilk_z_score");
                names.insert("ds_p_value_shapiro_wilk");
            }
        }
    }
    const std::vector<std::string> exported = {
        "ds_sidak_correct_significance", "ds_sidak_correct_p_value", "ds_p_value_t",
        "ds_critical_value_t", "ds_p_value_f", "ds_critical_value_f", "ds_p_value_normal",
        "ds_critical_value_z_score", "ds_p_value_chi_square", "ds_critical_value_chi_square",
        "ds_correlation_t_stat", "ds_poisson_confidence_interval", "ds_confidence_interval_z",
        "ds_confidence_interval_t", "ds_multinomial_confidence_interval", "ds_standard_deviation",
        "ds_log_beta", "ds_beta", "ppnd", "ds_kolmogorov_smirnov_normal",
        "ds_kolmogorov_smirnov_uniform", "ds_kolmogorov_smirnov_callback", "ds_kolmogorov_cdf",
        "ds_kolmogorov_pdf", "ds_p_value_kolmogorov_smirnov", "ds_critical_value_kolmogorov_smirnov",
        "ds_kolmogorov_k_cdf", "ds_kolmogorov_k_pdf", "ds_p_value_kolmogorov_smirnov_k_sample",
        "ds_critical_value_kolmogorov_smirnov_k_sample", "ds_p_value_kolmogorov_smirnov_2_sample",
        "ds_critical_value_kolmogorov_smirnov_2_sample", "ds_kolmogorov_smirnov_k_sample",
        "ds_kolmogorov_smirnov_2_sample", "ds_shapiro_wilk", "ds_shapiro_wilk_z_score",
        "ds_p_value_shapiro_wilk"};
    for (const std::string &name : exported)
        EXPECT_TRUE(names.count(name)) << name << " has no reference value";
    EXPECT_EQ(names.size(), exported.size());
}
