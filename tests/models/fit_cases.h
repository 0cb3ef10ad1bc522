#pragma once

#include <ostream>
#include <utility>
#include <vector>

#include "models_fixture.h"

// The models of the reference table that every family is checked on: the
// fits against R, and the estimation commands written for them.
struct FitCase {
    const char *key;       // name of the case, prefix of its reference values
    const char *outcome;
    std::vector<const char *> explanatory;
    std::vector<std::pair<const char *, const char *>> interactions;
    const char *coef_key;  // reference of the coefficients ("" for key.coef)
    const char *se_key;    // reference of the standard errors ("" for key.se)
    void (*setUp)(FitsTable &, DSRegressionModel *, DSOutcomeVariable *);
};

// A case reads as its key where a failure shows it.
inline void PrintTo(const FitCase &c, std::ostream *os) { *os << c.key; }

const std::vector<FitCase> &fit_cases();

// The model of a case on the table, its options set, not yet fitted.
DSRegressionModel *make_fit_case(FitsTable &t, const FitCase &c);

DSExplanatoryColumnVariable *variable_for(DSRegressionModel *model, DSColumn *column);
