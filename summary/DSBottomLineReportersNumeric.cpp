/*
 * Chooses, runs and phrases the tests for plain numeric columns: the fit of a lone column to a
 * distribution, comparisons or correlations with covariates, and comparisons of several columns as
 * independent, paired or repeated samples. hasResultForColumns claims a selection,
 * resultForColumns computes the test, usually picked by a graph setting of the table, and the text
 * and command methods mainly branch on the class of that result. The distribution tests leave
 * their fitted parameters in the temp_ fields, which the commands print, so a command has to
 * follow resultForColumns for the same selection.
 */
#include "DSBottomLineReportersNumeric.h"

#include <cmath>
#include <cstdlib>

#include "DSColumnCategory.h"
#include "DSCorrelations.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSNumericTests.h"
#include "DSStatisticalTestKinds.h"
#include "DSTable.h"
#include "probdist.h"

namespace {

// Stata's own ksmirnov takes the mean and deviation as known; the panel reads
// D with the Lilliefors correction.
const std::string kStataLillieforsComment =
    "* D is the panel's; its p-value is not: ksmirnov takes the mean and standard deviation as known.\n"
    "* The user-written command lilliefors gives the corrected p-value.\n";
// SPSS's signed-rank z has no continuity correction.
const std::string kSPSSSignedRankComment =
    "* The significance printed has no continuity correction; the panel's has one.\n";

// The result as test class T, or null when it is of another class or when t itself is null. One
// call therefore serves as null check, type check and cast.
template <class T>
const T *as(const DSStatisticalTest *t)
{
    return dynamic_cast<const T *>(t);
}

// A numeric column can also be used as categories or as survival times; such a selection is
// refused, so the tests here see plain numbers.
bool one_plain_numeric(const DSColumnSelection &columns)
{
    return columns.count() == 1 && columns.allNumeric() && !columns.anyCategories() && !columns.anySurvivalTimes();
}

// The same conditions as for one column, from two columns up. One column used as categories or
// survival times rules out the whole selection.
bool several_plain_numeric(const DSColumnSelection &columns)
{
    return columns.count() >= 2 && columns.allNumeric() && !columns.anyCategories() && !columns.anySurvivalTimes();
}

// Null for a position past the end as well as for a column of another class, so the caller needs a
// single check.
DSNumericColumn *numeric_at(const DSColumnSelection &s, size_t i)
{
    return i < s.count() ? dynamic_cast<DSNumericColumn *>(s[i]) : nullptr;
}

// Keeps the order and number of the selected columns. The casts are not tested here, so call it
// for selections that several_plain_numeric has accepted.
DSNumericTests::Columns numeric_columns(const DSColumnSelection &s)
{
    DSNumericTests::Columns out;
    for (DSColumn *c : s.columns())
        out.push_back(dynamic_cast<DSNumericColumn *>(c));
    return out;
}

// The separator goes before each name except the first: a, b and c with a comma and a space become
// "a, b, c". Each name passes through ds_command_name so that it suits the language.
std::string joined(const DSColumnSelection &s, int64_t syntax, const std::string &separator)
{
    std::string out;
    for (DSColumn *c : s.columns())
        out += (out.empty() ? "" : separator) + ds_command_name(c->name(), syntax);
    return out;
}

std::string num(double x)
{
    return ds_command_number(x);
}

// The sorted values (and weights) a normality test reads, freed on leaving.
struct sorted_values {
    double *values = nullptr;
    // Null stands for unweighted values; weights32 then supplies ones.
    int64_t *weights = nullptr;
    int64_t count = 0;
    std::vector<int32_t> weights32() const
    {
        // The test functions below take 32-bit weights, while the column delivers 64-bit ones or
        // none. Three values without weights give 1, 1, 1, so the tests need no unweighted case of
        // their own.
        std::vector<int32_t> w(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            w[size_t(i)] = weights ? int32_t(weights[i]) : 1;
        return w;
    }
    ~sorted_values()
    {
        // free accepts null, so leaving before the arrays are filled is harmless. Do not copy the
        // struct: both copies would free the same arrays.
        std::free(values);
        std::free(weights);
    }
};

// The two paired columns: first and second after the optional swap.
std::pair<DSColumn *, DSColumn *> ordered_pair(const DSColumnSelection &columns)
{
    // Differences are second minus first throughout the paired reporter's commands. That means
    // columns[1] minus columns[0] by default, and columns[0] minus columns[1] when the table's
    // setting is 1. The selection must hold two columns; a column without a table keeps the
    // default order.
    DSColumn *first = columns[0], *second = columns[1];
    DSTable *table = first->table();
    if (table && table->paired_differences_relative_to() == 1)
        std::swap(first, second);
    return {first, second};
}

} // namespace

// --- One column, no covariate

bool DSBottomLineReporterNumericNoCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                 const DSColumnSelection &covariates)
{
    return one_plain_numeric(columns) && covariates.count() == 0;
}

