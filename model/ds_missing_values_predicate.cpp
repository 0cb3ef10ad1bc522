#include "ds_missing_values_predicate.h"

#include <cstring>

#include <unicode/unistr.h>

#include "DSCompoundPredicate.h"
#include "DSPredicate.h"

namespace {

void collect(const DSPredicate *predicate, std::vector<DSMissingValueTest> &tests)
{
    if (!predicate)
        return;
    if (const DSCompoundPredicate *compound = predicate->asCompound()) {
        for (const DSPredicateRef &sub : compound->subpredicates())
            collect(sub.get(), tests);
        return;
    }
    const DSComparisonPredicate *comparison = predicate->asComparison();
    if (!comparison)
        return;
    const DSExpression &left = comparison->leftExpression();
    const DSExpression &right = comparison->rightExpression();
    if (left.expressionType() != DSExpression::Type::ConstantValue ||
        right.expressionType() != DSExpression::Type::ConstantValue)
        return;
    const std::string *name = left.constantValue().string();
    if (!name || (*name != "value" && *name != "label"))
        return;
    const std::string *text = right.constantValue().string();
    if (text && text->empty())
        return;
    tests.push_back({*name == "label", comparison->predicateOperatorType(), right.constantValue()});
}

} // namespace

std::vector<DSMissingValueTest> ds_missing_value_tests(const DSValue &stored)
{
    std::vector<DSMissingValueTest> tests;
    const std::string &text = stored.stringValue();
    if (text.empty())
        return tests;
    DSPredicateRef predicate = DSPredicate::predicateWithStoredString(text, nullptr);
    if (!predicate)
        predicate = DSPredicate::predicateWithFormat(text, nullptr);
    collect(predicate.get(), tests);
    return tests;
}

std::string ds_fold_case(const char *text)
{
    if (!text)
        return std::string();
    bool ascii = true;
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 128)
            ascii = false;
    std::string out;
    if (ascii) {
        out.assign(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.foldCase();
    u.toUTF8String(out);
    return out;
}

bool ds_text_matches(const std::string &t, const std::string &p, DSComparisonPredicate::OperatorType op)
{
    using Op = DSComparisonPredicate::OperatorType;
    switch (op) {
    case Op::EqualTo: return t == p;
    case Op::NotEqualTo: return t != p;
    case Op::BeginsWith: return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
    case Op::EndsWith: return t.size() >= p.size() && t.compare(t.size() - p.size(), p.size(), p) == 0;
    case Op::Contains: return t.find(p) != std::string::npos;
    default: return false;
    }
}
