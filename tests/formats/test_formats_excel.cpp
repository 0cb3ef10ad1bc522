// Excel number-format strings: telling number formats from date formats,
// and what a string sets in a number format entity.
#include <gtest/gtest.h>

#include "DSFormatEntities.h"
#include "DSNumberFormatter.h"
#include "ds_excel_format.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

TEST(ExcelFormat, NumberOrDateFormat)
{
    struct Case {
        const char *format;
        bool numeric;
    };
    const Case cases[] = {
        {"", true},
        {"General", true},
        {"general;@", true},
        {"0.00", true},
        {"#,##0", true},
        {"\"$\"#,##0.00", true},
        {"0%", true},
        {"# ?/?", true},
        {"[h]:mm:ss", true}, // elapsed time: a duration
        {"mm:ss", true},
        {"h:mm:ss", true},
        {"@", true}, // text: no date field
        {"\"Total\"", true},
        {"m/d/yy", false},
        {"h:mm", false},
        {"h:mm AM/PM", false},
        {"[$-409]mmmm d, yyyy", false},
        {"[Red]dd/mm/yyyy", false},
        // Quoted or escaped "#" and "0" are shown, not placeholders.
        {"d/m/yyyy\" (#)\"", false},
        {"yyyy\"0\"mm", false},
        {"dd\\#mm", false},
        {"\"No. \"0", true},
        // Fractions of a second belong to the date.
        {"yyyy-mm-dd hh:mm:ss.000", false},
        {"hh:mm:ss.0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ds_excel_format_is_numeric(c.format), c.numeric) << c.format;
}

TEST(ExcelFormat, DecimalsAndSecondFractions)
{
    struct Case {
        const char *format;
        int minimum, maximum, seconds;
    };
    const Case cases[] = {
        {"0", 0, 0, 0},           {"0.00", 2, 2, 0},     {"#,##0.0#", 1, 2, 0},
        {"0.##", 0, 2, 0},        {"#,##0", -1, -1, 0},  {"0.00%", 2, 2, 0},
        {"hh:mm:ss.000", 3, 3, 3}, {"mm:ss.0", 1, 1, 1}, {"ss", -1, -1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ds_excel_minimum_decimals(c.format), c.minimum) << c.format;
        EXPECT_EQ(ds_excel_maximum_decimals(c.format), c.maximum) << c.format;
        EXPECT_EQ(ds_excel_format_second_decimals(c.format), c.seconds) << c.format;
    }
    EXPECT_EQ(ds_excel_minimum_decimals(nullptr), -1);
}

TEST(ExcelFormat, StringSetsTheNumberFormat)
{
    DSManagedObjectModel model(9);
    ds_add_format_entities(model);
    DSError error;
    ASSERT_TRUE(model.finalize(&error)) << error.message;
    DSManagedObjectContext context(&model);
    struct Case {
        const char *format;
        int64_t style;
        bool showFraction;
        bool applyMinimum;
        int64_t minimum, maximum;
    };
    const Case cases[] = {
        {"0.00", 1, true, true, 2, 2},
        {"\"$\"#,##0.00_);(\"$\"#,##0.00)", 2, true, true, 2, 2},
        {"0.0%", 3, true, true, 1, 1},
        {"0.00E+00", 4, true, true, 2, 2},
        {"[h]:mm:ss", DSNumberFormatter::kDurationStyle, true, false, 0, 6},
        {"0", 1, false, false, 0, 6},
    };
    for (const Case &c : cases) {
        auto *f = context.insertNewObject<DSNumberFormatter>("DSNumberFormatter");
        ASSERT_NE(f, nullptr);
        f->setNumber_style(1);
        f->setShow_fractional_digits(true);
        f->setApply_minimum_fractional_digits(false);
        f->setMinimum_fractional_digits(0);
        f->setMaximum_fractional_digits(6);
        ds_number_format_set_excel_string(f, c.format);
        EXPECT_EQ(f->number_style(), c.style) << c.format;
        EXPECT_EQ(f->show_fractional_digits(), c.showFraction) << c.format;
        EXPECT_EQ(f->apply_minimum_fractional_digits(), c.applyMinimum) << c.format;
        EXPECT_EQ(f->minimum_fractional_digits(), c.minimum) << c.format;
        EXPECT_EQ(f->maximum_fractional_digits(), c.maximum) << c.format;
    }
}
