// The missing-values sheet: the rows it proposes for each kind of column,
// and a rule set through it changing the column's count and mean, undone.
#include "rawdata_test_support.h"

#include "DSMissingValuesSheetDelegate.h"
#include "DSRawDataModule.h"

#include "DSStatDocument.h"

#include "DSColumn.h"
#include "DSCompoundPredicate.h"
#include "DSExpression.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSTable.h"
#include "DSUndoManager.h"
#include "DSLocale.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <utility>

namespace {

using Op = DSComparisonPredicate::OperatorType;

// Opens the missing-values sheet on a column, works its real check box, fields and buttons, and
// compares the column's statistics before and after. open shows the sheet, rows reads the
// comparisons it proposes, and press clicks OK or Cancel and then ends the undo group, so that a
// saved rule is one undo step. The sheet is reached through the document, so the document must
// outlive every use of it.
class MissingValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawdata_test_ensure_application();
        document = rawdata_test_new_document();
        ASSERT_TRUE(document);
        table = document->active_table();
        document->undoManager()->endEventGroup();
    }
    void TearDown() override
    {
        // A test that stopped early may leave the sheet open; it is closed while its document
        // still exists.
        if (sheet() && sheet()->sheet() && sheet()->sheet()->isVisible())
            sheet()->closeSheet();
        if (document)
            document->close();
        document.reset();
    }
    // Looked up by name on each call instead of being kept, and null once there is no document.
    // The delegate may be there without a visible sheet, which is why callers also check the inner
    // one.
    DSMissingValuesSheetDelegate *sheet() const
    {
        return document ? qobject_cast<DSMissingValuesSheetDelegate *>(
                              document->sheetDelegate(QStringLiteral("missing_values_sheet_delegate")))
                        : nullptr;
    }
    // The optional values are extra codes for the sheet to propose as missing; without them it
    // shows just the stored rule or its own proposal.
    void open(DSColumn *column, std::optional<std::vector<DSPredicateValue>> values = std::nullopt)
    {
        ASSERT_TRUE(ds_show_missing_values_sheet(document.get(), {column}, values));
        QApplication::processEvents();
    }
    void press(QDialogButtonBox::StandardButton which)
    {
        auto *buttons = sheet()->sheet()->findChild<QDialogButtonBox *>();
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
        QApplication::processEvents();
        document->undoManager()->endEventGroup();
    }
    // The cast is unchecked, so only numeric columns may be passed. Rows that the column's applied
    // rule declares missing are left out of the count and mean.
    static ds_stats_s stats(DSColumn *column)
    {
        return DSNumericStatistics::calculateStatsWithMask(static_cast<DSNumericColumn *>(column), nullptr, 0,
                                                           kDSStatsMoments);
    }
    // "value op right" of each row, as the editor would save it.
    std::vector<std::pair<Op, DSPredicateValue>> rows()
    {
        std::vector<std::pair<Op, DSPredicateValue>> out;
        DSPredicateRef value = sheet()->predicate_editor->objectValue();
        for (const DSPredicateRef &sub : value->asCompound()->subpredicates()) {
            const DSComparisonPredicate *c = sub->asComparison();
            out.emplace_back(c->predicateOperatorType(), c->rightExpression().constantValue());
        }
        return out;
    }

    std::unique_ptr<DSStatDocument> document;
    DSTable *table = nullptr;
};

