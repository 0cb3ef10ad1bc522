// Reporters of numeric columns: one column against its distribution, one
// covariate or two covariates; several columns as independent samples,
// their paired differences, or repeated measures of the same records.
#pragma once

#include <limits>

#include "DSBottomLineReporter.h"

class DSBottomLineReporterNumericNoCovariate : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    using DSBottomLineReporter::attributedStringForResult;
    using DSBottomLineReporter::shortStringForResult;
    std::optional<DSAttributedString> attributedStringForResult(const DSStatisticalTest *result, double significance,
                                                                const DSColumnSelection &columns,
                                                                const DSColumnSelection &covariates) override;
    std::optional<std::string> shortStringForResult(const DSStatisticalTest *result, double significance,
                                                    const DSColumnSelection &columns) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                              const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
    std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                             const DSColumnSelection &) override;
    // Above this total weight the normal test is Kolmogorov-Smirnov.
    static constexpr int64_t kShapiroWilkLimit = 5000;
    static constexpr int64_t kMinimumCount = 4;

    double temp_min = std::numeric_limits<double>::quiet_NaN();
    double temp_max = std::numeric_limits<double>::quiet_NaN();
    double temp_mean = std::numeric_limits<double>::quiet_NaN();
    double temp_sd = std::numeric_limits<double>::quiet_NaN();
};

class DSBottomLineReporterNumericOneCovariate : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                              const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
    std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                             const DSColumnSelection &) override;
};

class DSBottomLineReporterNumericTwoCovariates : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                              const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
    std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                             const DSColumnSelection &) override;
};

class DSBottomLineReporterMultipleNumeric : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
};

class DSBottomLineReporterPairedDifferences : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    using DSBottomLineReporter::attributedStringForResult;
    using DSBottomLineReporter::shortStringForResult;
    std::optional<DSAttributedString> attributedStringForResult(const DSStatisticalTest *result, double significance,
                                                                const DSColumnSelection &columns,
                                                                const DSColumnSelection &covariates) override;
    std::optional<std::string> shortStringForResult(const DSStatisticalTest *result, double significance,
                                                    const DSColumnSelection &columns) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                              const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
    std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                             const DSColumnSelection &) override;
    static constexpr int64_t kShapiroWilkLimit = 5000;

    double temp_mean = std::numeric_limits<double>::quiet_NaN();
    double temp_sd = std::numeric_limits<double>::quiet_NaN();
};

class DSBottomLineReporterRepeatedMeasures : public DSBottomLineReporter {
public:
    bool hasResultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) override;
    DSTestRef resultForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                               const uint8_t *mask, int64_t length) override;
    std::optional<std::string> REstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                           const DSColumnSelection &) override;
    std::optional<std::string> SPSSEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                              const DSColumnSelection &) override;
    std::optional<std::string> StataEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                               const DSColumnSelection &) override;
    std::optional<std::string> SASEstimationCommandForResult(const DSStatisticalTest *, const DSColumnSelection &,
                                                             const DSColumnSelection &) override;
};