// Tests the sorted values against the distribution set on the column: 0 is uniform, 1 is normal,
// and another value gives no test. For the normal distribution the total decides between
// Shapiro-Wilk and Kolmogorov-Smirnov with the Lilliefors correction.
DSTestRef DSBottomLineReporterNumericNoCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                   const DSColumnSelection &, const uint8_t *mask,
                                                                   int64_t length)
{
    DSNumericColumn *column = numeric_at(columns, 0);
    if (!column)
        return nullptr;
    // Owns the arrays from here on, so each return below releases them.
    sorted_values s;
    int64_t total = 0;
    s.count = column->getSortedValues(&s.values, &s.weights, &total, mask, length);
    // Comes before the check of the count, so the quantile plot receives the values even when they
    // are too few for a test. The arrays are freed when this method returns; the owner must not
    // hold on to the pointers.
    if (owner())
        owner()->setQQPlotQuantiles(s.values, s.weights, s.count);
    // total is what the limits go by and what the test reports as its count, while s.count is the
    // length of the arrays. The zero check also guards the reads of the first and last value
    // below.
    if (total < kMinimumCount || s.count == 0)
        return nullptr;
    const std::vector<int32_t> w = s.weights32();
    switch (column->continuous_distribution()) {
    case 0:
        // The range comes from the sample itself: sorted values 2, 5 and 9 are tested against a
        // uniform distribution from 2 to 9. Both ends are kept for the commands.
        temp_min = s.values[0];
        temp_max = s.values[s.count - 1];
        return std::make_shared<DSStatisticalTestKolmogorovSmirnov>(
            ds_kolmogorov_smirnov_uniform(s.values, w.data(), s.count, temp_min, temp_max), total);
    case 1:
        // A total equal to the limit still gets Shapiro-Wilk; only a larger one moves on to the
        // Lilliefors test.
        if (total > kShapiroWilkLimit) {
            const ds_stats_s m = DSNumericStatistics::calculateStatsWithMask(column, mask, length, kDSStatsMoments);
            temp_mean = m.avg;
            // The deviation comes from the unbiased variance, so a variance of 6.25 gives 2.5. The
            // test and the Stata command have to use this same value, or their D would differ.
            temp_sd = std::sqrt(m.var_unbiased);
            // Mean and spread come from the same data: the Lilliefors reading of D.
            return std::make_shared<DSStatisticalTestLilliefors>(
                ds_kolmogorov_smirnov_normal(s.values, w.data(), s.count, temp_mean, temp_sd), total);
        }
        return std::make_shared<DSStatisticalTestShapiroWilk>(ds_shapiro_wilk(s.values, w.data(), s.count), total);
    default:
        return nullptr;
    }
}

std::optional<DSAttributedString> DSBottomLineReporterNumericNoCovariate::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    if (!result || columns.count() == 0)
        return std::nullopt;
    const bool sig = result->isSignificantAtLevel(level);
    DSAttributedString s;
    s.append(columns[0]->shortName(), italicAttributes());
    // The Shapiro-Wilk suffix completes the sentence by itself. The other tests leave a gap
    // between infix and suffix, which the name of the distribution fills.
    if (as<DSStatisticalTestShapiroWilk>(result))
        s.append(result->explanationSuffix(sig));
    else
        s.append(result->explanationInfix(sig) + (columns[0]->continuous_distribution() != 0 ? "normal" : "uniform") +
                 result->explanationSuffix(sig));
    return s;
}

std::optional<std::string> DSBottomLineReporterNumericNoCovariate::shortStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns)
{
    if (!result || columns.count() == 0)
        return std::nullopt;
    if (as<DSStatisticalTestShapiroWilk>(result))
        return result->shortExplanationAtLevel(level);
    const auto *ks = as<DSStatisticalTestKolmogorovSmirnov>(result);
    const int64_t d = columns[0]->continuous_distribution();
    // The short text for D has to name the distribution, so a test of another class, or a setting
    // other than 0 and 1, yields no text.
    if (!ks || (d != 0 && d != 1))
        return std::nullopt;
    return ks->shortExplanationForDistributionName(d == 1 ? "normal" : "uniform", level);
}

std::optional<std::string> DSBottomLineReporterNumericNoCovariate::REstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // columns[0] is read without a check: the command methods count on a selection that
    // hasResultForColumns has accepted.
    const std::string name = commandName(columns[0], kDSSyntaxR);
    if (as<DSStatisticalTestShapiroWilk>(result))
        return "shapiro.test(" + name + ")";
    // lillie.test estimates the mean and deviation from the data, so the stored ones are not
    // passed on.
    if (as<DSStatisticalTestLilliefors>(result))
        return "nortest::lillie.test(" + name + ")";
    switch (columns[0]->continuous_distribution()) {
    case 1: return "ks.test(" + name + ", \"pnorm\", " + num(temp_mean) + ", " + num(temp_sd) + ")";
    // Without the two limits punif would assume the range 0 to 1, so the sample's own minimum and
    // maximum are passed.
    case 0: return "ks.test(" + name + ", \"punif\", " + num(temp_min) + ", " + num(temp_max) + ")";
    default: return std::nullopt;
    }
}

std::optional<std::string> DSBottomLineReporterNumericNoCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string name = commandName(columns[0], kDSSyntaxSPSS);
    // The weight line goes in front because SPSS applies weighting to the commands that follow it.
    std::string out = SPSSWeightLine(columns);
    // EXAMINE's normality table reads D with the Lilliefors correction too.
    if (as<DSStatisticalTestShapiroWilk>(result) || as<DSStatisticalTestLilliefors>(result))
        return out + "examine variables=" + name + " /plot=npplot.";
    switch (columns[0]->continuous_distribution()) {
    case 1: return out + "npar tests k-s(normal," + num(temp_mean) + "," + num(temp_sd) + ")=" + name + ".";
    case 0: return out + "npar tests k-s(uniform," + num(temp_min) + "," + num(temp_max) + ")=" + name + ".";
    default: return out;
    }
}

