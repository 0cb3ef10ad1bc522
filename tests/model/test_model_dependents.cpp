// The entities that tables and columns own: their attributes with the
// values a new object starts with, and the few set-ups they do themselves.
#include "../ds_case_names.h"
#include <gtest/gtest.h>

#include <filesystem>

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSPartition.h"
#include "DSTableLink.h"
#include "model_test_entities.h"

namespace {

struct DefaultCase {
    const char *entity;
    const char *attribute;
    DSValue value; // null: no default
};

void PrintTo(const DefaultCase &c, std::ostream *os) { *os << c.entity << "." << c.attribute; }

class EntityDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(EntityDefaults, NewObjectsStartWithTheModelDefault)
{
    const DefaultCase &c = GetParam();
    const DSEntityDescription *entity = ds_test_model().entityNamed(c.entity);
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(entity->attributeNamed(c.attribute), nullptr) << c.entity << "." << c.attribute;
    DSManagedObjectContext context(&ds_test_model());
    DSManagedObject *o = context.insertNewObject(c.entity);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->valueForKey(c.attribute), c.value) << c.entity << "." << c.attribute;
}

DSValue i(int64_t v) { return DSValue::integer(v); }
DSValue b(bool v) { return DSValue::boolean(v); }

INSTANTIATE_TEST_SUITE_P(
    Dependents, EntityDefaults,
    ::testing::Values(
        DefaultCase{"DSNumberFormatter", "number_style", i(1)},
        DefaultCase{"DSNumberFormatter", "show_grouping_separator", b(false)},
        DefaultCase{"DSNumberFormatter", "show_fractional_digits", b(true)},
        DefaultCase{"DSNumberFormatter", "apply_minimum_fractional_digits", b(false)},
        DefaultCase{"DSNumberFormatter", "minimum_fractional_digits", i(0)},
        DefaultCase{"DSNumberFormatter", "maximum_fractional_digits", i(2)},
        DefaultCase{"DSNumberFormatter", "duration_allowed_units", i(240)},
        DefaultCase{"DSNumberFormatter", "duration_units_style", i(0)},
        DefaultCase{"DSNumberFormatter", "byte_count_style", i(0)},
        DefaultCase{"DSDateFormatter", "date_style", i(100)},
        DefaultCase{"DSDateFormatter", "zero_pad_date", b(false)},
        DefaultCase{"DSTimeOfDayFormatter", "show_seconds", b(true)},
        DefaultCase{"DSTextFormatter", "apply_case_transformation", b(false)},
        DefaultCase{"DSTextFormatter", "case_transformation", i(0)},
        DefaultCase{"DSTextFormatter", "apply_word_limit", b(false)},
        DefaultCase{"DSTextFormatter", "word_limit", i(5)},
        DefaultCase{"DSTextFormatter", "apply_character_limit", b(false)},
        DefaultCase{"DSTextFormatter", "character_limit", i(30)},
        DefaultCase{"DSTextFormatter", "add_ellipses", b(true)},
        DefaultCase{"DSNumericPartition", "partition_type", i(0)},
        DefaultCase{"DSNumericPartition", "quantile_count", i(4)},
        DefaultCase{"DSNumericPartition", "fixed_width_resolution_level", i(1)},
        DefaultCase{"DSNumericPartition", "custom_interval_cutoffs", DSValue()},
        DefaultCase{"DSTextPartition", "common_prefix_length", i(1)},
        DefaultCase{"DSTextPartition", "custom_text_cutoffs", DSValue()},
        DefaultCase{"DSTimePartition", "fixed_time_unit", i(12)},
        DefaultCase{"DSTimePartition", "time_resolution_level", i(0)},
        DefaultCase{"DSTableFilterSet", "filter_count", i(3)},
        DefaultCase{"DSTableFilterSet", "name", DSValue()},
        DefaultCase{"DSTableFilter", "is_enabled", b(true)},
        DefaultCase{"DSTableFilter", "categoryIndexSet", DSValue()},
        DefaultCase{"DSTableFilter", "hourOfDayIndexSet", DSValue()},
        DefaultCase{"DSPivot", "sort_aggregation_ascending", b(false)},
        DefaultCase{"DSPivot", "sort_aggregation_category", i(-1)},
        DefaultCase{"DSPivot", "fixed_input_count", i(0)},
        DefaultCase{"DSPivotInput", "is_enabled", b(true)},
        DefaultCase{"DSPivotInput", "display_width", DSValue::real(100)},
        DefaultCase{"DSColumnAggregation", "tag", i(20)},
        DefaultCase{"DSColumnAggregation", "is_enabled", b(true)},
        DefaultCase{"DSComputeDivisionAggregation", "display_widths", DSValue()},
        DefaultCase{"DSAggregationInput", "category_value", DSValue()},
        DefaultCase{"DSExternalTableLink", "row_limit", i(0)},
        DefaultCase{"DSExternalTableLink", "apply_row_limit", b(false)},
        DefaultCase{"DSExternalTableLink", "should_create_columns", b(true)},
        DefaultCase{"DSExternalTableLink", "should_resize_table", b(true)},
        DefaultCase{"DSExternalTableLink", "path_within_source", DSValue::string("")},
        DefaultCase{"DSExternalTableLink", "source_password", DSValue()},
        DefaultCase{"DSExternalTableLink", "detect_dates_format", DSValue()},
        DefaultCase{"DSExternalTableLink", "field_delimiter", i(44)},
        DefaultCase{"DSExternalTableLink", "is_fixed_width", b(false)},
        DefaultCase{"DSExternalColumnLink", "is_enabled", b(true)},
        DefaultCase{"DSExternalColumnLink", "source_column_index", i(0)},
        DefaultCase{"DSExternalFixedWidthColumnLink", "field_width", i(0)},
        DefaultCase{"DSDatabaseTableQuery", "sort_ascending", b(true)},
        DefaultCase{"DSDatabaseTableQuery", "row_disposition", DSValue()},
        DefaultCase{"DSDatabaseSQLQuery", "query_string", DSValue()},
        DefaultCase{"DSDataTable", "confidence_level", DSValue::real(0.95)},
        DefaultCase{"DSDataTable", "sort_ascending", b(true)},
        DefaultCase{"DSDataTable", "pivot_input_count", i(3)},
        DefaultCase{"DSDataTable", "num_records", i(0)},
        DefaultCase{"TestColumn", "treat_as_categories", b(false)},
        DefaultCase{"TestColumn", "name", DSValue()},
        DefaultCase{"TestColumn", "right_censoring_predicate_type", i(0)}), DSCaseName<&DefaultCase::attribute>());

