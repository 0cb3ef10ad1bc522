/*
 * Chooses a reporter for the table's selected columns and covariates, runs its test over a row
 * mask, and gathers the sentence and the short conclusion. Selections and flags are read from the
 * table's working state on each call; the panel itself keeps only the reporters, the owner they
 * report to and the quantile callback. refresh yields the result that criticalValues and
 * estimationCommand then take. estimationCommand picks the reporter anew from the current
 * selection, so pass it a result of that same selection.
 */
#include "DSBottomLinePanel.h"

#include "DSBottomLineReporter.h"
#include "DSBottomLineReporters.h"
#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnCaches.h"
#include "DSIndicatorColumn.h"
#include "DSStatisticalTestKinds.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTimeColumn.h"

// Passes a reporter's quantiles on to the panel's callback, and drops them when none is set. The
// back pointer stays good because the panel can be neither copied nor moved.
struct DSBottomLinePanel::Owner : DSBottomLineOwner {
    DSBottomLinePanel *panel = nullptr;
    void setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count) override
    {
        if (panel->qqPlotQuantiles)
            panel->qqPlotQuantiles(values, weights, count);
    }
};

std::string DSBottomLineOutcome::sentenceText() const
{
    std::string s;
    for (const DSSentenceRun &run : sentence)
        s += run.italic ? "*" + run.text + "*" : run.text;
    return s;
}

// The reporters get a raw pointer to the owner. owner_ is declared before reporters_, so it is
// destroyed after them; keep that order.
DSBottomLinePanel::DSBottomLinePanel() : owner_(std::make_unique<Owner>()), reporters_(ds_make_bottom_line_reporters())
{
    owner_->panel = this;
    for (const auto &reporter : reporters_)
        reporter->setOwner(owner_.get());
}

// Defined here because the header only declares Owner and DSBottomLineReporter, and the unique
// pointers need the full types to delete them.
DSBottomLinePanel::~DSBottomLinePanel() = default;

const DSColumnSelection &DSBottomLinePanel::covariatesFor(DSTable *table)
{
    // Static because the function returns a reference, which must outlive the call.
    static const DSColumnSelection none;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state || !state->showSummaryCharts)
        return none;
    return state->covariate_selection();
}

DSBottomLineReporter *DSBottomLinePanel::reporterForTable(DSTable *table)
{
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state)
        return nullptr;
    return ds_reporter_for_columns(reporters_, state->column_selection(), covariatesFor(table));
}

bool DSBottomLinePanel::isCorrelation(const DSStatisticalTest *test)
{
    return dynamic_cast<const DSStatisticalTestCorrelation *>(test) != nullptr;
}

DSBottomLineCriticalValues DSBottomLinePanel::criticalValues(std::shared_ptr<const DSStatisticalTest> r, double level,
                                                             int64_t m)
{
    DSBottomLineCriticalValues out;
    out.result = r;
    if (!r)
        return out;
    out.critical = r->criticalValueAtLevel(level, m);
    // The picture's axis ends at the critical values of fixed levels,
    // mirrored for a test whose p-value rises with its statistic.
    const int i = r->isPValueDescending() ? 0 : 1;
    // When the p-value falls as the statistic grows, the axis runs from the critical value at 0.8
    // to the one at 0.01. Otherwise it runs from 0.2 to 0.99, which again puts the larger
    // statistic at hi.
    static constexpr double kFar[2] = {0.01, 0.99}, kNear[2] = {0.8, 0.2};
    out.hi = r->criticalValueAtLevel(kFar[i], m);
    out.lo = r->criticalValueAtLevel(kNear[i], m);
    out.significant = r->isSignificantAtLevel(level, m);
    out.pdf_at_maximum = r->pdfAtMaximumAdjustedForTestCount(m);
    return out;
}

DSBottomLineOutcome DSBottomLinePanel::refresh(DSTable *table, const uint8_t *mask, int64_t length)
{
    DSBottomLineOutcome out;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state)
        return out;
    // Returns before the level and test count are read, so a hidden outcome keeps their defaults
    // of 0.05 and 1.
    if (state->build_model_unlocked) {
        out.hidden = true;
        return out;
    }
    out.level = 1 - table->confidence_level();
    out.test_count = state->multipleTestsCount();
    DSColumn *column = state->active_column();
    const DSColumnSelection &columns = state->column_selection();
    const DSColumnSelection &covariates = covariatesFor(table);

    // The category and time reporters read the active column's summary.
    if (column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column) ||
                   dynamic_cast<DSTimeColumn *>(column))) {
        // This must come before the reporter runs. A summary already in the cache is kept,
        // whatever mask is passed now.
        if (DSColumnCaches *caches = DSColumnStatistics::caches(column); caches && !caches->temp_summary)
            caches->temp_summary = DSColumnStatistics::summaryForMask(column, mask, length, out.level);
    }

    DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters_, columns, covariates);
    std::optional<std::string> short_text;
    if (reporter) {
        out.reporter = reporter;
        out.result = reporter->resultForColumns(columns, covariates, mask, length);
        if (out.result) {
            if (std::optional<DSAttributedString> full = reporter->attributedStringForResult(
                    out.result.get(), out.level, out.test_count, columns, covariates))
                for (const DSTextRun &run : full->runs())
                    out.sentence.push_back({run.text, run.style == DSTextStyle::Italic});
            short_text = reporter->shortStringForResult(out.result.get(), out.level, out.test_count, columns);
        }
    }

    // The order of these cases matters. Without an active column or a result, the text only counts
    // the selection. An active frequency weight overrides a finished test and clears its result
    // and sentence, though the reporter stays set. Marks are added only to significant results.
    if (!column && !out.result) {
        short_text = std::to_string(columns.count()) + " columns selected";
    } else if (column && column->isFrequencyWeight()) {
        short_text = column->shortName() + " is the frequency weight";
        out.result.reset();
        out.sentence.clear();
    } else if (short_text && out.result && out.result->isSignificantAtLevel(out.level, out.test_count)) {
        // With covariates, an active column that is one of them earns no bulb, only "(obviously)"
        // where the test allows it; another active column gets the bulb. Without covariates the
        // bulb needs at least two selected columns, so a test of a single column stays unmarked.
        if (column && covariates.count() > 0) {
            if (covariates.containsColumn(column)) {
                if (out.result->canBeObvious())
                    *short_text += " (obviously)";
            } else {
                *short_text = "\U0001F4A1 " + *short_text;
            }
        } else if (columns.count() >= 2) {
            *short_text = "\U0001F4A1 " + *short_text;
        }
    }
    out.short_text = short_text.value_or(std::string());
    return out;
}

std::optional<std::string> DSBottomLinePanel::estimationCommand(DSTable *table, const DSStatisticalTest *result,
                                                                int64_t syntax)
{
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state || state->build_model_unlocked || !result)
        return std::nullopt;
    DSBottomLineReporter *reporter = reporterForTable(table);
    // Other syntax numbers are turned away here, before the reporter is asked.
    if (!reporter || syntax < 1 || syntax > 4)
        return std::nullopt;
    return reporter->estimationCommandForResult(result, state->column_selection(), covariatesFor(table), syntax);
}
