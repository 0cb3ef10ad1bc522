// Category value objects, bins, ranges and dates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DSBinInfo.h"
#include "DSDate.h"
#include "DSNumericColumnCategory.h"
#include "DSRange.h"
#include "DSTextColumnCategory.h"
#include "DSTextFormatter.h"
#include "DSTimeColumnCategory.h"
#include "ds_hue.h"
#include "columns_fixture.h"

namespace {

TEST(ColumnsCategories, NumericCategory)
{
    ColumnsWorld world(1);
    DSColumn *column = world.numeric({1});
    // Labels and "Missing" go through the column's text format.
    ASSERT_NE(column->text_formatter(), nullptr);
    column->text_formatter()->setApply_case_transformation(true);
    column->text_formatter()->setCase_transformation(1);
    DSNumericColumnCategory missing([](double v) { return std::to_string(int(v)); });
    missing.column = column;
    missing.numberValue = std::nan("");
    EXPECT_EQ(*missing.longValue(), "Missing");
    EXPECT_EQ(missing.formattedValue(), "MISSING");
    EXPECT_TRUE(std::isnan(missing.nonNullValue().toDouble()));

    DSNumericColumnCategory zero([](double v) { return v == 0 ? std::string("0") : std::string("-0"); });
    zero.column = column;
    zero.numberValue = -0.0;
    EXPECT_DOUBLE_EQ(zero.hue(), 0.3);
    // A value that formats like -0 shows as 0, not through the text format.
    EXPECT_EQ(zero.formattedValue(), "0");

    DSNumericColumnCategory labelled;
    labelled.column = column;
    labelled.numberValue = 2;
    labelled.label = "two";
    EXPECT_EQ(*labelled.longValue(), "two");
    EXPECT_EQ(labelled.formattedValue(), "TWO");
    EXPECT_EQ(labelled.hue(), ds_hue_for_string("two"));
    world.table->replaceHueForLabel("two", 0.5);
    EXPECT_EQ(labelled.hue(), 0.5);
}

TEST(ColumnsCategories, TextCategoryAndColours)
{
    ColumnsWorld world(1);
    DSColumn *column = world.text({"a"});
    DSTextColumnCategory empty;
    empty.column = column;
    EXPECT_EQ(*empty.longValue(), "Missing");
    EXPECT_EQ(empty.nonNullValue().stringValue(), "");

    // Two values with the same label share a colour.
    DSTextColumnCategory a, b;
    a.textValue = "a";
    b.textValue = "b";
    a.label = b.label = "same";
    EXPECT_EQ(a.hue(), b.hue());
    EXPECT_EQ(a.color().red, b.color().red);

    DSTextColumnCategory lines;
    lines.textValue = "a\r\nb";
    EXPECT_EQ(lines.valueWithoutNewlines(), "a  b");

    // The light colour has lightness 0.92; made once and kept until purged.
    DSTextColumnCategory c;
    c.textValue = "x";
    const DSCategoryColor light = c.lightColor();
    const double hi = std::max({light.red, light.green, light.blue});
    const double lo = std::min({light.red, light.green, light.blue});
    EXPECT_NEAR((hi + lo) / 2, 0.92, 1e-12);
    EXPECT_EQ(&c.lightColor(), &c.lightColor());
    c.purgeImageAndColors();
    EXPECT_EQ(c.lightColor().red, light.red);
}

TEST(ColumnsCategories, TimeCategoryBinsRangesDates)
{
    DSTimeColumnCategory none;
    EXPECT_EQ(none.stringValue(), "Missing");
    EXPECT_EQ(*none.longValue(), "Missing");
    EXPECT_TRUE(none.value().isNull());

    DSTimeColumnCategory day;
    day.dateValue = DSDate::dateWithTimeIntervalSinceReferenceDate(86400, 86400);
    // The text of a period is its time column's; without one there is none.
    EXPECT_EQ(day.stringValue(), "");
    unsigned char key[11];
    EXPECT_EQ(day.hue(), ds_hue_for_number(key, 86400));

    const DSBinInfo bin = DSBinInfo::binInfoWithCount(3, 0, 1);
    EXPECT_EQ(bin.index(), 0);
    EXPECT_EQ(bin.count, 3);

    const DSRange range = DSRange::rangeFromValue(DSValue::string("a"), DSValue::string("k"));
    EXPECT_EQ(range.firstValue().stringValue(), "a");
    EXPECT_EQ(range.lastValue().stringValue(), "k");

    const DSDate noon = DSDate::dateWithTimeIntervalSinceMidnight(43200, 60);
    EXPECT_TRUE(noon.isTimeOfDay());
    EXPECT_EQ(noon.timeIntervalSinceReferenceDate(), 43200);
    EXPECT_FALSE(day.dateValue->isTimeOfDay());
}

} // namespace
