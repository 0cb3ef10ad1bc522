/*
 * Builds the fixed list of reporters and finds the one that answers for a given selection of
 * columns and covariates. The list owns the reporters and the search hands out a bare pointer into
 * it, so the list has to outlive that pointer.
 */
#include "DSBottomLineReporters.h"

#include "DSBottomLineReportersNumeric.h"
#include "DSBottomLineReportersOther.h"

std::vector<std::unique_ptr<DSBottomLineReporter>> ds_make_bottom_line_reporters()
{
    // Position matters when two reporters would accept the same selection, because the search
    // stops at the first that does.
    std::vector<std::unique_ptr<DSBottomLineReporter>> r;
    r.push_back(std::make_unique<DSBottomLineReporterNumericNoCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterNumericOneCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterNumericTwoCovariates>());
    r.push_back(std::make_unique<DSBottomLineReporterMultipleNumeric>());
    r.push_back(std::make_unique<DSBottomLineReporterPairedDifferences>());
    r.push_back(std::make_unique<DSBottomLineReporterRepeatedMeasures>());
    r.push_back(std::make_unique<DSBottomLineReporterSurvivalNoCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterSurvivalOneCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterMultipleSurvival>());
    r.push_back(std::make_unique<DSBottomLineReporterCategoriesNoCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterCategoriesWithCategoryCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterCategoriesWithNumericCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterCategoriesWithTimeCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterMultipleCategories>());
    r.push_back(std::make_unique<DSBottomLineReporterRepeatedCategories>());
    r.push_back(std::make_unique<DSBottomLineReporterTimeNoCovariate>());
    r.push_back(std::make_unique<DSBottomLineReporterTimeWithCovariate>());
    return r;
}

DSBottomLineReporter *ds_reporter_for_columns(const std::vector<std::unique_ptr<DSBottomLineReporter>> &reporters,
                                              const DSColumnSelection &columns, const DSColumnSelection &covariates)
{
    // The reporters are asked anew on each call: a changed table setting, such as paired
    // differences, can lead to another reporter for the same columns.
    for (const auto &r : reporters)
        if (r->hasResultForColumns(columns, covariates))
            return r.get();
    // Also the result for an empty list, so callers have to test for null.
    return nullptr;
}