std::optional<std::string> DSBottomLineReporterNumericNoCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string name = commandName(columns[0], kDSSyntaxStata);
    const std::string w = StataWeightSuffix(columns);
    if (as<DSStatisticalTestShapiroWilk>(result))
        return "swilk " + name + w;
    if (as<DSStatisticalTestLilliefors>(result))
        return kStataLillieforsComment + "ksmirnov " + name + " = normal((" + name + "-" + num(temp_mean) + ")/" +
               num(temp_sd) + ")" + w;
    switch (columns[0]->continuous_distribution()) {
    case 1: return "ksmirnov " + name + " = normal((" + name + "-" + num(temp_mean) + ")/" + num(temp_sd) + ")" + w;
    // Stata's ksmirnov wants the cumulative distribution as an expression. For a range of 2 to 9
    // the value 5 becomes (5-2)/(9-2), about 0.43, the share of a uniform distribution below it.
    case 0:
        return "ksmirnov " + name + " = (" + name + "-" + num(temp_min) + ")/(" + num(temp_max) + "-" +
               num(temp_min) + ")" + w;
    default: return std::nullopt;
    }
}

std::optional<std::string> DSBottomLineReporterNumericNoCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // The result is not consulted here: the distribution set on the column alone picks the
    // procedure. The normal option makes proc univariate print its tests of normality.
    const std::string name = commandName(columns[0], kDSSyntaxSAS);
    switch (columns[0]->continuous_distribution()) {
    case 1: return "proc univariate normal;\n  var " + name + ";\n" + SASWeightLine(columns, false) + "run;";
    case 0:
        // A beta distribution with a=1 and b=1 is the uniform one. theta is its lower end and
        // sigma its width, not its upper end: a range of 2 to 9 gives theta=2 and sigma=7.
        return "proc univariate;\n  qqplot " + name + " / beta(a=1 b=1 theta=" + num(temp_min) +
               " sigma=" + num(temp_max - temp_min) + ");\n" + SASWeightLine(columns, false) + "run;";
    default: return std::nullopt;
    }
}

// --- One column, one covariate

bool DSBottomLineReporterNumericOneCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                  const DSColumnSelection &covariates)
{
    return one_plain_numeric(columns) && covariates.count() == 1;
}

// The table's covariate graph type picks the test: 0 is Kolmogorov-Smirnov across the groups, 1 a
// correlation, 2 an analysis of variance and 3 a rank test. Another value gives no result.
DSTestRef DSBottomLineReporterNumericOneCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                    const DSColumnSelection &covariates,
                                                                    const uint8_t *mask, int64_t length)
{
    DSNumericColumn *column = numeric_at(columns, 0);
    DSColumn *covariate = covariates.count() ? covariates[0] : nullptr;
    if (!column || !covariate || !column->table())
        return nullptr;
    const std::vector<int64_t> categories = categoryIndexes(covariates, 0);
    // Shared by graph type 0 and by the correlation case, which falls back on it when the
    // covariate has no usable correlation with the column.
    auto k_sample = [&]() -> DSTestRef {
        int64_t df = 0;
        const double t = DSNumericTests::calculateKolmogorovSmirnov(column, covariate, categories, &df, mask, length);
        return std::make_shared<DSStatisticalTestKSampleKolmogorovSmirnov>(t, df);
    };
    switch (column->table()->covariate_graph_type()) {
    case 2: {
        int64_t df1 = 0, df2 = 0;
        const double f = DSNumericTests::calculateANOVA(column, covariate, categories, &df1, &df2, mask, length);
        return std::make_shared<DSStatisticalTestANOVA>(f, df1, df2);
    }
    case 1: {
        // Null for a covariate that is not numeric. It serves only as a flag below; the
        // calculations take the covariate itself.
        auto *numeric_cov = dynamic_cast<DSNumericColumn *>(covariate);
        const size_t chosen = covariates.numberOfCategoriesAtIndex(0);
        ds_corr_s r;
        // Holds for both rank correlations and is cleared only in the product-moment branch. It
        // decides which test class wraps r, and with it which command is written.
        bool rank = true;
        // One chosen category of a covariate treated as categories: the column is correlated with
        // that category alone.
        if (covariate->treat_as_categories() && chosen == 1) {
            r = DSCorrelations::calculateCategoryRankCorrelation(column, *covariates.categoriesAtIndex(0)[0], mask,
                                                                 length);
        } else if ((covariate->treat_as_categories() && chosen == 0) || !numeric_cov) {
            // Reached with no category chosen, or with a covariate that is not numeric however
            // many are chosen.
            r = DSCorrelations::calculateRankCorrelation(column, covariate, mask, length);
        } else if (covariate->treat_as_categories()) {
            // What remains here is a numeric covariate treated as categories with two or more
            // chosen. They are compared as groups instead of being correlated.
            return k_sample();
        } else {
            // A numeric covariate used as plain numbers is the one case that gets the
            // product-moment correlation.
            r = DSCorrelations::calculateCorrelation(column, covariate, mask, length);
            rank = false;
        }
        // Two pairs lie on a line whatever their values, leaving 2 - 2 = 0 degrees of freedom, so
        // a correlation needs at least three. An undefined r, as from a column without spread,
        // takes the same way out.
        if (std::isnan(r.r) || r.count < 3)
            return k_sample();
        if (rank)
            return std::make_shared<DSStatisticalTestRankCorrelation>(r.r, r.count);
        return std::make_shared<DSStatisticalTestProductMomentCorrelation>(r.r, r.count);
    }
    case 3: {
        int64_t df = 0;
        const double h = DSNumericTests::calculateKruskalWallis(column, covariate, categories, &df, mask, length);
        // One degree of freedom means two groups, where the Mann-Whitney test takes the place of
        // Kruskal-Wallis and h is dropped. Three groups give df 2 and keep h.
        if (df == 1) {
            int64_t n1 = 0, n2 = 0;
            double ties = 0;
            const double u = DSNumericTests::calculateMannWhitneyU(column, covariate, categories, &n1, &n2, &ties,
                                                                   mask, length);
            return std::make_shared<DSStatisticalTestMannWhitney>(u, n1, n2, ties);
        }
        return std::make_shared<DSStatisticalTestKruskalWallis>(h, df);
    }
    case 0:
        return k_sample();
    default:
        return nullptr;
    }
}

