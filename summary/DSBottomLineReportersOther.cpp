/*
 * Chooses and runs a significance test for selected survival, categorical or time columns, phrases
 * the outcome, and writes R, SPSS, Stata or SAS commands for the same question. For each reporter,
 * hasResultForColumns is the gate: resultForColumns indexes columns[0] and covariates[0] without
 * checking, so it relies on the gate having accepted the selection. The test object it returns, or
 * null where there is nothing to test, then goes to the wording and command methods. Column
 * summaries are shared through each column's caches, and the time reporter's wording later reads
 * its unit from there.
 */
#include "DSBottomLineReportersOther.h"

#include <cmath>

#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "DSCorrelations.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSNumericTests.h"
#include "DSStatisticalTestKinds.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"

namespace {

template <class T>
const T *as(const DSStatisticalTest *t)
{
    // A pointer dynamic_cast gives null both for a null result and for another kind of test, so
    // callers need a single check to cover the two.
    return dynamic_cast<const T *>(t);
}

// The summary the panel computed for the column, or one made now.
std::shared_ptr<DSColumnSummary> summary_of(DSColumn *column, const uint8_t *mask, int64_t length)
{
    // May be null, in which case the summary is computed afresh on each call and not stored.
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    // The stored summary is returned whatever mask and length are passed, so it has to stem from
    // the same rows. Code that changes the mask must reset temp_summary before asking again.
    if (caches && caches->temp_summary)
        return caches->temp_summary;
    std::shared_ptr<DSColumnSummary> s;
    // Indicator columns are summarized by DSCorrelations, so they are picked out before the
    // general route takes the rest.
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column))
        s = DSCorrelations::summaryForMask(indicator, mask, length, std::nan(""));
    else
        s = DSColumnStatistics::summaryForMask(column, mask, length, std::nan(""));
    // Stored for later calls on this column, and for the time reporter's wording, which has no
    // mask and so cannot compute a summary itself. A null summary stored here does no harm to the
    // lookup above, which then computes again.
    if (caches)
        caches->temp_summary = s;
    return s;
}

// The condition shared by the reporters of a single categorical column; they differ in the
// covariates they accept beside it.
bool one_categorical(const DSColumnSelection &columns)
{
    return columns.count() == 1 && (columns.allCategories() || columns.allIndicator());
}

// Builds a variable list in the spelling of the given syntax. Columns a, b and c with separator
// "*" give "a*b*c"; an empty selection gives an empty string.
std::string joined(const DSColumnSelection &s, int64_t syntax, const std::string &separator)
{
    // The separator is added only once something has been written, so the list neither starts nor
    // ends with one.
    std::string out;
    for (DSColumn *c : s.columns())
        out += (out.empty() ? "" : separator) + ds_command_name(c->name(), syntax);
    return out;
}

// A null summary is accepted and gives the neutral word "periods", so a sentence can be formed
// even when no unit is known.
std::string plural_unit(const DSColumnSummary *summary)
{
    return summary ? ds_time_unit_plural(int32_t(summary->time_unit)) : std::string("periods");
}

// Phrases "Distribution of values varies across a and b" and the like.
DSAttributedString across_columns(const std::string &opening, const std::string &verb,
                                  const DSColumnSelection &columns)
{
    // Needs at least two columns: with fewer the phrase would stop after "across". The gates of
    // both reporters that call it guarantee this.
    DSAttributedString s;
    s.append(opening + verb + " across ");
    if (columns.count() == 2) {
        s.append(columns[0]->name(), DSTextStyle::Italic);
        s.append(" and ");
        s.append(columns[1]->name(), DSTextStyle::Italic);
    } else if (columns.count() > 2) {
        // From three columns on the names give way to a count, as in "across the 3 selected
        // columns", which keeps the sentence short.
        s.append("the " + std::to_string(columns.count()) + " selected columns");
    }
    return s;
}

} // namespace

// --- Survival times

bool DSBottomLineReporterSurvivalNoCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                  const DSColumnSelection &covariates)
{
    return columns.count() == 1 && columns.allSurvivalTimes() && covariates.count() == 0;
}

