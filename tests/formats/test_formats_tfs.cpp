// Date formats between the notations of Excel, Stata and Unicode patterns
// (UTS #35): conversions, the fields a format shows and their styles.
#include <gtest/gtest.h>

#include <string>

#include "tfs.h"

namespace {

constexpr int X = TFS_FORMAT_EXCEL, S = TFS_FORMAT_STATA, U = TFS_FORMAT_UTS35;

TEST(Tfs, Conversions)
{
    const struct {
        int from, to;
        const char *format;
        int rc;
        const char *result;
    } cases[] = {
        // Unicode patterns to Excel.
        {U, X, "M/d/y", 0, "m/d/yyyy"},
        {U, X, "MMM d, y", 0, "mmm d, yyyy"},
        {U, X, "EEEE, MMMM d, y", 0, "dddd, mmmm d, yyyy"},
        {U, X, "HH:mm:ss", 0, "hh:mm:ss"},
        {U, X, "h:mm a", 0, "h:mm AM/PM"},
        {U, X, "h:mm\u202fa", 0, "h:mm AM/PM"},
        {U, X, "yyyy-MM-dd'T'HH:mm", 0, "yyyy-mm-dd\\Thh:mm"},
        {U, X, "mm:ss.SSS", 0, "mm:ss.000"},
        {U, X, "d 'de' MMMM", 0, "d \\d\\e mmmm"},
        {U, X, "h:mm", TFS_ERROR_UNSUPPORTED, ""},   // a 12-hour clock needs AM/PM in Excel
        {U, X, "QQQ y", TFS_ERROR_UNSUPPORTED, ""},  // Excel shows no quarters
        {U, X, "yyyy-MM-dd zzz", 0, "yyyy-mm-dd "},  // zones are not shown
        {U, X, "'open", TFS_ERROR_SYNTAX, ""},
        {U, X, "yyyy-MM-dd qq ff", TFS_ERROR_SYNTAX, ""},
        // Excel to Unicode patterns.
        {X, U, "yyyy-mm-dd", 0, "yyyy-MM-dd"},
        {X, U, "d-mmm-yy", 0, "d-MMM-yy"},
        {X, U, "[h]:mm:ss", 0, "H:mm:ss"},
        {X, U, "h:mm AM/PM", 0, "h:mm a"},
        {X, U, "mm:ss.0", 0, "mm:ss.S"},
        {X, U, "dddd", 0, "EEEE"},
        {X, U, "mmmmm", 0, "MMMMM"},
        {X, U, "m/d", 0, "M/d"},
        {X, U, "[$-409]mmmm d, yyyy;@", 0, "MMMM d, yyyy"},
        {X, U, "\"Week of \"d/m", 0, "'Week of 'd/M"},
        {X, U, "0.00", TFS_ERROR_SYNTAX, ""},
        {X, U, "General", TFS_ERROR_SYNTAX, ""},
        {X, U, "\"unterminated", TFS_ERROR_SYNTAX, ""},
        // Stata to Unicode patterns; the types without details show their
        // default details.
        {S, U, "%td", 0, "ddMMMyyyy"},
        {S, U, "%tcDD/NN/CCYY_HH:MM:SS.sss", 0, "dd/MM/yyyy HH:mm:ss.SSS"},
        {S, U, "%tm", 0, "yyyy'm'M"},
        {S, U, "%tq", 0, "yyyy'q'Q"},
        {S, U, "%tdDayname,_Month_dd,_CCYY", 0, "EEEE, MMMM d, yyyy"},
        {S, U, "%-tdYY+NN+DD", 0, "yyMMdd"},
        {S, U, "DD!.NN", 0, "dd.MM"},
        {S, U, "%9.2f", TFS_ERROR_SYNTAX, ""},
        {S, U, "%tdXX", TFS_ERROR_SYNTAX, ""},
        {S, U, "%th", TFS_ERROR_UNSUPPORTED, ""},     // no half-years in Unicode patterns
        // Unicode patterns to Stata details.
        {U, S, "M/d/y", 0, "nn/dd/CCYY"},
        {U, S, "d MMM y", 0, "dd_Mon_CCYY"},
        {U, S, "h:mm\u202fa", 0, "hh:MM_AM"},
        {U, S, "HH:mm:ss.SSS", 0, "HH:MM:SS.sss"},
        {U, S, "yyyy-MM-dd'T'HH", 0, "CCYY-NN-DD!THH"},
        {U, S, "EEE, QQQ", 0, "Day,_q"},
        // Between Excel and Stata.
        {X, S, "dd/mm/yyyy hh:mm", 0, "DD/NN/CCYY_HH:MM"},
        {S, X, "%tdDD.NN.CCYY", 0, "dd.mm.yyyy"},
        {S, X, "%tcHh:MM_am", 0, "hh:mm am/pm"},
        // Unknown notations.
        {U, 7, "y", TFS_ERROR_ARGUMENT, ""},
        {7, U, "y", TFS_ERROR_ARGUMENT, ""},
    };
    for (const auto &c : cases) {
        char out[256] = "junk";
        EXPECT_EQ(tfs_convert(c.format, c.from, out, c.to, sizeof out), c.rc) << c.format;
        EXPECT_STREQ(out, c.result) << c.format;
    }
}

TEST(Tfs, RoundTripsKeepTheFields)
{
    const char *patterns[] = {"yyyy-MM-dd HH:mm:ss", "d/M/yy", "EEEE d MMMM yyyy", "h:mm:ss a", "MM.dd.yyyy"};
    for (const char *pattern : patterns) {
        for (int via : {X, S}) {
            char there[256], back[256];
            ASSERT_EQ(tfs_convert(pattern, U, there, via, sizeof there), 0) << pattern;
            ASSERT_EQ(tfs_convert(there, via, back, U, sizeof back), 0) << there;
            uint16_t a = 0, b = 0;
            ASSERT_EQ(tfs_field_mask(pattern, U, &a), 0);
            ASSERT_EQ(tfs_field_mask(back, U, &b), 0);
            EXPECT_EQ(a, b) << pattern << " via " << there;
            for (int field : {TFS_FIELD_YEAR, TFS_FIELD_MONTH, TFS_FIELD_DAY, TFS_FIELD_HOUR}) {
                int32_t sa = -1, sb = -2;
                tfs_field_style(pattern, U, field, &sa);
                tfs_field_style(back, U, field, &sb);
                if (via == S && field == TFS_FIELD_YEAR && sa == 1)
                    sa = 4; // Stata writes every full year with four digits
                EXPECT_EQ(sa, sb) << pattern << " via " << there << " field " << field;
            }
        }
    }
}

TEST(Tfs, BuffersAndArguments)
{
    char small[4] = "xyz";
    EXPECT_EQ(tfs_convert("yyyy-MM-dd", U, small, X, sizeof small), TFS_ERROR_BUFFER);
    EXPECT_STREQ(small, "");
    char exact[11];
    EXPECT_EQ(tfs_convert("yyyy-MM-dd", U, exact, X, sizeof exact), 0);
    EXPECT_STREQ(exact, "yyyy-mm-dd");
    char out[16];
    EXPECT_EQ(tfs_convert(nullptr, U, out, X, sizeof out), TFS_ERROR_ARGUMENT);
    EXPECT_EQ(tfs_convert("y", U, nullptr, X, 16), TFS_ERROR_ARGUMENT);
    uint16_t mask = 0;
    EXPECT_EQ(tfs_field_mask("y", U, nullptr), TFS_ERROR_ARGUMENT);
    EXPECT_EQ(tfs_field_mask(nullptr, U, &mask), TFS_ERROR_ARGUMENT);
    EXPECT_EQ(tfs_field_style("y", U, TFS_FIELD_YEAR, nullptr), TFS_ERROR_ARGUMENT);
}

TEST(Tfs, FieldMasks)
{
    const struct {
        int notation;
        const char *format;
        int rc;
        unsigned mask;
    } cases[] = {
        {U, "yyyy-MM-dd HH:mm:ss", 0, 2048 | 256 | 64 | 16 | 8 | 4},
        {U, "h:mm a", 0, 16 | 8 | 32},
        {U, "EEEE", 0, TFS_FIELD_WEEKDAY},
        {U, "D", 0, 64},
        {U, "ss.SSS", 0, 4 | 1},
        {U, "'only text'", 0, 0},
        {U, "w/Y", 0, 128 | 2048},
        {X, "[h]:mm", 0, 16 | 8},
        {X, "mm:ss", 0, 8 | 4},
        {X, "mm/dd", 0, 256 | 64},
        {X, "h AM/PM", 0, 16 | 32},
        {X, "#,##0", TFS_ERROR_SYNTAX, 0},
        {S, "%tq", 0, 2048 | 512},
        {S, "%th", 0, 2048 | 1024},
        {S, "%tw", 0, 2048 | 128},
        {S, "%tyCC", 0, 4096},
        {S, "%tc", 0, 64 | 256 | 2048 | 16 | 8 | 4 | 1},
        {S, "%12.2fc", TFS_ERROR_SYNTAX, 0},
    };
    for (const auto &c : cases) {
        uint16_t mask = 0xFFFF;
        EXPECT_EQ(tfs_field_mask(c.format, c.notation, &mask), c.rc) << c.format;
        if (c.rc == 0) {
            EXPECT_EQ(mask, c.mask) << c.format;
        }
    }
}

TEST(Tfs, FieldStyles)
{
    const struct {
        int notation;
        const char *format;
        int field;
        int32_t style;
    } cases[] = {
        {U, "MMMM y", TFS_FIELD_MONTH, 6},
        {U, "LLLL", TFS_FIELD_MONTH, 7},
        {U, "d MMM", TFS_FIELD_MONTH, 5},
        {U, "dd.MM.yy", TFS_FIELD_MONTH, 2},
        {U, "dd.MM.yy", TFS_FIELD_YEAR, 2},
        {U, "dd.MM.yy", TFS_FIELD_DAY, 2},
        {U, "M/d/y", TFS_FIELD_MONTH, 1},
        {U, "M/d/y", TFS_FIELD_YEAR, 1},
        {U, "M/d/y", TFS_FIELD_DAY, 1},
        {U, "yyyy", TFS_FIELD_YEAR, 4},
        {U, "HH:mm", TFS_FIELD_MONTH, 0},
        {U, "h:mm a", TFS_FIELD_HOUR, 11},
        {U, "HH:mm", TFS_FIELD_HOUR, 2},
        {X, "mmmm d", TFS_FIELD_MONTH, 6},
        {X, "d-mmm-yy", TFS_FIELD_MONTH, 5},
        {X, "d-mmm-yy", TFS_FIELD_YEAR, 2},
        {X, "mm/dd/yyyy", TFS_FIELD_MONTH, 2},
        {X, "mm/dd/yyyy", TFS_FIELD_YEAR, 4},
        {X, "mm:ss", TFS_FIELD_MONTH, 0},
        {X, "hh:mm AM/PM", TFS_FIELD_HOUR, 12},
        {S, "%tdMonth_dd", TFS_FIELD_MONTH, 6},
        {S, "%td", TFS_FIELD_MONTH, 9},
        {S, "%tdDD/NN/YY", TFS_FIELD_MONTH, 2},
        {S, "%tdDD/NN/YY", TFS_FIELD_YEAR, 2},
        {S, "%tdDD/NN/YY", TFS_FIELD_DAY, 2},
        {S, "%tdnn/dd/CCYY", TFS_FIELD_YEAR, 4},
        {S, "%tdnn/dd/ccYY", TFS_FIELD_YEAR, 1},
    };
    for (const auto &c : cases) {
        int32_t style = -1;
        EXPECT_EQ(tfs_field_style(c.format, c.notation, c.field, &style), 0) << c.format;
        EXPECT_EQ(style, c.style) << c.format << " field " << c.field;
    }
    int32_t style = 77;
    EXPECT_EQ(tfs_field_style("0.00", X, TFS_FIELD_MONTH, &style), TFS_ERROR_SYNTAX);
    EXPECT_EQ(style, 77);
}

} // namespace
