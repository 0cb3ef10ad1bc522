/*
 * Turns the statistics of the concrete tests into p-values, critical values, densities and
 * wording. Where a test has one degree of freedom it is shown as its square-root form (z for
 * chi-square, t for F, K for T), and its statistic, p-value, critical value and density must all
 * switch together. Mann-Whitney and Wilcoxon tabulate the exact null distribution in the
 * constructor for small untied samples and otherwise use a normal approximation. Their later calls
 * read those tables only after checking the exact flag, since the tables are filled only then.
 */
#include "DSStatisticalTestKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Changes only an ASCII lower-case first letter; an empty string or any other first byte comes
// back as it was.
std::string capitalised(std::string s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = char(s[0] - 'a' + 'A');
    return s;
}

} // namespace

// --- Correlation

DSStatisticalTestCorrelation::DSStatisticalTestCorrelation(double r, int64_t count)
    : _count(count), _df(count - 2), _correlation(std::isnan(r) ? r : std::clamp(r, -1.0, 1.0)),
      _log_beta(ds_log_beta(0.5, double(count - 2) / 2))
{
}

std::optional<std::string> DSStatisticalTestCorrelation::statisticName() const
{
    return correlationSymbol() + "(" + ds_int_text(_df) + ")";
}

std::optional<std::string> DSStatisticalTestCorrelation::shortStatisticName() const
{
    return "|" + correlationSymbol() + "|";
}

double DSStatisticalTestCorrelation::statisticValue() const
{
    // The sign is dropped so that large values of either direction are significant; adjective()
    // reads the sign from the stored correlation.
    return std::fabs(_correlation);
}

double DSStatisticalTestCorrelation::criticalValueAtLevel(double level) const
{
    const double t = ds_critical_value_t(_df, level);
    // Inverts t = r sqrt(df / (1 - r^2)) to r = t / sqrt(df + t^2), the count less 2 being df.
    // With 27 records and t = 2.06 this is 2.06 / sqrt(25 + 4.24), about 0.381.
    return t / std::sqrt(double(_count) + t * t - 2);
}

double DSStatisticalTestCorrelation::PValueForStatisticValue(double x) const
{
    // The same relation forwards, from r to t. With more than two records, r = 1 divides by zero
    // and gives an infinite t.
    return ds_p_value_t(_df, 0, x * std::sqrt(double(_count - 2) / (1 - x * x)));
}

double DSStatisticalTestCorrelation::pdfAtValue(double x) const
{
    const double df = double(_df);
    const double d = std::sqrt(df / (1 - x * x));
    const double t = x * d;
    const double b = std::exp(_log_beta);
    // The density of |t| at the matching t, times dt/dr = d / (1 - x^2) to express it per unit of
    // r. The factor 2 folds both signs of t onto the positive side.
    return 2 / (b * std::sqrt(df)) * std::pow(1 + t * t / df, -(df + 1) / 2) * d / (1 - x * x);
}

double DSStatisticalTestCorrelation::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    if (m > 1)
        return scannedPdfMaximum(m);
    // The density at r = 0, where the square roots of df cancel. It reduces to 2 / B times (1 -
    // r^2)^((df - 2) / 2), so above two degrees of freedom zero is its highest point.
    return 2 / std::exp(_log_beta);
}

std::optional<std::string> DSStatisticalTestCorrelation::adjective(bool significant) const
{
    if (!significant)
        return std::nullopt;
    // Only a correlation within 1e-9 of +1 reads "perfect", the margin absorbing rounding; one of
    // -1 reads "negative".
    if (_correlation > 0 && std::fabs(_correlation - 1) < 1e-9)
        return std::string("perfect");
    return std::string(_correlation > 0 ? "positive" : "negative");
}

std::string DSStatisticalTestCorrelation::explanationPrefix(bool significant) const
{
    const auto a = adjective(significant);
    return (a ? "A " + *a : std::string("No")) + " " + correlationString() + " exists between ";
}

std::optional<std::string> DSStatisticalTestCorrelation::shortExplanationAtLevel(double level) const
{
    const auto a = adjective(isSignificantAtLevel(level));
    return (a ? capitalised(*a) : std::string("No")) + " " + correlationString();
}

// --- Chi-square

DSStatisticalTestChiSquare::DSStatisticalTestChiSquare(double chiSquare, int64_t df)
    : _chi_square(chiSquare), _df(df), _log_gamma(std::lgamma(double(df) / 2))
{
}