// One-sample log-rank test against a constant hazard. The rate lambda is estimated from the column
// itself, the expected events under that rate are summed over the intervals between event times,
// and (expected - observed)^2 / expected is taken as chi-square with 1 degree of freedom.
DSTestRef DSBottomLineReporterSurvivalNoCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                    const DSColumnSelection &, const uint8_t *mask,
                                                                    int64_t length)
{
    DSColumn *column = columns[0];
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    int64_t k = 0;
    // The rate needs two distinct times. A single step, or a first time equal to the last, would
    // leave a zero span to divide by; the size checks keep the indexing below within both vectors.
    if (DSColumnSurvival::getSurvivalFunction(column, steps, times, &k, mask, length) <= 0 || k < 2 ||
        int64_t(steps.size()) < k || int64_t(times.size()) < k || times[0] == times[size_t(k - 1)])
        return nullptr;
    const size_t last = size_t(k - 1);
    // The hazard field is used as a cumulative hazard, so its rise over the elapsed time is the
    // average rate. With 0.1 at time 2 and 0.85 at time 8, lambda is 0.75 / 6 = 0.125.
    double lambda = (steps[last].hazard - steps[0].hazard) / (times[last] - times[0]);
    // Both sums begin at zero, so for a column that skips the next branch the events of the first
    // step are not counted: that step only marks where observation starts.
    double observed = 0, expected = 0;
    // Durations are measured from zero: the stretch before the first event counts.
    if (dynamic_cast<DSNumericColumn *>(column) && times[0] > 0) {
        // Lambda is replaced before it enters any sum, as the span now begins at zero. With hazard
        // 0.85 at time 8 it becomes 0.10625, and 10 at risk until a first event at time 2 add 2 *
        // 10 * 0.10625 = 2.125 expected events.
        lambda = steps[last].hazard / times[last];
        observed = steps[0].events;
        expected = times[0] * double(steps[0].at_risk) * lambda;
    }
    // Interval i ends at times[i] and is weighted by the number at risk there. Take times 2, 5, 8
    // with 8 and 4 at risk and 2 events at each of the last two, and lambda 0.125: expected is 3 +
    // 1.5 = 4.5 against 4 observed, so the statistic is 0.25 / 4.5, about 0.056.
    for (size_t i = 1; i <= last; ++i) {
        observed += steps[i].events;
        expected += (times[i] - times[i - 1]) * double(steps[i].at_risk) * lambda;
    }
    // Squaring drops the sign, so the result tells that events depart from the constant rate but
    // not in which direction.
    return std::make_shared<DSStatisticalTestOneSampleLogRank>((expected - observed) * (expected - observed) / expected,
                                                               1);
}

std::optional<DSAttributedString> DSBottomLineReporterSurvivalNoCovariate::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // Null is what resultForColumns returns when the times allow no rate, and then there is no
    // sentence at all.
    if (!result)
        return std::nullopt;
    DSAttributedString s;
    s.append(columns[0]->shortName(), italicAttributes());
    s.append(result->explanationSuffix(result->isSignificantAtLevel(level)));
    return s;
}

bool DSBottomLineReporterSurvivalOneCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                   const DSColumnSelection &covariates)
{
    // Only the number of covariates is checked, not their type, because any covariate is turned
    // into group indexes before the test.
    return columns.count() == 1 && columns.allSurvivalTimes() && covariates.count() == 1;
}

// Turns the covariate into group indexes, computes one survival function per group and compares
// them with a k-sample log-rank test.
DSTestRef DSBottomLineReporterSurvivalOneCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                     const DSColumnSelection &covariates,
                                                                     const uint8_t *mask, int64_t length)
{
    // The covariate's groups as the commands recode them (a numeric
    // covariate in its partition's intervals).
    const int32_t *groups = nullptr;
    // Filled by the call below; together with groups it is checked before use, so a covariate that
    // yields no rows or no groups ends in a null result.
    int64_t count = 0;
    const int64_t n = DSNumericStatistics::getCovariateIndexedValues(covariates[0], &groups, &count,
                                                                    categoryIndexes(covariates, 0), mask, length);
    if (n <= 0 || !groups || count <= 0)
        return nullptr;
    // The groups live in the covariate's cache; the survival functions may
    // ask the same column for more.
    const std::vector<int32_t> by_group(groups, groups + n);
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    std::vector<int64_t> censored, uncensored;
    // The returned grid size and the group count describe how steps is laid out, so the same two
    // numbers must be handed to the statistic below.
    const int64_t grid = DSColumnSurvival::getMultipleSurvivalFunctions(columns[0], steps, times, by_group.data(), n,
                                                                        count, censored, uncensored, mask, length);
    int64_t df = 0;
    // df starts at 0 and is set by the call. Zero degrees of freedom, as with a single group, or a
    // NaN statistic means there is no comparison to report, so null is returned instead of an
    // empty test.
    const double x = ds_log_rank_statistic(steps.data(), grid, count, &df);
    if (std::isnan(x) || df == 0)
        return nullptr;
    return std::make_shared<DSStatisticalTestKSampleLogRank>(x, df);
}

