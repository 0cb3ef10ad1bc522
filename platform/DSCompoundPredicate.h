#pragma once

#include "DSPredicate.h"

#include <cstdint>
#include <memory>
#include <vector>

// NOT, AND or OR of subpredicates. The type codes are the ones the
// documents store (`predicate_type`, `right_censoring_predicate_type`).
class DSCompoundPredicate : public DSPredicate {
public:
    enum class Type : int { Not = 0, And = 1, Or = 2 };

    static bool typeFromCode(int64_t code, Type *type);

    static std::shared_ptr<const DSCompoundPredicate> predicateWithType(Type type, std::vector<DSPredicateRef> subpredicates);
    static std::shared_ptr<const DSCompoundPredicate> andPredicateWithSubpredicates(std::vector<DSPredicateRef> subpredicates);
    static std::shared_ptr<const DSCompoundPredicate> orPredicateWithSubpredicates(std::vector<DSPredicateRef> subpredicates);
    static std::shared_ptr<const DSCompoundPredicate> notPredicateWithSubpredicate(DSPredicateRef subpredicate);

    DSCompoundPredicate(Type type, std::vector<DSPredicateRef> subpredicates);

    Type compoundPredicateType() const { return type_; }
    const std::vector<DSPredicateRef> &subpredicates() const { return subpredicates_; }

    // AND of nothing holds, OR of nothing does not; NOT negates the AND of
    // its members (it normally has one).
    bool evaluate(const DSPredicateBindings &bindings) const override;
    std::string predicateFormat() const override;
    bool isEqual(const DSPredicate &other) const override;
    const DSCompoundPredicate *asCompound() const override { return this; }

private:
    Type type_;
    std::vector<DSPredicateRef> subpredicates_;
};
