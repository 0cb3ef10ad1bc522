#include "DSComparisonPredicate.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

bool DSComparisonPredicate::operatorTypeFromCode(int64_t code, OperatorType *type)
{
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 99: case 100:
        *type = OperatorType(code);
        return true;
    default:
        return false;
    }
}

bool DSComparisonPredicate::modifierFromCode(int64_t code, Modifier *modifier)
{
    if (code < 0 || code > 2)
        return false;
    *modifier = Modifier(code);
    return true;
}

std::shared_ptr<const DSComparisonPredicate> DSComparisonPredicate::predicateWithLeftExpression(
    DSExpression left, DSExpression right, Modifier modifier, OperatorType type, unsigned options)
{
    return std::make_shared<const DSComparisonPredicate>(std::move(left), std::move(right), modifier, type, options);
}

DSComparisonPredicate::DSComparisonPredicate(DSExpression left, DSExpression right, Modifier modifier,
                                             OperatorType type, unsigned options)
    : left_(std::move(left)), right_(std::move(right)), modifier_(modifier), type_(type),
      options_(options & kKnownOptions)
{
}

const char *DSComparisonPredicate::operatorText(OperatorType type)
{
    switch (type) {
    case OperatorType::LessThan: return "<";
    case OperatorType::LessThanOrEqualTo: return "<=";
    case OperatorType::GreaterThan: return ">";
    case OperatorType::GreaterThanOrEqualTo: return ">=";
    case OperatorType::EqualTo: return "==";
    case OperatorType::NotEqualTo: return "!=";
    case OperatorType::Matches: return "MATCHES";
    case OperatorType::Like: return "LIKE";
    case OperatorType::BeginsWith: return "BEGINSWITH";
    case OperatorType::EndsWith: return "ENDSWITH";
    case OperatorType::In: return "IN";
    case OperatorType::Contains: return "CONTAINS";
    case OperatorType::Between: return "BETWEEN";
    }
    return "==";
}

namespace {

using OperatorType = DSComparisonPredicate::OperatorType;

// Text as the options compare it: case folded, marks removed.
icu::UnicodeString comparable_text(const std::string &utf8, unsigned options)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    if (options & DSComparisonPredicate::DiacriticInsensitive) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(s, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString stripped;
                for (int32_t i = 0; i < decomposed.length();) {
                    UChar32 c = decomposed.char32At(i);
                    if (u_charType(c) != U_NON_SPACING_MARK)
                        stripped.append(c);
                    i += U16_LENGTH(c);
                }
                s = stripped;
            }
        }
    }
    if (options & DSComparisonPredicate::CaseInsensitive)
        s.foldCase();
    return s;
}

// Three-way order of two values, or false when they have no order
// (different kinds, NaN, nil).
bool order(const DSPredicateValue &a, const DSPredicateValue &b, unsigned options, int *result)
{
    using Type = DSPredicateValue::Type;
    if (a.isNumeric() && b.isNumeric()) {
        double x = a.doubleValue(), y = b.doubleValue();
        if (std::isnan(x) || std::isnan(y))
            return false;
        *result = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    }
    if (a.type() == Type::Date && b.type() == Type::Date) {
        double x = a.doubleValue(), y = b.doubleValue();
        if (std::isnan(x) || std::isnan(y))
            return false;
        *result = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    }
    if (a.type() == Type::String && b.type() == Type::String) {
        int8_t c = comparable_text(*a.string(), options).compareCodePointOrder(comparable_text(*b.string(), options));
        *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return true;
    }
    return false;
}

bool equal(const DSPredicateValue &a, const DSPredicateValue &b, unsigned options)
{
    using Type = DSPredicateValue::Type;
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.type() == Type::Array && b.type() == Type::Array) {
        const auto &x = *a.array(), &y = *b.array();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); i++)
            if (!equal(x[i], y[i], options))
                return false;
        return true;
    }
    int c = 0;
    return order(a, b, options, &c) && c == 0;
}

// LIKE: '*' any run of characters, '?' one character; a backslash takes the
// next character literally.
bool like(const icu::UnicodeString &text, const icu::UnicodeString &pattern)
{
    std::vector<UChar32> t, p;
    std::vector<bool> literal;
    for (int32_t i = 0; i < text.length(); i += U16_LENGTH(text.char32At(i)))
        t.push_back(text.char32At(i));
    for (int32_t i = 0; i < pattern.length();) {
        UChar32 c = pattern.char32At(i);
        i += U16_LENGTH(c);
        if (c == '\\' && i < pattern.length()) {
            c = pattern.char32At(i);
            i += U16_LENGTH(c);
            p.push_back(c);
            literal.push_back(true);
        } else {
            p.push_back(c);
            literal.push_back(false);
        }
    }
    // Greedy match with one backtrack point, linear in practice.
    size_t ti = 0, pi = 0, star = SIZE_MAX, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && !literal[pi] && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && ((!literal[pi] && p[pi] == '?') || p[pi] == t[ti])) {
            pi++;
            ti++;
        } else if (star != SIZE_MAX) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && !literal[pi] && p[pi] == '*')
        pi++;
    return pi == p.size();
}