std::optional<std::string> DSStatisticalTestChiSquare::shortName() const
{
    return std::string(_df == 1 ? "z-score" : "chi-square");
}

std::optional<std::string> DSStatisticalTestChiSquare::statisticName() const
{
    return _df == 1 ? std::string("z") : "χ²(" + ds_int_text(_df) + ")";
}

std::optional<std::string> DSStatisticalTestChiSquare::shortStatisticName() const
{
    return std::string(_df == 1 ? "z" : "χ²");
}

double DSStatisticalTestChiSquare::statisticValue() const
{
    // The root of a one-degree chi-square is |z|: 3.84 is shown as about 1.96. The p-value,
    // critical value and density below take z in that case, not its square.
    return _df == 1 ? std::sqrt(_chi_square) : _chi_square;
}

double DSStatisticalTestChiSquare::criticalValueAtLevel(double level) const
{
    return _df == 1 ? ds_critical_value_z_score(level) : ds_critical_value_chi_square(_df, level);
}

double DSStatisticalTestChiSquare::PValueForStatisticValue(double x) const
{
    return _df == 1 ? ds_p_value_normal(0, x) : ds_p_value_chi_square(_df, x);
}

double DSStatisticalTestChiSquare::pdfAtValue(double x) const
{
    if (_df == 1)
        return kDSHalfNormalPeak * std::exp(-x * x / 2);
    const double h = double(_df) / 2;
    // Summed as logarithms and exponentiated once, so that large degrees of freedom do not
    // overflow the power or the gamma function on the way.
    return std::exp((h - 1) * std::log(x) - x / 2 - h * kDSLn2 - _log_gamma);
}

double DSStatisticalTestChiSquare::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    if (m > 1)
        return scannedPdfMaximum(m);
    if (_df == 1)
        return kDSHalfNormalPeak;
    // With two degrees of freedom the peak is at x = 0, where the general formula would multiply
    // zero by log 0 and give NaN; the limit is one half.
    if (_df == 2)
        return 0.5;
    // From three degrees of freedom up the mode is df - 2; for df = 5 the density is read at 3.
    return pdfAtValue(double(_df - 2));
}

std::string DSStatisticalTestChiSquare::explanationSuffix(bool significant) const
{
    return significant ? " are not independent" : " are independent";
}

std::optional<std::string> DSStatisticalTestChiSquare::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Not independent" : "Independent");
}

std::string DSStatisticalTestChiSquare::explanationSuffix(bool significant, const std::string &cells) const
{
    // This wording is for a test of one column against even proportions, in which the number of
    // cells is one more than the degrees of freedom.
    return std::string(" is ") + (significant ? "not " : "") + "evenly distributed (across " +
           ds_int_text(_df + 1) + " " + cells + ")";
}

std::string DSStatisticalTestChiSquare::shortExplanationForCellName(const std::string &cells, double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal" : "Equal") + " proportions (" +
           ds_int_text(_df + 1) + " " + cells + ")";
}

// --- Marginal homogeneity

DSStatisticalTestCMH::DSStatisticalTestCMH(double chiSquare, int64_t treatments, int64_t outcomes)
    : DSStatisticalTestChiSquare(chiSquare, (treatments - 1) * (outcomes - 1)), _treatments(treatments),
      _outcomes(outcomes)
{
}

std::optional<std::string> DSStatisticalTestCMH::shortName() const
{
    // One degree of freedom means two treatments and two outcomes, so this check comes first and
    // the later ones can assume a larger table. Three treatments with two outcomes give df = 2 and
    // Cochran's Q; more than two of both fall through to the general name.
    if (_df == 1)
        return std::string("McNemar");
    if (_treatments > 2 && _outcomes == 2)
        return std::string("Cochran's Q");
    if (_treatments == 2 && _outcomes > 2)
        return std::string("Stuart-Maxwell");
    return std::string("Cochran-Mantel-Haenszel");
}

std::optional<std::string> DSStatisticalTestCMH::name() const
{
    return *shortName() + " Test";
}

std::optional<std::string> DSStatisticalTestCMH::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Non-homogeneous margins" : "Homogeneous margins");
}

// --- Log-rank

std::string DSStatisticalTestKSampleLogRank::explanationInfix(bool significant) const
{
    return significant ? " varies across " : " does not vary across ";
}

std::optional<std::string> DSStatisticalTestKSampleLogRank::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal hazard rates" : "Equal hazard rates");
}

std::string DSStatisticalTestOneSampleLogRank::explanationSuffix(bool significant) const
{
    return significant ? " departs from a constant hazard rate" : " does not depart from a constant hazard rate";
}

