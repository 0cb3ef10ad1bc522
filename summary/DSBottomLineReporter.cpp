/*
 * Holds the shared part of the bottom line reporters: wording a test result as a sentence and
 * assembling its command for R, SAS, SPSS or Stata. The base answers are no result and no command.
 * The wording calls that take a test count first correct the significance for it, then go on to
 * the overloads that take one level. estimationCommandForResult picks the call for the syntax,
 * then puts the renaming lines and the row filter around the command. The remaining helpers supply
 * recoded group variables, weight clauses and category indexes.
 */
#include "DSBottomLineReporter.h"

#include <algorithm>
#include <cmath>

#include "DSCommandFilter.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSStatisticalTestKinds.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"
#include "probdist.h"

bool DSBottomLineReporter::hasResultForColumns(const DSColumnSelection &, const DSColumnSelection &)
{
    return false;
}

DSTestRef DSBottomLineReporter::resultForColumns(const DSColumnSelection &, const DSColumnSelection &,
                                                 const uint8_t *, int64_t)
{
    return nullptr;
}

// One chosen category appears as its quoted value and hides the column name. For a column "city"
// whose group name is "categories", no choice gives "categories of city", or just "city" without
// useGroupName, and several give "selected categories of city".
void DSBottomLineReporter::appendStringForCovariate(DSColumn *covariate,
                                                    const DSColumnSelection::Categories &categories,
                                                    bool useGroupName, DSAttributedString &s) const
{
    if (!covariate)
        return;
    if (categories.size() == 1) {
        s.append("\"" + categories[0]->formattedValue() + "\"", standardAttributes());
    } else if (categories.empty()) {
        if (useGroupName)
            s.append(covariate->groupName() + " of ", standardAttributes());
        s.append(covariate->shortName(), italicAttributes());
    } else {
        s.append("selected " + covariate->groupName() + " of ", standardAttributes());
        s.append(covariate->shortName(), italicAttributes());
    }
}

std::optional<DSAttributedString> DSBottomLineReporter::attributedStringForResult(
    const DSStatisticalTest *result, double significance, int64_t m, const DSColumnSelection &columns,
    const DSColumnSelection &covariates)
{
    // The Sidak correction gives the level for one test that keeps the whole set at the asked
    // significance: 0.05 over 10 tests becomes 1 - 0.95^(1/10), about 0.0051.
    return attributedStringForResult(result, ds_sidak_correct_significance(m, significance), columns, covariates);
}

std::optional<std::string> DSBottomLineReporter::shortStringForResult(const DSStatisticalTest *result,
                                                                      double significance, int64_t m,
                                                                      const DSColumnSelection &columns)
{
    return shortStringForResult(result, ds_sidak_correct_significance(m, significance), columns);
}

