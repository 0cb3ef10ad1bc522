// One duration parser below the windows: a duration typed into a cell of a
// duration column, read from a CSV file and read back by the live formatter
// of a duration number format all come to ds_parse_duration. Nothing of the
// window side is linked or installed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "ds_time_scanners.h"
#include "import_test_model.h"
#include "store/DSManagedObjectContext.h"

namespace {

// The texts of one column; the first decides that the column holds durations.
const char *const kTexts[] = {"1 h 30 min", "1 w 2 d 3:04", "90:00", "45 sec", "2 d", "soon", "3 parsecs"};

std::string write_csv()
{
    char folder[] = "/tmp/korvid-durations-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string path = std::string(folder) + "/durations.csv";
    std::ofstream out(path);
    out << "wait\n";
    for (const char *text : kTexts)
        out << text << "\n";
    return path;
}

void expect_same(std::optional<double> got, double want, const std::string &what)
{
    if (std::isnan(want)) {
        EXPECT_FALSE(got.has_value()) << what;
        return;
    }
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_EQ(*got, want) << what;
}

} // namespace

TEST(OneDurationParser, CellFileAndFormatReadTheSame)
{
    const std::string path = write_csv();
    ASSERT_FALSE(path.empty());
    DSDataImporterCSV importer(path);
    importer.asyncParseWithManagedObjectModel(&ds_import_test_model());
    ASSERT_EQ(importer.asyncResult().size(), 1u);
    DSDataTable *table = importer.asyncResult()[0];
    ASSERT_EQ(table->sortedColumns().size(), 1u);
    auto *column = dynamic_cast<DSNumericColumn *>(table->sortedColumns()[0]);
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(column->isDuration());
    const double *values = nullptr;
    ASSERT_EQ(column->getValues(&values), int64_t(std::size(kTexts)));

    // A cell of the column reads typed text with the column's format.
    auto *cell_format = dynamic_cast<DSNumberFormatter *>(column->number_formatter());
    ASSERT_NE(cell_format, nullptr);
    std::unique_ptr<DSNumberFormatterICU> cell = cell_format->NSNumberFormatter();

    // The format panel makes a fresh duration format and reads with it.
    auto context = DSManagedObjectContext::detached(&ds_import_test_model());
    auto *panel_format = context->insertNewObject<DSNumberFormatter>("DSNumberFormatter");
    panel_format->setNumber_style(DSNumberFormatter::kDurationStyle);
    std::unique_ptr<DSNumberFormatterICU> panel = panel_format->NSNumberFormatter();

    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const double want = ds_parse_duration(kTexts[i]);
        const std::string what = kTexts[i];
        EXPECT_EQ(std::isnan(want), i >= 5) << what;
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(values[i])) << what << " in the file";
        } else {
            EXPECT_EQ(values[i], want) << what << " in the file";
        }
        expect_same(cell->numberFromString(kTexts[i]), want, what + " in a cell");
        expect_same(panel->numberFromString(kTexts[i]), want, what + " in the format panel");
    }
    EXPECT_EQ(ds_parse_duration("1 h 30 min"), 5400);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