std::optional<std::string> DSStatisticalTestOneSampleLogRank::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Non-constant hazard rate" : "Constant hazard rate");
}

// --- Kruskal-Wallis and Mann-Whitney

std::optional<std::string> DSStatisticalTestKruskalWallis::shortName() const
{
    // Two groups leave one degree of freedom, the case in which Kruskal-Wallis and the uncorrected
    // normal form of Mann-Whitney coincide.
    return std::string(_df == 1 ? "Mann-Whitney" : "Kruskal-Wallis");
}

std::string DSStatisticalTestKruskalWallis::explanationInfix(bool significant) const
{
    return significant ? " varies across " : " does not vary across ";
}

std::optional<std::string> DSStatisticalTestKruskalWallis::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal medians" : "Equal medians");
}

double DSStatisticalTestMannWhitney::normalChiSquare(double u, int64_t n1, int64_t n2, double tieAdjustment)
{
    // |U - n1 n2 / 2| less the continuity correction of one half.
    const double d = double(n1) * double(n2) / 2 - u;
    // Moves the difference half a unit towards zero from whichever side it lies. U goes in steps
    // of a half, so the shift cannot carry it past zero.
    const double corrected = d > 0 ? d - 0.5 : (d < 0 ? d + 0.5 : 0);
    const double variance = double(n1) * double(n2) * double(n1 + n2 + 1) / 12 + tieAdjustment;
    // Returned squared because the base class takes a chi-square with one degree of freedom and
    // shows its root. For sizes 4 and 5 with U = 2 and no ties: d = 8, corrected 7.5, variance 200
    // / 12 = 16.67, so 3.375 and z about 1.84.
    return corrected * corrected / variance;
}

DSStatisticalTestMannWhitney::DSStatisticalTestMannWhitney(double u, int64_t n1, int64_t n2, double tieAdjustment)
    : DSStatisticalTestKruskalWallis(normalChiSquare(u, n1, n2, tieAdjustment), 1), _u_value(u),
      _n1(std::min(n1, n2)), _n2(std::max(n1, n2)),
      _exact(std::max(n1, n2) < kExactLimit && std::min(n1, n2) > 0 && tieAdjustment == 0)
{
    // The frequency table stays empty from here on, so each method that indexes it must test
    // _exact first.
    if (!_exact)
        return;
    // U runs from 0 to n1 n2, which is also the degree of the polynomial below, so a table of this
    // length holds all its coefficients.
    _u_max = _n1 * _n2;
    _u_mid = _u_max / 2;
    // Coefficients of the Gaussian binomial [n1 + n2 choose n1] in q.
    std::vector<__int128> f(static_cast<size_t>(_u_max + 1), 0);
    f[0] = 1;
    // Multiplies by (1 - q^i) for each i from n2 + 1 to n1 + n2. Going down through u2 reads
    // entries not yet changed in this pass; going up would apply the factor repeatedly. Entries
    // can be negative until the divisions below are done.
    for (int64_t i = _n2 + 1; i <= _n1 + _n2; ++i)
        for (int64_t u2 = _u_max; u2 >= i; --u2)
            f[size_t(u2)] -= f[size_t(u2 - i)];
    // Divides by (1 - q^j) for j up to n1, going upwards because each entry needs the already
    // divided one j places below. For sizes 2 and 2 the table ends as 1, 1, 2, 1, 1, the ways to
    // reach U = 0 to 4, with total 6 = C(4, 2).
    for (int64_t j = 1; j <= _n1; ++j)
        for (int64_t u2 = j; u2 <= _u_max; ++u2)
            f[size_t(u2)] += f[size_t(u2 - j)];
    _frequencies = std::move(f);
    for (const __int128 v : _frequencies)
        _total_weight += v;
}

double DSStatisticalTestMannWhitney::frequency(int64_t u) const
{
    if (!_exact || u < 0 || u > _u_max)
        return 0;
    // A count of arrangements, not a probability; dividing by the total weight is left to the
    // p-value and critical value.
    return double(_frequencies[size_t(u)]);
}

std::optional<std::string> DSStatisticalTestMannWhitney::statisticName() const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::statisticName();
    return "U(" + ds_int_text(_n1) + ", " + ds_int_text(_n2) + ")";
}

std::optional<std::string> DSStatisticalTestMannWhitney::shortStatisticName() const
{
    return _exact ? std::string("U") : DSStatisticalTestKruskalWallis::shortStatisticName();
}

