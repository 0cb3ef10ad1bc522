// The choice and phrasing of the bottom line without its window: the first
// reporter that applies to the table's selected columns and covariates, its
// test over the row mask, the full sentence and the short conclusion with
// its marks, and the equivalent command of the shown test. No Qt.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSStatisticalTest.h"

class DSBottomLineReporter;
class DSColumnSelection;
class DSTable;

// One run of the sentence: plain text or a column name in italics.
struct DSSentenceRun {
    std::string text;
    bool italic = false;
};

struct DSBottomLineOutcome {
    // The panel is hidden while the table's model building is unlocked.
    bool hidden = false;
    DSBottomLineReporter *reporter = nullptr;
    std::shared_ptr<const DSStatisticalTest> result;
    std::vector<DSSentenceRun> sentence;
    std::string short_text;
    double level = 0.05;      // 1 - the confidence level
    int64_t test_count = 1;   // the table's number of tests
    std::string sentenceText() const;
};

// What the diagnostics show of a test at a level for m tests: the critical
// value, the far and near ends of the picture's statistic axis, whether the
// test is significant, and the null density's peak.
struct DSBottomLineCriticalValues {
    double critical = NAN, lo = NAN, hi = NAN, pdf_at_maximum = NAN;
    bool significant = false;
    std::shared_ptr<const DSStatisticalTest> result;
};

class DSBottomLinePanel {
public:
    DSBottomLinePanel();
    ~DSBottomLinePanel();
    DSBottomLinePanel(const DSBottomLinePanel &) = delete;
    DSBottomLinePanel &operator=(const DSBottomLinePanel &) = delete;

    // The reporters hand the sorted values of a normality test here.
    std::function<void(const double *values, const int64_t *weights, int64_t count)> qqPlotQuantiles;

    // The covariates the panel passes: the table's covariate selection
    // while the summary charts show, else none.
    static const DSColumnSelection &covariatesFor(DSTable *table);
    DSBottomLineReporter *reporterForTable(DSTable *table);
    // The whole refresh over the mask; selectedCount is the number of
    // selected columns the short text names when no column is active.
    DSBottomLineOutcome refresh(DSTable *table, const uint8_t *mask, int64_t length);
    // The command of the current reporter for the result in syntax 1 R,
    // 2 SAS, 3 SPSS or 4 Stata; none while model building is unlocked,
    // without a reporter or result, or for another syntax.
    std::optional<std::string> estimationCommand(DSTable *table, const DSStatisticalTest *result, int64_t syntax);

    // Is the test a correlation (its statistic is written as one)?
    static bool isCorrelation(const DSStatisticalTest *test);
    // The critical values of the result; all NaN without one. Slow for some
    // tests: the window asks on a queue of its own.
    static DSBottomLineCriticalValues criticalValues(std::shared_ptr<const DSStatisticalTest> result, double level,
                                                     int64_t m);

private:
    struct Owner;
    std::unique_ptr<Owner> owner_;
    std::vector<std::unique_ptr<DSBottomLineReporter>> reporters_;
};