std::optional<DSAttributedString> DSBottomLineReporter::attributedStringForResult(
    const DSStatisticalTest *result, double level, const DSColumnSelection &columns,
    const DSColumnSelection &covariates)
{
    // No sentence is made without a usable p-value, for more than two covariates, or when several
    // categories of the first column are chosen. The check for zero columns stands before the look
    // at index 0.
    if (!result || std::isnan(result->p_value()) || covariates.count() > 2 || columns.count() == 0 ||
        columns.numberOfCategoriesAtIndex(0) > 1)
        return std::nullopt;
    const bool sig = result->isSignificantAtLevel(level);
    const bool correlation = dynamic_cast<const DSStatisticalTestCorrelation *>(result) != nullptr;
    DSAttributedString subject;
    if (columns.count() == 1 && columns.numberOfCategoriesAtIndex(0) == 1) {
        subject.append("\"" + columns.categoriesAtIndex(0)[0]->formattedValue() + "\"");
    } else if (columns.count() == 1) {
        DSColumn *column = columns[0];
        // The period comes from the summary in the column's cache, which
        // DSBottomLinePanel::refresh fills before it asks for the sentence. Without a summary or a
        // period name, the column name stands alone.
        if (dynamic_cast<DSTimeColumn *>(column) && !correlation) {
            DSColumnCaches *caches = DSColumnStatistics::caches(column);
            const auto summary = caches ? caches->temp_summary : nullptr;
            const auto period = summary ? ds_time_unit_period_name(int32_t(summary->time_unit)) : std::nullopt;
            if (period)
                subject.append(*period + " of ");
        }
        subject.append(column->shortName(), italicAttributes());
    } else {
        subject.append(dynamic_cast<const DSStatisticalTestKSampleKolmogorovSmirnov *>(result) ? "values" : "value");
    }
    DSAttributedString covariate_part;
    // The group name is used only for a single covariate outside a correlation; with two, both go
    // by their bare names. Without covariates, two columns are named in full, more are only
    // counted, and a single column leaves this part empty.
    if (covariates.count() > 0) {
        appendStringForCovariate(covariates[0], covariates.categoriesAtIndex(0),
                                 covariates.count() == 1 && !correlation, covariate_part);
        if (covariates.count() == 2) {
            covariate_part.append(" and ");
            appendStringForCovariate(covariates[1], covariates.categoriesAtIndex(1), false, covariate_part);
        }
    } else if (columns.count() == 2) {
        covariate_part.append(columns[0]->name(), italicAttributes());
        covariate_part.append(" and ");
        covariate_part.append(columns[1]->name(), italicAttributes());
    } else if (columns.count() > 2) {
        covariate_part.append("the " + std::to_string(columns.count()) + " selected columns");
    }
    DSAttributedString s;
    // The test supplies the fixed words around the two names. All three pieces get the same
    // verdict, so the sentence stays consistent, and an empty piece adds no run.
    s.append(result->explanationPrefix(sig));
    s.append(subject);
    s.append(result->explanationInfix(sig));
    s.append(covariate_part);
    s.append(result->explanationSuffix(sig));
    return s;
}

std::optional<std::string> DSBottomLineReporter::shortStringForResult(const DSStatisticalTest *result, double level,
                                                                      const DSColumnSelection &)
{
    if (!result || std::isnan(result->p_value()))
        return std::nullopt;
    return result->shortExplanationAtLevel(level);
}