std::optional<std::string> DSBottomLineReporterSurvivalOneCovariate::REstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    // Without an event condition for this column no valid survival command can be written, so the
    // method gives none. The SPSS, Stata and SAS versions begin with the same check.
    const auto event = ds_command_event_condition(columns[0], kDSSyntaxR);
    if (!event)
        return std::nullopt;
    std::string lines;
    // groupVariable may write recoding statements into lines while it returns the variable's name.
    // It is called in a statement of its own because C++ does not fix the order of operands within
    // the + chain below, where lines could otherwise be read before it is filled.
    const std::string group = groupVariable(covariates[0], kDSSyntaxR, lines, nullptr);
    // The recoding comes before survdiff, which looks up the group by name in df.
    return "library(survival)\n" + lines + "survdiff(Surv(" + commandName(columns[0], kDSSyntaxR) + ", " + *event +
           ") ~ " + group + ", data = df)";
}

std::optional<std::string> DSBottomLineReporterSurvivalOneCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const auto event = ds_command_event_condition(columns[0], kDSSyntaxSPSS);
    if (!event)
        return std::nullopt;
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSPSS, lines, nullptr);
    // The order matters to SPSS: weighting and recoding take effect for the procedures after them,
    // and the event variable must exist before km names it. The computed condition is 1 when true,
    // hence event(1) as the status of an observed event.
    return SPSSWeightLine(columns) + lines + "compute event = " + *event + ".\nkm " +
           commandName(columns[0], kDSSyntaxSPSS) + " by " + group + " /status = event(1) /test = logrank.";
}

std::optional<std::string> DSBottomLineReporterSurvivalOneCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const auto event = ds_command_event_condition(columns[0], kDSSyntaxStata);
    if (!event)
        return std::nullopt;
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxStata, lines, nullptr);
    // In Stata the weights belong to stset, which declares time, failure and weight once; sts test
    // then uses those settings and needs only the group.
    return lines + "generate event = " + *event + "\nstset " + commandName(columns[0], kDSSyntaxStata) +
           StataWeightSuffix(columns) + ", failure(event)\nsts test " + group;
}

std::optional<std::string> DSBottomLineReporterSurvivalOneCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    const auto event = ds_command_event_condition(columns[0], kDSSyntaxSAS);
    if (!event)
        return std::nullopt;
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSAS, lines, nullptr);
    // "set _last_" reads the data set created most recently, so a recoded copy made by the
    // preceding lines is picked up. The new data set events then becomes the latest in turn, and
    // proc lifetest reads it without a data= option. In event(0) the zero names the censored
    // value, the reverse of the SPSS status.
    return lines + "data events;\n  set _last_;\n  event = " + *event + ";\nrun;\nproc lifetest;\n  time " +
           commandName(columns[0], kDSSyntaxSAS) + "*event(0);\n  strata " + group + ";\n" +
           SASWeightLine(columns, false) + "run;";
}

bool DSBottomLineReporterMultipleSurvival::hasResultForColumns(const DSColumnSelection &columns,
                                                               const DSColumnSelection &)
{
    // Durations and calendar times are not mixed, since one log-rank comparison needs a common
    // time axis. Covariates are ignored here, so their presence does not make the gate refuse.
    return columns.count() >= 2 && columns.allSurvivalTimes() && (columns.allNumeric() || columns.allTime());
}