double DSStatisticalTestMannWhitney::statisticValue() const
{
    return _exact ? _u_value : DSStatisticalTestKruskalWallis::statisticValue();
}

double DSStatisticalTestMannWhitney::maximumPossibleStatisticValue() const
{
    return _exact ? double(_u_max + 1) : DSStatisticalTestKruskalWallis::maximumPossibleStatisticValue();
}

double DSStatisticalTestMannWhitney::PValueForStatisticValue(double x) const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::PValueForStatisticValue(x);
    // Must come before the conversion to an integer below, which is undefined for NaN.
    if (std::isnan(x))
        return kNaN;
    if (x < 0)
        return 0;
    __int128 sum = 0;
    for (int64_t u = 0; u <= std::min<int64_t>(_u_max, int64_t(std::floor(x))); ++u)
        sum += _frequencies[size_t(u)];
    // Small U is the extreme side, so the lower tail is summed and doubled for two sides. Near the
    // middle the doubled tail passes 1, hence the cap. With sizes 2 and 2, U = 0 gives 2 * 1 / 6 =
    // 0.333.
    return std::min(1.0, double(2 * static_cast<long double>(sum) / static_cast<long double>(_total_weight)));
}

double DSStatisticalTestMannWhitney::criticalValueAtLevel(double level) const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::criticalValueAtLevel(level);
    // Two-sided like the p-value: U is significant at the level when at
    // most the answer.
    __int128 sum = 0;
    for (int64_t u = 0; u <= _u_max; ++u) {
        sum += _frequencies[size_t(u)];
        // The first U whose doubled tail exceeds the level is one too far, so the answer is the
        // one before. In an exact test of sizes 5 and 5 (252 arrangements) at 0.05, U = 2 gives 8
        // / 252 = 0.032 and U = 3 gives 14 / 252 = 0.056, so the answer is 2.
        if (level < double(2 * static_cast<long double>(sum) / static_cast<long double>(_total_weight)))
            return u < 1 ? 0 : double(u - 1);
    }
    return kNaN;
}

double DSStatisticalTestMannWhitney::pdfAtValue(double x) const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::pdfAtValue(x);
    return frequency(int64_t(std::floor(x)));
}

double DSStatisticalTestMannWhitney::pdfAtValue(double x, int64_t m) const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::pdfAtValue(x, m);
    // From the middle upwards the doubled lower tail is at least 1, so the capped p-value is 1 and
    // the factor (1 - p)^(m - 1) vanishes.
    if (m > 1 && x >= double(_u_mid))
        return 0;
    return DSStatisticalTestKruskalWallis::pdfAtValue(x, m);
}

double DSStatisticalTestMannWhitney::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    if (!_exact)
        return DSStatisticalTestKruskalWallis::pdfAtMaximumAdjustedForTestCount(m);
    // The counts are symmetric and rise to the middle, so the middle entry is the peak. For
    // several tests the peak moves towards small U and has to be scanned for.
    if (m == 1)
        return frequency(_u_mid);
    return scannedPdfMaximum(m);
}

// --- ANOVA

DSStatisticalTestANOVA::DSStatisticalTestANOVA(double f, int64_t df1, int64_t df2)
    : _f(f), _df1(df1), _df2(df2), _log_beta(ds_log_beta(double(df1) / 2, double(df2) / 2))
{
}

std::optional<std::string> DSStatisticalTestANOVA::shortName() const
{
    return std::string(_df1 == 1 ? "t-test" : "ANOVA");
}

std::optional<std::string> DSStatisticalTestANOVA::name() const
{
    return std::string(_df1 == 1 ? "Student’s T-Test" : "ANOVA Test");
}

std::optional<std::string> DSStatisticalTestANOVA::statisticName() const
{
    if (_df1 == 1)
        return "t(" + ds_int_text(_df2) + ")";
    return "F(" + ds_int_text(_df1) + ", " + ds_int_text(_df2) + ")";
}

std::optional<std::string> DSStatisticalTestANOVA::shortStatisticName() const
{
    return std::string(_df1 == 1 ? "t" : "F");
}

double DSStatisticalTestANOVA::statisticValue() const
{
    // An F with one numerator degree of freedom is the square of a t: F(1, 20) = 4.35 is shown as
    // t(20) of about 2.086. The sign is lost, so the p-value, critical value and density are those
    // of |t|.
    return _df1 == 1 ? std::sqrt(_f) : _f;
}

