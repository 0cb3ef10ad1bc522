// Every importer reads a file's numbers the same in a locale whose decimal
// point is a comma, as the application sets it from the user's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sheet_test_support.h"

namespace {

const double NA = std::nan("");

std::string fixture(const std::string &name) { return std::string(KORVID_TEST_FIXTURES) + "/" + name; }

struct LocaleCase {
    const char *file, *table, *column;
    std::vector<double> values;
};

// The values each importer's own test expects of these files.
const LocaleCase kCases[] = {
    {"json/nested.json", "rows", "w", {NA, 1.5, -2}},
    {"access/V1997-test.mdb", "Table1", "F", {0, 444.555}},
    {"access/V2010-test.accdb", "Table1", "F", {0, 444.555}},
    {"sqlite/tables.sqlite", "b", "score", {1.5, NA, -0.25, 1e300}},
    {"dbf/people.dbf", "people", "SCORE", {1.5, -2.25, 100}},
    {"sheets/types.xlsx", "Second Sheet", "Value", {1.5, 3, 4.5, 6, 7.5}},
    {"statfiles/old_v10.dta", "old_v10", "x", {1.5, NA, 3}},
};

} // namespace

TEST(ImportLocale, NumbersReadTheSameUnderADecimalComma)
{
    DSDecimalCommaLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    for (const LocaleCase &c : kCases) {
        SCOPED_TRACE(c.file);
        SheetImport r = ds_import_sheets(fixture(c.file));
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_NE(r.column(c.table, c.column), nullptr) << (r.tables.empty() ? "" : ds_describe(r.tables[0]));
        ds_expect_values(ds_numbers(r.column(c.table, c.column)), c.values, c.file);
    }
}