DSTestRef DSBottomLineReporterMultipleSurvival::resultForColumns(const DSColumnSelection &columns,
                                                                 const DSColumnSelection &, const uint8_t *mask,
                                                                 int64_t length)
{
    int64_t df = 0;
    // Here the columns themselves are the groups, in place of a covariate's values. An undefined
    // statistic or zero degrees of freedom again gives null.
    const double x = DSColumnSurvival::calculateLogRank(columns.columns(), &df, mask, length);
    if (std::isnan(x) || df == 0)
        return nullptr;
    return std::make_shared<DSStatisticalTestKSampleLogRank>(x, df);
}

// --- Categories

bool DSBottomLineReporterCategoriesNoCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                    const DSColumnSelection &covariates)
{
    return one_categorical(columns) && covariates.count() == 0;
}

DSTestRef DSBottomLineReporterCategoriesNoCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                      const DSColumnSelection &, const uint8_t *mask,
                                                                      int64_t length)
{
    // Reuses the column's cached summary when there is one, so the chi-square is then not computed
    // a second time.
    const auto summary = summary_of(columns[0], mask, length);
    // A column with one distinct value has no degrees of freedom. The null returned here is a
    // signal to the wording methods below, which read it as "only 1 value" and not as a failure.
    if (!summary || summary->equal_counts_chi_square_dof <= 0)
        return nullptr;
    return std::make_shared<DSStatisticalTestChiSquare>(summary->equal_counts_chi_square_val,
                                                        summary->equal_counts_chi_square_dof);
}

std::optional<DSAttributedString> DSBottomLineReporterCategoriesNoCovariate::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    DSAttributedString s;
    s.append(columns[0]->shortName(), italicAttributes());
    // Both wording methods of this reporter answer for a null result too, with the text for a
    // single value, so they never return an empty optional.
    if (const auto *chi = as<DSStatisticalTestChiSquare>(result))
        s.append(chi->explanationSuffix(chi->isSignificantAtLevel(level), "values"));
    else
        s.append(" takes only 1 value");
    return s;
}

std::optional<std::string> DSBottomLineReporterCategoriesNoCovariate::shortStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &)
{
    if (const auto *chi = as<DSStatisticalTestChiSquare>(result))
        return chi->shortExplanationForCellName("values", level);
    return std::string("Only 1 value");
}

std::optional<std::string> DSBottomLineReporterCategoriesNoCovariate::REstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // Given a one-way table, chisq.test assumes equal probabilities, which is the hypothesis of
    // the equal-counts statistic above.
    return "chisq.test(table(" + commandName(columns[0], kDSSyntaxR) + "))";
}

std::optional<std::string> DSBottomLineReporterCategoriesNoCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // With no /expected list SPSS tests for equal frequencies, so none is written.
    return SPSSWeightLine(columns) + "npar tests chisquare=" + commandName(columns[0], kDSSyntaxSPSS) + ".";
}

// Stata has no one-way test of its own: the counts of each value against
// their mean, on a copy of the data.
std::optional<std::string> DSBottomLineReporterCategoriesNoCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // contract replaces the data with one row per value and its count in _freq, hence preserve and
    // restore around it. Counts 10, 20 and 30 have mean 20 and give chi2 values 5, 0 and 5, so the
    // line shown reads 10 on _N - 1 = 2 degrees of freedom. The generate must stand before the
    // second summarize, which overwrites r(mean) and supplies r(sum).
    return "preserve\ncontract " + commandName(columns[0], kDSSyntaxStata) + StataWeightSuffix(columns) +
           ", nomiss\nquietly summarize _freq\ngenerate double chi2 = (_freq - r(mean))^2 / r(mean)\n"
           "quietly summarize chi2\ndisplay \"chi2(\" _N - 1 \") = \" r(sum) \"  Pr = \" chi2tail(_N - 1, r(sum))\n"
           "restore";
}

std::optional<std::string> DSBottomLineReporterCategoriesNoCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // For a one-way table the chisq option tests equal proportions, so no expected values need
    // listing.
    return "proc freq;\n  tables " + commandName(columns[0], kDSSyntaxSAS) + " / chisq;\n" +
           SASWeightLine(columns, true) + "run;";
}

