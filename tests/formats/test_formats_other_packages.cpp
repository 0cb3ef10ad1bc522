// Formats written as, and read from, the format strings of spreadsheets and
// statistical packages (Excel, Stata, SAS, SPSS).
#include <gtest/gtest.h>

#include "DSDateFormatter.h"
#include "DSFormatEntities.h"
#include "DSLocale.h"
#include "DSNumberFormatter.h"
#include "DSTextFormatter.h"
#include "DSTimeOfDayFormatter.h"
#include "ds_excel_format.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

const DSManagedObjectModel *formatModel()
{
    static DSManagedObjectModel *m = [] {
        auto *built = new DSManagedObjectModel(9);
        ds_add_format_entities(*built);
        DSError error;
        if (!built->finalize(&error))
            std::abort();
        return built;
    }();
    return m;
}

// The attributes of a number format that the strings speak of.
struct Number {
    int64_t style = 1;
    bool grouping = false;
    bool fraction = true;
    bool applyMinimum = false;
    int64_t minimum = 0, maximum = 2;
    int64_t units = 240;
    int64_t unitsStyle = 0;

    bool operator==(const Number &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Number &n)
{
    return os << "{style " << n.style << ", grouping " << n.grouping << ", fraction " << n.fraction << ", applied "
              << n.applyMinimum << ", min " << n.minimum << ", max " << n.maximum << ", units " << n.units
              << ", units style " << n.unitsStyle << "}";
}

class OtherPackages : public ::testing::Test {
protected:
    void SetUp() override { DSLocale::setCurrentLocaleIdentifier("en_US"); }
    void TearDown() override { DSLocale::setCurrentLocaleIdentifier(""); }

    DSNumberFormatter *make(const Number &n)
    {
        auto *f = context.insertNewObject<DSNumberFormatter>("DSNumberFormatter");
        f->setNumber_style(n.style);
        f->setShow_grouping_separator(n.grouping);
        f->setShow_fractional_digits(n.fraction);
        f->setApply_minimum_fractional_digits(n.applyMinimum);
        f->setMinimum_fractional_digits(n.minimum);
        f->setMaximum_fractional_digits(n.maximum);
        f->setDuration_allowed_units(n.units);
        f->setDuration_units_style(n.unitsStyle);
        return f;
    }
    static Number read(const DSNumberFormatter *f)
    {
        return {f->number_style(),
                f->show_grouping_separator(),
                f->show_fractional_digits(),
                f->apply_minimum_fractional_digits(),
                f->minimum_fractional_digits(),
                f->maximum_fractional_digits(),
                f->duration_allowed_units(),
                f->duration_units_style()};
    }

