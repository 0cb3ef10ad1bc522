// The predicate editor under decimal-comma locales: a condition shown and
// read back again is the condition it was, for every kind of value, and a
// number typed by the user is read in the user's locale. The process locale
// is set too (as the application gets it from the environment); a locale
// missing from the system fails the test rather than skipping it.
#include "derived_ui_fixture.h"
#include "rawdata_test_support.h"

#include "DSIndicatorVariableSheetDelegate.h"
#include "DSPredicateEditor.h"

#include "DSCompoundPredicate.h"
#include "DSExpression.h"
#include "DSIndicatorLocalColumn.h"

#include <QComboBox>
#include <QLineEdit>

#include <clocale>
#include <cmath>

namespace {

using Op = DSComparisonPredicate::OperatorType;
using Typed = DSPredicateEditorRowTemplate::Typed;

// Each pair names one locale twice: the first spelling goes to setlocale, the second to DSLocale
// and, in the sheet test below, to QLocale. The two halves of a pair must agree, or the process
// and the user would run under different number formats.
const char *const kCommaLocales[][2] = {{"de_DE.UTF-8", "de_DE"}, {"fr_FR.UTF-8", "fr_FR"}};

// Sets the process and the user's locale for its lifetime.
class LocaleScope {
public:
    // Both old locales are saved in the initializer list, before the body changes either. The
    // process locale is copied into a std::string because the buffer setlocale returns may be
    // overwritten by a later setlocale call.
    LocaleScope(const char *posix, const char *icu)
        : saved_process_(std::setlocale(LC_ALL, nullptr)), saved_user_(DSLocale::currentLocaleIdentifier())
    {
        // setlocale returns null and leaves the process locale as it was when the system lacks the
        // requested one. The user's locale is switched regardless, so callers must check ok()
        // before they trust a result.
        ok_ = std::setlocale(LC_ALL, posix) != nullptr;
        DSLocale::setCurrentLocaleIdentifier(icu);
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test in the
    // middle of a loop. Otherwise later tests in the same process would inherit the comma locale.
    ~LocaleScope()
    {
        std::setlocale(LC_ALL, saved_process_.c_str());
        DSLocale::setCurrentLocaleIdentifier(saved_user_);
    }
    bool ok() const { return ok_; }

private:
    std::string saved_process_, saved_user_;
    bool ok_ = false;
};

// Builds a condition in the shape the editor gives back: one comparison inside an OR compound. The
// tests compare whole stored strings, so a bare comparison here would differ from the editor's
// output even with equal values.
DSPredicateRef comparison(const char *left, Op op, DSPredicateValue right)
{
    return DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op)});
}

// Between is left out because its right side is an array of two numbers; it gets templates of its
// own below.
const std::vector<Op> kNumeric = {Op::EqualTo, Op::NotEqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo,
                                  Op::LessThan, Op::LessThanOrEqualTo};

