// The user's definition of missing values of a column: an or-compound of
// comparisons whose left side is the constant "value" (the record's value)
// or "label" (the category label of the record's value).
#pragma once

#include <string>
#include <vector>

#include "DSComparisonPredicate.h"
#include "DSPredicateValue.h"
#include "store/DSValue.h"

struct DSMissingValueTest {
    bool on_label = false; // "label" on the left, else "value"
    DSComparisonPredicate::OperatorType op = DSComparisonPredicate::OperatorType::EqualTo;
    DSPredicateValue right;
};

// The subpredicates of a stored predicate that compare "value" or "label"
// with a constant; subpredicates whose right side is the empty string, and
// anything that is no such comparison, are left out.
std::vector<DSMissingValueTest> ds_missing_value_tests(const DSValue &stored);

// Case-insensitive text tests (full Unicode case folding; plain ASCII is
// folded without ICU).
std::string ds_fold_case(const char *text);
bool ds_text_matches(const std::string &folded_text, const std::string &folded_pattern,
                     DSComparisonPredicate::OperatorType op);
