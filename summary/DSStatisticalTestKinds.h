// The kinds of statistical tests, one class per family, each overriding
// the numbers and words of DSStatisticalTest that differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DSNumericTests.h"
#include "DSStatisticalTest.h"

// --- Correlations: |r| shown, a t test of r with n - 2 df.
class DSStatisticalTestCorrelation : public DSStatisticalTest {
public:
    // The inherited constructors of the Pearson and rank subclasses come here too, so both pass a
    // finished coefficient and the number of pairs, never the raw data. With 12 pairs the t test
    // has 10 degrees of freedom.
    DSStatisticalTestCorrelation(double r, int64_t count);
    std::optional<std::string> shortName() const override { return std::string("Correlation"); }
    std::optional<std::string> name() const override { return std::string("Correlation Test"); }
    // These two may return no value, so a caller has to check the optional before printing a label
    // for the statistic.
    std::optional<std::string> statisticName() const override;
    std::optional<std::string> shortStatisticName() const override;
    // Virtual so that the rank version can print its own letter, while correlationString() below
    // is not virtual and gives the same word for every subclass.
    virtual std::string correlationSymbol() const { return "r"; }
    std::string correlationString() const { return "correlation"; }
    double statisticValue() const override;
    // Returns the coefficient with its sign, whereas statisticValue() is the magnitude that gets
    // shown: for a coefficient of -0.4 this gives -0.4 and the shown value is 0.4. Use this one
    // when the direction of the association matters.
    double rawStatisticValue() const override { return _correlation; }
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    // Overriding one overload of pdfAtValue hides the others declared in the base, so the using
    // declaration that follows brings back the two-argument form for callers holding this type.
    // The other classes that override only this overload repeat it for the same reason.
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    bool canBeObvious() const override { return true; }
    // Neither virtual nor part of the base interface, so it can be called only through a
    // correlation type. The result is optional and needs a check before use.
    std::optional<std::string> adjective(bool significant) const;
    std::string explanationPrefix(bool significant) const override;
    // The pieces of an explanation carry their own spaces. Here the joining word is the same
    // whether or not the result is significant, so the verdict has to come from another piece, the
    // prefix.
    std::string explanationInfix(bool) const override { return " and "; }
    std::optional<std::string> shortExplanationAtLevel(double level) const override;

protected:
    int64_t _count;
    int64_t _df;
    double _correlation;
    double _log_beta;
};

// Changes the labels only. P-values, critical values and wording are those of the base class, so a
// numeric change there reaches both kinds of correlation.
class DSStatisticalTestProductMomentCorrelation : public DSStatisticalTestCorrelation {
public:
    using DSStatisticalTestCorrelation::DSStatisticalTestCorrelation;
    std::optional<std::string> shortName() const override { return std::string("Pearson correlation"); }
    std::optional<std::string> name() const override { return std::string("Product-Moment Correlation"); }
};

// Runs the same t test as the Pearson version, on a coefficient computed from ranks; no exact
// distribution for small samples is added here.
class DSStatisticalTestRankCorrelation : public DSStatisticalTestCorrelation {
public:
    using DSStatisticalTestCorrelation::DSStatisticalTestCorrelation;
    std::optional<std::string> shortName() const override { return std::string("Rank correlation"); }
    std::optional<std::string> name() const override { return std::string("Spearman's Rank Correlation"); }
    // The letter is outside ASCII and takes two bytes in UTF-8, so code that pads or cuts labels
    // must not count bytes as characters.
    std::string correlationSymbol() const override { return "ρ"; }
};

// --- Chi-square, shown as a z-score with one degree of freedom.
class DSStatisticalTestChiSquare : public DSStatisticalTest {
public:
    // The caller supplies the degrees of freedom, and the subclasses that inherit this constructor
    // do the same. A wrong count is not visible in the statistic itself, only in the p-value.
    DSStatisticalTestChiSquare(double chiSquare, int64_t df);
    std::optional<std::string> shortName() const override;
    std::optional<std::string> name() const override { return std::string("Chi-Square Test"); }
    std::optional<std::string> statisticName() const override;
    std::optional<std::string> shortStatisticName() const override;
    int64_t degreesOfFreedom() const { return _df; }
    // With one degree of freedom a chi-square is the square of a standard normal, so 6.25 is shown
    // as z = 2.5. Compare the result with values on that same scale, not with _chi_square.
    double statisticValue() const override;
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    bool canBeObvious() const override { return true; }
    std::string explanationInfix(bool) const override { return " and "; }
    // Subclasses that override this one-argument form hide the two-argument overload below for
    // calls made through their own type; such a call has to go through DSStatisticalTestChiSquare.
    std::string explanationSuffix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
    // " is [not ]evenly distributed (across n cells)".
    std::string explanationSuffix(bool significant, const std::string &pluralCellName) const;
    // Takes the name of the cells from the caller, which shortExplanationAtLevel() has no
    // parameter for.
    std::string shortExplanationForCellName(const std::string &pluralCellName, double level) const;

protected:
    // Holds the chi-square as passed in, before any conversion to a z-score, and is open to the
    // subclasses.
    double _chi_square;
    int64_t _df;
    double _log_gamma;
};