// Each case is written into the editor, read back, written again from that result and read once
// more. Comparing stored strings rather than doubles also catches a changed operator, a changed
// nesting or a value that has turned into text.
TEST(PredicateEditorLocale, EveryKindOfValueRoundTripsUnderADecimalCommaLocale)
{
    rawdata_test_ensure_application();
    // 2026-12-18 00:00 GMT and 13:45:30, as seconds since 2001 GMT:
    // python3 -c "import datetime as d; print((d.datetime(2026,12,18)-d.datetime(2001,1,1)).total_seconds())"
    const double day = 820022400, time_of_day = 13 * 3600 + 45 * 60 + 30;
    // x and d each appear twice, once with the simple operators and once with Between, so the left
    // side alone does not settle which template fits a condition. The last field is true just for
    // the Between templates.
    const std::vector<DSPredicateEditorRowTemplate> templates = {
        {"x", kNumeric, {}, Typed::Number, false},
        {"x", {Op::Between}, {}, Typed::Number, true},
        {"d", kNumeric, {}, Typed::Duration, false},
        {"d", {Op::Between}, {}, Typed::Duration, true},
        {"c", {Op::EqualTo}, {DSPredicateValue(0.5), DSPredicateValue(1.25), DSPredicateValue(99.0)}, Typed::Number,
         false},
        {"t", {Op::EqualTo, Op::Contains}, {}, Typed::String, false},
        {"when", kNumeric, {}, Typed::Date, false},
        {"at", kNumeric, {}, Typed::TimeOfDay, false},
    };
    struct Case {
        const char *left;
        Op op;
        DSPredicateValue right;
    };
    // The numbers cover what formatting could damage: small fractions, a value long enough for
    // group separators, and exponents in both directions. The durations fall on different units:
    // 5400 is 90 minutes, 129600 is 36 hours and 1209600 is 14 days. The text holds both a comma
    // and a point and must come back untouched.
    const Case cases[] = {
        {"x", Op::GreaterThan, 1.234},
        {"x", Op::EqualTo, 0.001},
        {"x", Op::LessThan, -1234567.5},
        {"x", Op::GreaterThanOrEqualTo, 2.5e-9},
        {"x", Op::NotEqualTo, 1e21},
        {"x", Op::Between, DSPredicateValue::Array{1.5, 1234.25}},
        {"d", Op::GreaterThan, 1.5},    // seconds
        {"d", Op::LessThan, 5400.0},    // 90 minutes
        {"d", Op::EqualTo, 129600.0},   // 36 hours
        {"d", Op::Between, DSPredicateValue::Array{0.25, 1209600.0}},
        {"c", Op::EqualTo, 1.25},
        {"t", Op::Contains, "1,5 und 1.5"},
        {"when", Op::LessThan, DSPredicateValue::date(day)},
        {"at", Op::GreaterThan, DSPredicateValue::date(time_of_day)},
    };
    for (const auto &[posix, icu] : kCommaLocales) {
        // Declared before the editor, so the comma locale is in force while the editor is built
        // and is restored after the editor is gone.
        LocaleScope scope(posix, icu);
        ASSERT_TRUE(scope.ok()) << posix << " is not installed (scripts/install-deps generates it)";
        DSPredicateEditor editor;
        editor.setRowTemplates(templates);
        for (const Case &c : cases) {
            const DSPredicateRef stored = comparison(c.left, c.op, c.right);
            editor.setObjectValue(stored);
            // A condition that matches no template, or is split over several rows, stops the test
            // here, before rowAtIndex(0) and the comparisons rely on a single row.
            ASSERT_EQ(editor.numberOfRows(), 1) << icu << " " << stored->storedString();
            // Opened and saved twice: nothing drifts.
            const DSPredicateRef once = editor.objectValue();
            editor.setObjectValue(once);
            const DSPredicateRef twice = editor.objectValue();
            EXPECT_EQ(once->storedString(), stored->storedString()) << icu;
            EXPECT_EQ(twice->storedString(), stored->storedString()) << icu;
        }
        // The field shows the user's decimal separator.
        editor.setObjectValue(comparison("x", Op::GreaterThan, 1.234));
        EXPECT_EQ(editor.rowAtIndex(0).value_field->text(), QStringLiteral("1,234")) << icu;
    }
}

// Runs each typed text through a plain number row and through a duration row set to minutes, so
// both ways of reading the field face the same input.
TEST(PredicateEditorLocale, TypedNumbersAreReadInTheUsersLocale)
{
    rawdata_test_ensure_application();
    struct Case {
        const char *typed;
        double expected; // NaN: no number
    };
    // Under both locales the comma is the decimal separator; the plain
    // C form is still understood when the locale cannot read it.
    const Case cases[] = {
        {"1,5", 1.5}, {"0,001", 0.001}, {"-2,25", -2.25}, {"1234", 1234}, {"0.5", 0.5}, {"1e-3", 0.001},
        {"abc", NAN}, {"", NAN},
    };
    for (const auto &[posix, icu] : kCommaLocales) {
        LocaleScope scope(posix, icu);
        ASSERT_TRUE(scope.ok()) << posix << " is not installed (scripts/install-deps generates it)";
        DSPredicateEditor editor;
        editor.setRowTemplates({{"x", kNumeric, {}, Typed::Number, false}, {"d", kNumeric, {}, Typed::Duration, false}});
        // t is the position in the template list above and also the index in the row's template
        // button: 0 is the number template, 1 the duration.
        for (int t = 0; t < 2; ++t) {
            for (const Case &c : cases) {
                // Clearing first means addRow starts from an empty editor, so row 0 is new and
                // carries nothing over from the previous case.
                editor.setObjectValue(nullptr);
                editor.addRow();
                const DSPredicateEditor::Row &row = editor.rowAtIndex(0);
                row.template_button->setCurrentIndex(t);
                // QComboBox emits activated for a user's choice but not for setCurrentIndex, so
                // the signal is sent by hand to make the editor react to the new template.
                emit row.template_button->activated(t);
                // The row is fetched again after the switch, and the earlier reference is not used
                // any more, because changing the template may replace the row's widgets.
                const DSPredicateEditor::Row &rebuilt = editor.rowAtIndex(0);
                // The units button is null in a row without units, so the number template skips
                // this step.
                if (rebuilt.units_button)
                    rebuilt.units_button->setCurrentIndex(rebuilt.units_button->findData(DSPredicateEditor::kMinutes));
                rebuilt.value_field->setText(QString::fromUtf8(c.typed));
                const DSPredicateRef value = editor.objectValue();
                const auto *compound = value->asCompound();
                ASSERT_TRUE(compound);
                ASSERT_EQ(compound->subpredicates().size(), 1u);
                const DSPredicateValue &right =
                    compound->subpredicates()[0]->asComparison()->rightExpression().constantValue();
                // Durations are stored in seconds and the row is set to minutes: "1,5" becomes 1.5
                // * 60 = 90. Plain numbers are stored as typed.
                const double scale = t == 1 ? 60 : 1;
                // NaN compares unequal even to itself, so it serves as a marker and has to be
                // tested with isnan. For such text a number row must give null, while a duration
                // row may also give some number.
                if (std::isnan(c.expected))
                    EXPECT_TRUE(right.isNull() || (t == 1 && right.isNumeric())) << icu << " " << c.typed;
                else
                    EXPECT_DOUBLE_EQ(right.doubleValue(), c.expected * scale) << icu << " " << c.typed;
            }
        }
    }
}

