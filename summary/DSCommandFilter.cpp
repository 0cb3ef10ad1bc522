/*
 * Turns a table's active filters into text in R, SPSS, Stata or SAS that selects records ahead of
 * an analysis command. Each filter becomes a condition over categories or over numeric intervals,
 * and the conditions are joined into one selection. A condition has three outcomes that must stay
 * distinct: no value means it cannot be written and a note is added instead, an empty string means
 * no restriction, and other text is used as it is. Notes and selection gather in `before`, and
 * closing text goes in `after`.
 */
#include "DSCommandFilter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSCommandSyntax.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericColumnCategory.h"
#include "DSPartition.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTextColumn.h"
#include "DSTextColumnCategory.h"
#include "DSTimeColumn.h"

namespace {

// Chooses between the symbols & and | with a plain 0 for false, and the words "and" and "or" with
// the comparison 0 = 1.
bool c_like(int64_t syntax)
{
    return syntax == kDSSyntaxR || syntax == kDSSyntaxStata;
}

// The closing mark matters: SAS reads a comment up to the semicolon and SPSS up to the period, so
// without it the next command would be swallowed.
std::string comment(const std::string &text, int64_t syntax)
{
    switch (syntax) {
    case kDSSyntaxR: return "# " + text + "\n";
    case kDSSyntaxSAS: return "* " + text + ";\n";
    case kDSSyntaxSPSS: return "* " + text + ".\n";
    default: return "* " + text + "\n";
    }
}

std::string quoted(const std::string &text, int64_t syntax)
{
    // SAS and SPSS double a quote inside quotes; R and Stata escape it.
    std::string out = "\"";
    for (char c : text) {
        // A backslash is doubled for R alone, where it starts an escape inside a string: a\b is
        // written "a\\b".
        if (c == '"')
            out += (syntax == kDSSyntaxSAS || syntax == kDSSyntaxSPSS) ? "\"\"" : "\\\"";
        else if (c == '\\' && syntax == kDSSyntaxR)
            out += "\\\\";
        else
            out += c;
    }
    return out + "\"";
}

std::string missing_test(const std::string &name, int64_t syntax)
{
    return syntax == kDSSyntaxR ? "is.na(" + name + ")" : "missing(" + name + ")";
}

std::string join(const std::vector<std::string> &parts, const std::string &joiner)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : joiner) + p;
    return out;
}

// A filter on a column treated as categories: the chosen categories' values,
// and the missing category when it is chosen.
std::optional<std::string> category_condition(DSTableFilter *filter, DSColumn *column, int64_t syntax)
{
    const bool numeric = dynamic_cast<DSNumericColumn *>(column) != nullptr;
    if (!numeric && !dynamic_cast<DSTextColumn *>(column))
        return std::nullopt;
    // The binary search below needs these indexes in ascending order.
    const std::vector<int64_t> chosen = ds_index_set_indexes(filter->categoryIndexSet());
    const auto categories = DSColumnStatistics::categoriesForMask(column, nullptr, 0);
    const std::string name = ds_command_name(column->name(), syntax);
    std::vector<std::string> values;
    bool missing = false;
    for (const auto &category : categories) {
        if (!category || !std::binary_search(chosen.begin(), chosen.end(), category->index))
            continue;
        // Missing has no value to put in the list, so it is remembered and gets a test of its own.
        if (category->is_missing) {
            missing = true;
            continue;
        }
        // A category of neither kind abandons the whole condition, because dropping it would
        // select fewer records than the filter keeps.
        if (auto *n = dynamic_cast<const DSNumericColumnCategory *>(category.get()))
            values.push_back(ds_command_number(n->numberValue));
        else if (auto *t = dynamic_cast<const DSTextColumnCategory *>(category.get()))
            values.push_back(quoted(t->textValue, syntax));
        else
            return std::nullopt;
    }
    std::vector<std::string> terms;
    // With 1 and 3 chosen in x, this gives x %in% c(1, 3) in R, any(x, 1, 3) in SPSS, x in (1, 3)
    // in SAS and x == 1 | x == 3 in Stata.
    if (!values.empty()) {
        switch (syntax) {
        case kDSSyntaxR: terms.push_back(name + " %in% c(" + join(values, ", ") + ")"); break;
        case kDSSyntaxSPSS: terms.push_back("any(" + name + ", " + join(values, ", ") + ")"); break;
        case kDSSyntaxSAS: terms.push_back(name + " in (" + join(values, ", ") + ")"); break;
        default: {
            std::vector<std::string> equal;
            for (const std::string &v : values)
                equal.push_back(name + " == " + v);
            terms.push_back(join(equal, " | "));
        }
        }
    }
    if (missing)
        terms.push_back(missing_test(name, syntax));
    // No category matched, so the condition must be false for every record; an empty string would
    // tell the caller to keep them all.
    if (terms.empty())
        return std::string(c_like(syntax) ? "0" : "0 = 1");
    // The parentheses keep the "or" inside this condition when the caller joins it to others with
    // "and".
    return "(" + join(terms, c_like(syntax) ? " | " : " or ") + ")";
}