TEST_F(MissingValuesTest, RuleSetInTheSheetChangesTheStatisticsAndUndoes)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {-9, 1, 2, 99, 5});
    // Ends the group that holds the new column, so the undo at the end takes back the rule and not
    // the column itself.
    document->undoManager()->endEventGroup();
    // R: x <- c(-9, 1, 2, 99, 5); mean(x); mean(x[x != 99])  ->  19.6, -0.25
    ASSERT_EQ(stats(x).count, 5);
    EXPECT_DOUBLE_EQ(stats(x).avg, 19.6);

    open(x);
    ASSERT_TRUE(sheet()->sheet()->isVisible());
    EXPECT_FALSE(sheet()->predicate_editor->isEnabled());
    QTest::mouseClick(sheet()->apply_predicate_checkbox, Qt::LeftButton);
    EXPECT_TRUE(sheet()->predicate_editor->isEnabled());
    ASSERT_EQ(sheet()->predicate_editor->numberOfRows(), 1);
    const DSPredicateEditor::Row &row = sheet()->predicate_editor->rowAtIndex(0);
    ASSERT_TRUE(row.value_field);
    // The operator is found by the data attached to the entry, so the test does not depend on the
    // wording or order of the pop-up.
    row.operator_button->setCurrentIndex(row.operator_button->findData(int(Op::EqualTo)));
    QTest::keyClicks(row.value_field, "99");
    press(QDialogButtonBox::Ok);

    EXPECT_FALSE(sheet()->sheet() && sheet()->sheet()->isVisible());
    EXPECT_TRUE(x->apply_missing_values_predicate());
    EXPECT_EQ(stats(x).count, 4);
    // Without 99 the sum falls from 98 to -1 and the count from 5 to 4, so the mean goes from 19.6
    // to -0.25.
    EXPECT_DOUBLE_EQ(stats(x).avg, -0.25);

    document->undoManager()->undo();
    EXPECT_FALSE(x->apply_missing_values_predicate());
    EXPECT_EQ(stats(x).count, 5);
    EXPECT_DOUBLE_EQ(stats(x).avg, 19.6);
}

TEST_F(MissingValuesTest, CancelLeavesTheColumnAsItWas)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {1, 2, 3});
    open(x);
    QTest::mouseClick(sheet()->apply_predicate_checkbox, Qt::LeftButton);
    // A value that occurs in the column is typed on purpose: had Cancel saved the rule, the count
    // would have changed.
    QTest::keyClicks(sheet()->predicate_editor->rowAtIndex(0).value_field, "2");
    press(QDialogButtonBox::Cancel);
    EXPECT_FALSE(x->apply_missing_values_predicate());
    EXPECT_EQ(stats(x).count, 3);
}

TEST_F(MissingValuesTest, CategoriesProposeTheirExtremes)
{
    // For a categorical column the sheet proposes one end of the values: -9 among -9, 1, 2 gives
    // "at most -9", and 99 among 1, 2, 99 gives "at least 99".
    struct Case {
        std::vector<double> values;
        Op op;
        double proposed;
    };
    const Case cases[] = {
        {{-9, 1, 2}, Op::LessThanOrEqualTo, -9},
        {{1, 2, 99}, Op::GreaterThanOrEqualTo, 99},
    };
    for (const Case &c : cases) {
        DSColumn *column = rawdata_test_add_numbers(table, "c", c.values);
        column->setTreat_as_categories(true);
        open(column);
        const auto shown = rows();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, c.op);
        EXPECT_EQ(shown[0].second, DSPredicateValue(c.proposed));
        // The pop-up offers the column's values, ascending.
        const DSPredicateEditor::Row &row = sheet()->predicate_editor->rowAtIndex(0);
        ASSERT_TRUE(row.value_button);
        EXPECT_EQ(row.value_button->count(), 3);
        // Cancelled so that the next pass opens a fresh sheet on its own column, which joins the
        // same table under the same name.
        press(QDialogButtonBox::Cancel);
    }
}

TEST_F(MissingValuesTest, DefaultValuesJoinTheStoredRule)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {1, 98, 99, 1500});
    x->setTreat_as_categories(true);
    const DSPredicateRef stored = DSCompoundPredicate::orPredicateWithSubpredicates(
        {DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(DSPredicateValue("value")),
            DSExpression::expressionForConstantValue(DSPredicateValue(1000.0)), DSComparisonPredicate::Modifier::Direct,
            Op::GreaterThanOrEqualTo)});
    x->setMissing_values_predicate(DSValue::predicate(stored->storedString()));
    x->setApply_missing_values_predicate(true);
    // The stored rule comes first, then the given values in the order passed, 99 before 98, each
    // as an equality row.
    open(x, std::vector<DSPredicateValue>{DSPredicateValue(99.0), DSPredicateValue(98.0)});
    EXPECT_TRUE(sheet()->apply_predicate_checkbox->isChecked());
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], std::make_pair(Op::GreaterThanOrEqualTo, DSPredicateValue(1000.0)));
    EXPECT_EQ(shown[1], std::make_pair(Op::EqualTo, DSPredicateValue(99.0)));
    EXPECT_EQ(shown[2], std::make_pair(Op::EqualTo, DSPredicateValue(98.0)));
    press(QDialogButtonBox::Ok);
    // 98 and 99 fall to the added rows and 1500 to the stored "at least 1000", which leaves only
    // the 1.
    EXPECT_EQ(stats(x).count, 1);

    // Switched off, the rule stays stored and is no longer applied.
    open(x);
    // The box opens checked because the rule is applied, so this one click switches it off. All
    // four values count again while the rule's text is kept.
    QTest::mouseClick(sheet()->apply_predicate_checkbox, Qt::LeftButton);
    press(QDialogButtonBox::Ok);
    EXPECT_FALSE(x->apply_missing_values_predicate());
    EXPECT_FALSE(x->missing_values_predicate().stringValue().empty());
    EXPECT_EQ(stats(x).count, 4);
}

