// Date, time-of-day and text format entities: the templates they answer
// and the case changes and limits of text formats.
#include "DSDateFormatter.h"
#include "DSFormatEntities.h"
#include "DSTextFormatter.h"
#include "DSTimeOfDayFormatter.h"

#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace {

class FormatEntities : public ::testing::Test {
protected:
    static const DSManagedObjectModel *model()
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
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    DSManagedObjectContext context{model()};
};

TEST_F(FormatEntities, DateTemplates)
{
    struct Case {
        int64_t style;
        bool pad;
        const char *date, *year, *month, *day_and_month;
    } cases[] = {
        {1, false, "yyMd", "yy", "M", "Md"},
        {1, true, "yyMMdd", "yy", "MM", "MMdd"},
        {100, true, "yMMdd", "y", "MM", "MMdd"},
        {100, false, "yMd", "y", "M", "Md"},
        {2, true, "yMMMd", "y", "MMM", "MMMd"},
        {3, true, "yMMMMd", "y", "MMMM", "MMMMd"},
        {3, false, "yMMMMd", "y", "MMMM", "MMMMd"},
    };
    auto *format = context.insertNewObject<DSDateFormatter>("DSDateFormatter");
    ASSERT_TRUE(format);
    for (const Case &c : cases) {
        format->setDate_style(c.style);
        format->setZero_pad_date(c.pad);
        EXPECT_EQ(format->dateFormatTemplate(), c.date) << c.style << c.pad;
        EXPECT_EQ(format->yearFormatTemplate(), c.year);
        EXPECT_EQ(format->monthFormatTemplate(), c.month);
        EXPECT_EQ(format->dayAndMonthFormatTemplate(), c.day_and_month);
    }
}

TEST_F(FormatEntities, TimeOfDayTemplates)
{
    auto *format = context.insertNewObject<DSTimeOfDayFormatter>("DSTimeOfDayFormatter");
    format->setShow_seconds(true);
    EXPECT_EQ(format->timeOfDayFormatTemplate(), "jmmss");
    EXPECT_EQ(format->timeOfDayWithoutPeriodFormatTemplate(), "Jmmss");
    format->setShow_seconds(false);
    EXPECT_EQ(format->timeOfDayFormatTemplate(), "jmm");
    EXPECT_EQ(format->timeOfDayWithoutPeriodFormatTemplate(), "Jmm");
}

TEST_F(FormatEntities, TextCaseAndLimits)
{
    struct Case {
        bool apply_case;
        int64_t case_transformation;
        int64_t characters; // -1: no limit
        int64_t words;      // -1: no limit
        bool ellipsis;
        const char *in, *truncated, *full;
    } cases[] = {
        {true, 0, -1, -1, false, "hello WORLD", "Hello World", "Hello World"},
        {true, 1, -1, -1, false, "straße", "STRASSE", "STRASSE"},
        {true, -1, -1, -1, false, "ABC Def", "abc def", "abc def"},
        {true, 7, -1, -1, false, "hello WORLD", "hello WORLD", "hello WORLD"},
        {false, 1, 5, -1, true, "abcdefgh", "abcde\u2026", "abcdefgh"},
        {false, 1, 5, -1, true, "abcde", "abcde", "abcde"},
        {false, 1, -1, 2, false, "one two three", "one two", "one two three"},
        {false, 1, -1, 2, true, "one two three", "one two\u2026", "one two three"},
        {false, 1, -1, 2, true, "one two", "one two", "one two"},
        {false, 1, -1, 2, false, "one, two, three", "one, two", "one, two, three"},
        {false, 1, 6, 2, false, "alpha beta gamma", "alpha ", "alpha beta gamma"},
        {false, 1, 6, 2, true, "alpha beta gamma", "alpha \u2026", "alpha beta gamma"},
        {false, 1, -1, 0, true, "one two", "one two", "one two"},
    };
    auto *format = context.insertNewObject<DSTextFormatter>("DSTextFormatter");
    ASSERT_TRUE(format);
    for (const Case &c : cases) {
        format->setApply_case_transformation(c.apply_case);
        format->setCase_transformation(c.case_transformation);
        format->setApply_character_limit(c.characters >= 0);
        format->setCharacter_limit(c.characters);
        format->setApply_word_limit(c.words >= 0);
        format->setWord_limit(c.words);
        format->setAdd_ellipses(c.ellipsis);
        EXPECT_EQ(format->formatAndTruncateString(std::string(c.in)).value_or("<nil>"), c.truncated) << c.in;
        EXPECT_EQ(format->formatString(std::string(c.in)).value_or("<nil>"), c.full) << c.in;
    }
    EXPECT_FALSE(format->formatString(std::nullopt));
    EXPECT_FALSE(format->formatAndTruncateString(std::nullopt));
}

TEST_F(FormatEntities, TextRanges)
{
    auto *format = context.insertNewObject<DSTextFormatter>("DSTextFormatter");
    format->setApply_case_transformation(true);
    format->setCase_transformation(1);
    EXPECT_EQ(format->formatAndTruncateRange(DSValue::string("a"), DSValue::string("c")), "A \u2013 C");
    EXPECT_EQ(format->formatAndTruncateRange(DSValue::string("b"), DSValue::string("b")), "B");
}

} // namespace