// Marginal homogeneity: McNemar, Cochran's Q, Stuart-Maxwell or CMH.
class DSStatisticalTestCMH : public DSStatisticalTestChiSquare {
public:
    // Takes no degrees of freedom, so they have to follow from the shape of the table. The
    // standard count for these tests is (treatments - 1) * (outcomes - 1): 1 for two by two
    // (McNemar), and 6 for 3 treatments with 4 outcomes.
    DSStatisticalTestCMH(double chiSquare, int64_t treatments, int64_t outcomes);
    std::optional<std::string> shortName() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;

private:
    // Kept because the degrees of freedom alone cannot tell the tests apart: 3 treatments with 2
    // outcomes (Cochran's Q) and 2 treatments with 3 outcomes (Stuart-Maxwell) both have 2.
    int64_t _treatments, _outcomes;
};

// Friedman's test in its chi-square form with k - 1 degrees of freedom, as
// R, SPSS and Stata print it (a z-score for two columns).
class DSStatisticalTestFriedman : public DSStatisticalTestChiSquare {
public:
    using DSStatisticalTestChiSquare::DSStatisticalTestChiSquare;
    std::optional<std::string> shortName() const override { return std::string("Friedman"); }
    std::optional<std::string> name() const override { return std::string("Friedman Test"); }
    // Turns off what the chi-square parent turned on. The K-sample log-rank and Kruskal-Wallis
    // classes do the same, while the CMH and one-sample log-rank classes keep the parent's answer.
    bool canBeObvious() const override { return false; }
    std::string explanationPrefix(bool) const override { return "Rank of "; }
    std::string explanationInfix(bool significant) const override;
    // Must stay empty: the infix already gives the verdict here, and the parent's suffix would add
    // its words about an even distribution to the sentence.
    std::string explanationSuffix(bool) const override { return ""; }
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};

// Compares groups with each other, so its sentence is built like Friedman's, with the verdict in
// the infix and the parent's suffix blanked.
class DSStatisticalTestKSampleLogRank : public DSStatisticalTestChiSquare {
public:
    using DSStatisticalTestChiSquare::DSStatisticalTestChiSquare;
    std::optional<std::string> shortName() const override { return std::string("Log-rank"); }
    std::optional<std::string> name() const override { return std::string("Log-Rank Test"); }
    bool canBeObvious() const override { return false; }
    std::string explanationPrefix(bool) const override { return "Hazard rate of "; }
    std::string explanationInfix(bool significant) const override;
    std::string explanationSuffix(bool) const override { return ""; }
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};

// Compares one group with an expectation, so there is no second subject to join: the prefix and
// infix stay as inherited and the verdict goes into the suffix.
class DSStatisticalTestOneSampleLogRank : public DSStatisticalTestChiSquare {
public:
    using DSStatisticalTestChiSquare::DSStatisticalTestChiSquare;
    std::optional<std::string> shortName() const override { return std::string("Log-rank"); }
    std::optional<std::string> name() const override { return std::string("One-Sample Log-Rank Test"); }
    std::string explanationSuffix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};

class DSStatisticalTestKruskalWallis : public DSStatisticalTestChiSquare {
public:
    using DSStatisticalTestChiSquare::DSStatisticalTestChiSquare;
    std::optional<std::string> shortName() const override;
    // Dereferences shortName() without a check, so that method and any override of it in a
    // subclass must always return a value. Because the call is virtual, an override of shortName()
    // changes the full name too.
    std::optional<std::string> name() const override { return *shortName() + " Test"; }
    bool canBeObvious() const override { return false; }
    std::string explanationPrefix(bool) const override { return "Median "; }
    std::string explanationInfix(bool significant) const override;
    std::string explanationSuffix(bool) const override { return ""; }
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};

