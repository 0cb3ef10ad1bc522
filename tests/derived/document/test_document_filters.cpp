// The document's record mask comes from the active filter set of the active
// table, and statistics follow it.
#include <gtest/gtest.h>

#include <QApplication>

#include "DSColumnStatistics.h"
#include "DSCompoundPredicate.h"
#include "DSDataModel.h"
#include "DSFilterControllerBase.h"
#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include "DSIndicatorLocalColumn.h"
#include "DSLocale.h"
#include "DSPartition.h"
#include "DSStatDocument.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTextColumnCategory.h"
#include "../derived_fixture.h"
#include "../reference_file.h"

namespace {

void ensure_application()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvid-test";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ds_install_subsystems(DSServices::shared());
}

DSPredicateRef compare(const std::string &left, DSComparisonPredicate::OperatorType op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

} // namespace

TEST(DocumentFilters, TheRowMaskFollowsTheActiveFilterSet)
{
    ensure_application();
    DSLocale::setCurrentLocaleIdentifier("en_US");
    const auto reference = read_reference("filter_reference.txt");
    ASSERT_FALSE(reference.empty());

    DSStatDocument document;
    DSError error;
    ASSERT_TRUE(document.initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
    document.makeWindowControllers();
    document.windowControllerDidLoadNib();
    DSManagedObjectContext &context = *document.managedObjectContext();
    DSDataTable *t = ds_test_table(context, document.data_root(), 12, "Survey");
    auto *x = ds_test_numeric(context, t, {1, 2.5, 3, 4, NA, 6, 2, 3.5, 4.9, 4.5, 0, 3}, "x");
    auto *name = ds_test_text(context, t,
                              {"alpha", "Beta", "apple", "avocado", "banana", nullptr, "Apricot", "ant", "cherry",
                               "Aster", "able", "axe"},
                              "name");
    auto *clock = ds_test_timecol(context, t,
                                  {9.25 * 3600, 10 * 3600, 9 * 3600, 14.5 * 3600, 9 * 3600, 23 * 3600, 9.75 * 3600,
                                   9.1 * 3600, 8.9 * 3600, 9 * 3600, 9.5 * 3600, 12 * 3600},
                                  60, "clock", true);
    auto *indicator = context.insertNewObject<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
    indicator->setDefaultValues();
    t->insertNewColumns({indicator}, 3);
    indicator->setPredicate(DSCompoundPredicate::andPredicateWithSubpredicates(
        {compare("x", DSComparisonPredicate::OperatorType::GreaterThanOrEqualTo, 3.0),
         compare("name", DSComparisonPredicate::OperatorType::BeginsWith, "A")}));
    document.setActive_table(t);
    auto *set = dynamic_cast<DSTableFilterSet *>(t->filterSetAtIndex(0));
    ASSERT_NE(set, nullptr);
    t->setActive_filter_set(set);

    // Not filtering: no mask at all.
    const uint8_t *mask = nullptr;
    EXPECT_EQ(document.getMask(&mask), 0u);
    EXPECT_EQ(mask, nullptr);

    t->setPin_table_filters(true);
    auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    partition->setPartition_type(2);
    partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
    set->replaceTableFilterAtIndex(0, indicator)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    set->replaceTableFilterAtIndex(1, x)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    set->replaceTableFilterAtIndex(2, clock)->setHourOfDayIndexSet(DSValue::indexSetOf({9}));
    document.refreshView(nullptr);
    ASSERT_EQ(document.getMask(&mask), 2u);
    ASSERT_NE(mask, nullptr);
    // indicator ∩ [2, 5) ∩ 9 o'clock, from the R reference's single sets.
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 12; ++i) {
        auto in = [&](const char *key) {
            const auto &v = reference.at(key);
            return std::find(v.begin(), v.end(), double(i)) != v.end();
        };
        if (in("indicator_true") && in("x_between_2_and_5") && in("clock_9h"))
            expected.push_back(i);
    }
    std::vector<int64_t> kept;
    for (int64_t i = 0; i < 12; ++i)
        if ((mask[i >> 3] >> (i & 7)) & 1)
            kept.push_back(i);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(kept, (std::vector<int64_t>{2, 7, 9}));

    // Statistics over the document's mask count only those records.
    std::shared_ptr<DSColumnSummary> summary = DSColumnStatistics::summaryForMask(name, mask, 2, std::nan(""));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->nonmissing_count, 3);
    EXPECT_EQ(document.activeConditionString(), "[x ≥ 3, name BEGINSWITH \"A\"] = TRUE, 2 ≤ x < 5, clock = " +
                                                    set->tableFilterAtIndex(2)->stringForHourOfDayIndexSet().value());

    document.close();
}
