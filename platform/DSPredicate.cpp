#include "DSPredicate.h"
#include "DSPlatformError.h"

#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSJSONSerialization.h"
#include "DSPredicateParser.h"

// Stored form, as JSON:
//   comparison: {"comparison": {"left": E, "operator": 4, "right": E, "modifier": 0, "options": 0}}
//   compound:   {"compound": 2, "subpredicates": [P, ...]}
//   expression: {"constant": V} or {"keyPath": "a.b"}
//   value:      null, true/false, a number, a text, [V, ...] or {"date": seconds}

DSPredicateRef DSPredicate::predicateWithFormat(std::string_view text, DSError *error)
{
    return DSPredicateParser::parse(text, error);
}

namespace {

DSPropertyList stored_value(const DSPredicateValue &v)
{
    using Type = DSPredicateValue::Type;
    switch (v.type()) {
    case Type::Null: return DSPropertyList();
    case Type::Bool: return DSPropertyList(v.boolValue());
    case Type::Number: return DSPropertyList(v.doubleValue());
    case Type::String: return DSPropertyList(*v.string());
    case Type::Date: return DSPropertyList(DSPropertyList::Dictionary{{"date", DSPropertyList(v.doubleValue())}});
    case Type::Array: {
        DSPropertyList::Array items;
        for (const auto &item : *v.array())
            items.push_back(stored_value(item));
        return DSPropertyList(std::move(items));
    }
    }
    return DSPropertyList();
}

DSPropertyList stored_expression(const DSExpression &e)
{
    if (e.expressionType() == DSExpression::Type::KeyPath)
        return DSPropertyList(DSPropertyList::Dictionary{{"keyPath", DSPropertyList(e.keyPath())}});
    return DSPropertyList(DSPropertyList::Dictionary{{"constant", stored_value(e.constantValue())}});
}

DSPropertyList stored_predicate(const DSPredicate &p)
{
    if (const DSComparisonPredicate *c = p.asComparison()) {
        DSPropertyList::Dictionary body{
            {"left", stored_expression(c->leftExpression())},
            {"right", stored_expression(c->rightExpression())},
            {"operator", DSPropertyList(int64_t(c->predicateOperatorType()))},
            {"modifier", DSPropertyList(int64_t(c->comparisonPredicateModifier()))},
            {"options", DSPropertyList(int64_t(c->options()))}};
        return DSPropertyList(DSPropertyList::Dictionary{{"comparison", DSPropertyList(std::move(body))}});
    }
    const DSCompoundPredicate *g = p.asCompound();
    DSPropertyList::Array subs;
    for (const auto &sub : g->subpredicates())
        subs.push_back(stored_predicate(*sub));
    return DSPropertyList(DSPropertyList::Dictionary{
        {"compound", DSPropertyList(int64_t(g->compoundPredicateType()))},
        {"subpredicates", DSPropertyList(std::move(subs))}});
}

constexpr int kMaxDepth = 200;

class StoredReader {
public:
    std::string message;

    bool value(const DSPropertyList &v, DSPredicateValue *out, int depth)
    {
        using Type = DSPropertyList::Type;
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        switch (v.type()) {
        case Type::Null: *out = DSPredicateValue(); return true;
        case Type::Bool: *out = DSPredicateValue(v.boolValue()); return true;
        case Type::Integer:
        case Type::Double: *out = DSPredicateValue(v.doubleValue()); return true;
        case Type::String: *out = DSPredicateValue(*v.string()); return true;
        case Type::Array: {
            DSPredicateValue::Array items;
            for (const auto &item : *v.array()) {
                DSPredicateValue x;
                if (!value(item, &x, depth + 1))
                    return false;
                items.push_back(std::move(x));
            }
            *out = DSPredicateValue(std::move(items));
            return true;
        }
        case Type::Dictionary: {
            const DSPropertyList *seconds = v.objectForKey("date");
            if (v.dictionary()->size() != 1 || !seconds || !seconds->isNumber() || seconds->type() == Type::Bool)
                return fail("malformed value");
            *out = DSPredicateValue::date(seconds->doubleValue());
            return true;
        }
        default: return fail("malformed value");
        }
    }