TEST_F(MissingValuesTest, TextCategoriesOfferTheirValues)
{
    DSColumn *t = rawdata_test_add_texts(table, "t", {"b", "a", "b"});
    t->setTreat_as_categories(true);
    open(t);
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 1u);
    // The first record is "b", so proposing "a" shows that the values are sorted. The repeated "b"
    // is offered once, giving two entries.
    EXPECT_EQ(shown[0], std::make_pair(Op::EqualTo, DSPredicateValue("a")));
    EXPECT_EQ(sheet()->predicate_editor->rowAtIndex(0).value_button->count(), 2);
    press(QDialogButtonBox::Cancel);
}


// Under a decimal-comma locale a stored rule reopened and saved unchanged
// keeps its numbers: single values, a range, and a duration in seconds.
TEST_F(MissingValuesTest, AStoredRuleSurvivesADecimalCommaLocale)
{
    DSColumn *x = rawdata_test_add_numbers(table, "x", {0.0005, 0.5, 1000.5, 2000});
    document->undoManager()->endEventGroup();
    // Builds one comparison with "value" on the left. The right side is a single number or, for
    // Between, an array with the two bounds.
    auto comparison = [](Op op, DSPredicateValue right) {
        return DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(DSPredicateValue("value")),
            DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
    };
    const DSPredicateRef stored = DSCompoundPredicate::orPredicateWithSubpredicates(
        {comparison(Op::GreaterThanOrEqualTo, 1000.5), comparison(Op::LessThan, 0.001),
         comparison(Op::Between, DSPredicateValue::Array{0.25, 1.125})});
    const std::string previous_user = DSLocale::currentLocaleIdentifier();
    // Copied into a string because a later setlocale call may overwrite the text it returns.
    const std::string previous_process = std::setlocale(LC_ALL, nullptr);
    for (const auto &[posix, icu] : {std::pair{"de_DE.UTF-8", "de_DE"}, std::pair{"fr_FR.UTF-8", "fr_FR"}}) {
        // Both the process locale and the program's own are switched, since either could bring a
        // decimal comma into reading or writing numbers.
        ASSERT_TRUE(std::setlocale(LC_ALL, posix)) << posix << " is not installed (scripts/install-deps generates it)";
        DSLocale::setCurrentLocaleIdentifier(icu);
        // The original rule is set again on each pass, so the second locale does not start from
        // what the first one saved.
        x->setMissing_values_predicate(DSValue::predicate(stored->storedString()));
        x->setApply_missing_values_predicate(true);
        document->undoManager()->endEventGroup();
        open(x);
        ASSERT_EQ(rows().size(), 3u) << icu;
        press(QDialogButtonBox::Ok);
        EXPECT_EQ(x->missing_values_predicate().stringValue(), stored->storedString()) << icu;
        // R: x <- c(0.0005, 0.5, 1000.5, 2000); sum(!(x >= 1000.5 | x < 0.001 | (x >= 0.25 & x <= 1.125)))  ->  0
        EXPECT_EQ(stats(x).count, 0) << icu;
    }
    // Both settings are process-wide, so they are put back for the tests that run afterwards.
    std::setlocale(LC_ALL, previous_process.c_str());
    DSLocale::setCurrentLocaleIdentifier(previous_user);
}

} // namespace
