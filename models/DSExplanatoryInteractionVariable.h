#pragma once

#include "DSExplanatoryVariable.h"

class DSExplanatoryColumnVariable;

// The product of two column variables. Meaningful only with exactly two
// inputs; otherwise it has no estimates, columns or terms.
class DSExplanatoryInteractionVariable : public DSExplanatoryVariable {
public:
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    // The two inputs by index, a non-categorical input first; empty unless
    // there are exactly two.
    std::vector<DSExplanatoryColumnVariable *> sortedInputs() const;
    DSExplanatoryColumnVariable *input1() const;
    DSExplanatoryColumnVariable *input2() const;

    std::string name() const override;
    bool hasCategories() const override;
    // An interaction is excluded with either of its inputs.
    bool isInDesign() const override;
    void forceSetUpEstimates() override;
    void refreshOmissionFlags() override { refreshOmittedCells(); }
    // Recomputes the omitted cells from the inputs' bases and inclusion.
    void refreshOmittedCells();
    int64_t numberOfRegressors(bool all) override;
    int64_t cachedNumberOfRegressors() const override;
    static int64_t numberOfRegressorsForInputs(DSExplanatoryColumnVariable *input1, int64_t c1,
                                               DSExplanatoryColumnVariable *input2, int64_t c2);
    int64_t addDataToMatrix(double *matrix, int64_t offset, const int32_t *lookup, int64_t stride) override;
    int64_t populateIndependentColumnsBuffer(int32_t *columns) override;
    bool addDataToVector(double *values, int64_t count) override;
};
