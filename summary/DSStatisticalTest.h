// The outcome of one statistical test: its statistic with the sizes or
// degrees of freedom of its null distribution, and everything the bottom
// line shows of it: the statistic as shown, p-values, critical values and
// significance at a level (Sidak-adjusted for m tests), the density of the
// null distribution for its picture, and the fragments of its sentence.
// Immutable once made; shared read-only between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DSStatisticalTest {
public:
    virtual ~DSStatisticalTest() = default;

    // "<shortName> Test".
    virtual std::optional<std::string> name() const;
    virtual std::optional<std::string> shortName() const { return std::nullopt; }
    virtual std::optional<std::string> statisticName() const { return std::nullopt; }
    virtual std::optional<std::string> shortStatisticName() const { return statisticName(); }
    virtual double statisticValue() const;
    virtual double rawStatisticValue() const { return statisticValue(); }
    virtual double criticalValueAtLevel(double level) const;
    double criticalValueAtLevel(double level, int64_t multipleTestCount) const;
    double p_value() const { return PValueForStatisticValue(statisticValue()); }
    virtual double PValueForStatisticValue(double value) const;
    // level > p-value, strictly; a NaN p-value is never significant.
    bool isSignificantAtLevel(double level) const;
    bool isSignificantAtLevel(double level, int64_t multipleTestCount) const;
    virtual double pdfAtMaximumAdjustedForTestCount(int64_t multipleTestCount) const;
    virtual double pdfAtValue(double value) const;
    // The density of the largest of m independent statistics.
    virtual double pdfAtValue(double value, int64_t multipleTestCount) const;
    virtual double maximumPossibleStatisticValue() const;
    virtual bool canBeObvious() const { return false; }
    virtual bool isTwoSided() const { return false; }
    virtual bool isPValueDescending() const;
    double PValueAdjustedForTestCount(int64_t multipleTestCount) const;

    // prefix + outcome + infix + covariates + suffix make the sentence.
    virtual std::string explanationPrefix(bool significant) const;
    virtual std::string explanationInfix(bool significant) const;
    virtual std::string explanationSuffix(bool significant) const;
    virtual std::optional<std::string> shortExplanationAtLevel(double level) const;

protected:
    // The base scan of the density over the central range of statistics.
    double scannedPdfMaximum(int64_t multipleTestCount) const;
};

// Shared numbers of the densities.
inline constexpr double kDSHalfNormalPeak = 0.7978845608028654;   // 2 / sqrt(2 pi)
inline constexpr double kDSNormalPeak = 0.3989422804014327;       // 1 / sqrt(2 pi)
inline constexpr double kDSLn2 = 0.6931471805599453;

// "%ld" of an integer and the plain decimal text of a number.
std::string ds_int_text(int64_t v);