bool matches(const std::string &text, const std::string &pattern, unsigned options)
{
    UErrorCode status = U_ZERO_ERROR;
    uint32_t flags = (options & DSComparisonPredicate::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), flags, status);
    if (U_FAILURE(status))
        return false; // a malformed pattern matches nothing
    icu::UnicodeString subject = comparable_text(text, options & DSComparisonPredicate::DiacriticInsensitive);
    matcher.reset(subject);
    // A pattern read from a document may backtrack for ever; past the limit
    // (in ICU's steps of roughly a millisecond) it matches nothing.
    matcher.setTimeLimit(200, status);
    bool result = matcher.matches(status);
    return U_SUCCESS(status) && result;
}

bool compare_scalar(OperatorType type, unsigned options, const DSPredicateValue &a, const DSPredicateValue &b)
{
    int c = 0;
    switch (type) {
    case OperatorType::LessThan: return order(a, b, options, &c) && c < 0;
    case OperatorType::LessThanOrEqualTo: return order(a, b, options, &c) && c <= 0;
    case OperatorType::GreaterThan: return order(a, b, options, &c) && c > 0;
    case OperatorType::GreaterThanOrEqualTo: return order(a, b, options, &c) && c >= 0;
    case OperatorType::EqualTo: return equal(a, b, options);
    case OperatorType::NotEqualTo: return !equal(a, b, options);
    case OperatorType::Matches:
        return a.string() && b.string() && matches(*a.string(), *b.string(), options);
    case OperatorType::Like:
        return a.string() && b.string() && like(comparable_text(*a.string(), options), comparable_text(*b.string(), options));
    case OperatorType::BeginsWith:
        return a.string() && b.string() && comparable_text(*a.string(), options).startsWith(comparable_text(*b.string(), options));
    case OperatorType::EndsWith:
        return a.string() && b.string() && comparable_text(*a.string(), options).endsWith(comparable_text(*b.string(), options));
    case OperatorType::Contains:
        if (a.array()) {
            for (const auto &item : *a.array())
                if (equal(item, b, options))
                    return true;
            return false;
        }
        return a.string() && b.string() && comparable_text(*a.string(), options).indexOf(comparable_text(*b.string(), options)) >= 0;
    case OperatorType::In:
        if (b.array()) {
            for (const auto &item : *b.array())
                if (equal(a, item, options))
                    return true;
            return false;
        }
        return a.string() && b.string() && comparable_text(*b.string(), options).indexOf(comparable_text(*a.string(), options)) >= 0;
    case OperatorType::Between: {
        const auto *bounds = b.array();
        if (!bounds || bounds->size() != 2)
            return false;
        int lo = 0, hi = 0;
        return order(a, (*bounds)[0], options, &lo) && lo >= 0 && order(a, (*bounds)[1], options, &hi) && hi <= 0;
    }
    }
    return false;
}

DSPredicateValue resolve(const DSExpression &e, const DSPredicateBindings &bindings, bool left)
{
    if (e.expressionType() == DSExpression::Type::KeyPath) {
        if (bindings)
            if (auto v = bindings(e.keyPath()))
                return *v;
        return DSPredicateValue();
    }
    const DSPredicateValue &constant = e.constantValue();
    if (left && constant.string() && bindings)
        if (auto v = bindings(*constant.string()))
            return *v;
    return constant;
}

} // namespace

bool DSComparisonPredicate::evaluateLeftValue(const DSPredicateValue &left, const DSPredicateValue &right) const
{
    if (modifier_ == Modifier::Direct)
        return compare_scalar(type_, options_, left, right);
    const auto *items = left.array();
    if (!items)
        return false;
    if (modifier_ == Modifier::Any) {
        for (const auto &item : *items)
            if (compare_scalar(type_, options_, item, right))
                return true;
        return false;
    }
    for (const auto &item : *items)
        if (!compare_scalar(type_, options_, item, right))
            return false;
    return true;
}

bool DSComparisonPredicate::evaluate(const DSPredicateBindings &bindings) const
{
    return evaluateLeftValue(resolve(left_, bindings, true), resolve(right_, bindings, false));
}

std::string DSComparisonPredicate::predicateFormat() const
{
    std::string out;
    if (modifier_ == Modifier::Any)
        out += "ANY ";
    else if (modifier_ == Modifier::All)
        out += "ALL ";
    out += left_.description();
    out += ' ';
    out += operatorText(type_);
    if (options_ & (CaseInsensitive | DiacriticInsensitive | Normalized)) {
        out += '[';
        if (options_ & CaseInsensitive)
            out += 'c';
        if (options_ & DiacriticInsensitive)
            out += 'd';
        if (options_ & Normalized)
            out += 'n';
        out += ']';
    }
    out += ' ';
    out += right_.description();
    return out;
}

bool DSComparisonPredicate::isEqual(const DSPredicate &other) const
{
    const DSComparisonPredicate *o = other.asComparison();
    return o && left_ == o->left_ && right_ == o->right_ && modifier_ == o->modifier_ && type_ == o->type_ &&
           options_ == o->options_;
}