bool DSBottomLineReporterCategoriesWithCategoryCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                              const DSColumnSelection &covariates)
{
    return one_categorical(columns) && covariates.count() == 1 &&
           (covariates.allCategories() || columns.allIndicator());
}

// Works on whole columns or on selected categories of them. Two single categories are correlated
// as yes-or-no variables; otherwise a chi-square test of independence is made where at least one
// side is a whole column.
DSTestRef DSBottomLineReporterCategoriesWithCategoryCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                                const DSColumnSelection &covariates,
                                                                                const uint8_t *mask, int64_t length)
{
    DSColumn *column = columns[0], *covariate = covariates[0];
    // A count of 0 means that no categories were singled out and the column is taken whole.
    const size_t own = columns.numberOfCategoriesAtIndex(0), other = covariates.numberOfCategoriesAtIndex(0);
    if (own == 1 && other == 1) {
        const ds_corr_s r = DSCorrelations::calculateCategoryCorrelation(*columns.categoriesAtIndex(0)[0],
                                                                         *covariates.categoriesAtIndex(0)[0], mask,
                                                                         length);
        // The correlation is returned as it comes, with no NaN check, so users of the result must
        // allow for an undefined value.
        return std::make_shared<DSStatisticalTestProductMomentCorrelation>(r.r, r.count);
    }
    int64_t df = 0;
    double x = std::nan("");
    // Only the second column of calculateIndependence can be narrowed by category indexes, so the
    // whole column goes first and the narrowed one second. Swapping them is harmless, as the
    // chi-square of a two-way table is the same when rows and columns trade places. If both sides
    // are narrowed, say to 2 and 3 categories, neither call applies and x stays NaN with df 0.
    if (own == 0)
        x = DSColumnStatistics::calculateIndependence(column, covariate, categoryIndexes(covariates, 0), &df, mask,
                                                      length);
    else if (other == 0)
        x = DSColumnStatistics::calculateIndependence(covariate, column, categoryIndexes(columns, 0), &df, mask,
                                                      length);
    else
        df = 0;
    // The result is an object even when x is NaN, unlike in the reporters that return null, so a
    // null check alone does not show that the test is defined.
    return std::make_shared<DSStatisticalTestChiSquare>(x, df);
}

// Two-way tables: R without Yates' correction (the statistic is Pearson's),
// SPSS through CROSSTABS, SAS with the crossing star, Stata's weights
// before the options.
std::optional<std::string> DSBottomLineReporterCategoriesWithCategoryCovariate::REstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    return "chisq.test(table(" + commandName(columns[0], kDSSyntaxR) + ", " + commandName(covariates[0], kDSSyntaxR) +
           "), correct = FALSE)";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithCategoryCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    return SPSSWeightLine(columns) + "crosstabs /tables=" + commandName(columns[0], kDSSyntaxSPSS) + " by " +
           commandName(covariates[0], kDSSyntaxSPSS) + " /statistics=chisq.";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithCategoryCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    return "tabulate " + commandName(columns[0], kDSSyntaxStata) + " " + commandName(covariates[0], kDSSyntaxStata) +
           StataWeightSuffix(columns) + ", chi2";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithCategoryCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    return "proc freq;\n  tables " + commandName(columns[0], kDSSyntaxSAS) + "*" +
           commandName(covariates[0], kDSSyntaxSAS) + " / chisq;\n" + SASWeightLine(columns, true) + "run;";
}

bool DSBottomLineReporterCategoriesWithNumericCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                             const DSColumnSelection &covariates)
{
    // A numeric covariate narrowed to categories is refused here, because this reporter groups the
    // covariate by intervals of its values.
    return one_categorical(columns) && covariates.count() == 1 && covariates.allNumeric() &&
           !covariates.anyCategories();
}

