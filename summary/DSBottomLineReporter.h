// The bottom line: one reporter class per configuration of selected
// columns and covariates picks a test, computes it over the records the
// filters keep, phrases the result in a sentence and a short conclusion,
// and writes the equivalent command of R, SAS, SPSS and Stata. This base
// builds the default sentence from the test's fragments, phrases
// covariates, applies the Sidak level for several tests and writes the
// recoding of a grouped numeric covariate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSAttributedString.h"
#include "DSColumnSelection.h"
#include "DSCommandSyntax.h"
#include "DSStatisticalTest.h"

class DSColumn;

// What a reporter hands to the panel that owns it.
class DSBottomLineOwner {
public:
    virtual ~DSBottomLineOwner() = default;
    // The sorted values of a normality test for the quantile plot.
    virtual void setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count) = 0;
};

using DSTestRef = std::shared_ptr<const DSStatisticalTest>;

class DSBottomLineReporter {
public:
    virtual ~DSBottomLineReporter() = default;

    virtual bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates);
    virtual DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                       const uint8_t *mask, int64_t length);

    static DSTextStyle standardAttributes() { return DSTextStyle::Standard; }
    static DSTextStyle italicAttributes() { return DSTextStyle::Italic; }

    void appendStringForCovariate(DSColumn *covariate, const DSColumnSelection::Categories &categories,
                                  bool useGroupName, DSAttributedString &string) const;
    // At the Sidak level of the test count; the forms the panel calls.
    std::optional<DSAttributedString> attributedStringForResult(const DSStatisticalTest *result, double significance,
                                                                int64_t multipleTestCount,
                                                                const DSColumnSelection &columns,
                                                                const DSColumnSelection &covariates);
    std::optional<std::string> shortStringForResult(const DSStatisticalTest *result, double significance,
                                                    int64_t multipleTestCount, const DSColumnSelection &columns);
    // The hooks, at a given level.
    virtual std::optional<DSAttributedString> attributedStringForResult(const DSStatisticalTest *result,
                                                                        double significance,
                                                                        const DSColumnSelection &columns,
                                                                        const DSColumnSelection &covariates);
    virtual std::optional<std::string> shortStringForResult(const DSStatisticalTest *result, double significance,
                                                            const DSColumnSelection &columns);

    // Lines that put a grouped numeric covariate's group numbers into var;
    // none for a covariate that is not numeric or is treated as categories.
    std::optional<std::string> commandForRecodingCovariate(DSColumn *covariate, const std::string &var,
                                                           int64_t syntax) const;

    virtual std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *result,
                                                                   const DSColumnSelection &columns,
                                                                   const DSColumnSelection &covariates);
    virtual std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *result,
                                                                      const DSColumnSelection &columns,
                                                                      const DSColumnSelection &covariates);
    virtual std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *result,
                                                                       const DSColumnSelection &columns,
                                                                       const DSColumnSelection &covariates);
    virtual std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *result,
                                                                     const DSColumnSelection &columns,
                                                                     const DSColumnSelection &covariates);
    // The command in syntax 1 R, 2 SAS, 3 SPSS or 4 Stata.
    std::optional<std::string> estimationCommandForResult(const DSStatisticalTest *result,
                                                          const DSColumnSelection &columns,
                                                          const DSColumnSelection &covariates, int64_t syntax);

    DSBottomLineOwner *owner() const { return owner_; }
    void setOwner(DSBottomLineOwner *owner) { owner_ = owner; }

protected:
    // --- Helpers of the subclasses' commands
    // The name of a column in the language.
    static std::string commandName(const DSColumn *column, int64_t syntax);
    // Rename lines for the columns whose names the language must change.
    static std::string renameLines(const std::vector<DSColumn *> &columns, int64_t syntax);
    // A covariate as a group variable: its recoded name "<name>_r" with the
    // recoding lines appended to lines, else its own name.
    std::string groupVariable(DSColumn *covariate, int64_t syntax, std::string &lines, bool *recoded) const;
    // The weights column of the columns' table when it applies weights.
    static DSColumn *weightsColumn(const DSColumnSelection &columns);
    // The SPSS first line, Stata suffix and SAS line of the weights.
    static std::string SPSSWeightLine(const DSColumnSelection &columns);
    static std::string StataWeightSuffix(const DSColumnSelection &columns);
    static std::string SASWeightLine(const DSColumnSelection &columns, bool procFreq);
    // A covariate's categories from the selection, as category indexes.
    static std::vector<int64_t> categoryIndexes(const DSColumnSelection &selection, size_t position);

private:
    DSBottomLineOwner *owner_ = nullptr;
};

// The overrides a reporter class declares, spelt once.
#define DS_REPORTER_RESULT                                                                                   \
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override; \
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,         \
                               const uint8_t *mask, int64_t length) override;
#define DS_REPORTER_SENTENCE                                                                                   \
    using DSBottomLineReporter::attributedStringForResult;                                                     \
    std::optional<DSAttributedString> attributedStringForResult(const DSStatisticalTest *result, double level, \
                                                                const DSColumnSelection &columns,              \
                                                                const DSColumnSelection &covariates) override;
#define DS_REPORTER_SHORT                                                                       \
    using DSBottomLineReporter::shortStringForResult;                                           \
    std::optional<std::string> shortStringForResult(const DSStatisticalTest *result, double level, \
                                                    const DSColumnSelection &columns) override;
#define DS_REPORTER_COMMAND(syntax)                                                                          \
    std::optional<std::string> syntax##EstimationCommandForResult(                                           \
        const DSStatisticalTest *result, const DSColumnSelection &columns, const DSColumnSelection &covariates) \
        override;