double DSStatisticalTestANOVA::criticalValueAtLevel(double level) const
{
    return _df1 == 1 ? ds_critical_value_t(_df2, level) : ds_critical_value_f(_df1, _df2, level);
}

double DSStatisticalTestANOVA::PValueForStatisticValue(double x) const
{
    return _df1 == 1 ? ds_p_value_t(_df2, 0, x) : ds_p_value_f(_df1, _df2, x);
}

double DSStatisticalTestANOVA::pdfAtValue(double x) const
{
    const double b = std::exp(_log_beta);
    const double d1 = double(_df1), d2 = double(_df2);
    if (_df1 == 1)
        return 2 / (b * std::sqrt(d2)) * std::pow(1 + x * x / d2, -(d2 + 1) / 2);
    // The general formula would multiply zero by log 0 here. With two numerator degrees of freedom
    // the density at zero is exactly 1, whatever the second.
    if (_df1 == 2 && x == 0)
        return 1;
    // Worked in logarithms for the same reason as the chi-square density: the separate powers can
    // overflow although their product is moderate.
    return std::exp((d1 / 2) * std::log(d1 / d2) - _log_beta + (d1 / 2 - 1) * std::log(x) -
                    ((d1 + d2) / 2) * std::log(1 + d1 * x / d2));
}

double DSStatisticalTestANOVA::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    if (m > 1)
        return scannedPdfMaximum(m);
    // The density of |t| falls steadily from zero, so its peak is the value there.
    if (_df1 == 1)
        return 2 / (std::exp(_log_beta) * std::sqrt(double(_df2)));
    // The mode of F, ((df1 - 2) / df1) (df2 / (df2 + 2)), written with reciprocals. For df1 = 4
    // and df2 = 10 it is 0.25 / 0.6 = 0.417; it is positive only from df1 = 3 up.
    const double c = (0.5 - 1 / double(_df1)) / (1 / double(_df2) + 0.5);
    return c <= 0 ? 2 : pdfAtValue(c);
}

std::string DSStatisticalTestANOVA::explanationInfix(bool significant) const
{
    return significant ? " varies across " : " does not vary across ";
}

std::optional<std::string> DSStatisticalTestANOVA::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal means" : "Equal means");
}

std::string DSStatisticalTestTwoWayANOVA::explanationInfix(bool significant) const
{
    return significant ? " is affected by the interaction of " : " is not affected by the interaction of ";
}

std::optional<std::string> DSStatisticalTestTwoWayANOVA::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Interaction detected" : "No interaction");
}

std::string DSStatisticalTestFriedman::explanationInfix(bool significant) const
{
    return significant ? " varies across " : " does not vary across ";
}

std::optional<std::string> DSStatisticalTestFriedman::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal ranks" : "Equal ranks");
}

std::optional<std::string> DSStatisticalTestRepeatedMeasuresANOVA::shortName() const
{
    // With two repeated measurements df1 is 1 and the analysis is the paired t-test, so only the
    // wording differs.
    return std::string(_df1 == 1 ? "Paired t-test" : "Repeated measures");
}

std::optional<std::string> DSStatisticalTestRepeatedMeasuresANOVA::name() const
{
    return std::string(_df1 == 1 ? "Paired T-Test" : "Repeated Measures ANOVA Test");
}

std::optional<std::string> DSStatisticalTestRepeatedMeasuresANOVA::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Mean difference is non-zero" : "Mean difference is zero");
}

// --- Wilcoxon signed rank

DSStatisticalTestWilcoxonSignedRank::DSStatisticalTestWilcoxonSignedRank(double w, int64_t count)
{
    // A caller giving only W and the count thereby states that there were no ties and no zero
    // differences, which lets the exact table be used.
    build(w, count, 0, false);
}

DSStatisticalTestWilcoxonSignedRank::DSStatisticalTestWilcoxonSignedRank(const ds_signed_rank_s &ranks)
{
    build(ranks.w, ranks.count, ranks.ties, ranks.zeros);
}

