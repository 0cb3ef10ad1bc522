// Reporters of survival times, of categorical columns and of time columns.
#pragma once

#include "DSBottomLineReporter.h"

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

class DSBottomLineReporterSurvivalNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
};

class DSBottomLineReporterSurvivalOneCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterMultipleSurvival : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

class DSBottomLineReporterCategoriesNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterCategoriesWithCategoryCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterCategoriesWithNumericCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterCategoriesWithTimeCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

class DSBottomLineReporterMultipleCategories : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
};

class DSBottomLineReporterRepeatedCategories : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterTimeNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
};

class DSBottomLineReporterTimeWithCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
};

#undef DS_REPORTER_RESULT
#undef DS_REPORTER_SENTENCE
#undef DS_REPORTER_SHORT
#undef DS_REPORTER_COMMAND