DSTestRef DSBottomLineReporterCategoriesWithNumericCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                               const DSColumnSelection &covariates,
                                                                               const uint8_t *mask, int64_t length)
{
    DSColumn *column = columns[0], *covariate = covariates[0];
    // One selected category amounts to a yes-or-no variable, which can be correlated with the
    // covariate's numbers directly, without grouping them.
    if (columns.numberOfCategoriesAtIndex(0) == 1) {
        const ds_corr_s r = DSCorrelations::calculateCategoryCorrelation(covariate, *columns.categoriesAtIndex(0)[0],
                                                                         mask, length);
        return std::make_shared<DSStatisticalTestProductMomentCorrelation>(r.r, r.count);
    }
    // Receives the degrees of freedom, which depend on how many groups the covariate is split
    // into.
    int64_t df = 0;
    // The covariate in the groups its command recodes it into.
    const double x = DSNumericTests::calculateIndependenceOfGroups(column, covariate, {}, &df, mask, length);
    return std::make_shared<DSStatisticalTestChiSquare>(x, df);
}

std::optional<std::string> DSBottomLineReporterCategoriesWithNumericCovariate::REstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    // Set by groupVariable when the covariate had to be recoded, which decides how the names are
    // written below.
    bool recoded = false;
    const std::string group = groupVariable(covariates[0], kDSSyntaxR, lines, &recoded);
    const std::string name = commandName(columns[0], kDSSyntaxR);
    // After recoding, the group is a new column of df, so both names are qualified: with v and g
    // the call is table(df$v, df$g). Without recoding it stays table(v, g). The statements in
    // lines must run first, as they create the group.
    return lines + "chisq.test(table(" + (recoded ? "df$" + name + ", df$" + group : name + ", " + group) +
           "), correct = FALSE)";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithNumericCovariate::SPSSEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSPSS, lines, nullptr);
    // The recoding stands before crosstabs, which can only name variables that already exist.
    return SPSSWeightLine(columns) + lines + "crosstabs /tables=" + commandName(columns[0], kDSSyntaxSPSS) + " by " +
           group + " /statistics=chisq.";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithNumericCovariate::StataEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxStata, lines, nullptr);
    // Stata reads weights before the comma and options after it, so the weight suffix has to
    // precede chi2.
    return lines + "tabulate " + commandName(columns[0], kDSSyntaxStata) + " " + group + StataWeightSuffix(columns) +
           ", chi2";
}

std::optional<std::string> DSBottomLineReporterCategoriesWithNumericCovariate::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    std::string lines;
    const std::string group = groupVariable(covariates[0], kDSSyntaxSAS, lines, nullptr);
    // proc freq names no data set and so reads the latest one, which is how it finds the group
    // variable made by the recoding lines.
    return lines + "proc freq;\n  tables " + commandName(columns[0], kDSSyntaxSAS) + "*" + group + " / chisq;\n" +
           SASWeightLine(columns, true) + "run;";
}

bool DSBottomLineReporterCategoriesWithTimeCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                          const DSColumnSelection &covariates)
{
    // Same shape as the numeric case, but for time covariates taken whole, without selected
    // categories.
    return one_categorical(columns) && covariates.count() == 1 && covariates.allTime() &&
           !covariates.anyCategories();
}

DSTestRef DSBottomLineReporterCategoriesWithTimeCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                            const DSColumnSelection &covariates,
                                                                            const uint8_t *mask, int64_t length)
{
    int64_t df = 0;
    double x;
    // With no selected categories the column goes first and the time covariate is passed with an
    // empty index list. Otherwise the two change places so that the column's category indexes can
    // be given with the second argument; independence is symmetric, so the test means the same.
    if (columns.numberOfCategoriesAtIndex(0) == 0)
        x = DSColumnStatistics::calculateIndependence(columns[0], covariates[0], {}, &df, mask, length);
    else
        x = DSColumnStatistics::calculateIndependence(covariates[0], columns[0], categoryIndexes(columns, 0), &df,
                                                      mask, length);
    return std::make_shared<DSStatisticalTestChiSquare>(x, df);
}

bool DSBottomLineReporterMultipleCategories::hasResultForColumns(const DSColumnSelection &columns,
                                                                 const DSColumnSelection &)
{
    // The table decides between two readings of the same selection. Without repeated measures the
    // columns count as independent samples and are handled here; with them the repeated-categories
    // reporter takes over, so the two gates are never open together.
    DSTable *table = columns.table();
    return columns.count() >= 2 && columns.allConformableCategories() && table && !table->repeated_measures();
}