std::optional<std::string> DSBottomLineReporterNumericOneCovariate::REstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    // The correlations name the covariate itself. The group tests further down go through
    // groupVariable, which may put a recoded variable in its place.
    const std::string name = commandName(columns[0], kDSSyntaxR);
    const std::string cov = commandName(covariates[0], kDSSyntaxR);
    if (as<DSStatisticalTestProductMomentCorrelation>(result))
        return "cor.test(" + name + ", " + cov + ")";
    if (as<DSStatisticalTestRankCorrelation>(result))
        return "cor.test(" + name + ", " + cov + ", method=\"spearman\")";
    // R's test of equal distributions takes two samples: the two groups.
    if (const auto *ks = as<DSStatisticalTestKSampleKolmogorovSmirnov>(result)) {
        // The degrees of freedom are one less than the number of groups, so a value other than 1
        // cannot be written as a two-sample test.
        if (ks->degreesOfFreedom() != 1)
            return std::nullopt;
        std::string lines;
        // Has to run before the return builds its text, because it appends the recoding to lines.
        // With nothing to recode, lines stays empty and the command stands alone.
        const std::string group = groupVariable(covariates[0], kDSSyntaxR, lines, nullptr);
        // split makes a list with one vector per group, and do.call passes these as the two
        // samples. unname is needed because R would otherwise match the group names against
        // argument names. exact = FALSE asks for the asymptotic p-value.
        return lines + "with(df, do.call(ks.test, c(unname(split(" + name + ", " + group + ")), exact = FALSE)))";
    }
    std::string function;
    if (as<DSStatisticalTestANOVA>(result))
        function = "aov";
    else if (as<DSStatisticalTestMannWhitney>(result))
        function = "wilcox.test";
    else if (as<DSStatisticalTestKruskalWallis>(result))
        function = "kruskal.test";
    else
        return std::nullopt;
    std::string lines;
    // The recoding lines must precede the test that reads the new variable, hence lines comes
    // first in the returned text.
    std::string group = groupVariable(covariates[0], kDSSyntaxR, lines, nullptr);
    // aov reads a numeric group as a slope; the groups are factors.
    if (function == "aov")
        group = "factor(" + group + ")";
    // aov() itself prints sums of squares only; its summary is the F test.
    const std::string open = function == "aov" ? "summary(aov(" : function + "(";
    // Closes as many parentheses as open has opened: two for summary(aov( and one for the other
    // functions.
    const std::string close = function == "aov" ? "))" : ")";
    return lines + open + name + " ~ " + group + ", data = df" + close;
}

std::optional<std::string> DSBottomLineReporterNumericOneCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const std::string name = commandName(columns[0], kDSSyntaxSPSS);
    const std::string cov = commandName(covariates[0], kDSSyntaxSPSS);
    // Goes before the recoding and the test alike, since weighting in SPSS holds from that line
    // on.
    const std::string w = SPSSWeightLine(columns);
    if (as<DSStatisticalTestProductMomentCorrelation>(result))
        return w + "correlations /variables = " + name + " " + cov + ".";
    if (as<DSStatisticalTestRankCorrelation>(result))
        return w + "nonpar corr variables = " + name + " " + cov + ".";
    // The correlations have returned by now, so a recoding is written only where groups are
    // compared.
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSPSS, lines, nullptr);
    if (as<DSStatisticalTestANOVA>(result))
        return w + lines + "oneway " + name + " by " + group + ".";
    if (as<DSStatisticalTestKruskalWallis>(result))
        return w + lines + "nptests /independent test(" + name + ") group(" + group + ").";
    if (as<DSStatisticalTestKSampleKolmogorovSmirnov>(result))
        return w + lines + "nptests /independent test(" + name + ") group(" + group + ") kolmogorov_smirnov.";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterNumericOneCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const std::string name = commandName(columns[0], kDSSyntaxStata);
    const std::string cov = commandName(covariates[0], kDSSyntaxStata);
    // Stata takes weights after the variables and before the comma that starts the options, which
    // is why w stands in the middle of some commands and at the end of others.
    const std::string w = StataWeightSuffix(columns);
    if (as<DSStatisticalTestProductMomentCorrelation>(result))
        return "pwcorr " + name + " " + cov + w + ", sig";
    if (as<DSStatisticalTestRankCorrelation>(result))
        return "spearman " + name + " " + cov + w;
    // Filled by groupVariable when the covariate needs recoding; Stata has to run these lines
    // before the test that names the new variable.
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxStata, lines, nullptr);
    if (as<DSStatisticalTestANOVA>(result))
        return lines + "oneway " + name + " " + group + w;
    if (as<DSStatisticalTestKruskalWallis>(result))
        return lines + "kwallis " + name + w + ", by(" + group + ")";
    if (as<DSStatisticalTestKSampleKolmogorovSmirnov>(result))
        return lines + "ksmirnov " + name + w + ", by(" + group + ")";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterNumericOneCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const std::string name = commandName(columns[0], kDSSyntaxSAS);
    const std::string cov = commandName(covariates[0], kDSSyntaxSAS);
    const std::string w = SASWeightLine(columns, false);
    // Both correlations use the same procedure and differ in one word. The var and with statements
    // limit the output to the column against the covariate.
    if (as<DSStatisticalTestProductMomentCorrelation>(result) || as<DSStatisticalTestRankCorrelation>(result)) {
        const char *method = as<DSStatisticalTestRankCorrelation>(result) ? "spearman" : "pearson";
        return std::string("proc corr ") + method + ";\n  var " + name + ";\n  with " + cov + ";\n" + w + "run;";
    }
    // The three group tests share proc npar1way, and the option selects the analysis. wilcoxon
    // covers Kruskal-Wallis, which is computed from Wilcoxon scores, and edf covers
    // Kolmogorov-Smirnov, which compares empirical distribution functions.
    std::string option;
    if (as<DSStatisticalTestANOVA>(result))
        option = "anova";
    else if (as<DSStatisticalTestKruskalWallis>(result))
        option = "wilcoxon";
    else if (as<DSStatisticalTestKSampleKolmogorovSmirnov>(result))
        option = "edf";
    else
        return std::nullopt;
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSAS, lines, nullptr);
    // The recoding has to be complete before the procedure starts, while the weight statement
    // belongs inside it, ahead of run.
    return lines + "proc npar1way " + option + ";\n  class " + group + ";\n  var " + name + ";\n" + w + "run;";
}