// Exact for two samples below 40 without ties; otherwise the normal
// approximation with the tie and continuity corrections.
class DSStatisticalTestMannWhitney : public DSStatisticalTestKruskalWallis {
public:
    // The tie adjustment matters only to the approximation. In the exact case, 4 and 5 values give
    // a U between 0 and 20, symmetric about 10, over C(9, 4) = 126 arrangements that are equally
    // likely under the null hypothesis.
    DSStatisticalTestMannWhitney(double u, int64_t n1, int64_t n2, double tieAdjustment);
    // Tells which of the two scales the instance works on. Values passed to the p-value and
    // density methods must belong to the same one: U when exact, the approximate statistic
    // otherwise.
    bool isExact() const { return _exact; }
    std::optional<std::string> statisticName() const override;
    std::optional<std::string> shortStatisticName() const override;
    double statisticValue() const override;
    double maximumPossibleStatisticValue() const override;
    double PValueForStatisticValue(double x) const override;
    double criticalValueAtLevel(double level) const override;
    double pdfAtValue(double x) const override;
    // Both overloads are overridden here, which is why this class needs no using declaration.
    double pdfAtValue(double x, int64_t m) const override;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    // Depends on the mode. U can be extreme at either end of its range, whereas squaring for the
    // chi-square parent has already put both directions of a difference on one side.
    bool isTwoSided() const override { return _exact; }
    // The number of arrangements giving U = u.
    double frequency(int64_t u) const;
    // The bound is exclusive, so the largest exact case is 39 against 39. Raising it makes the
    // counts grow quickly: C(130, 65) still fits a signed 128-bit integer and C(132, 66) does not.
    static constexpr int64_t kExactLimit = 40;

private:
    // Static, so it can run in the constructor's initializer list and feed the chi-square parent
    // before any member of this class exists.
    static double normalChiSquare(double u, int64_t n1, int64_t n2, double tieAdjustment);
    double _u_value;
    int64_t _n1, _n2, _u_max = 0, _u_mid = 0;
    bool _exact;
    // Counts reach C(78, 39), beyond 64 bits: kept in 128.
    std::vector<__int128> _frequencies;
    __int128 _total_weight = 0;
};

// --- Analysis of variance, shown as Student's t with df1 = 1.
class DSStatisticalTestANOVA : public DSStatisticalTest {
public:
    // The order is F, then the numerator and the denominator degrees of freedom. Both counts are
    // int64_t, so swapping them compiles without complaint and gives a different p-value.
    DSStatisticalTestANOVA(double f, int64_t df1, int64_t df2);
    std::optional<std::string> shortName() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> statisticName() const override;
    std::optional<std::string> shortStatisticName() const override;
    // With one numerator degree of freedom F is the square of t, so F = 9 is shown as t = 3 on df2
    // degrees of freedom.
    double statisticValue() const override;
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    std::string explanationPrefix(bool) const override { return "Average "; }
    std::string explanationInfix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
    int64_t df1() const { return _df1; }
    int64_t df2() const { return _df2; }

protected:
    double _f;
    int64_t _df1, _df2;
    double _log_beta;
};

// Only the labels and the wording change; the caller passes the F and degrees of freedom of the
// effect it wants tested, and the numbers come from the parent.
class DSStatisticalTestTwoWayANOVA : public DSStatisticalTestANOVA {
public:
    using DSStatisticalTestANOVA::DSStatisticalTestANOVA;
    std::optional<std::string> shortName() const override { return std::string("Two-way ANOVA"); }
    std::optional<std::string> name() const override { return std::string("Two-way ANOVA Test"); }
    std::string explanationInfix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};


// Keeps the parent's infix as well as its numbers. The names are not inline constants here, unlike
// those of the two-way class.
class DSStatisticalTestRepeatedMeasuresANOVA : public DSStatisticalTestANOVA {
public:
    using DSStatisticalTestANOVA::DSStatisticalTestANOVA;
    std::optional<std::string> shortName() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
};

