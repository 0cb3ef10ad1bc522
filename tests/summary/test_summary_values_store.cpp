// The statistics table's values without a window or display: a numeric
// column with missing values over all records and over a mask, and a text
// column's categories with their shares and intervals. The reference
// values come from reference/make_summary_fixtures.R (R's t.test, mad and
// prop.test); the quartiles follow the table's rank rule, written out in R.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedServices.h"
#include "DSDocumentStore.h"
#include "DSNumericDataColumn.h"
#include "DSSummaryTableValues.h"
#include "DSTextDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "summary_values_reference.h"

namespace {

template <class T>
T *storedColumn(DSManagedObjectContext &context, DSDataTable *table, const char *entity, const std::string &name)
{
    T *column = context.insertNewObject<T>(entity);
    column->setDefaultValues();
    column->setName(name);
    table->insertNewColumns({column}, int64_t(table->columns().size()));
    return column;
}

class SummaryValues : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DSStoreServices::shared().currentModel = ds_make_data_model;
        ds_install_derived_services();
    }
    void SetUp() override
    {
        DSError error;
        ASSERT_TRUE(store.initWithType(DSDocumentStore::DocumentType, true, &error)) << error.message;
        root = store.dataRoot(nullptr);
        ASSERT_TRUE(root);
    }
    DSDataTable *newTable(int64_t records)
    {
        auto *table = store.context()->insertNewObject<DSDataTable>("DSDataTable");
        table->setDefaultValues();
        table->setName("t");
        table->setNum_records(records);
        table->setIndex(int64_t(root->tables().size()));
        table->setData_root(root);
        table->makeDependencies();
        return table;
    }
    // airquality's Ozone, "NA" for a missing value.
    DSNumericDataColumn *ozone()
    {
        std::ifstream in(std::string(KORVID_SUMMARY_UI_REFERENCE) + "/ozone.txt");
        std::vector<double> values;
        for (std::string word; in >> word;)
            values.push_back(word == "NA" ? std::nan("") : std::stod(word));
        EXPECT_EQ(values.size(), 153u);
        DSDataTable *table = newTable(int64_t(values.size()));
        auto *column = storedColumn<DSNumericDataColumn>(*store.context(), table, "DSNumericDataColumn", "Ozone");
        for (double v : values)
            EXPECT_TRUE(column->appendValue(v));
        column->save();
        return column;
    }

    DSDocumentStore store;
    DSDataRoot *root = nullptr;
};

double number(DSColumn *column, const char *identifier, const DSSummaryTableContext &context)
{
    const DSSummaryCellValue v = DSSummaryTableValues::valueForColumn(column, identifier, context);
    if (v.kind == DSSummaryCellValue::Count)
        return double(v.count);
    return v.kind == DSSummaryCellValue::Number ? v.number : std::nan("");
}

TEST_F(SummaryValues, NumericColumnWithMissingValuesOverAllRecordsAndOverAMask)
{
    DSNumericDataColumn *column = ozone();
    // Every other record: bits 0, 2, 4, ... of each byte.
    std::vector<uint8_t> even((153 + 7) / 8, 0x55);
    struct Case {
        const char *prefix;
        DSSummaryTableContext context;
    } cases[] = {{"ozone", {nullptr, 0, 0.05}},
                 {"ozone_even", {even.data(), int64_t(even.size()), 0.05}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        column->purgeStats();
        const std::string p = c.prefix;
        const struct {
            const char *identifier, *key;
            double tolerance;
        } rows[] = {{"count", ".count", 0},         {"mean", ".mean", 1e-9},   {"stddev", ".sd", 1e-9},
                    {"stderr", ".stderr", 1e-9},    {"min", ".min", 0},         {"max", ".max", 0},
                    {"lower-quartile", ".q1", 0},   {"median", ".median", 0},   {"upper-quartile", ".q3", 0},
                    {"mad", ".mad", 0}};
        for (const auto &row : rows)
            EXPECT_NEAR(number(column, row.identifier, c.context), summary_values_reference(p + row.key),
                        row.tolerance)
                << row.identifier;
        EXPECT_NEAR(number(column, "range", c.context),
                    summary_values_reference(p + ".max") - summary_values_reference(p + ".min"), 0);
        EXPECT_NEAR(number(column, "iqr", c.context),
                    summary_values_reference(p + ".q3") - summary_values_reference(p + ".q1"), 0);
        const DSSummaryCellValue ci = DSSummaryTableValues::valueForColumn(column, "confidence-interval", c.context);
        ASSERT_EQ(ci.kind, DSSummaryCellValue::NumberRange);
        EXPECT_NEAR(ci.number, summary_values_reference(p + ".ci95.lo"), 1e-9);
        EXPECT_NEAR(ci.last, summary_values_reference(p + ".ci95.hi"), 1e-9);
    }
    // An identifier the table does not know has no value (its dash).
    EXPECT_TRUE(DSSummaryTableValues::valueForColumn(column, "no-such-statistic", {}).isEmpty());
}

TEST_F(SummaryValues, TextCategoriesShowTheirCountShareAndWilsonInterval)
{
    // mtcars$cyl as text.
    const int cyl[] = {6, 6, 4, 6, 8, 6, 8, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 4, 4, 4, 4, 8, 8, 8, 8, 4, 4, 4, 8, 6, 8, 4};
    DSDataTable *table = newTable(32);
    auto *column = storedColumn<DSTextDataColumn>(*store.context(), table, "DSTextDataColumn", "cyl");
    for (int k : cyl)
        column->appendTextValue(std::to_string(k).c_str());
    column->save();
    column->setTreat_as_categories(true);
    const DSSummaryTableContext context{nullptr, 0, 0.10};
    ASSERT_TRUE(DSSummaryTableValues::isExpandable(column));
    EXPECT_EQ(number(column, "count", context), 32);
    EXPECT_TRUE(DSSummaryTableValues::valueForColumn(column, "mean", context).isEmpty());
    std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(column, context);
    ASSERT_TRUE(summary);
    int seen = 0;
    for (const auto &category : summary->categories) {
        const std::string name = DSSummaryTableValues::valueForCategory(category, "name", context).text;
        if (name != "4" && name != "6" && name != "8")
            continue;
        SCOPED_TRACE(name);
        ++seen;
        const std::string p = "cyl" + name;
        EXPECT_EQ(DSSummaryTableValues::valueForCategory(category, "count", context).count,
                  int64_t(summary_values_reference(p + ".count")));
        EXPECT_NEAR(DSSummaryTableValues::valueForCategory(category, "mean", context).number,
                    summary_values_reference(p + ".share"), 1e-12);
        const DSSummaryCellValue ci = DSSummaryTableValues::valueForCategory(category, "confidence-interval", context);
        ASSERT_EQ(ci.kind, DSSummaryCellValue::NumberRange);
        EXPECT_NEAR(ci.number, summary_values_reference(p + ".wilson90.lo"), 1e-6);
        EXPECT_NEAR(ci.last, summary_values_reference(p + ".wilson90.hi"), 1e-6);
    }
    EXPECT_EQ(seen, 3);
}

} // namespace