// --- One column, two covariates

bool DSBottomLineReporterNumericTwoCovariates::hasResultForColumns(const DSColumnSelection &columns,
                                                                   const DSColumnSelection &covariates)
{
    return one_plain_numeric(columns) && covariates.count() == 2;
}

DSTestRef DSBottomLineReporterNumericTwoCovariates::resultForColumns(const DSColumnSelection &columns,
                                                                     const DSColumnSelection &covariates,
                                                                     const uint8_t *mask, int64_t length)
{
    DSNumericColumn *column = numeric_at(columns, 0);
    if (!column || covariates.count() != 2)
        return nullptr;
    int64_t df1 = 0, df2 = 0;
    // Each covariate is paired with its own list of chosen categories by position; mixing up
    // positions 0 and 1 would apply one covariate's categories to the other.
    const double f =
        DSNumericTests::calculateTwoWayANOVA(column, covariates[0], categoryIndexes(covariates, 0), covariates[1],
                                             categoryIndexes(covariates, 1), &df1, &df2, mask, length);
    return std::make_shared<DSStatisticalTestTwoWayANOVA>(f, df1, df2);
}

std::optional<std::string> DSBottomLineReporterNumericTwoCovariates::REstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    // Both calls append to the same lines, so the recoding of the first covariate is followed by
    // that of the second and either may be absent.
    const std::string g1 = groupVariable(covariates[0], kDSSyntaxR, lines, nullptr);
    const std::string g2 = groupVariable(covariates[1], kDSSyntaxR, lines, nullptr);
    // In an R formula a * b stands for both main effects and their interaction. factor() keeps
    // numeric group codes from being read as slopes.
    return lines + "summary(aov(" + commandName(columns[0], kDSSyntaxR) + " ~ factor(" + g1 + ") * factor(" + g2 +
           "), data = df))";
}

std::optional<std::string> DSBottomLineReporterNumericTwoCovariates::SPSSEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string g1 = groupVariable(covariates[0], kDSSyntaxSPSS, lines, nullptr);
    const std::string g2 = groupVariable(covariates[1], kDSSyntaxSPSS, lines, nullptr);
    // The weight line opens the text, then come the recodings of both covariates, and the analysis
    // that names the recoded variables is last.
    return SPSSWeightLine(columns) + lines + "anova variables=" + commandName(columns[0], kDSSyntaxSPSS) + " by " +
           g1 + " " + g2 + ".";
}

std::optional<std::string> DSBottomLineReporterNumericTwoCovariates::StataEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string g1 = groupVariable(covariates[0], kDSSyntaxStata, lines, nullptr);
    const std::string g2 = groupVariable(covariates[1], kDSSyntaxStata, lines, nullptr);
    // Stata has no shorthand for the whole model in this form: g1 and g2 are the main effects and
    // g1#g2 adds the interaction, so all three terms are spelt out.
    return lines + "anova " + commandName(columns[0], kDSSyntaxStata) + " " + g1 + " " + g2 + " " + g1 + "#" + g2 +
           StataWeightSuffix(columns);
}

std::optional<std::string> DSBottomLineReporterNumericTwoCovariates::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string g1 = groupVariable(covariates[0], kDSSyntaxSAS, lines, nullptr);
    const std::string g2 = groupVariable(covariates[1], kDSSyntaxSAS, lines, nullptr);
    // The bar expands to both main effects and their interaction. Both groups also have to appear
    // in the class statement, or SAS would not treat them as classes.
    return lines + "proc anova;\n  class " + g1 + " " + g2 + ";\n  model " + commandName(columns[0], kDSSyntaxSAS) +
           " = " + g1 + "|" + g2 + ";\n" + SASWeightLine(columns, false) + "run;";
}

// --- Several columns as independent samples

bool DSBottomLineReporterMultipleNumeric::hasResultForColumns(const DSColumnSelection &columns,
                                                              const DSColumnSelection &)
{
    // Together with the next two reporters this divides the selections of several columns. With
    // neither table setting on they are independent samples and come here; two columns with paired
    // differences on go to the paired reporter, and the rest to repeated measures. Covariates play
    // no part.
    DSTable *table = columns.table();
    return several_plain_numeric(columns) && table && !table->repeated_measures() &&
           !table->show_paired_differences();
}

