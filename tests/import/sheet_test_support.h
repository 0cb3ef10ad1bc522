// Running a workbook importer over a fixture and reading what it made.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSColumn.h"
#include "DSDataImporter.h"
#include "DSDataTable.h"
#include "DSError.h"

struct SheetImport {
    std::shared_ptr<DSDataImporter> importer;
    std::vector<DSDataTable *> tables;
    std::optional<DSError> error;
    bool ran = false;

    DSDataTable *table(const std::string &name) const;
    DSColumn *column(const std::string &table, const std::string &column) const;
};

std::string ds_sheet_fixture(const std::string &name);
// Imports every table of the file through the importer the extension
// chooses; with a row limit, through its links.
SheetImport ds_import_sheets(const std::string &path, bool detectDates = false, int64_t rowLimit = 0);

std::vector<std::string> ds_column_names(const DSDataTable *table);
std::vector<double> ds_numbers(DSColumn *c);
std::vector<std::string> ds_texts(DSColumn *c);
std::vector<double> ds_times(DSColumn *c);
std::vector<double> ds_intervals(DSColumn *c);
// "number", "time", "time of day" or "text".
std::string ds_kind(DSColumn *c);
// Seconds since 1 January 2001 of a date and time in GMT.
double ds_gmt(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
// Expects the values (NaN: a missing value) to the last bit.
void ds_expect_values(const std::vector<double> &got, const std::vector<double> &want, const std::string &what);
// A one-line description of every column, for failure messages.
std::string ds_describe(const DSDataTable *table);

// Sets the whole process to a locale whose decimal point is a comma, as an
// application does at start, until destroyed. Without such a locale on the
// system one is compiled into a temporary folder; ok() is false when even
// that is impossible.
class DSDecimalCommaLocale {
public:
    DSDecimalCommaLocale();
    ~DSDecimalCommaLocale();
    DSDecimalCommaLocale(const DSDecimalCommaLocale &) = delete;
    DSDecimalCommaLocale &operator=(const DSDecimalCommaLocale &) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};