    DSManagedObjectContext context{formatModel()};
};

constexpr int64_t kDuration = DSNumberFormatter::kDurationStyle;

TEST_F(OtherPackages, NumberFormatWrittenInEachNotation)
{
    struct Case {
        Number format;
        const char *excel, *excelIntegers, *stata, *sas, *spss;
    };
    const Case cases[] = {
        // Grouping, two fraction digits, the minimum applied.
        {{1, true, true, true, 2, 2}, "#,##0.00", "#,##0.00", "%12.2fc", "F8.2", "F8.2"},
        // The minimum not applied, at most three digits.
        {{1, true, true, false, 0, 3}, "#,##0.###", "#,##0", "%12.3gc", "F8.3", "F8.3"},
        {{1, false, true, false, 1, 3}, "0.###", "0", "%12.3g", "F8.3", "F8.3"},
        {{1, false, false, false, 0, 2}, "0", "0", "%12.0g", "F8.0", "F8.0"},
        {{2, true, true, true, 2, 2}, "$#,##0.00", "$#,##0.00", "%12.2fc", "DOLLAR8.2", "DOLLAR8.2"},
        {{2, false, false, false, 0, 2}, "$0", "$0", "%12.0g", "DOLLAR8.0", "DOLLAR8.0"},
        {{3, false, true, true, 1, 1}, "0.0%", "0.0%", "%12.1f", "PERCENT8.1", "PCT8.1"},
        // Scientific: the Stata string has no comma mark.
        {{4, true, true, true, 3, 3}, "#,##0.000E+0", "#,##0.000E+0", "%12.3e", "E8.3", "E8.3"},
        // Byte counts are written as plain numbers.
        {{600, false, true, false, 0, 1}, "0.#", "0", "%12.1g", "F8.1", "F8.1"},
        // Durations: minutes and seconds without a fraction.
        {{kDuration, false, false, false, 0, 2, 192}, "[h]:mm:ss", "[h]:mm:ss", "%12.0g", "TIME8.0", "MTIME5"},
        {{kDuration, false, true, true, 2, 2, 192}, "[h]:mm:ss", "[h]:mm:ss", "%12.2f", "TIME11.2", "MTIME8.2"},
        {{kDuration, false, true, true, 3, 3, 224}, "[h]:mm:ss", "[h]:mm:ss", "%12.3f", "TIME12.3", "TIME12.3"},
        {{kDuration, false, false, false, 0, 3, 224}, "[h]:mm:ss", "[h]:mm:ss", "%12.0g", "TIME8.0", "TIME8.0"},
        {{kDuration, false, true, true, 2, 2, 240}, "[h]:mm:ss", "[h]:mm:ss", "%12.2f", "TIME11.2", "DTIME14.2"},
        {{kDuration, false, false, false, 0, 2, 240}, "[h]:mm:ss", "[h]:mm:ss", "%12.0g", "TIME8.0", "DTIME11.0"},
        {{kDuration, false, false, false, 0, 2, 112}, "[h]:mm:ss", "[h]:mm:ss", "%12.0g", "TIME8.0", "DTIME8"},
        {{kDuration, false, true, false, 0, 2, 96}, "[h]:mm:ss", "[h]:mm:ss", "%12.2g", "TIME8.2", "TIME5"},
    };
    for (const Case &c : cases) {
        const DSNumberFormatter *f = make(c.format);
        SCOPED_TRACE(::testing::Message() << c.format);
        EXPECT_EQ(f->ExcelFormatString(), c.excel);
        EXPECT_EQ(f->ExcelFormatStringForIntegers(), c.excelIntegers);
        EXPECT_EQ(f->StataFormatString(), c.stata);
        EXPECT_EQ(f->SASFormatString(), c.sas);
        EXPECT_EQ(f->SPSSFormatString(), c.spss);
    }
}

TEST_F(OtherPackages, CurrencyPrefixFollowsTheLocale)
{
    DSLocale::setCurrentLocaleIdentifier("en_GB");
    EXPECT_EQ(make({2, true, true, true, 2, 2})->ExcelFormatString(), "£#,##0.00");
}

// What each string sets, starting from one known format; attributes the
// string does not speak of keep the start's values.
TEST_F(OtherPackages, StringsSetTheNumberFormat)
{
    enum Notation { Excel, Stata, SAS, SPSS };
    const Number start{1, false, true, false, 1, 6, 240, 1};
    auto with = [&start](auto change) {
        Number n = start;
        change(n);
        return n;
    };
    struct Case {
        Notation notation;
        const char *string;
        Number expected;
    };
    const Case cases[] = {
        {Excel, "0.00", with([](Number &n) { n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {Excel, "#,##0.0#", with([](Number &n) { n.applyMinimum = true, n.minimum = 1, n.maximum = 2; })},
        {Excel, "0", with([](Number &n) { n.applyMinimum = false, n.fraction = false; })},
        {Excel, "General", start},
        {Excel, "0.00%", with([](Number &n) { n.style = 3, n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {Excel, "0.00E+00", with([](Number &n) { n.style = 4, n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {Excel, "$#,##0.00", with([](Number &n) { n.style = 2, n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {Excel, "[h]:mm:ss", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0; })},
        {Excel, "mm:ss.0",
         with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.applyMinimum = true, n.minimum = 1, n.maximum = 1; })},
        {Excel, "h:mm:ss", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0; })},
        {Excel, "h:mm AM/PM", start},

        {Stata, "%10.2f", with([](Number &n) { n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {Stata, "%-10.2fc",
         with([](Number &n) { n.applyMinimum = true, n.minimum = 2, n.maximum = 2, n.grouping = true; })},
        {Stata, "%010.0f", with([](Number &n) { n.fraction = false; })},
        {Stata, "%9.2g", with([](Number &n) { n.maximum = 2; })},
        {Stata, "%9.0g", start},
        {Stata, "%9.0gc", with([](Number &n) { n.grouping = true; })},
        {Stata, "%10.3e", with([](Number &n) { n.style = 4, n.applyMinimum = true, n.minimum = 3, n.maximum = 3; })},
        {Stata, "%10.0e", with([](Number &n) { n.style = 4, n.fraction = false; })},
        {Stata, "%td", start},
        {Stata, "%9s", start},
        {Stata, "%09.2g", start},
        {Stata, "%9.2gx", start},

        {SAS, "DOLLAR12.2", with([](Number &n) { n.style = 2; })},
        {SAS, "E10.", with([](Number &n) { n.style = 4; })},
        {SAS, "E", with([](Number &n) { n.style = 4; })},
        {SAS, "PERCENT8.2", with([](Number &n) { n.style = 3; })},
        {SAS, "TIME8.", with([](Number &n) { n.style = kDuration; })},
        {SAS, "EURO8.2", start},
        {SAS, "F8.2", start},

        {SPSS, "F8.2", with([](Number &n) { n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {SPSS, "COMMA9.1",
         with([](Number &n) { n.grouping = true, n.applyMinimum = true, n.minimum = 1, n.maximum = 1; })},
        {SPSS, "DOT9.0", with([](Number &n) { n.grouping = true, n.fraction = false; })},
        {SPSS, "DOLLAR", with([](Number &n) { n.style = 2, n.grouping = true, n.fraction = false; })},
        {SPSS, "DOLLAR10.2",
         with([](Number &n) { n.style = 2, n.grouping = true, n.applyMinimum = true, n.minimum = 2, n.maximum = 2; })},
        {SPSS, "PCT5", with([](Number &n) { n.style = 3, n.fraction = false; })},
        {SPSS, "E10.3", with([](Number &n) { n.style = 4, n.applyMinimum = true, n.minimum = 3, n.maximum = 3; })},
        {SPSS, "DTIME5", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.units = 112, n.fraction = false; })},
        {SPSS, "DTIME11", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.units = 240, n.fraction = false; })},
        {SPSS, "DTIME11.2",
         with([](Number &n) {
             n.style = kDuration, n.unitsStyle = 0, n.units = 240, n.applyMinimum = true, n.minimum = 2, n.maximum = 2;
         })},
        {SPSS, "TIME5", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.units = 96, n.fraction = false; })},
        {SPSS, "TIME8", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.units = 224, n.fraction = false; })},
        {SPSS, "TIME11.2",
         with([](Number &n) {
             n.style = kDuration, n.unitsStyle = 0, n.units = 224, n.applyMinimum = true, n.minimum = 2, n.maximum = 2;
         })},
        // MTIME reads no width or decimals: the fraction is hidden.
        {SPSS, "MTIME8.2", with([](Number &n) { n.style = kDuration, n.unitsStyle = 0, n.units = 192, n.fraction = false; })},
        {SPSS, "A8", start},
        {SPSS, "ADATE10", start},
        {SPSS, "F8", start},
    };
    for (const Case &c : cases) {
        DSNumberFormatter *f = make(start);
        switch (c.notation) {
        case Excel: f->setExcelFormatString(c.string); break;
        case Stata: f->setStataFormatString(c.string); break;
        case SAS: f->setSASFormatString(c.string); break;
        case SPSS: f->setSPSSFormatString(c.string); break;
        }
        EXPECT_EQ(read(f), c.expected) << c.string;
    }
}

// A string read into a new format and written again is the same string.
TEST_F(OtherPackages, StringsRoundTrip)
{
    // "DTIME8" is not among them: the width 8 reads as days to seconds.
    const char *spss[] = {"F8.2",      "F8.0",      "DOLLAR8.2", "PCT8.1",  "E8.3",    "MTIME5",
                          "DTIME11.0", "DTIME14.2", "TIME5",     "TIME8.0", "TIME11.2"};
    for (const char *s : spss) {
        DSNumberFormatter *f = make({});
        f->setSPSSFormatString(s);
        EXPECT_EQ(f->SPSSFormatString(), s);
    }
    const char *stata[] = {"%12.2fc", "%12.2f", "%12.3e", "%12.3gc"};
    for (const char *s : stata) {
        DSNumberFormatter *f = make({});
        f->setStataFormatString(s);
        EXPECT_EQ(f->StataFormatString(), s);
    }
    // Excel strings say nothing of grouping: the rest comes back.
    const char *excel[] = {"0.00", "0.0%", "0.000E+0", "0", "[h]:mm:ss"};
    for (const char *s : excel) {
        DSNumberFormatter *f = make({});
        f->setExcelFormatString(s);
        EXPECT_EQ(f->ExcelFormatString(), s);
    }
    // And a format written and read back keeps what the notation holds.
    const Number formats[] = {
        {1, false, true, true, 2, 2},
        {3, false, true, true, 1, 1},
        {4, false, true, true, 3, 3},
        {2, true, false, false, 0, 2},
    };
    for (const Number &n : formats) {
        DSNumberFormatter *back = make({});
        back->setSPSSFormatString(*make(n)->SPSSFormatString());
        EXPECT_EQ(read(back), n) << *make(n)->SPSSFormatString();
    }
}

TEST_F(OtherPackages, TextFormatSAS)
{
    auto *text = context.insertNewObject<DSTextFormatter>("DSTextFormatter");
    EXPECT_EQ(text->SASFormatString(), "$");
    text->setSASFormatString("$CHAR20.");
    EXPECT_FALSE(text->apply_case_transformation());
    text->setSASFormatString("$UPCASE20.");
    EXPECT_TRUE(text->apply_case_transformation());
    EXPECT_EQ(text->case_transformation(), 1);
    EXPECT_EQ(text->SASFormatString(), "$UPCASE");
    text->setCase_transformation(-1);
    EXPECT_EQ(text->SASFormatString(), "$");
}

TEST_F(OtherPackages, DateFormatSPSSByLocalePattern)
{
    struct Case {
        const char *locale;
        int64_t style;
        bool pad;
        const char *spss;
    };
    // Patterns of the templates in ICU's locale data (DateTimePatternGenerator
    // getBestPattern): en_US "yyMd" M/d/yy, "yyMMdd" MM/dd/yy, "yMMdd"
    // MM/dd/y (not four y, so no 10-wide format); de_DE "yyMMdd" dd.MM.yy;
    // ja_JP "yyMMdd" yy/MM/dd; sv_SE "yyMd" yy-MM-dd, "yMd" y-MM-dd.
    const Case cases[] = {
        {"en_US", 1, false, "ADATE8"},
        {"en_US", 1, true, "ADATE8"},
        {"en_US", 100, true, "DATE11"},
        {"en_US", 2, false, "DATE11"},
        {"de_DE", 1, true, "EDATE8"},
        {"ja_JP", 1, true, "SDATE8"},
        {"sv_SE", 1, false, "DATE9"},
        {"sv_SE", 100, false, "DATE11"},
    };
    for (const Case &c : cases) {
        DSLocale::setCurrentLocaleIdentifier(c.locale);
        auto *date = context.insertNewObject<DSDateFormatter>("DSDateFormatter");
        date->setDate_style(c.style);
        date->setZero_pad_date(c.pad);
        EXPECT_EQ(date->SPSSFormatString(), c.spss) << c.locale << " " << c.style << " " << c.pad;
    }
}

TEST(ExcelSheetName, IsFitForAWorksheet)
{
    EXPECT_EQ(ds_excel_sheet_name("Q1/Q2 [draft]", "Sheet"), "Q1Q2 draft");
    EXPECT_EQ(ds_excel_sheet_name(std::string(40, 'x'), "Sheet"), std::string(31, 'x'));
    EXPECT_EQ(ds_excel_sheet_name(":/", "Sheet 1"), "Sheet 1");
    EXPECT_EQ(ds_excel_sheet_name("a*b?c\\d", "S"), "abcd");
    // Counted in UTF-16 units: thirty "é" and a character of two units
    // would be 32, so the last one goes.
    std::string accented;
    for (int i = 0; i < 30; ++i)
        accented += "é";
    EXPECT_EQ(ds_excel_sheet_name(accented + "𝑥", "S"), accented);
    EXPECT_EQ(ds_excel_sheet_name(accented + "ab", "S"), accented + "a");
}

} // namespace