DSTestRef DSBottomLineReporterMultipleNumeric::resultForColumns(const DSColumnSelection &columns,
                                                                const DSColumnSelection &, const uint8_t *mask,
                                                                int64_t length)
{
    DSTable *table = columns.table();
    if (!table)
        return nullptr;
    const DSNumericTests::Columns list = numeric_columns(columns);
    // The same graph types as for one column with a covariate, but here each column is a sample of
    // its own.
    switch (table->covariate_graph_type()) {
    case 2: {
        int64_t df1 = 0, df2 = 0;
        const double f = DSNumericTests::calculateNonRepeatedMeasuresANOVA(list, &df1, &df2, mask, length);
        return std::make_shared<DSStatisticalTestANOVA>(f, df1, df2);
    }
    // With no covariate there is nothing to correlate with, so the correlation type is answered by
    // the Kolmogorov-Smirnov test as well.
    case 0:
    case 1: {
        int64_t df = 0;
        const double t = DSNumericTests::calculateKolmogorovSmirnov(list, &df, mask, length);
        return std::make_shared<DSStatisticalTestKSampleKolmogorovSmirnov>(t, df);
    }
    case 3: {
        int64_t df = 0;
        const double h = DSNumericTests::calculateKruskalWallis(list, &df, mask, length);
        // Two columns leave one degree of freedom, and the Mann-Whitney test then replaces the
        // Kruskal-Wallis statistic just computed.
        if (df == 1) {
            int64_t n1 = 0, n2 = 0;
            double ties = 0;
            const double u = DSNumericTests::calculateMannWhitneyU(list, &n1, &n2, &ties, mask, length);
            return std::make_shared<DSStatisticalTestMannWhitney>(u, n1, n2, ties);
        }
        return std::make_shared<DSStatisticalTestKruskalWallis>(h, df);
    }
    default:
        return nullptr;
    }
}

std::optional<std::string> DSBottomLineReporterMultipleNumeric::REstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // kruskal.test takes a list with one vector per sample, so the columns need not be stacked
    // into a value and a group column.
    if (as<DSStatisticalTestKruskalWallis>(result))
        return "kruskal.test(list(" + joined(columns, kDSSyntaxR, ", ") + "))";
    // The commands below take exactly two samples; three or more columns get none of them.
    if (columns.count() != 2)
        return std::nullopt;
    const std::string a = commandName(columns[0], kDSSyntaxR), b = commandName(columns[1], kDSSyntaxR);
    if (as<DSStatisticalTestKSampleKolmogorovSmirnov>(result))
        return "ks.test(" + a + ", " + b + ", exact = FALSE)";
    // The one-way analysis pools the variance, as Student's test does.
    if (as<DSStatisticalTestANOVA>(result))
        return "t.test(" + a + ", " + b + ", var.equal = TRUE)";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterMultipleNumeric::StataEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // ttest compares two variables, so the analysis of variance can be written this way for two
    // columns only. For two samples its F is the square of t: t = 2 corresponds to F = 4.
    if (columns.count() != 2 || !as<DSStatisticalTestANOVA>(result))
        return std::nullopt;
    return "ttest " + commandName(columns[0], kDSSyntaxStata) + " == " + commandName(columns[1], kDSSyntaxStata) +
           ", unpaired" + StataWeightSuffix(columns);
}

// --- Paired differences

bool DSBottomLineReporterPairedDifferences::hasResultForColumns(const DSColumnSelection &columns,
                                                                const DSColumnSelection &)
{
    DSTable *table = columns.table();
    // Exactly two columns: with three, the paired setting leads to the repeated-measures reporter
    // instead.
    return several_plain_numeric(columns) && columns.count() == 2 && table && table->show_paired_differences();
}

DSTestRef DSBottomLineReporterPairedDifferences::resultForColumns(const DSColumnSelection &columns,
                                                                  const DSColumnSelection &, const uint8_t *mask,
                                                                  int64_t length)
{
    DSTable *table = columns.table();
    if (!table || columns.count() != 2)
        return nullptr;
    // Fixes the direction of the difference once; the branches below use first and second, not the
    // order of selection.
    auto [first_column, second_column] = ordered_pair(columns);
    auto *first = dynamic_cast<DSNumericColumn *>(first_column);
    auto *second = dynamic_cast<DSNumericColumn *>(second_column);
    if (!first || !second)
        return nullptr;
    // Type 8 tests the differences for normality, 3 ranks them, and other types compare the two
    // means.
    switch (table->paired_differences_graph_type()) {
    case 8: {
        double *d = nullptr;
        int32_t *w = nullptr;
        const int64_t n = second->getSortedDifferences(&d, &w, first, mask, length);
        // The owner takes 64-bit weights and the tests 32-bit ones, so the weights are widened
        // into a copy that lives until the method ends. Missing weights count as 1.
        std::vector<int64_t> w64(static_cast<size_t>(n));
        int64_t total = 0;
        // Adds up the weights while copying them: three differences with weights 2, 1 and 3 give n
        // = 3 but total = 6.
        for (int64_t i = 0; i < n; ++i)
            total += (w64[size_t(i)] = w ? w[i] : 1);
        // As for a single column, the plot is served before any test, even without differences. d
        // is freed further down, so its pointer is good only during this call.
        if (owner())
            owner()->setQQPlotQuantiles(d, w64.data(), n);
        // Stays null when there are no differences. A single exit is used so that both arrays are
        // freed on every path, and only after the tests have read them.
        DSTestRef result;
        if (n > 0) {
            // Weights replicate records: the test counts total weight.
            if (total > kShapiroWilkLimit) {
                // Has to receive second and first in the same roles as getSortedDifferences did;
                // the mean would otherwise carry the wrong sign against the sorted differences.
                const ds_stats_s m = DSNumericStatistics::calculateStatsForDifferencesOverColumn(
                    second, first, mask, length, kDSStatsMoments);
                temp_mean = m.avg;
                temp_sd = std::sqrt(m.var_unbiased);
                result = std::make_shared<DSStatisticalTestLilliefors>(
                    ds_kolmogorov_smirnov_normal(d, w, n, temp_mean, temp_sd), total);
            } else {
                result = std::make_shared<DSStatisticalTestShapiroWilk>(ds_shapiro_wilk(d, w, n), total);
            }
        }
        std::free(d);
        std::free(w);
        return result;
    }
    case 3: {
        const ds_signed_rank_s s = DSNumericTests::signedRanks({first, second}, mask, length);
        return std::make_shared<DSStatisticalTestWilcoxonSignedRank>(s);
    }
    default: {
        int64_t df1 = 0, df2 = 0;
        // With two columns this is the paired t-test in another form, F being the square of t.
        // That is why the commands can write a t-test for it.
        const double f = DSNumericTests::calculateRepeatedMeasuresANOVA({first, second}, &df1, &df2, mask, length);
        return std::make_shared<DSStatisticalTestRepeatedMeasuresANOVA>(f, df1, df2);
    }
    }
}