DSTestRef DSBottomLineReporterMultipleCategories::resultForColumns(const DSColumnSelection &columns,
                                                                   const DSColumnSelection &, const uint8_t *mask,
                                                                   int64_t length)
{
    int64_t df = 0;
    // Treats the column a value comes from as one factor and the value as the other, so a
    // significant result means that the distributions differ between columns.
    const double x = DSColumnStatistics::calculateIndependence(columns.columns(), &df, mask, length);
    if (std::isnan(x))
        return nullptr;
    return std::make_shared<DSStatisticalTestChiSquare>(x, df);
}

std::optional<DSAttributedString> DSBottomLineReporterMultipleCategories::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // An undefined p-value stops here, before a verb is chosen, so it is not phrased as a finding
    // in either direction.
    if (!result || std::isnan(result->p_value()))
        return std::nullopt;
    return across_columns("Distribution of values ", result->isSignificantAtLevel(level) ? "varies" : "does not vary",
                          columns);
}

std::optional<std::string> DSBottomLineReporterMultipleCategories::shortStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &)
{
    if (!result)
        return std::nullopt;
    return std::string(result->isSignificantAtLevel(level) ? "Unequal distributions" : "Equal distributions");
}

bool DSBottomLineReporterRepeatedCategories::hasResultForColumns(const DSColumnSelection &columns,
                                                                 const DSColumnSelection &)
{
    // The selection may have no table, and without one nothing says that rows are repeated
    // measures, so the gate stays closed.
    DSTable *table = columns.table();
    if (!table || !table->repeated_measures())
        return false;
    // A pair of columns may have any number of shared categories, but three or more columns must
    // be binary, because the test used for them compares only proportions of a yes-or-no outcome.
    return (columns.count() == 2 && columns.allConformableCategories()) ||
           (columns.count() >= 3 && columns.allBinaryConformableCategories());
}

DSTestRef DSBottomLineReporterRepeatedCategories::resultForColumns(const DSColumnSelection &columns,
                                                                   const DSColumnSelection &, const uint8_t *mask,
                                                                   int64_t length)
{
    int64_t df = 0;
    // Three or more columns use the binary test, two the general one, matching the two cases that
    // the gate lets through.
    const double x = columns.count() > 2
                         ? DSColumnStatistics::calculateBinaryMarginalHomogeneity(columns.columns(), &df, mask, length)
                         : DSColumnStatistics::calculateMarginalHomogeneity(columns.columns(), &df, mask, length);
    if (std::isnan(x))
        return nullptr;
    const int64_t treatments = int64_t(columns.count());
    // The test object wants the number of categories, not df, so df = (treatments - 1) *
    // (categories - 1) is solved for it. Three binary columns with df 2 give 2 / 2 + 1 = 2; two
    // columns with df 3 give 3 / 1 + 1 = 4. The gate ensures at least two treatments, so the
    // divisor is not zero.
    return std::make_shared<DSStatisticalTestCMH>(x, treatments, df / (treatments - 1) + 1);
}

std::optional<DSAttributedString> DSBottomLineReporterRepeatedCategories::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    if (!result || std::isnan(result->p_value()))
        return std::nullopt;
    // The verbs are plural here to agree with "proportions", whereas the independent-samples
    // sentence has a singular subject.
    return across_columns("The marginal proportions ", result->isSignificantAtLevel(level) ? "vary" : "do not vary",
                          columns);
}

std::optional<std::string> DSBottomLineReporterRepeatedCategories::SPSSEstimationCommandForResult(
    const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &)
{
    const std::string all = joined(columns, kDSSyntaxSPSS, " ");
    std::string command;
    if (columns.count() == 2) {
        const auto *chi = as<DSStatisticalTestChiSquare>(result);
        // For two columns df is the number of categories less one, so below 2 means a binary
        // outcome and McNemar's test. More categories, or a result that is not a chi-square test,
        // lead to the marginal homogeneity command.
        command = chi && chi->degreesOfFreedom() < 2 ? "npar tests mcnemar=" + all + "." : "npar tests /mh=" + all + ".";
    } else {
        // Cochran's Q extends McNemar's test to three or more binary columns.
        command = "npar tests cochran=" + all + ".";
    }
    return SPSSWeightLine(columns) + command;
}

