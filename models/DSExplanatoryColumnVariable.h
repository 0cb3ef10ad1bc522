#pragma once

#include "DSExplanatoryVariable.h"

class DSColumn;

// A regressor made from one column: an indicator gives one 0/1 column, a
// categorical column one 0/1 column per category (one omitted as the base),
// a numeric or time column its value and optionally its powers.
class DSExplanatoryColumnVariable : public DSExplanatoryVariable {
public:
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    bool treat_as_categories() const { return boolForKey("treat_as_categories"); }
    void setTreat_as_categories(bool flag) { setBoolForKey("treat_as_categories", flag); }
    // Bin number of the base category; absent reads 0.
    int64_t omitted_category() const { return int64ForKey("omitted_category"); }
    void setOmitted_category(int64_t bin) { setInt64ForKey("omitted_category", bin); }
    // Powers beyond the first of a numeric or time column: 0 to 5.
    int64_t higher_order_terms() const { return int64ForKey("higher_order_terms"); }
    void setHigher_order_terms(int64_t count) { setInt64ForKey("higher_order_terms", count); }
    const DSObjectSet &outputs() const { return objectsForKey("outputs"); }

    std::string name() const override;
    std::string longName() const override;
    bool hasCategories() const override;
    bool hasHigherOrderTerms() const override;
    int64_t numberOfHigherOrderTerms() const override;
    bool isIncludedAsFixedEffects() const override;
    bool hasOnlyOneMeaningfulEstimate() override;
    bool isIndicator() const;
    bool isNumeric() const;
    bool isTime() const;

    void forceSetUpEstimates() override;
    void refreshOmissionFlags() override;
    // One new estimate per category of column (owned by the caller).
    std::vector<std::unique_ptr<DSRegressionEstimate>> estimatesForCategoryColumn(DSColumn *column);
    int64_t numberOfRegressors(bool all) override;
    int64_t cachedNumberOfRegressors() const override;
    int64_t addDataToMatrix(double *matrix, int64_t offset, const int32_t *lookup, int64_t stride) override;
    int64_t populateIndependentColumnsBuffer(int32_t *columns) override;
    bool addDataToVector(double *values, int64_t count) override;
    // The column's records that are missing for this variable (set bit =
    // missing); none when no record is; answers the length in bytes.
    int64_t getMissingMask(const uint8_t **mask);

private:
    std::vector<uint8_t> missing_;
};