// Writes the lines that turn a numeric column into groups numbered from 0. With n cutoffs there
// are n + 1 groups, each including its lower bound: cutoffs 10 and 20 give 0 below 10, 1 from 10
// up to but not including 20, and 2 from 20 on. None for null, for a column that is not numeric
// and for one treated as categories.
std::optional<std::string> DSBottomLineReporter::commandForRecodingCovariate(DSColumn *covariate,
                                                                             const std::string &var,
                                                                             int64_t syntax) const
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(covariate);
    if (!numeric || numeric->treat_as_categories())
        return std::nullopt;
    // Taken without a mask, over the whole column; only the Stata breaks use these extremes.
    const ds_stats_s extremes = DSNumericStatistics::calculateStatsWithMask(numeric, nullptr, 0, kDSStatsMinMax);
    std::vector<double> cutoffs = DSNumericStatistics::covariateCutoffs(numeric);
    // The branches below read the first and last cutoff without a further check.
    if (cutoffs.empty())
        return std::nullopt;
    const std::string name = commandName(numeric, syntax);
    const std::string v = ds_command_name(var, syntax);
    const size_t n = cutoffs.size();
    auto num = [](double x) { return ds_command_number(x); };
    std::string out;
    switch (syntax) {
    case kDSSyntaxR:
        // The variable starts as NA, so rows with a missing value match no condition and stay
        // missing.
        out += "df$" + v + " <- NA\n";
        out += "df$" + v + "[df$" + name + " < " + num(cutoffs[0]) + "] <- 0\n";
        for (size_t i = 1; i < n; ++i)
            out += "df$" + v + "[df$" + name + " < " + num(cutoffs[i]) + " & df$" + name + " >= " +
                   num(cutoffs[i - 1]) + "] <- " + std::to_string(i) + "\n";
        out += "df$" + v + "[df$" + name + " >= " + num(cutoffs[n - 1]) + "] <- " + std::to_string(n) + "\n";
        break;
    case kDSSyntaxSAS:
        // Assignments belong in a DATA step; it makes the data the
        // procedures that follow read.
        out += "data recoded;\n  set _last_;\n";
        out += "  " + v + " = .;\n";
        // SAS sorts the missing value below every number, so without the lower bound "." missing
        // rows would fall into group 0.
        out += "  IF (. < " + name + " < " + num(cutoffs[0]) + ") THEN " + v + " = 0;\n";
        for (size_t i = 1; i < n; ++i)
            out += "  IF (" + num(cutoffs[i - 1]) + " <= " + name + " < " + num(cutoffs[i]) + ") THEN " + v +
                   " = " + std::to_string(i) + ";\n";
        out += "  IF (" + num(cutoffs[n - 1]) + " <= " + name + ") THEN " + v + " = " + std::to_string(n) + ";\n";
        out += "run;\n";
        break;
    case kDSSyntaxSPSS:
        // SPSS applies the first range that matches, so the ranges run from the highest cutoff
        // down. For 10 and 20 this writes (20 thru hi=2) (10 thru hi=1) (lo thru hi=0): 25 stops
        // at the first, 15 at the second, and the last takes the rest. In another order the wide
        // ranges would swallow the narrow ones.
        out += "recode " + name + " ";
        for (size_t k = n; k >= 1; --k)
            out += "(" + num(cutoffs[k - 1]) + " thru hi=" + std::to_string(k) + ") ";
        out += "(lo thru hi=0) into " + v + ".\n";
        break;
    case kDSSyntaxStata: {
        // egen's cut() leaves values outside the breaks missing: the outer
        // breaks enclose every value, and icodes numbers the groups.
        const double lo = std::floor(std::min(extremes.min, cutoffs[0])) - 1;
        // For values from 3.2 to 27.5 and cutoffs 10 and 20, the breaks are 2, 10, 20 and 29,
        // giving codes 0, 1 and 2. Taking the cutoffs into the minimum and maximum keeps the outer
        // breaks strictly outside them, even when the data do not reach that far.
        const double hi = std::ceil(std::max(extremes.max, cutoffs[n - 1])) + 1;
        out += "egen " + v + "=cut(" + name + "), at(" + num(lo);
        for (double c : cutoffs)
            out += "," + num(c);
        out += "," + num(hi) + ") icodes\n";
        break;
    }
    // Another syntax yields an empty text, not none, so groupVariable would still count the column
    // as recoded.
    default:
        break;
    }
    return out;
}

