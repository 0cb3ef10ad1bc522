#include "DSCompoundPredicate.h"

bool DSCompoundPredicate::typeFromCode(int64_t code, Type *type)
{
    if (code < 0 || code > 2)
        return false;
    *type = Type(code);
    return true;
}

std::shared_ptr<const DSCompoundPredicate> DSCompoundPredicate::predicateWithType(Type type, std::vector<DSPredicateRef> subpredicates)
{
    return std::make_shared<const DSCompoundPredicate>(type, std::move(subpredicates));
}

std::shared_ptr<const DSCompoundPredicate> DSCompoundPredicate::andPredicateWithSubpredicates(std::vector<DSPredicateRef> subpredicates)
{
    return predicateWithType(Type::And, std::move(subpredicates));
}

std::shared_ptr<const DSCompoundPredicate> DSCompoundPredicate::orPredicateWithSubpredicates(std::vector<DSPredicateRef> subpredicates)
{
    return predicateWithType(Type::Or, std::move(subpredicates));
}

std::shared_ptr<const DSCompoundPredicate> DSCompoundPredicate::notPredicateWithSubpredicate(DSPredicateRef subpredicate)
{
    std::vector<DSPredicateRef> subs;
    subs.push_back(std::move(subpredicate));
    return predicateWithType(Type::Not, std::move(subs));
}

DSCompoundPredicate::DSCompoundPredicate(Type type, std::vector<DSPredicateRef> subpredicates) : type_(type)
{
    // A null member would have nothing to say; it is left out.
    for (auto &sub : subpredicates)
        if (sub)
            subpredicates_.push_back(std::move(sub));
}

bool DSCompoundPredicate::evaluate(const DSPredicateBindings &bindings) const
{
    switch (type_) {
    case Type::Or:
        for (const auto &sub : subpredicates_)
            if (sub->evaluate(bindings))
                return true;
        return false;
    case Type::And:
    case Type::Not: {
        bool all = true;
        for (const auto &sub : subpredicates_)
            if (!sub->evaluate(bindings)) {
                all = false;
                break;
            }
        return type_ == Type::And ? all : !all;
    }
    }
    return false;
}

static std::string member_text(const DSPredicateRef &sub)
{
    const DSCompoundPredicate *compound = sub->asCompound();
    // A member that is itself an AND or OR group is parenthesised, except
    // the single words of empty groups; NOT binds tighter than both.
    if (compound && compound->compoundPredicateType() != DSCompoundPredicate::Type::Not &&
        !compound->subpredicates().empty())
        return "(" + sub->predicateFormat() + ")";
    return sub->predicateFormat();
}

std::string DSCompoundPredicate::predicateFormat() const
{
    if (type_ == Type::Not) {
        if (subpredicates_.size() == 1)
            return "NOT " + member_text(subpredicates_[0]);
        auto group = andPredicateWithSubpredicates(subpredicates_);
        return "NOT " + member_text(group);
    }
    if (subpredicates_.empty())
        return type_ == Type::And ? "TRUEPREDICATE" : "FALSEPREDICATE";
    const char *joint = type_ == Type::And ? " AND " : " OR ";
    std::string out;
    for (size_t i = 0; i < subpredicates_.size(); i++) {
        if (i)
            out += joint;
        out += member_text(subpredicates_[i]);
    }
    return out;
}

bool DSCompoundPredicate::isEqual(const DSPredicate &other) const
{
    const DSCompoundPredicate *o = other.asCompound();
    if (!o || o->type_ != type_ || o->subpredicates_.size() != subpredicates_.size())
        return false;
    for (size_t i = 0; i < subpredicates_.size(); i++)
        if (!subpredicates_[i]->isEqual(*o->subpredicates_[i]))
            return false;
    return true;
}