void DSStatisticalTestWilcoxonSignedRank::build(double w, int64_t count, double ties, bool zeros)
{
    _count = count;
    const double n = double(count);
    // |sum of signed ranks| is twice |V - n (n + 1) / 4|, V the sum of the
    // positive ranks; the correction of one half on V is one on W.
    const double sd = std::sqrt(n * (n + 1) * (2 * n + 1) / 6 - ties / 12);
    // W = 0 skips the division, which also covers an empty sample whose sd is 0. For n = 10 and W
    // = 39 without ties, sd = sqrt(385) = 19.62 and z = 38 / 19.62 = 1.94. A NaN W is passed on as
    // a NaN z.
    _z = std::isnan(w) ? w : (w > 0 ? std::fabs(w - 1) / sd : 0);
    _w = std::isnan(w) ? 0 : int64_t(w);
    // The table assumes the ranks are exactly 1 to n, which ties and omitted zeros break. A NaN W
    // is also sent to the normal form, where z carries it on; the integer W holds 0 in that case.
    _exact = count >= 1 && count < kExactLimit && ties == 0 && !zeros && !std::isnan(w);
    if (!_exact)
        return;
    _w_max = count * (count + 1) / 2;
    // Subset sums of 1 ... n: the number of sign choices with V = v.
    std::vector<int64_t> c(static_cast<size_t>(_w_max + 1), 0);
    // One way to reach a sum of zero: no rank positive. Each rank k is then added with v going
    // down, so that it is used at most once in a sum.
    c[0] = 1;
    for (int64_t k = 1; k <= count; ++k)
        for (int64_t v = _w_max; v >= k; --v)
            c[size_t(v)] += c[size_t(v - k)];
    _w_abs_counts.assign(size_t(_w_max + 1), 0);
    for (int64_t v = 0; v <= _w_max; ++v) {
        // A positive-rank sum v leaves w_max - v for the negative ranks, so the signed sum is 2v -
        // w_max. Folding by size for n = 3 (w_max = 6) gives counts of 2 at W = 0, 2, 4 and 6,
        // together 2^3 = 8. W always has the parity of w_max, so every other entry stays zero.
        const int64_t s = std::llabs(2 * v - _w_max);
        _w_abs_counts[size_t(s)] += c[size_t(v)];
    }
}

std::optional<std::string> DSStatisticalTestWilcoxonSignedRank::statisticName() const
{
    return _exact ? "W(" + ds_int_text(_count) + ")" : std::string("z");
}

std::optional<std::string> DSStatisticalTestWilcoxonSignedRank::shortStatisticName() const
{
    return std::string(_exact ? "W" : "z");
}

double DSStatisticalTestWilcoxonSignedRank::statisticValue() const
{
    // The order of the arguments matters: std::max returns its first when the comparison fails, so
    // a NaN z stays NaN instead of becoming 0.
    return _exact ? double(_w) : std::max(_z, 0.0);
}

double DSStatisticalTestWilcoxonSignedRank::maximumPossibleStatisticValue() const
{
    return _exact ? double(_w_max) : DSStatisticalTest::maximumPossibleStatisticValue();
}

double DSStatisticalTestWilcoxonSignedRank::PValueForStatisticValue(double x) const
{
    if (!_exact)
        return ds_p_value_normal(0, x);
    if (std::isnan(x))
        return kNaN;
    if (x <= 0)
        return 1;
    if (x > double(_w_max))
        return 0;
    long double sum = 0;
    // Large W is the extreme side, and both signs are already folded into the counts, so the upper
    // tail is not doubled. Of the 2^n sign choices for n = 3, two reach W = 6, giving p = 2 / 8 =
    // 0.25.
    for (int64_t v = int64_t(std::ceil(x)); v <= _w_max; ++v)
        sum += _w_abs_counts[size_t(v)];
    return double(sum / std::ldexp(1.0L, int(_count)));
}

double DSStatisticalTestWilcoxonSignedRank::criticalValueAtLevel(double level) const
{
    if (!_exact)
        return ds_critical_value_z_score(level);
    // The level is scaled to a number of sign choices once, so the loop can compare plain counts.
    const long double limit = level * std::ldexp(1.0L, int(_count));
    long double sum = 0;
    for (int64_t v = _w_max; v >= 0; --v) {
        sum += _w_abs_counts[size_t(v)];
        if (sum > limit) {
            // Even the largest W is too likely at this level, so the answer is a value that W
            // cannot reach and nothing is significant.
            if (v == _w_max)
                return double(_w_max + 1);
            // The sum passed the limit at v, so the answer is the next W above it that can occur;
            // the entry between them is zero by parity. For n = 6 at 0.05 the limit is 3.2: W = 21
            // adds 2, W = 19 makes 4, so the answer is 19 + 2 = 21.
            return double(_w_abs_counts[size_t(v + 1)] == 0 ? v + 2 : v + 1);
        }
    }
    return kNaN;
}