    bool expression(const DSPropertyList *e, DSExpression *out, int depth)
    {
        if (!e || !e->dictionary() || e->dictionary()->size() != 1)
            return fail("malformed expression");
        if (const DSPropertyList *path = e->objectForKey("keyPath")) {
            if (!path->string() || path->string()->empty())
                return fail("malformed key path");
            *out = DSExpression::expressionForKeyPath(*path->string());
            return true;
        }
        const DSPropertyList *constant = e->objectForKey("constant");
        if (!constant)
            return fail("malformed expression");
        DSPredicateValue v;
        if (!value(*constant, &v, depth + 1))
            return false;
        *out = DSExpression::expressionForConstantValue(std::move(v));
        return true;
    }

    static bool integer(const DSPropertyList *v, int64_t *out)
    {
        if (!v || v->type() != DSPropertyList::Type::Integer)
            return false;
        *out = v->integerValue();
        return true;
    }

    DSPredicateRef predicate(const DSPropertyList &p, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep"), nullptr;
        if (const DSPropertyList *body = p.objectForKey("comparison")) {
            if (p.dictionary()->size() != 1 || !body->dictionary())
                return fail("malformed comparison"), nullptr;
            DSExpression left, right;
            if (!expression(body->objectForKey("left"), &left, depth) || !expression(body->objectForKey("right"), &right, depth))
                return nullptr;
            int64_t op = 0, modifier = 0, options = 0;
            DSComparisonPredicate::OperatorType type;
            DSComparisonPredicate::Modifier mod;
            if (!integer(body->objectForKey("operator"), &op) || !DSComparisonPredicate::operatorTypeFromCode(op, &type))
                return fail("unknown operator"), nullptr;
            if (!integer(body->objectForKey("modifier"), &modifier) || !DSComparisonPredicate::modifierFromCode(modifier, &mod))
                return fail("unknown modifier"), nullptr;
            if (!integer(body->objectForKey("options"), &options) || options < 0 ||
                (uint64_t(options) & ~uint64_t(DSComparisonPredicate::kKnownOptions)))
                return fail("unknown options"), nullptr;
            return DSComparisonPredicate::predicateWithLeftExpression(std::move(left), std::move(right), mod, type, unsigned(options));
        }
        int64_t code = 0;
        DSCompoundPredicate::Type type;
        const DSPropertyList *subs = p.objectForKey("subpredicates");
        if (!p.dictionary() || p.dictionary()->size() != 2 || !integer(p.objectForKey("compound"), &code) ||
            !DSCompoundPredicate::typeFromCode(code, &type) || !subs || !subs->array())
            return fail("malformed predicate"), nullptr;
        std::vector<DSPredicateRef> members;
        for (const auto &sub : *subs->array()) {
            DSPredicateRef member = predicate(sub, depth + 1);
            if (!member)
                return nullptr;
            members.push_back(std::move(member));
        }
        return DSCompoundPredicate::predicateWithType(type, std::move(members));
    }

private:
    bool fail(const char *what)
    {
        if (message.empty())
            message = what;
        return false;
    }
};

} // namespace

std::string DSPredicate::storedString() const
{
    return DSJSONSerialization::dataWithJSONObject(stored_predicate(*this));
}

DSPredicateRef DSPredicate::predicateWithStoredString(std::string_view text, DSError *error)
{
    DSError jsonError;
    std::optional<DSPropertyList> list = DSJSONSerialization::JSONObjectWithData(text, &jsonError);
    if (!list) {
        ds_set_error(error, DSPlatformError::PredicateUnreadable, "Error reading predicate: " + jsonError.message);
        return nullptr;
    }
    StoredReader reader;
    DSPredicateRef result = reader.predicate(*list, 0);
    if (!result)
        ds_set_error(error, DSPlatformError::PredicateUnreadable, "Error reading predicate: " + reader.message);
    return result;
}

bool ds_predicates_equal(const DSPredicateRef &a, const DSPredicateRef &b)
{
    if (!a || !b)
        return !a && !b;
    return a->isEqual(*b);
}
