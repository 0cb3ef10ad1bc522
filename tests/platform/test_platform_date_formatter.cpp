#include "DSCalendar.h"
#include "DSDateFormatterICU.h"

#include <gtest/gtest.h>

#include <cmath>

// Patterns and texts are the locales' published conventions (CLDR);
// "\u202f" is the narrow no-break space before AM and PM.

namespace {

double gmt(int64_t y, int64_t m, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0)
{
    DSDateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return DSCalendar().dateFromComponents(c);
}

} // namespace

TEST(PlatformDateFormatter, SkeletonsBecomeTheLocalesPatterns)
{
    struct Case {
        const char *skeleton;
        const char *locale;
        const char *pattern;
    };
    const Case cases[] = {
        {"yMd", "en_US", "M/d/y"},
        {"yMd", "de_DE", "d.M.y"},
        {"yMd", "en_GB", "dd/MM/y"},
        {"yyMd", "en_US", "M/d/yy"},
        {"yMMMd", "en_US", "MMM d, y"},
        {"yMMMd", "de_DE", "d. MMM y"},
        {"MMMMy", "en_US", "MMMM y"},
        {"jmm", "en_US", "h:mm\u202fa"},
        {"jmm", "de_DE", "HH:mm"},
        {"jmmss", "en_US", "h:mm:ss\u202fa"},
        {"Jmm", "de_DE", "HH:mm"},
        {"y", "en_US", "y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DSDateFormatterICU::dateFormatFromTemplate(c.skeleton, c.locale), c.pattern)
            << c.skeleton << " " << c.locale;
}

TEST(PlatformDateFormatter, WritesInGMT)
{
    struct Case {
        const char *locale;
        const char *pattern;
        double time;
        const char *text;
    };
    const Case cases[] = {
        {"en_US", "yyyy-MM-dd HH:mm:ss", gmt(2020, 3, 1, 14, 5, 9), "2020-03-01 14:05:09"},
        {"en_US", "MMMM", gmt(2001, 3, 1), "March"},
        {"en_US", "MMM", gmt(2001, 3, 1), "Mar"},
        {"de_DE", "MMMM", gmt(2001, 3, 1), "März"},
        {"en_US", "EEEE", 2 * 86400.0, "Wednesday"}, // 1 January 2001 was a Monday
        {"fr_FR", "EEE", 0.0, "lun."},
        {"en_US", "h:mm a", gmt(2001, 1, 1, 23, 59), "11:59 PM"},
        {"en_US", "y", gmt(2010, 6, 1), "2010"},
        {"en_US", "yyyy-MM-dd G", gmt(2020, 1, 1), "2020-01-01 AD"},
        // Before the Julian cutover the dates stay Gregorian.
        {"en_US", "yyyy-MM-dd", -13197686400.0, "1582-10-14"},
        {"en_US", "yyyy-MM-dd", -13198550400.0, "1582-10-04"},
        {"en_US", "yyyy-MM-dd", gmt(1582, 10, 10), "1582-10-10"},
        {"en_US", "yyyy-MM-dd EEE", gmt(1000, 3, 1), "1000-03-01 Sat"},
        {"en_US", "yyyy-MM-dd G", -63113904000.0 - 86400, "0001-12-31 BC"},
        {"en_US", "yyyy-MM-dd", NAN, ""},
    };
    for (const Case &c : cases) {
        DSDateFormatterICU f(c.locale);
        f.setDateFormat(c.pattern);
        EXPECT_EQ(f.stringFromDate(c.time), c.text) << c.pattern;
    }
}

TEST(PlatformDateFormatter, StylesAndTemplates)
{
    DSDateFormatterICU f("en_US");
    f.setDateStyle(DSDateFormatterICU::ShortStyle);
    EXPECT_EQ(f.dateFormat(), "M/d/yy");
    EXPECT_EQ(f.stringFromDate(gmt(2020, 3, 1, 14)), "3/1/20");
    f.setTimeStyle(DSDateFormatterICU::ShortStyle);
    EXPECT_EQ(f.stringFromDate(gmt(2020, 3, 1, 14)), "3/1/20, 2:00\u202fPM");
    f.setDateStyle(DSDateFormatterICU::NoStyle);
    EXPECT_EQ(f.stringFromDate(gmt(2020, 3, 1, 14)), "2:00\u202fPM");
    f.setLocalizedDateFormatFromTemplate("yMMMd");
    EXPECT_EQ(f.dateFormat(), "MMM d, y");
    EXPECT_EQ(f.stringFromDate(gmt(1582, 10, 14)), "Oct 14, 1582");
    f.setLocaleIdentifier("de_DE");
    f.setLocalizedDateFormatFromTemplate("yMMMd");
    EXPECT_EQ(f.stringFromDate(gmt(2020, 3, 1)), "1. März 2020");

    // The same instant in another zone.
    DSDateFormatterICU berlin("en_US", *DSTimeZone::timeZoneWithName("Europe/Berlin"));
    berlin.setDateFormat("HH:mm");
    EXPECT_EQ(berlin.stringFromDate(gmt(2020, 7, 1, 13)), "15:00");

    // A copy keeps the settings and is independent.
    DSDateFormatterICU copy = f;
    f.setDateFormat("y");
    EXPECT_EQ(copy.stringFromDate(gmt(2020, 3, 1)), "1. März 2020");
}

TEST(PlatformDateFormatter, ReadsWholeDatesOnly)
{
    struct Case {
        const char *locale;
        int style;
        const char *pattern; // used when style is NoStyle
        const char *text;
        std::optional<double> time;
    };
    const Case cases[] = {
        {"en_US", DSDateFormatterICU::ShortStyle, nullptr, "3/1/20", gmt(2020, 3, 1)},
        {"en_US", DSDateFormatterICU::MediumStyle, nullptr, "Mar 1, 2020", gmt(2020, 3, 1)},
        {"en_US", DSDateFormatterICU::LongStyle, nullptr, "March 1, 2020", gmt(2020, 3, 1)},
        {"de_DE", DSDateFormatterICU::ShortStyle, nullptr, "01.03.20", gmt(2020, 3, 1)},
        {"en_US", DSDateFormatterICU::NoStyle, "yyyy-MM-dd", "1582-10-14", -13197686400.0},
        {"en_US", DSDateFormatterICU::NoStyle, "yyyy-MM-dd HH:mm", "2020-03-01 14:05", gmt(2020, 3, 1, 14, 5)},
        {"en_US", DSDateFormatterICU::ShortStyle, nullptr, "3/1/20 and more", std::nullopt},
        {"en_US", DSDateFormatterICU::ShortStyle, nullptr, "13/45/20", std::nullopt},
        {"en_US", DSDateFormatterICU::ShortStyle, nullptr, "", std::nullopt},
        {"en_US", DSDateFormatterICU::NoStyle, "yyyy-MM-dd", "2019-02-29", std::nullopt},
        {"en_US", DSDateFormatterICU::NoStyle, "", "2019-02-20", std::nullopt},
    };
    for (const Case &c : cases) {
        DSDateFormatterICU f(c.locale);
        if (c.style != DSDateFormatterICU::NoStyle)
            f.setDateStyle(c.style);
        else
            f.setDateFormat(c.pattern);
        EXPECT_EQ(f.dateFromString(c.text), c.time) << c.locale << " " << c.text;
    }
}