// --- Wilcoxon signed rank: exact below 40 non-zero differences when no
// difference is zero and none is tied; otherwise a z-score with the tie
// and continuity corrections.
class DSStatisticalTestWilcoxonSignedRank : public DSStatisticalTest {
public:
    // This form has no way to report ties or zero differences, so it suits data known to have
    // neither; the other constructor takes the whole ranking result.
    DSStatisticalTestWilcoxonSignedRank(double w, int64_t count);
    // Explicit, so that a ranking result is not silently converted where a test is expected.
    explicit DSStatisticalTestWilcoxonSignedRank(const ds_signed_rank_s &ranks);
    bool isExact() const { return _exact; }
    std::optional<std::string> shortName() const override { return std::string("Signed-rank"); }
    std::optional<std::string> name() const override { return std::string("Wilcoxon Signed-Rank Test"); }
    std::optional<std::string> statisticName() const override;
    std::optional<std::string> shortStatisticName() const override;
    double statisticValue() const override;
    double maximumPossibleStatisticValue() const override;
    double PValueForStatisticValue(double x) const override;
    double criticalValueAtLevel(double level) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    std::string explanationPrefix(bool) const override { return "Median difference "; }
    std::string explanationInfix(bool) const override { return " of "; }
    // Carries the verdict, since neither the prefix nor the infix of this class looks at the
    // significance.
    std::string explanationSuffix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
    static constexpr int64_t kExactLimit = 40;

private:
    // Runs after the members are initialized, so the in-class defaults below are what a field
    // holds if this method leaves it alone.
    void build(double w, int64_t count, double ties, bool zeros);
    double _z = 0;
    int64_t _w = 0, _w_max = 0;
    // 64 bits are enough here, unlike for Mann-Whitney: at most 39 differences have 2^39 sign
    // patterns in all, about 5.5e11. A much higher kExactLimit would need wider counts.
    std::vector<int64_t> _w_abs_counts;
    int64_t _count = 0;
    bool _exact = false;
};

// --- Goodness of fit.
class DSStatisticalTestShapiroWilk : public DSStatisticalTest {
public:
    // The sample size is needed because the same W is stronger evidence against normality in a
    // large sample than in a small one.
    DSStatisticalTestShapiroWilk(double w, int64_t count);
    std::optional<std::string> shortName() const override { return std::string("Shapiro-Wilk"); }
    std::optional<std::string> statisticName() const override { return std::string("z"); }
    double statisticValue() const override;
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    double pdfAtMaximumAdjustedForTestCount(int64_t m) const override;
    std::string explanationSuffix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;
    // Gives the original W, near 1 for data that look normal; the statistic shown is the z derived
    // from it.
    double w() const { return _w; }

private:
    double _w;
    int64_t _count;
};

// D is the largest vertical gap between the data's cumulative distribution and the reference one,
// so it lies between 0 and 1 and a larger value means a worse fit.
class DSStatisticalTestKolmogorovSmirnov : public DSStatisticalTest {
public:
    DSStatisticalTestKolmogorovSmirnov(double d, int64_t count);
    std::optional<std::string> shortName() const override { return std::string("Kolmogorov-Smirnov"); }
    std::optional<std::string> statisticName() const override { return std::string("D"); }
    double statisticValue() const override { return _d; }
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    bool isPValueDescending() const override { return true; }
    std::string explanationInfix(bool significant) const override;
    std::string explanationSuffix(bool) const override { return " distribution"; }
    // The reference distribution is known only to the caller, so its name is passed in; the class
    // stores just D and the number of values.
    std::string shortExplanationForDistributionName(const std::string &name, double level) const;
    int64_t count() const { return _count; }

protected:
    double _d;
    int64_t _count;
};

// Against a normal whose mean and standard deviation come from the same
// data: D is read with the Lilliefors correction (the Dallal-Wilkinson
// approximation of its p-value).
class DSStatisticalTestLilliefors : public DSStatisticalTestKolmogorovSmirnov {
public:
    using DSStatisticalTestKolmogorovSmirnov::DSStatisticalTestKolmogorovSmirnov;
    // Overridden together with the p-value so that both ways of judging D agree. A normal fitted
    // to the same data lies closer to it, which makes D smaller, and the uncorrected p-value would
    // come out too large.
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
};

// Not related by inheritance to the one-sample class: it has no D and no count(), and carries
// degrees of freedom instead, so a cast from one to the other fails.
class DSStatisticalTestKSampleKolmogorovSmirnov : public DSStatisticalTest {
public:
    DSStatisticalTestKSampleKolmogorovSmirnov(double t, int64_t h);
    std::optional<std::string> shortName() const override { return std::string("Kolmogorov-Smirnov"); }
    std::optional<std::string> statisticName() const override;
    int64_t degreesOfFreedom() const { return _df; }
    double statisticValue() const override;
    double criticalValueAtLevel(double level) const override;
    double PValueForStatisticValue(double x) const override;
    double pdfAtValue(double x) const override;
    using DSStatisticalTest::pdfAtValue;
    bool isPValueDescending() const override { return true; }
    std::string explanationPrefix(bool) const override { return "The distribution of "; }
    std::string explanationInfix(bool significant) const override;
    std::optional<std::string> shortExplanationAtLevel(double level) const override;

private:
    double _a2;
    int64_t _df;
};

// The Lilliefors p-value of D for n values (Dallal and Wilkinson 1986).
double ds_lilliefors_p_value(int64_t n, double d);