std::optional<std::string> DSBottomLineReporterRepeatedCategories::SASEstimationCommandForResult(
    const DSStatisticalTest *, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // The star crosses the columns into one table, which agree needs in order to compare the same
    // records across them. noprint leaves out the table itself but keeps the test output.
    return "proc freq;\n  tables " + joined(columns, kDSSyntaxSAS, "*") + " / agree noprint;\n" +
           SASWeightLine(columns, true) + "run;";
}

// --- Time columns

bool DSBottomLineReporterTimeNoCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                              const DSColumnSelection &covariates)
{
    // Time columns holding survival times are left to the survival reporters, so no selection
    // matches both kinds.
    return columns.count() == 1 && columns.allTime() && !columns.anySurvivalTimes() && covariates.count() == 0;
}

DSTestRef DSBottomLineReporterTimeNoCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                const DSColumnSelection &, const uint8_t *mask,
                                                                int64_t length)
{
    const auto summary = summary_of(columns[0], mask, length);
    // Here the summary's categories are periods, and fewer than two leave nothing to compare. The
    // wording methods turn the null into a remark about a single period.
    if (!summary || summary->categories.size() < 2)
        return nullptr;
    // Uses the proportional-counts statistic, not the equal-counts one of the categories reporter.
    // Five periods give 4 degrees of freedom.
    return std::make_shared<DSStatisticalTestChiSquare>(summary->proportional_counts_chi_square,
                                                        int64_t(summary->categories.size()) - 1);
}

std::optional<DSAttributedString> DSBottomLineReporterTimeNoCovariate::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns, const DSColumnSelection &)
{
    // No mask is passed to this method, so the unit comes from the summary that resultForColumns
    // left in the cache. Called without that step the text still works but says "periods".
    DSColumnCaches *caches = DSColumnStatistics::caches(columns[0]);
    DSAttributedString s;
    s.append(columns[0]->shortName(), italicAttributes());
    if (const auto *chi = as<DSStatisticalTestChiSquare>(result))
        s.append(chi->explanationSuffix(chi->isSignificantAtLevel(level),
                                        plural_unit(caches ? caches->temp_summary.get() : nullptr)));
    else
        s.append(" is concentrated in one period");
    return s;
}

std::optional<std::string> DSBottomLineReporterTimeNoCovariate::shortStringForResult(const DSStatisticalTest *result,
                                                                                    double level,
                                                                                    const DSColumnSelection &columns)
{
    // Taken from the cache for the same reason as in the full sentence, so both texts name the
    // same unit.
    DSColumnCaches *caches = DSColumnStatistics::caches(columns[0]);
    if (const auto *chi = as<DSStatisticalTestChiSquare>(result))
        return chi->shortExplanationForCellName(plural_unit(caches ? caches->temp_summary.get() : nullptr), level);
    return std::string("Only 1 period");
}

bool DSBottomLineReporterTimeWithCovariate::hasResultForColumns(const DSColumnSelection &columns,
                                                                const DSColumnSelection &covariates)
{
    // Accepts one covariate of any type; the time column's own method is given its selected
    // categories, if there are any.
    return columns.count() == 1 && columns.allTime() && !columns.anySurvivalTimes() && covariates.count() == 1;
}

DSTestRef DSBottomLineReporterTimeWithCovariate::resultForColumns(const DSColumnSelection &columns,
                                                                  const DSColumnSelection &covariates,
                                                                  const uint8_t *mask, int64_t length)
{
    // The cast is needed because calculateTimeIndependence is called on DSTimeColumn itself. A
    // column of another class gives null, which is caught below together with a missing summary.
    auto *time = dynamic_cast<DSTimeColumn *>(columns[0]);
    const auto summary = summary_of(columns[0], mask, length);
    if (!time || !summary)
        return nullptr;
    int64_t df = 0;
    // The unit from the summary sets the periods, so this test divides time as the summary does,
    // and the covariate is compared across those same periods.
    const double x = time->calculateTimeIndependence(covariates[0], categoryIndexes(covariates, 0), &df,
                                                     int32_t(summary->time_unit), mask, length);
    return std::make_shared<DSStatisticalTestChiSquare>(x, df);
}