// The four calls by syntax answer none here, which estimationCommandForResult passes on as having
// no command for the test.
std::optional<std::string> DSBottomLineReporter::REstimationCommandForResult(const DSStatisticalTest *,
                                                                             const DSColumnSelection &,
                                                                             const DSColumnSelection &)
{
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporter::SPSSEstimationCommandForResult(const DSStatisticalTest *,
                                                                                const DSColumnSelection &,
                                                                                const DSColumnSelection &)
{
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporter::StataEstimationCommandForResult(const DSStatisticalTest *,
                                                                                 const DSColumnSelection &,
                                                                                 const DSColumnSelection &)
{
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporter::SASEstimationCommandForResult(const DSStatisticalTest *,
                                                                               const DSColumnSelection &,
                                                                               const DSColumnSelection &)
{
    return std::nullopt;
}

std::optional<std::string> DSBottomLineReporter::estimationCommandForResult(const DSStatisticalTest *result,
                                                                            const DSColumnSelection &columns,
                                                                            const DSColumnSelection &covariates,
                                                                            int64_t syntax)
{
    std::optional<std::string> command;
    switch (syntax) {
    case kDSSyntaxR:
        command = REstimationCommandForResult(result, columns, covariates);
        // Only R commands take this extra step; the other three are used as they come.
        if (command)
            command = ds_r_command_on_data(*command);
        break;
    case kDSSyntaxSAS: command = SASEstimationCommandForResult(result, columns, covariates); break;
    case kDSSyntaxSPSS: command = SPSSEstimationCommandForResult(result, columns, covariates); break;
    case kDSSyntaxStata: command = StataEstimationCommandForResult(result, columns, covariates); break;
    default: return std::nullopt;
    }
    if (!command)
        return command;
    // Gathers the columns the script names, so that each can get a renaming line: selection,
    // covariates, then the weight.
    std::vector<DSColumn *> named = columns.columns();
    named.insert(named.end(), covariates.columns().begin(), covariates.columns().end());
    if (DSColumn *w = weightsColumn(columns))
        named.push_back(w);
    // The filter is built from the columns gathered so far and may bring in more. Those are added
    // afterwards so that they are renamed too.
    const ds_command_filter filter = ds_command_filter_for_table(columns.table(), named, syntax);
    named.insert(named.end(), filter.columns.begin(), filter.columns.end());
    // Renaming comes first because the filter and the command already use the new names.
    return renameLines(named, syntax) + filter.before + *command + filter.after;
}

std::string DSBottomLineReporter::commandName(const DSColumn *column, int64_t syntax)
{
    return column ? ds_command_name(column->name(), syntax) : std::string();
}

std::string DSBottomLineReporter::renameLines(const std::vector<DSColumn *> &columns, int64_t syntax)
{
    std::string out;
    bool sas_done = false;
    for (DSColumn *c : columns) {
        if (!c)
            continue;
        const std::string line = ds_command_rename_line(c->name(), syntax);
        // An empty line means that the name needs no renaming. A line already in the text is not
        // written twice, as when a column is both selected and used by the filter.
        if (line.empty() || out.find(line) != std::string::npos)
            continue;
        // SAS gets at most one line, that of the first column that yields one.
        if (syntax == kDSSyntaxSAS) {
            if (sas_done)
                continue;
            sas_done = true;
        }
        out += line;
    }
    return out;
}

// Answers the name to group by and appends the recoding lines it depends on, so the caller must
// put those lines before the command. A numeric column "age" becomes "age_r"; a column that needs
// no recoding keeps its own name and adds nothing.
std::string DSBottomLineReporter::groupVariable(DSColumn *covariate, int64_t syntax, std::string &lines,
                                                bool *recoded) const
{
    // Cleared first so that the flag is set on every way out; the pointer may be null.
    if (recoded)
        *recoded = false;
    if (!covariate)
        return "";
    const std::string var = covariate->name() + "_r";
    if (auto recoding = commandForRecodingCovariate(covariate, var, syntax)) {
        lines += *recoding;
        if (recoded)
            *recoded = true;
        // The recoding lines pass the same raw name through ds_command_name, so both spellings
        // agree.
        return ds_command_name(var, syntax);
    }
    return commandName(covariate, syntax);
}

// Null stands for an unweighted table or no table. The three weight helpers below then answer an
// empty text, which can be joined to a command unchecked.
DSColumn *DSBottomLineReporter::weightsColumn(const DSColumnSelection &columns)
{
    DSTable *table = columns.table();
    if (!table || !table->isFrequencyWeighted())
        return nullptr;
    return table->frequency_weights_column();
}

// In SPSS weighting is a command of its own that holds for the procedures after it, so this line
// belongs before the test.
std::string DSBottomLineReporter::SPSSWeightLine(const DSColumnSelection &columns)
{
    DSColumn *w = weightsColumn(columns);
    return w ? "weight by " + commandName(w, kDSSyntaxSPSS) + ".\n" : "";
}

// Starts with a space, so it can follow the variable list directly.
std::string DSBottomLineReporter::StataWeightSuffix(const DSColumnSelection &columns)
{
    DSColumn *w = weightsColumn(columns);
    return w ? " [fweight=" + commandName(w, kDSSyntaxStata) + "]" : "";
}

std::string DSBottomLineReporter::SASWeightLine(const DSColumnSelection &columns, bool procFreq)
{
    DSColumn *w = weightsColumn(columns);
    if (!w)
        return "";
    // PROC FREQ takes its counts through a WEIGHT statement, while other procedures use FREQ.
    return std::string(procFreq ? "  weight " : "  freq ") + commandName(w, kDSSyntaxSAS) + ";\n";
}

std::vector<int64_t> DSBottomLineReporter::categoryIndexes(const DSColumnSelection &selection, size_t position)
{
    std::vector<int64_t> out;
    // A position past the end gives the same empty list as a column without chosen categories.
    if (position >= selection.count())
        return out;
    for (const auto &c : selection.categoriesAtIndex(position))
        out.push_back(c->index);
    return out;
}
