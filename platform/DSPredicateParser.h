#pragma once

#include "DSError.h"
#include "DSPredicate.h"

#include <string_view>

// Reads the text form of predicates: comparisons with the operators <, <=,
// >, >=, ==, !=, MATCHES, LIKE, BEGINSWITH, ENDSWITH, IN, CONTAINS and
// BETWEEN (with [c], [d], [n] options and ANY, SOME, ALL, NONE modifiers),
// joined by NOT, AND, OR (also !, &&, ||) and parentheses; TRUEPREDICATE
// and FALSEPREDICATE. Operands are texts, numbers, TRUE/FALSE/YES/NO,
// nil/NULL, {arrays}, CAST(seconds, "NSDate"), CAST("inf", "NSNumber") and
// key paths (a '#' before a reserved word makes it a name). Substitution
// variables, functions and subqueries are refused.
class DSPredicateParser {
public:
    static DSPredicateRef parse(std::string_view text, DSError *error);
};