double DSStatisticalTestWilcoxonSignedRank::pdfAtValue(double x) const
{
    if (!_exact)
        return kDSHalfNormalPeak * std::exp(-x * x / 2);
    if (x < 0 || x > double(_w_max))
        return 0;
    const int64_t v = int64_t(std::floor(x));
    // Values of the wrong parity have no count, so the picture would fall to zero between steps;
    // they borrow the count one below. For n = 3, x = 3.4 floors to 3 and takes the count of W =
    // 2. As x is above 1, the index cannot go below 0.
    if (_w_abs_counts[size_t(v)] == 0 && x > 1)
        return double(_w_abs_counts[size_t(v - 1)]);
    return double(_w_abs_counts[size_t(v)]);
}

double DSStatisticalTestWilcoxonSignedRank::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    if (m != 1)
        return scannedPdfMaximum(m);
    if (!_exact)
        return kDSHalfNormalPeak;
    // The peak lies at the smallest attainable values. W = 0 arises from a single rank sum but W =
    // 2 from two, so it can be higher: for n = 4 the counts are 2 at W = 0 and 4 at W = 2. The
    // checks on w_max keep the index inside the table.
    double best = double(_w_abs_counts[0]);
    if (_w_max >= 1)
        best = std::max(best, double(_w_abs_counts[1]));
    if (_w_max > 1)
        best = std::max(best, double(_w_abs_counts[2]));
    return best;
}

std::string DSStatisticalTestWilcoxonSignedRank::explanationSuffix(bool significant) const
{
    return significant ? " is non-zero" : " is zero";
}

std::optional<std::string> DSStatisticalTestWilcoxonSignedRank::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Median difference is non-zero" : "Median difference is zero");
}

// --- Shapiro-Wilk

DSStatisticalTestShapiroWilk::DSStatisticalTestShapiroWilk(double w, int64_t count) : _w(w), _count(count) {}

double DSStatisticalTestShapiroWilk::statisticValue() const
{
    // W is converted to a normal score here, and the other methods work on that z, not on W.
    return ds_shapiro_wilk_z_score(_count, _w);
}

double DSStatisticalTestShapiroWilk::criticalValueAtLevel(double level) const
{
    // One-sided: only the upper tail of z counts, so level 0.05 gives about 1.645, not 1.96. For
    // the same reason the density below is the whole normal curve, not the half one.
    return ppnd(1 - level);
}

double DSStatisticalTestShapiroWilk::PValueForStatisticValue(double x) const
{
    return ds_p_value_normal(-1, x);
}

double DSStatisticalTestShapiroWilk::pdfAtValue(double x) const
{
    return kDSNormalPeak * std::exp(-x * x / 2);
}

double DSStatisticalTestShapiroWilk::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    return m < 2 ? kDSNormalPeak : scannedPdfMaximum(m);
}

std::string DSStatisticalTestShapiroWilk::explanationSuffix(bool significant) const
{
    return significant ? " departs from a normal distribution" : " does not depart from a normal distribution";
}

std::optional<std::string> DSStatisticalTestShapiroWilk::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Not normally distributed" : "Normally distributed");
}

// --- Kolmogorov-Smirnov

DSStatisticalTestKolmogorovSmirnov::DSStatisticalTestKolmogorovSmirnov(double d, int64_t count)
    : _d(d), _count(count)
{
}

double DSStatisticalTestKolmogorovSmirnov::criticalValueAtLevel(double level) const
{
    return ds_critical_value_kolmogorov_smirnov(_count, level);
}

double DSStatisticalTestKolmogorovSmirnov::PValueForStatisticValue(double x) const
{
    return ds_p_value_kolmogorov_smirnov(_count, x);
}

double DSStatisticalTestKolmogorovSmirnov::pdfAtValue(double x) const
{
    return ds_kolmogorov_pdf(_count, x);
}

std::string DSStatisticalTestKolmogorovSmirnov::explanationInfix(bool significant) const
{
    return significant ? " departs from a " : " does not depart from a ";
}

std::string DSStatisticalTestKolmogorovSmirnov::shortExplanationForDistributionName(const std::string &name,
                                                                                  double level) const
{
    if (isSignificantAtLevel(level))
        return "Not " + name + "ly distributed";
    // The name must be an adjective that takes "ly": "normal" gives "Normally distributed", and
    // "Not normally distributed" when significant.
    return capitalised(name) + "ly distributed";
}