class IndicatorSheetLocale : public DerivedWindow {
protected:
    // Takes the number from a bare comparison or from the first comparison of a compound. With
    // nothing to read it returns NaN, which equals no number, so the caller's EXPECT_EQ fails
    // instead of dereferencing null.
    static double firstNumber(const DSPredicateRef &predicate)
    {
        const DSComparisonPredicate *first = predicate->asComparison();
        if (const DSCompoundPredicate *compound = predicate->asCompound())
            first = compound->subpredicates().empty() ? nullptr : compound->subpredicates()[0]->asComparison();
        return first ? first->rightExpression().constantValue().doubleValue() : NAN;
    }
};

// Reopening an indicator's sheet and saving it under a decimal-comma locale
// keeps its condition's number.
TEST_F(IndicatorSheetLocale, SavingAnUnchangedConditionKeepsItsNumber)
{
    DSColumn *x = addNumbers("x", {0.0005, 0.002, 1.2, 1.3, 1500});
    for (const auto &[posix, icu] : kCommaLocales) {
        LocaleScope scope(posix, icu);
        ASSERT_TRUE(scope.ok()) << posix << " is not installed (scripts/install-deps generates it)";
        // Nothing is undone between rounds, so the indicator columns pile up. The newest is still
        // found at index 1 below, directly after x.
        for (double number : {1.234, 0.001}) {
            selectColumns({x});
            choose(menu(QStringLiteral("Column")), QStringLiteral("New Indicator Column\u2026"));
            auto *sheet =
                qobject_cast<DSIndicatorVariableSheetDelegate *>(shownSheet("indicator_variable_sheet_delegate"));
            ASSERT_TRUE(sheet);
            const DSPredicateEditor::Row &row = sheet->predicate_editor->rowAtIndex(0);
            row.operator_button->setCurrentIndex(row.operator_button->findData(int(Op::GreaterThan)));
            // QLocale writes six significant digits by default, enough for both numbers to be
            // typed exactly: 1.234 becomes "1,234" and 0.001 becomes "0,001".
            row.value_field->setText(QLocale(QString::fromLatin1(icu)).toString(number));
            accept(sheet);
            settle();
            auto *indicator = dynamic_cast<DSIndicatorLocalColumn *>(table->sortedColumns()[1]);
            ASSERT_TRUE(indicator);
            const std::string made = indicator->predicate()->storedString();
            EXPECT_EQ(firstNumber(indicator->predicate()), number) << icu << " " << made;

            selectColumns({indicator});
            choose(menu(QStringLiteral("Column")), QStringLiteral("Edit Column\u2026"));
            // The delegate from the first opening is used again for editing. Accepting it with no
            // field touched makes the sheet write back what it read from the column.
            ASSERT_TRUE(sheet->sheet()->isVisible());
            accept(sheet);
            settle();
            EXPECT_EQ(indicator->predicate()->storedString(), made) << icu << " " << number;
        }
    }
}

} // namespace
