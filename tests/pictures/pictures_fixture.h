#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class DSAppDelegate;
class DSColumn;
class DSDataTable;
class DSNumericDataColumn;
class DSStatDocument;
class DSTextDataColumn;
class DSTimeDataColumn;
class QAction;
class QMainWindow;
class QString;

// The application's services, a QApplication and one untitled document
// whose active table the tests fill, for the whole test program.
struct PicturesWorld {
    static PicturesWorld &shared();
    DSStatDocument *document = nullptr;

    // A new table, made active, with the given number of records.
    DSDataTable *newTable(int64_t records, const std::string &name = "Table");
    DSNumericDataColumn *numeric(DSDataTable *table, const std::vector<double> &values, const std::string &name);
    DSTextDataColumn *text(DSDataTable *table, const std::vector<std::string> &values, const std::string &name);
    // Dates as seconds since 1 January 2001 GMT, one day long each.
    DSTimeDataColumn *dates(DSDataTable *table, const std::vector<double> &values, const std::string &name);
    // Makes the column the only selected one of its table.
    void select(DSColumn *column);

private:
    PicturesWorld();
    std::unique_ptr<DSAppDelegate> delegate_;
};

// Treats the times as survival times, right-censored where the status
// column holds the value.
void ds_censor_where(DSColumn *time, const std::string &status, double value);

// The item of the window's menu bar by its menu's and its own title.
QAction *ds_menu_action(QMainWindow &window, const QString &menu, const QString &title);

// A CSV file written by R's write.csv: the header's names and each
// column's texts (quotes removed).
struct CsvTable {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> columns;
    const std::vector<std::string> &column(const std::string &name) const;
    std::vector<double> numbers(const std::string &name) const;
};
CsvTable read_fixture_csv(const std::string &file);

// The values of tests/fixtures/pictures/reference.txt and
// covariate_reference.txt by key.
const std::vector<double> &picture_reference(const std::string &key);

// Seconds since 1 January 2001 GMT of a "YYYY-MM-DD" date.
double fixture_date(const std::string &text);

// The output folder of screenshots and exports in the build tree.
std::string pictures_output_path(const std::string &name);