// A filter on the intervals of a numeric column's filter partition, kept as
// the filter keeps them: a run of intervals listed from the highest down,
// interval b holding cut-off b - 1 up to, not including, cut-off b; the
// index after the last interval stands for the missing records.
std::optional<std::string> interval_condition(DSTableFilter *filter, DSNumericColumn *column, int64_t syntax)
{
    std::vector<int64_t> chosen = ds_index_set_indexes(filter->categoryIndexSet());
    if (chosen.empty())
        return std::nullopt;
    // Without a numeric partition or cut-offs, k is 0: index 0 is then the single interval of all
    // numbers and index 1 the missing records.
    auto *partition = dynamic_cast<DSNumericPartition *>(column->filter_partition());
    std::vector<double> cutoffs;
    if (partition) {
        const auto [lo, hi] = ds_column_min_max(column);
        double resolution = std::nan("");
        cutoffs = partition->cutoffValuesFromValue(lo, hi, &resolution).value_or(std::vector<double>());
    }
    const int64_t k = int64_t(cutoffs.size());
    const std::string name = ds_command_name(column->name(), syntax);
    if (chosen.size() == 1 && chosen[0] == k + 1)
        return missing_test(name, syntax);
    for (size_t i = 1; i < chosen.size(); ++i)
        if (chosen[i] != chosen[i - 1] + 1)
            return std::string(); // the filter keeps every record
    // Index i stands for interval k - i, so the last index gives the lowest interval. With
    // cut-offs 10 and 20, choosing {0, 1} gives lo = 1 and hi = 2, hence x >= 10 with no upper
    // bound; choosing {1} gives x >= 10 and x < 20.
    const int64_t lo = k - chosen.back(), hi = k - chosen.front();
    std::vector<std::string> terms;
    const std::string ge = ">=", lt = "<";
    // Also guards the subscripts below: past this point hi is at least 0 and lo at most k.
    if (lo > hi || hi < 0 || lo > k)
        return std::string(c_like(syntax) ? "0" : "0 = 1");
    // Interval 0 has no lower bound and interval k no upper one, so that side is left out.
    if (lo >= 1)
        terms.push_back(name + " " + ge + " " + ds_command_number(cutoffs[size_t(lo - 1)]));
    if (hi < k)
        terms.push_back(name + " " + lt + " " + ds_command_number(cutoffs[size_t(hi)]));
    // Stata orders a missing number above every other, SAS below: say it.
    if (syntax == kDSSyntaxStata)
        terms.push_back("!missing(" + name + ")");
    else if (syntax == kDSSyntaxSAS)
        terms.push_back("not missing(" + name + ")");
    else if (syntax == kDSSyntaxR)
        terms.push_back("!is.na(" + name + ")");
    else if (terms.empty())
        terms.push_back("not missing(" + name + ")");
    // There is at least one term here. SPSS gets its missing test only when no bound was written,
    // since a comparison with a missing value does not select the record there.
    return "(" + join(terms, c_like(syntax) ? " & " : " and ") + ")";
}

// The condition of one filter in the language; none when it cannot be
// written, empty when the filter keeps every record.
std::optional<std::string> filter_condition(DSTableFilter *filter, int64_t syntax)
{
    DSColumn *column = filter->column();
    if (!column || !column->isEditable() || dynamic_cast<DSTimeColumn *>(column) ||
        dynamic_cast<DSIndicatorColumn *>(column))
        return std::nullopt;
    // Tested before the numeric cast, so a numeric column treated as categories is matched by its
    // values and not by intervals.
    if (column->treat_as_categories())
        return category_condition(filter, column, syntax);
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return interval_condition(filter, numeric, syntax);
    return std::nullopt;
}

// Only the Stata branch writes to `after`, because preserve needs a matching restore once the
// analysis has run. In SPSS, temporary limits the selection to the next procedure; SAS makes a new
// data set, and R replaces df.
std::string selection_lines(const std::string &condition, int64_t syntax, std::string *after)
{
    switch (syntax) {
    case kDSSyntaxR: return "df <- subset(df, " + condition + ")\n";
    case kDSSyntaxSPSS: return "temporary.\nselect if " + condition + ".\n";
    case kDSSyntaxSAS: return "data _filtered;\n  set _last_;\n  where " + condition + ";\nrun;\n";
    default:
        *after = "\nrestore";
        return "preserve\nkeep if " + condition + "\n";
    }
}

} // namespace

ds_command_filter ds_command_filter_for_table(DSTable *table, const std::vector<DSColumn *> &named, int64_t syntax)
{
    ds_command_filter out;
    std::vector<DSColumn *> seen;
    // Null columns are skipped, and a computed column named twice is noted once.
    for (DSColumn *c : named) {
        if (!c || c->isEditable() || std::find(seen.begin(), seen.end(), c) != seen.end())
            continue;
        seen.push_back(c);
        out.before += comment("\"" + c->name() + "\" is a column the table computes: export it with the data.", syntax);
    }
    // The filters apply when shown or pinned, as for the row mask.
    const bool filtering = table && table->workingState() && table->workingState()->isFiltering();
    auto *set = filtering ? dynamic_cast<DSTableFilterSet *>(table->active_filter_set()) : nullptr;
    if (!set)
        return out;
    std::vector<std::string> conditions;
    for (DSTableFilter *filter : set->sortedFilters()) {
        if (!filter || !filter->willClearBits(false, 0))
            continue;
        const auto condition = filter_condition(filter, syntax);
        // The note tells the reader that the command covers other records than the panel; the
        // remaining filters are still written.
        if (!condition) {
            const std::string name = filter->column() ? filter->column()->name() : std::string();
            out.before += comment("The panel's numbers are on the records the filter on \"" + name +
                                      "\" keeps; this command does not select them.",
                                  syntax);
            continue;
        }
        // An empty condition would break the joined text, so it adds neither a condition nor a
        // column.
        if (condition->empty())
            continue;
        conditions.push_back(*condition);
        out.columns.push_back(filter->column());
    }
    // Written after the notes, as one selection: in R, (x %in% c(1, 3)) & (y >= 10 & !is.na(y)).
    // With no conditions, `after` stays empty.
    if (!conditions.empty())
        out.before += selection_lines(join(conditions, c_like(syntax) ? " & " : " and "), syntax, &out.after);
    return out;
}