std::optional<DSAttributedString> DSBottomLineReporterPairedDifferences::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns,
    const DSColumnSelection &covariates)
{
    const bool sw = as<DSStatisticalTestShapiroWilk>(result) != nullptr;
    const bool ks = as<DSStatisticalTestKolmogorovSmirnov>(result) != nullptr;
    // The base class phrases the signed-rank test and the comparison of means. The tests of
    // normality need a subject of their own, the difference of two columns.
    if (!sw && !ks)
        return DSBottomLineReporter::attributedStringForResult(result, level, columns, covariates);
    // result cannot be null here, since one of the two casts above has succeeded.
    const bool sig = result->isSignificantAtLevel(level);
    DSAttributedString s;
    s.append(columns[1]->shortName(), italicAttributes());
    s.append(" minus ");
    s.append(columns[0]->shortName(), italicAttributes());
    // Only the Kolmogorov-Smirnov wording has a gap for the name of the distribution. It is the
    // normal one here, as differences are not tested for a uniform fit.
    if (sw)
        s.append(result->explanationSuffix(sig));
    else
        s.append(result->explanationInfix(sig) + "normal" + result->explanationSuffix(sig));
    return s;
}

std::optional<std::string> DSBottomLineReporterPairedDifferences::shortStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns)
{
    // The test does not know which distribution it was fitted to, so the name is supplied; the
    // other tests have a short text that the base class can deliver.
    if (const auto *ks = as<DSStatisticalTestKolmogorovSmirnov>(result))
        return ks->shortExplanationForDistributionName("normal", level);
    return DSBottomLineReporter::shortStringForResult(result, level, columns);
}

std::optional<std::string> DSBottomLineReporterPairedDifferences::REstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // The same ordering as in resultForColumns, so that the command subtracts in the direction the
    // table asks for.
    auto [f, s] = ordered_pair(columns);
    const std::string first = commandName(f, kDSSyntaxR), second = commandName(s, kDSSyntaxR);
    if (as<DSStatisticalTestShapiroWilk>(result))
        return "shapiro.test(" + second + " - " + first + ")";
    if (as<DSStatisticalTestLilliefors>(result))
        return "nortest::lillie.test(" + second + " - " + first + ")";
    // Exchanging the two columns would change only the sign of t, not its two-sided p-value, which
    // matches that of F.
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result))
        return "t.test(" + first + ", " + second + ", paired = TRUE)";
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return "wilcox.test(" + first + ", " + second + ", paired = TRUE)";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterPairedDifferences::SPSSEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    auto [f, s] = ordered_pair(columns);
    const std::string first = commandName(f, kDSSyntaxSPSS), second = commandName(s, kDSSyntaxSPSS);
    const std::string w = SPSSWeightLine(columns);
    // examine needs a variable to work on, so the difference is computed first. The paired tests
    // take both columns and leave this line out.
    const std::string diff = "compute diff = " + second + " - " + first + ".\n";
    if (as<DSStatisticalTestShapiroWilk>(result) || as<DSStatisticalTestLilliefors>(result))
        return w + diff + "examine variables=diff /plot=npplot.";
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result))
        return w + "t-test pairs=" + first + " " + second + ".";
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return w + kSPSSSignedRankComment + "npar tests wilcoxon=" + first + " " + second + ".";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterPairedDifferences::StataEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    auto [f, s] = ordered_pair(columns);
    const std::string first = commandName(f, kDSSyntaxStata), second = commandName(s, kDSSyntaxStata);
    const std::string w = StataWeightSuffix(columns);
    // swilk and ksmirnov read a variable that has to exist already, so the difference is generated
    // on a line before them.
    const std::string diff = "generate diff = " + second + " - " + first + "\n";
    if (as<DSStatisticalTestShapiroWilk>(result))
        return diff + "swilk diff" + w;
    // Standardises diff with the mean and deviation that resultForColumns stored. For a mean of 1
    // and a deviation of 2, a difference of 4 is looked up as normal(1.5).
    if (as<DSStatisticalTestKolmogorovSmirnov>(result))
        return std::string(as<DSStatisticalTestLilliefors>(result) ? kStataLillieforsComment : "") + diff +
               "ksmirnov diff = normal((diff-" + num(temp_mean) + ")/" + num(temp_sd) + ")" + w;
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result))
        return "ttest " + first + " == " + second + w;
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return "signrank " + first + " = " + second + w;
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterPairedDifferences::SASEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    auto [f, s] = ordered_pair(columns);
    const std::string first = commandName(f, kDSSyntaxSAS), second = commandName(s, kDSSyntaxSAS);
    const std::string w = SASWeightLine(columns, false);
    // _last_ is the data set created most recently. The step makes differences the newest one in
    // turn, so the procedure after it, which names no data set, reads diff from there.
    const std::string diff = "data differences;\n  set _last_;\n  diff = " + second + " - " + first + ";\nrun;\n";
    if (as<DSStatisticalTestShapiroWilk>(result) || as<DSStatisticalTestKolmogorovSmirnov>(result))
        return diff + "proc univariate normal;\n  var diff;\n" + w + "run;";
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result))
        return "proc ttest;\n  paired " + first + "*" + second + ";\n" + w + "run;";
    // proc univariate prints the signed-rank test among its tests of location without an option,
    // so only the difference has to be prepared.
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return diff + "proc univariate;\n  var diff;\n" + w + "run;";
    return std::nullopt;
}

