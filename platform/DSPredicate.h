#pragma once

#include "DSError.h"
#include "DSPredicateValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class DSPredicate;
class DSComparisonPredicate;
class DSCompoundPredicate;

// Predicates are immutable once made and are shared: several columns may
// hold the same predicate object.
using DSPredicateRef = std::shared_ptr<const DSPredicate>;

// What a name stands for during evaluation: the value of a key path, and of
// a constant text on the left of a comparison ("value", "label", a column
// name), which is how the application names what it compares. No value:
// a key path is nil and a left constant stands for itself.
using DSPredicateBindings = std::function<std::optional<DSPredicateValue>(std::string_view name)>;

class DSPredicate {
public:
    virtual ~DSPredicate() = default;

    virtual bool evaluate(const DSPredicateBindings &bindings) const = 0;

    // The text form, as the predicate language writes it:
    // `"value" <= 0 OR "value" == 9`. An empty AND is TRUEPREDICATE and an
    // empty OR FALSEPREDICATE. The text does not tell a compound of one
    // member from that member; the stored form does.
    virtual std::string predicateFormat() const = 0;

    // Parses the text form. Null, with the error filled, for text that is
    // not one predicate.
    static DSPredicateRef predicateWithFormat(std::string_view text, DSError *error);

    // The stored form: a JSON text that gives back an equal predicate.
    std::string storedString() const;
    static DSPredicateRef predicateWithStoredString(std::string_view text, DSError *error);

    virtual bool isEqual(const DSPredicate &other) const = 0;

    virtual const DSComparisonPredicate *asComparison() const { return nullptr; }
    virtual const DSCompoundPredicate *asCompound() const { return nullptr; }
};

// Two predicates (either possibly null) that say the same.
bool ds_predicates_equal(const DSPredicateRef &a, const DSPredicateRef &b);
