/*
 * Exercises predicates in four ways: evaluating them, printing them as text, parsing text, and
 * reading back a stored form. Small helpers build comparisons, name lookups and parsed predicates,
 * and most tests walk a table of cases, putting the failing row in the assertion message. Values
 * for names are supplied only at evaluation, through a lookup function that may have no answer.
 * Text and stored string must each read back as a predicate equal to the one that produced them,
 * so a change to a writer needs the matching change in its reader. Malformed input must give a
 * null predicate.
 */
#include "DSComparisonPredicate.h"
#include "DSPlatformError.h"
#include "DSCompoundPredicate.h"
#include "DSPredicate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using Op = DSComparisonPredicate::OperatorType;
using Mod = DSComparisonPredicate::Modifier;

namespace {

// The left side is a constant text, not a key path. It prints in quotes, as in "value" <= 0, and
// evaluation still looks that text up in the bindings. Tests that need a bare name build the left
// side from a key path instead.
DSPredicateRef comparison(const char *name, Op op, DSPredicateValue rhs, unsigned options = 0)
{
    return DSComparisonPredicate::predicateWithLeftExpression(DSExpression::expressionForConstantValue(name),
                                                              DSExpression::expressionForConstantValue(std::move(rhs)),
                                                              Mod::Direct, op, options);
}

// Turns a map into the lookup function that evaluate takes. An absent name gives nullopt, which
// differs from a name bound to an empty DSPredicateValue: the first has no value at all, the
// second is bound to nil.
DSPredicateBindings bind(std::map<std::string, DSPredicateValue> values)
{
    // The closure owns the map, so the lookup stays valid after bind returns.
    return [values = std::move(values)](std::string_view name) -> std::optional<DSPredicateValue> {
        // The name is copied into a string because a std::map with the default ordering cannot be
        // searched by string_view.
        auto it = values.find(std::string(name));
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// A failed parse is recorded with EXPECT, which does not stop the test, so the result can be null
// and callers must check it before use.
DSPredicateRef parse(const char *text)
{
    DSError error;
    DSPredicateRef p = DSPredicate::predicateWithFormat(text, &error);
    EXPECT_TRUE(p) << text << ": " << error.message;
    return p;
}

} // namespace

// Each row reads as lhs op rhs: {LessThan, 2.0, 3.0} asks whether 2 < 3. The left value comes in
// through the bindings and the right one is a constant in the predicate. Options are bit flags
// joined with |, and 0 means none.
TEST(PlatformPredicate, EvaluatesComparisonsOnValues)
{
    struct Case {
        Op op;
        DSPredicateValue lhs;
        DSPredicateValue rhs;
        unsigned options;
        bool expected;
    };
    const double nan = NAN;
    // Both ends belong to the range: 1.0 and 5.0 count as between, 5.5 does not. The row whose
    // array has a single member expects false, not an error.
    const DSPredicateValue::Array bounds{1.0, 5.0};
    // The folding options work separately: ignoring case turns É into é, which still differs from
    // e, so "Éclair" equals "eclair" only when diacritics are ignored too. Folding is not letter
    // by letter, since ß has to match SS. Like and Matches must cover the whole text: in "re?sed"
    // the ? takes one character, leaving six against the seven of "refused", and the x in "xA-12"
    // is left over. In looks for a member when the right side is an array and for a substring when
    // it is a text.
    const Case cases[] = {
        {Op::LessThan, 2.0, 3.0, 0, true},
        {Op::LessThan, 3.0, 3.0, 0, false},
        {Op::LessThanOrEqualTo, 3.0, 3.0, 0, true},
        {Op::GreaterThan, 99.0, 90.0, 0, true},
        {Op::GreaterThan, 90.0, 90.0, 0, false},
        {Op::GreaterThanOrEqualTo, 90.0, 90.0, 0, true},
        {Op::EqualTo, 9.0, 9.0, 0, true},
        {Op::EqualTo, 9.0, 9.5, 0, false},
        {Op::NotEqualTo, 9.0, 9.5, 0, true},
        // A missing number is never ordered and never equal, so it is "not equal".
        {Op::LessThan, nan, 3.0, 0, false},
        {Op::EqualTo, nan, nan, 0, false},
        {Op::NotEqualTo, nan, 3.0, 0, true},
        {Op::Between, 1.0, bounds, 0, true},
        {Op::Between, 5.0, bounds, 0, true},
        {Op::Between, 5.5, bounds, 0, false},
        {Op::Between, nan, bounds, 0, false},
        {Op::Between, 3.0, DSPredicateValue::Array{1.0}, 0, false},
        // Flags compare as numbers.
        {Op::EqualTo, true, 1.0, 0, true},
        // Texts.
        {Op::EqualTo, "n/a", "n/a", 0, true},
        {Op::EqualTo, "N/A", "n/a", 0, false},
        {Op::EqualTo, "N/A", "n/a", DSComparisonPredicate::CaseInsensitive, true},
        {Op::EqualTo, "Éclair", "eclair", DSComparisonPredicate::CaseInsensitive, false},
        {Op::EqualTo, "Éclair", "eclair", DSComparisonPredicate::CaseInsensitive | DSComparisonPredicate::DiacriticInsensitive, true},
        {Op::EqualTo, "straße", "STRASSE", DSComparisonPredicate::CaseInsensitive, true},
        {Op::LessThan, "apple", "banana", 0, true},
        {Op::BeginsWith, "missing: 99", "missing", 0, true},
        {Op::BeginsWith, "Missing", "missing", 0, false},
        {Op::BeginsWith, "Missing", "missing", DSComparisonPredicate::CaseInsensitive, true},
        {Op::BeginsWith, "abc", "", 0, true},
        {Op::EndsWith, "abc", "bc", 0, true},
        {Op::EndsWith, "c", "abc", 0, false},
        {Op::Contains, "refused to answer", "to", 0, true},
        {Op::Contains, "refused", "xyz", 0, false},
        {Op::Like, "refused", "re*d", 0, true},
        {Op::Like, "refused", "re?used", 0, true},
        {Op::Like, "refused", "re?sed", 0, false},
        {Op::Like, "a*b", "a\\*b", 0, true},
        {Op::Like, "axb", "a\\*b", 0, false},
        {Op::Matches, "A-12", "[A-Z]-[0-9]+", 0, true},
        {Op::Matches, "xA-12", "[A-Z]-[0-9]+", 0, false},
        {Op::Matches, "abc", "(", 0, false}, // a malformed pattern matches nothing
        {Op::Matches, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "(a+)+$", 0, false}, // gives up rather than backtrack for ever
        {Op::Matches, "ABC", "abc", DSComparisonPredicate::CaseInsensitive, true},
        {Op::In, 2.0, DSPredicateValue::Array{1.0, 2.0}, 0, true},
        {Op::In, 3.0, DSPredicateValue::Array{1.0, 2.0}, 0, false},
        {Op::In, "ell", "hello", 0, true},
        {Op::Contains, DSPredicateValue::Array{"a", "b"}, "b", 0, true},
        // Kinds that have no order compare false; nil equals only nil.
        {Op::LessThan, "3", 4.0, 0, false},
        {Op::EqualTo, "3", 3.0, 0, false},
        {Op::EqualTo, DSPredicateValue(), DSPredicateValue(), 0, true},
        {Op::NotEqualTo, DSPredicateValue(), 3.0, 0, true},
        // Dates order by time.
        {Op::GreaterThanOrEqualTo, DSPredicateValue::date(100.0), DSPredicateValue::date(100.0), 0, true},
        {Op::LessThan, DSPredicateValue::date(99.0), DSPredicateValue::date(100.0), 0, true},
        {Op::EqualTo, DSPredicateValue::date(100.0), 100.0, 0, false},
    };
    for (const Case &c : cases) {
        auto p = DSComparisonPredicate::predicateWithLeftExpression(DSExpression::expressionForConstantValue("value"),
                                                                    DSExpression::expressionForConstantValue(c.rhs),
                                                                    Mod::Direct, c.op, c.options);
        // The message shows the operator and the right side only. The left value lives in the
        // bindings, so there it appears just as "value".
        EXPECT_EQ(p->evaluate(bind({{"value", c.lhs}})), c.expected) << p->predicateFormat();
    }
}

TEST(PlatformPredicate, MissingValuesPredicateMarksCodesAndLabels)
{
    // value >= 90 OR label == "refused"
    auto p = DSCompoundPredicate::orPredicateWithSubpredicates(
        {comparison("value", Op::GreaterThanOrEqualTo, 90.0), comparison("label", Op::EqualTo, "refused")});
    // One true member is enough for OR: 99 passes on its value although the label differs, 3
    // passes on its label, and 89 with label x fails both.
    EXPECT_TRUE(p->evaluate(bind({{"value", 99.0}, {"label", "ninety-nine"}})));
    EXPECT_FALSE(p->evaluate(bind({{"value", 89.0}, {"label", "x"}})));
    EXPECT_TRUE(p->evaluate(bind({{"value", 3.0}, {"label", "refused"}})));
    // A name without a value stands for itself: "label" == "refused" is false.
    EXPECT_FALSE(p->evaluate(bind({{"value", 3.0}})));

    // With no members, OR finds nothing true and gives false, while AND finds nothing false and
    // gives true. No name has to be looked up, so nullptr can stand in for the bindings.
    EXPECT_FALSE(DSCompoundPredicate::orPredicateWithSubpredicates({})->evaluate(nullptr));
    EXPECT_TRUE(DSCompoundPredicate::andPredicateWithSubpredicates({})->evaluate(nullptr));
    auto no = DSCompoundPredicate::notPredicateWithSubpredicate(comparison("value", Op::EqualTo, 1.0));
    EXPECT_TRUE(no->evaluate(bind({{"value", 2.0}})));
    EXPECT_FALSE(no->evaluate(bind({{"value", 1.0}})));
}

// ANY needs one element that passes, ALL needs every element to pass. With > 4 over {1, 5, 9}, 5
// and 9 pass but 1 fails, so ANY is true and ALL is false; over {5, 6} ALL is true.
TEST(PlatformPredicate, ModifiersApplyToArraysOnTheLeft)
{
    DSPredicateValue::Array values{1.0, 5.0, 9.0};
    // A key path on the left lets the binding supply the whole array and makes the name print
    // without quotes.
    auto make = [](Mod mod) {
        return DSComparisonPredicate::predicateWithLeftExpression(DSExpression::expressionForKeyPath("scores"),
                                                                  DSExpression::expressionForConstantValue(4.0), mod,
                                                                  Op::GreaterThan, 0);
    };
    EXPECT_TRUE(make(Mod::Any)->evaluate(bind({{"scores", values}})));
    EXPECT_FALSE(make(Mod::All)->evaluate(bind({{"scores", values}})));
    EXPECT_TRUE(make(Mod::All)->evaluate(bind({{"scores", DSPredicateValue::Array{5.0, 6.0}}})));
    // A modifier needs an array to run over. The single number 5 is greater than 4, yet ANY gives
    // false for it.
    EXPECT_FALSE(make(Mod::Any)->evaluate(bind({{"scores", 5.0}})));
    // The modifier is printed before the left side, and 4.0 is written as 4 because it is a whole
    // number.
    EXPECT_EQ(make(Mod::Any)->predicateFormat(), "ANY scores > 4");
}

// Every text is used twice, first as the expected output and then as input to the parser, so each
// row fixes both directions at once.
TEST(PlatformPredicate, WritesTheTextForm)
{
    struct Case {
        DSPredicateRef predicate;
        const char *text;
    };
    // Counterpart of comparison() with a key path on the left, so the name prints bare: value ==
    // 3, not "value" == 3.
    auto keyed = [](const char *path, Op op, DSPredicateValue v, unsigned options = 0) -> DSPredicateRef {
        return DSComparisonPredicate::predicateWithLeftExpression(DSExpression::expressionForKeyPath(path),
                                                                  DSExpression::expressionForConstantValue(std::move(v)),
                                                                  Mod::Direct, op, options);
    };
    const Case cases[] = {
        {DSCompoundPredicate::orPredicateWithSubpredicates({keyed("value", Op::EqualTo, 3.0), keyed("label", Op::EqualTo, "n/a")}),
         "value == 3 OR label == \"n/a\""},
        {DSCompoundPredicate::orPredicateWithSubpredicates(
             {comparison("value", Op::LessThanOrEqualTo, 0.0), comparison("value", Op::EqualTo, 9.0)}),
         "\"value\" <= 0 OR \"value\" == 9"},
        {comparison("value", Op::Between, DSPredicateValue::Array{"A", "C"}), "\"value\" BETWEEN {\"A\", \"C\"}"},
        {comparison("value", Op::Between, DSPredicateValue::Array{-1.5, 2.25}), "\"value\" BETWEEN {-1.5, 2.25}"},
        {keyed("name", Op::BeginsWith, "a\"b\\", DSComparisonPredicate::CaseInsensitive | DSComparisonPredicate::DiacriticInsensitive),
         "name BEGINSWITH[cd] \"a\\\"b\\\\\""},
        {keyed("when", Op::GreaterThanOrEqualTo, DSPredicateValue::date(604800.5)), "when >= CAST(604800.5, \"NSDate\")"},
        {keyed("flag", Op::EqualTo, true), "flag == TRUE"},
        {keyed("x", Op::NotEqualTo, DSPredicateValue()), "x != nil"},
        {keyed("x", Op::LessThan, 0.1), "x < 0.1"},
        {keyed("x", Op::LessThan, 1e300), "x < 1e+300"},
        {keyed("x", Op::GreaterThan, -INFINITY), "x > CAST(\"-inf\", \"NSNumber\")"},
        {keyed("in", Op::Contains, "a"), "#in CONTAINS \"a\""},
        {keyed("a.b", Op::Matches, "x+"), "a.b MATCHES \"x+\""},
        {DSCompoundPredicate::andPredicateWithSubpredicates(
             {DSCompoundPredicate::orPredicateWithSubpredicates({keyed("a", Op::EqualTo, 1.0), keyed("b", Op::EqualTo, 2.0)}),
              DSCompoundPredicate::notPredicateWithSubpredicate(keyed("c", Op::Like, "x*"))}),
         "(a == 1 OR b == 2) AND NOT c LIKE \"x*\""},
        {DSCompoundPredicate::orPredicateWithSubpredicates({}), "FALSEPREDICATE"},
        {DSCompoundPredicate::andPredicateWithSubpredicates({}), "TRUEPREDICATE"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.predicate->predicateFormat(), c.text);
        // The text reads back as the same predicate.
        DSError error;
        DSPredicateRef back = DSPredicate::predicateWithFormat(c.text, &error);
        // ASSERT ends the test here because the next check dereferences back.
        ASSERT_TRUE(back) << c.text << ": " << error.message;
        // Comparing the predicates themselves catches a parser that accepts the text but builds
        // something else from it.
        EXPECT_TRUE(back->isEqual(*c.predicate)) << c.text << " read back as " << back->predicateFormat();
    }
}

// Here the input may be spelled differently from the output: the parser takes several spellings,
// and printing settles on one canonical form.
TEST(PlatformPredicate, ReadsTheFormsUsersAndOtherProgramsWrite)
{
    struct Case {
        const char *text;
        const char *canonical;
    };
    // AND binds tighter than OR, so "a == 1 and b == 2 or c == 3" groups the first two, and the
    // printed parentheses show it. NOT binds tighter still: in "!(a =< 2) && b => 3" it covers
    // only the first comparison. 1e999 exceeds the range of a double and becomes infinity, while
    // -1e-999 is too small for one and prints as 0 without a sign. NONE has no printed form of its
    // own and turns into NOT ANY.
    const Case cases[] = {
        {"value = 3", "value == 3"},
        {"value=3||label=='n/a'", "value == 3 OR label == \"n/a\""},
        {"a == 1 and b == 2 or c == 3", "(a == 1 AND b == 2) OR c == 3"},
        {"a == 1 AND (b == 2 OR c == 3)", "a == 1 AND (b == 2 OR c == 3)"},
        {"!(a =< 2) && b => 3", "NOT a <= 2 AND b >= 3"},
        {"a <> -2.5e3", "a != -2500"},
        {"a < 1e999", "a < CAST(\"inf\", \"NSNumber\")"},
        {"a > -1e-999", "a > 0"},
        {"Größe == 3", "Größe == 3"},
        {"name beginswith[c] 'Ab'", "name BEGINSWITH[c] \"Ab\""},
        {"SOME tags == 'x'", "ANY tags == \"x\""},
        {"NONE tags == 'x'", "NOT ANY tags == \"x\""},
        {"flag == YES", "flag == TRUE"},
        {"x == NULL", "x == nil"},
        {"x IN {1, 2, 3}", "x IN {1, 2, 3}"},
        {"SELF < 3", "SELF < 3"},
        {"x > CAST(\"nan\", \"NSNumber\")", "x > CAST(\"nan\", \"NSNumber\")"},
    };
    for (const Case &c : cases) {
        DSPredicateRef p = parse(c.text);
        // parse has already recorded the failure, so a null result only skips this row and the
        // remaining rows still run.
        if (p) {
            EXPECT_EQ(p->predicateFormat(), c.canonical) << c.text;
        }
    }
}

// A refusal has three parts: a null predicate, an error of the syntax kind, and a message
// containing the fixed phrase.
TEST(PlatformPredicate, RefusesMalformedText)
{
    // A valid start does not save a text: "value == 3 value == 4" and "value == 3)" are refused as
    // a whole, not cut off after the first comparison. BETWEEN must be given a list of exactly
    // two, although a predicate built in code with another count evaluates to false. A list may
    // hold constants but not names, as {1, a} shows. The byte in the last row cannot occur in
    // UTF-8.
    const char *cases[] = {
        "",
        "value",
        "value ==",
        "== 3",
        "value == 3 OR",
        "(value == 3",
        "value == 3)",
        "value === 3",
        "value == \"unterminated",
        "value == 'bad \\q escape'",
        "value BETWEEN 3",
        "value BETWEEN {1, 2, 3}",
        "value == $VAR",
        "value == @count",
        "value == {1, a}",
        "value == CAST(1, \"NSString\")",
        "value == CAST(\"abc\", \"NSNumber\")",
        "value == 12abc",
        "value ==[x] 3",
        "value == SUBQUERY(a, $x, $x > 1)",
        "count(x) == 3",
        "AND == 3",
        "value == 3 value == 4",
        "value == \xff",
    };
    for (const char *text : cases) {
        // A fresh error for each row keeps the message of an earlier row from satisfying the
        // checks below.
        DSError error;
        EXPECT_FALSE(DSPredicate::predicateWithFormat(text, &error)) << text;
        EXPECT_TRUE(ds_error_is(error, DSPlatformError::PredicateSyntax)) << text;
        EXPECT_NE(error.message.find("Error parsing predicate"), std::string::npos) << text;
    }
    // Deep nesting is refused, not a stack overflow.
    std::string deep(100000, '(');
    // The parentheses balance around a valid comparison, so the depth of 100,000 is the only
    // reason to refuse this text.
    deep += "a == 1";
    deep += std::string(100000, ')');
    EXPECT_FALSE(DSPredicate::predicateWithFormat(deep, nullptr));
    // NOT nests through its own operand without any parentheses, so a depth limit has to cover
    // this path as well.
    std::string nots;
    for (int i = 0; i < 100000; i++)
        nots += "NOT ";
    nots += "a == 1";
    EXPECT_FALSE(DSPredicate::predicateWithFormat(nots, nullptr));
}

// Each case is checked twice: the predicate read back must equal the original, and storing it
// again must give the same string, so repeated loading and saving cannot make it drift.
TEST(PlatformPredicate, StoredFormRoundTripsWhatTheTextCannotTell)
{
    // The values are ones that are easily lost on the way: NaN, for which JSON has no number, nil
    // next to false, a negative date, quotes with a line break, and 0.1 + 0.2, which is
    // 0.30000000000000004 and needs all 17 digits to come back unchanged.
    const DSPredicateRef cases[] = {
        // An OR of one member stays an OR (the missing-values predicate is always one).
        DSCompoundPredicate::orPredicateWithSubpredicates({comparison("value", Op::EqualTo, 99.0)}),
        DSCompoundPredicate::orPredicateWithSubpredicates({}),
        DSCompoundPredicate::andPredicateWithSubpredicates(
            {comparison("value", Op::Between, DSPredicateValue::Array{1.0, 5.0}),
             comparison("label", Op::Contains, "don't", DSComparisonPredicate::CaseInsensitive),
             comparison("when", Op::LessThan, DSPredicateValue::date(-13197600000.0)),
             comparison("x", Op::NotEqualTo, NAN), comparison("y", Op::EqualTo, DSPredicateValue()),
             comparison("z", Op::EqualTo, false)}),
        DSCompoundPredicate::notPredicateWithSubpredicate(DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForKeyPath("a.b"), DSExpression::expressionForConstantValue(0.1 + 0.2), Mod::All,
            Op::GreaterThan, 0)),
        comparison("value", Op::EqualTo, "one \"quoted\"\nline"),
    };
    for (const DSPredicateRef &p : cases) {
        std::string stored = p->storedString();
        DSError error;
        DSPredicateRef back = DSPredicate::predicateWithStoredString(stored, &error);
        ASSERT_TRUE(back) << stored << ": " << error.message;
        // isEqual has to treat two NaN constants as the same here, although an evaluated
        // comparison of NaN with NaN is not equal.
        EXPECT_TRUE(back->isEqual(*p)) << stored;
        EXPECT_EQ(back->storedString(), stored);
    }
    // Relies on the OR with one member being first in the table. Its shape is checked directly: it
    // must come back as a compound holding one member, not collapse into the bare comparison.
    auto single = cases[0];
    auto back = DSPredicate::predicateWithStoredString(single->storedString(), nullptr);
    ASSERT_TRUE(back && back->asCompound());
    EXPECT_EQ(back->asCompound()->subpredicates().size(), 1u);
}

TEST(PlatformPredicate, RefusesMalformedStoredForms)
{
    // Apart from the first rows, which are not an object at all, each row spoils one part of the
    // form. A code must be an integer, so 1.0 is refused where 1 would be read; operator 11,
    // modifier 5 and options 64 are not known values; a key path may not be empty; and both sides
    // of a comparison must be present.
    const char *cases[] = {
        "",
        "{",
        "[]",
        "{\"compound\": 3, \"subpredicates\": []}",
        "{\"compound\": 1}",
        "{\"compound\": 1.0, \"subpredicates\": []}",
        "{\"compound\": 1, \"subpredicates\": [3]}",
        "{\"comparison\": {\"left\": {\"constant\": \"v\"}, \"right\": {\"constant\": 1}, \"operator\": 11, \"modifier\": 0, \"options\": 0}}",
        "{\"comparison\": {\"left\": {\"constant\": \"v\"}, \"right\": {\"constant\": 1}, \"operator\": 4, \"modifier\": 5, \"options\": 0}}",
        "{\"comparison\": {\"left\": {\"constant\": \"v\"}, \"right\": {\"constant\": 1}, \"operator\": 4, \"modifier\": 0, \"options\": 64}}",
        "{\"comparison\": {\"left\": {\"constant\": \"v\"}, \"operator\": 4, \"modifier\": 0, \"options\": 0}}",
        "{\"comparison\": {\"left\": {\"keyPath\": \"\"}, \"right\": {\"constant\": 1}, \"operator\": 4, \"modifier\": 0, \"options\": 0}}",
        "{\"comparison\": {\"left\": {\"constant\": {\"date\": \"x\"}}, \"right\": {\"constant\": 1}, \"operator\": 4, \"modifier\": 0, \"options\": 0}}",
    };
    for (const char *text : cases) {
        DSError error;
        EXPECT_FALSE(DSPredicate::predicateWithStoredString(text, &error)) << text;
        EXPECT_NE(error.message.find("Error reading predicate"), std::string::npos) << text;
    }
}

// Stored predicates carry these numbers, so renumbering the enum would change the meaning of
// predicates already saved.
TEST(PlatformPredicate, OperatorCodesAreTheStoredNumbers)
{
    struct Case {
        int64_t code;
        bool known;
    };
    // The known codes are 0 to 10, 99 and 100. The refused ones include the neighbours on each
    // side: -1, 11, 98 and 101.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true},
                          {8, true}, {9, true}, {10, true}, {11, false}, {12, false}, {98, false}, {99, true},
                          {100, true}, {-1, false}, {101, false}};
    for (const Case &c : cases) {
        Op op;
        EXPECT_EQ(DSComparisonPredicate::operatorTypeFromCode(c.code, &op), c.known) << c.code;
        // op starts without a value, so it is read only for codes the table marks as known.
        if (c.known) {
            EXPECT_EQ(int64_t(op), c.code);
        }
    }
    DSCompoundPredicate::Type type;
    // 2 stands for Or, and 3 is refused, in line with the malformed stored form above that has 3
    // as its compound code.
    EXPECT_TRUE(DSCompoundPredicate::typeFromCode(2, &type));
    EXPECT_EQ(type, DSCompoundPredicate::Type::Or);
    EXPECT_FALSE(DSCompoundPredicate::typeFromCode(3, &type));
}