TEST(Partitions, SetDefaultValuesOfTheKinds)
{
    DSManagedObjectContext context(&ds_test_model());
    auto *time = context.insertNewObject<DSTimePartition>("DSTimePartition");
    time->setDefaultValues();
    EXPECT_EQ(time->partition_type(), 5) << "the automatic time unit";
    auto *text = context.insertNewObject<DSTextPartition>("DSTextPartition");
    text->setDefaultValues();
    EXPECT_EQ(text->custom_text_cutoffs(), DSValue::array({}));
    auto *numeric = context.insertNewObject<DSNumericPartition>("DSNumericPartition");
    numeric->setDefaultValues();
    EXPECT_EQ(numeric->partition_type(), 0);
    EXPECT_TRUE(numeric->custom_interval_cutoffs().isNull());
}

TEST(Partitions, AColumnsPartitionsGoWithIt)
{
    DSManagedObjectContext context(&ds_test_model());
    auto *column = context.insertNewObject<TestColumn>("TestColumn");
    auto *partition = context.insertNewObject<DSNumericPartition>("DSNumericPartition");
    partition->setColumn(column);
    column->setObjectForKey("pivot_partition", partition);
    EXPECT_EQ(column->pivot_partition(), partition);
    std::vector<DSManagedObject *> list = column->managedObjectDependencies();
    EXPECT_NE(std::find(list.begin(), list.end(), partition), list.end());
    context.processPendingChanges();
    context.deleteObject(column);
    context.processPendingChanges();
    EXPECT_TRUE(partition->isFault());
}

TEST(Links, ASavedLinkHasAPathWithinItsSource)
{
    DSManagedObjectContext context(&ds_test_model());
    auto *link = context.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    link->setValueForKey("path_within_source", DSValue());
    EXPECT_FALSE(link->hasValueForKey("path_within_source"));
    EXPECT_EQ(link->relative_size(), 1) << "uncounted links weigh 1";
    std::string folder = std::filesystem::temp_directory_path().string() + "/korvid-links-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    DSError error;
    ASSERT_TRUE(context.saveToPath(folder + "/Storage-009.sqlite", &error)) << error.message;
    EXPECT_EQ(link->valueForKey("path_within_source"), DSValue::string(""));
    std::filesystem::remove_all(folder);
}

} // namespace
