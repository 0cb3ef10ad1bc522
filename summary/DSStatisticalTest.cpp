/*
 * Gives every test its default behaviour, so that a concrete test need only supply a statistic,
 * its p-value, critical values and density. A test that supplies none of these answers NaN, no
 * name and empty sentence fragments. Significance and adjusted p-values go through p_value(),
 * which feeds statisticValue() to PValueForStatisticValue(), so an override must keep those two on
 * one scale. The forms taking a test count m first correct the level, then call the single-test
 * form.
 */
#include "DSStatisticalTest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "probdist.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The density scan: 200 midpoints between the critical values at 0.9 and 0.1.
constexpr int kScanPoints = 200;
constexpr int kScanSteps = 201;
} // namespace

std::string ds_int_text(int64_t v)
{
    return std::to_string(v);
}

std::optional<std::string> DSStatisticalTest::name() const
{
    auto s = shortName();
    if (!s)
        return std::nullopt;
    return *s + " Test";
}

double DSStatisticalTest::statisticValue() const
{
    return kNaN;
}

double DSStatisticalTest::criticalValueAtLevel(double) const
{
    return kNaN;
}

double DSStatisticalTest::criticalValueAtLevel(double level, int64_t m) const
{
    return criticalValueAtLevel(ds_sidak_correct_significance(m, level));
}

double DSStatisticalTest::PValueForStatisticValue(double) const
{
    return kNaN;
}

bool DSStatisticalTest::isSignificantAtLevel(double level) const
{
    const double p = p_value();
    return !std::isnan(p) && level > p;
}

bool DSStatisticalTest::isSignificantAtLevel(double level, int64_t m) const
{
    return isSignificantAtLevel(ds_sidak_correct_significance(m, level));
}

double DSStatisticalTest::scannedPdfMaximum(int64_t m) const
{
    const double lo = criticalValueAtLevel(0.9, m);
    const double hi = criticalValueAtLevel(0.1, m);
    if (std::isnan(lo) || std::isnan(hi))
        return kNaN;
    // Negative when small statistics are the significant ones; the scan then runs downwards and
    // still works. The last point is lo + 199.5 e.
    const double e = (hi - lo) / kScanSteps;
    double best = 0;
    for (int k = 0; k < kScanPoints; ++k) {
        const double v = pdfAtValue(lo + e * (k + 0.5), m);
        // A NaN density fails this comparison and is passed over.
        if (v > best)
            best = v;
    }
    return best;
}

double DSStatisticalTest::pdfAtMaximumAdjustedForTestCount(int64_t m) const
{
    return scannedPdfMaximum(m);
}

double DSStatisticalTest::pdfAtValue(double) const
{
    return kNaN;
}

double DSStatisticalTest::pdfAtValue(double x, int64_t m) const
{
    if (m == 1)
        return pdfAtValue(x);
    const double p = PValueForStatisticValue(x);
    // The largest of m independent statistics has density m f(x) F(x)^(m - 1), with 1 - p as F.
    // For p = 0.1 and m = 3 the factor is 3 * 0.81 = 2.43.
    return pdfAtValue(x) * double(m) * std::pow(1 - p, double(m - 1));
}

double DSStatisticalTest::maximumPossibleStatisticValue() const
{
    return std::numeric_limits<double>::infinity();
}

bool DSStatisticalTest::isPValueDescending() const
{
    return criticalValueAtLevel(0.8) < criticalValueAtLevel(0.2);
}

double DSStatisticalTest::PValueAdjustedForTestCount(int64_t m) const
{
    const double p = p_value();
    return std::isnan(p) ? kNaN : ds_sidak_correct_p_value(m, p);
}

std::string DSStatisticalTest::explanationPrefix(bool) const
{
    return "";
}

std::string DSStatisticalTest::explanationInfix(bool) const
{
    return "";
}

std::string DSStatisticalTest::explanationSuffix(bool) const
{
    return "";
}

std::optional<std::string> DSStatisticalTest::shortExplanationAtLevel(double) const
{
    return std::nullopt;
}