double ds_lilliefors_p_value(int64_t n, double d)
{
    // The approximation is not used below five records, and a NaN D must not reach the comparisons
    // further down, which would all fail.
    if (n < 5 || std::isnan(d))
        return kNaN;
    double kd = d, nd = double(n);
    if (n > 100) {
        // The first formula is applied at sizes up to 100, so a larger sample has its D rescaled
        // to an equivalent at 100. For n = 400 and D = 0.05 the factor is 4^0.49 = 1.97, giving
        // 0.0986.
        kd = d * std::pow(double(n) / 100, 0.49);
        nd = 100;
    }
    double p = std::exp(-7.01256 * kd * kd * (nd + 2.78019) + 2.99587 * kd * std::sqrt(nd + 2.78019) - 0.122119 +
                        0.974598 / std::sqrt(nd) + 1.67997 / nd);
    // The exponential serves small p-values only; above 0.1 its result is replaced by one from a
    // modified statistic kk, built from the original D and n, not the rescaled pair. For n = 25
    // and D = 0.1, kk = 5.16 * 0.1 = 0.516.
    if (p > 0.1) {
        const double sn = std::sqrt(double(n));
        const double kk = (sn - 0.01 + 0.85 / sn) * d;
        if (kk <= 0.302)
            p = 1;
        else if (kk <= 0.5)
            p = 2.76773 - 19.828315 * kk + 80.709644 * kk * kk - 138.55152 * std::pow(kk, 3) +
                81.218052 * std::pow(kk, 4);
        else if (kk <= 0.9)
            p = -4.901232 + 40.662806 * kk - 97.490286 * kk * kk + 94.029866 * std::pow(kk, 3) -
                32.355711 * std::pow(kk, 4);
        else if (kk <= 1.31)
            p = 6.198765 - 19.558097 * kk + 23.186922 * kk * kk - 12.024945 * std::pow(kk, 3) +
                2.553625 * std::pow(kk, 4);
        else
            p = 0;
    }
    return p;
}

double DSStatisticalTestLilliefors::PValueForStatisticValue(double x) const
{
    return ds_lilliefors_p_value(_count, x);
}

double DSStatisticalTestLilliefors::criticalValueAtLevel(double level) const
{
    // The p-value falls as D grows: bisect for the D where it meets the level.
    if (!(level > 0 && level < 1))
        return kNaN;
    // D is a distance between distribution functions, so 0 and 1 enclose it. Sixty halvings narrow
    // the bracket to 2^-60.
    double lo = 0, hi = 1;
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        if (ds_lilliefors_p_value(_count, mid) > level)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// --- k-sample Kolmogorov-Smirnov

DSStatisticalTestKSampleKolmogorovSmirnov::DSStatisticalTestKSampleKolmogorovSmirnov(double t, int64_t h)
    : _a2(t), _df(h)
{
}

std::optional<std::string> DSStatisticalTestKSampleKolmogorovSmirnov::statisticName() const
{
    return std::string(_df == 1 ? "K" : "T");
}

double DSStatisticalTestKSampleKolmogorovSmirnov::statisticValue() const
{
    // With one degree of freedom the statistic is shown as its root K, so T = 1.84 appears as
    // about 1.356. The methods below take K in that case and square it again before calling
    // functions defined on T.
    return _df == 1 ? std::sqrt(_a2) : _a2;
}

double DSStatisticalTestKSampleKolmogorovSmirnov::criticalValueAtLevel(double level) const
{
    if (_df == 1)
        return std::sqrt(ds_critical_value_kolmogorov_smirnov_k_sample(level, 1));
    return ds_critical_value_kolmogorov_smirnov_k_sample(level, _df);
}

double DSStatisticalTestKSampleKolmogorovSmirnov::PValueForStatisticValue(double x) const
{
    if (_df == 1)
        return ds_p_value_kolmogorov_smirnov_2_sample(x * x);
    return ds_p_value_kolmogorov_smirnov_k_sample(x, _df);
}

double DSStatisticalTestKSampleKolmogorovSmirnov::pdfAtValue(double x) const
{
    // The density of T at x^2 times 2x, the derivative of x^2, which makes it a density per unit
    // of K.
    if (_df == 1)
        return 2 * x * ds_kolmogorov_k_pdf(x * x, 1);
    return ds_kolmogorov_k_pdf(x, _df);
}

std::string DSStatisticalTestKSampleKolmogorovSmirnov::explanationInfix(bool significant) const
{
    return significant ? " varies across " : " does not vary across ";
}

std::optional<std::string> DSStatisticalTestKSampleKolmogorovSmirnov::shortExplanationAtLevel(double level) const
{
    return std::string(isSignificantAtLevel(level) ? "Unequal distributions" : "Equal distributions");
}
