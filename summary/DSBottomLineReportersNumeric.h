// Reporters of numeric columns: one column against its distribution, one
// covariate or two covariates; several columns as independent samples,
// their paired differences, or repeated measures of the same records.
#pragma once

#include <limits>

#include "DSBottomLineReporter.h"

class DSBottomLineReporterNumericNoCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
    // Above this total weight the normal test is Kolmogorov-Smirnov.
    static constexpr int64_t kShapiroWilkLimit = 5000;
    static constexpr int64_t kMinimumCount = 4;

    // NaN rather than 0 marks a value that has not been set, since 0 could be a real minimum or
    // mean. NaN compares unequal even to itself, so test these four fields with std::isnan, not
    // with ==.
    double temp_min = std::numeric_limits<double>::quiet_NaN();
    double temp_max = std::numeric_limits<double>::quiet_NaN();
    double temp_mean = std::numeric_limits<double>::quiet_NaN();
    double temp_sd = std::numeric_limits<double>::quiet_NaN();
};

class DSBottomLineReporterNumericOneCovariate : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

class DSBottomLineReporterNumericTwoCovariates : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};

// SPSS and SAS have no command macro here, unlike in the other reporters of this header.
class DSBottomLineReporterMultipleNumeric : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(Stata)
};

// Keeps its own kShapiroWilkLimit, equal at 5000 to the one in the single-column reporter. The two
// classes are siblings, so changing one constant leaves the other as it was.
class DSBottomLineReporterPairedDifferences : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_SENTENCE
    DS_REPORTER_SHORT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
    static constexpr int64_t kShapiroWilkLimit = 5000;

    // Plain members belong to one reporter object: selections handled by the same object overwrite
    // each other's values, and a const method cannot assign them.
    double temp_mean = std::numeric_limits<double>::quiet_NaN();
    double temp_sd = std::numeric_limits<double>::quiet_NaN();
};

class DSBottomLineReporterRepeatedMeasures : public DSBottomLineReporter {
public:
    DS_REPORTER_RESULT
    DS_REPORTER_COMMAND(R)
    DS_REPORTER_COMMAND(SPSS)
    DS_REPORTER_COMMAND(Stata)
    DS_REPORTER_COMMAND(SAS)
};