// --- Repeated measures

bool DSBottomLineReporterRepeatedMeasures::hasResultForColumns(const DSColumnSelection &columns,
                                                               const DSColumnSelection &)
{
    DSTable *table = columns.table();
    if (!several_plain_numeric(columns) || !table)
        return false;
    // Exactly two columns with paired differences on belong to the paired reporter, even when
    // repeated measures is on too.
    if (columns.count() == 2 && table->show_paired_differences())
        return false;
    // Three or more columns come here with either setting, because a single difference cannot
    // describe them.
    return table->repeated_measures() || table->show_paired_differences();
}

DSTestRef DSBottomLineReporterRepeatedMeasures::resultForColumns(const DSColumnSelection &columns,
                                                                 const DSColumnSelection &, const uint8_t *mask,
                                                                 int64_t length)
{
    DSTable *table = columns.table();
    if (!table)
        return nullptr;
    const DSNumericTests::Columns list = numeric_columns(columns);
    int64_t df1 = 0, df2 = 0;
    // Only type 2 compares means. Each other type gets a rank test, chosen by the number of
    // columns below.
    if (table->covariate_graph_type() == 2) {
        const double f = DSNumericTests::calculateRepeatedMeasuresANOVA(list, &df1, &df2, mask, length);
        return std::make_shared<DSStatisticalTestRepeatedMeasuresANOVA>(f, df1, df2);
    }
    // Two columns use the signed-rank test; Friedman's test is kept for three or more.
    if (list.size() == 2)
        return std::make_shared<DSStatisticalTestWilcoxonSignedRank>(DSNumericTests::signedRanks(list, mask, length));
    int64_t df = 0;
    const double chi = DSNumericTests::calculateFriedmanChiSquare(list, &df, mask, length);
    // A statistic that is infinite or not a number cannot be given a p-value, so no test is
    // reported.
    if (!std::isfinite(chi))
        return nullptr;
    return std::make_shared<DSStatisticalTestFriedman>(chi, df);
}

std::optional<std::string> DSBottomLineReporterRepeatedMeasures::REstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // Reading both names is sound because hasResultForColumns accepts no fewer than two columns.
    const std::string a = commandName(columns[0], kDSSyntaxR), b = commandName(columns[1], kDSSyntaxR);
    // friedman.test takes a matrix with one row per record and one column per measurement, so the
    // columns are cut out of df together and converted.
    if (as<DSStatisticalTestFriedman>(result))
        return "friedman.test(data.matrix(subset(df, select=c(" + joined(columns, kDSSyntaxR, ", ") + "))))";
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return "wilcox.test(" + a + ", " + b + ", paired = TRUE)";
    // Beyond two columns a paired t-test no longer expresses the analysis, and no R command is
    // given.
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result) && columns.count() == 2)
        return "t.test(" + a + ", " + b + ", paired = TRUE)";
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterRepeatedMeasures::SPSSEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string w = SPSSWeightLine(columns);
    const std::string all = joined(columns, kDSSyntaxSPSS, " ");
    if (as<DSStatisticalTestFriedman>(result))
        return w + "npar tests friedman=" + all + ".";
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return w + kSPSSSignedRankComment + "npar tests wilcoxon=" + all + ".";
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result)) {
        // Two columns are written as a paired t-test, which agrees with the analysis of variance
        // through F being the square of t.
        if (columns.count() == 2)
            return w + "t-test pairs=" + all + ".";
        // The number in parentheses is the count of levels of the within-subject factor and must
        // equal the number of variables listed: four columns give outcome(4).
        return w + "glm " + all + " /wsfactor = outcome(" + std::to_string(columns.count()) + ").";
    }
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterRepeatedMeasures::StataEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string w = StataWeightSuffix(columns);
    // The paired commands take these first two columns in the order of selection; the setting that
    // swaps a paired difference is not used here.
    const std::string a = commandName(columns[0], kDSSyntaxStata), b = commandName(columns[1], kDSSyntaxStata);
    if (as<DSStatisticalTestFriedman>(result))
        return "friedman " + joined(columns, kDSSyntaxStata, " ") + w;
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return "signrank " + a + " = " + b + w;
    // As in R, the t-test form holds for two columns only, and a longer selection yields no
    // command for this test.
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result) && columns.count() == 2)
        return "ttest " + a + " == " + b + w;
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporterRepeatedMeasures::SASEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string w = SASWeightLine(columns, false);
    const std::string a = commandName(columns[0], kDSSyntaxSAS), b = commandName(columns[1], kDSSyntaxSAS);
    // The difference goes into a new data set, which then is the latest one and is what proc
    // univariate reads. Its default output includes the signed-rank test.
    if (as<DSStatisticalTestWilcoxonSignedRank>(result))
        return "data differences;\n  set _last_;\n  diff = " + b + " - " + a + ";\nrun;\nproc univariate;\n  var diff;\n" +
               w + "run;";
    if (as<DSStatisticalTestRepeatedMeasuresANOVA>(result)) {
        if (columns.count() == 2)
            return "proc ttest;\n  paired " + a + "*" + b + ";\n" + w + "run;";
        // The columns stand left of the equals sign as joint outcomes and the right side stays
        // empty, as there is no grouping. nouni suppresses the separate analysis of each column,
        // and the number after outcome has to match the number of columns.
        return "proc glm;\n  model " + joined(columns, kDSSyntaxSAS, " ") + " = /nouni;\n  repeated outcome " +
               std::to_string(columns.count()) + " / printe;\n" + w + "run;";
    }
    return std::nullopt;
}
