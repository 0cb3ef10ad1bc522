/*
 * Sets up an application with one untitled document and fills it with tables and columns for the
 * picture tests. PicturesWorld is created once, on first use, and everything else that touches the
 * document relies on it. The usual path is to read a CSV file, make a table with its record count,
 * and then add columns from the parsed values. Missing numbers travel as NaN from the parser to
 * the columns. The remaining helpers look up reference values, find menu items, set censoring and
 * name output files.
 */
#include "pictures_fixture.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DSAppDelegate.h"
#include "DSCalendar.h"
#include "DSColumnSelection.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableState.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"

namespace {

const std::string kFixtures = std::string(KORVID_TEST_FIXTURES) + "/pictures/";

// Defaults are set first so that they can't overwrite the name and index. The index is read before
// the column joins the table, so it equals the number of columns already there. Callers append the
// values afterwards and then save.
template <class T> T *add_column(DSDataTable *table, const char *entity, const std::string &name)
{
    T *column = table->managedObjectContext()->insertNewObject<T>(entity);
    column->setDefaultValues();
    column->setName(name);
    column->setIndex(int64_t(table->columns().size()));
    column->setTable(table);
    column->makeDependencies();
    return column;
}

// "NA" and empty text give NaN. So does text that isn't a number, because from_chars leaves the
// value untouched when it fails. Unlike strtod, from_chars ignores the locale, so the decimal sign
// is always a point.
double parse_number(const std::string &text)
{
    double value = std::nan("");
    if (text == "NA" || text.empty())
        return value;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// Never deleted, so the document and the application delegate stay valid until the process ends,
// whatever the order of other static destructors.
PicturesWorld &PicturesWorld::shared()
{
    static PicturesWorld *world = new PicturesWorld;
    return *world;
}

PicturesWorld::PicturesWorld()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // rather than locals that would vanish when the constructor returns.
    static int argc = 1;
    static char name[] = "test_pictures";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    // Tests show and hide windows one after another; without this, closing the last one could end
    // the application.
    QApplication::setQuitOnLastWindowClosed(false);
    qputenv("KORVID_NO_ALERTS", "1");
    // The subsystems are installed before the delegate is made and launched, and the document
    // comes last because the delegate's controller opens it.
    ds_install_subsystems(DSServices::shared());
    delegate_ = std::make_unique<DSAppDelegate>();
    delegate_->applicationDidFinishLaunching();
    DSError error;
    document = delegate_->documentController()->openUntitledDocumentAndDisplay(false, &error);
    if (!document)
        throw std::runtime_error("no document: " + error.message);
}

// The table is placed after the existing ones and becomes the active table. Its record count is
// set here, before any column exists, so records should match the number of values later given to
// each column.
DSDataTable *PicturesWorld::newTable(int64_t records, const std::string &name)
{
    DSDataRoot *root = document->data_root();
    auto *table = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName(name);
    root->insertTable(table, int64_t(root->tables().size()));
    table->setData_root(root);
    table->makeDependencies();
    table->setNum_records(records);
    document->setActive_table(table);
    document->processPendingChanges();
    return table;
}

DSNumericDataColumn *PicturesWorld::numeric(DSDataTable *table, const std::vector<double> &values,
                                            const std::string &name)
{
    auto *column = add_column<DSNumericDataColumn>(table, "DSNumericDataColumn", name);
    // Values go in record order, NaN for a missing one. A refused value aborts at once, since
    // skipping it would shift all later records.
    for (double v : values)
        if (!column->appendValue(v))
            std::abort();
    column->save();
    return column;
}

DSTextDataColumn *PicturesWorld::text(DSDataTable *table, const std::vector<std::string> &values,
                                      const std::string &name)
{
    auto *column = add_column<DSTextDataColumn>(table, "DSTextDataColumn", name);
    for (const std::string &v : values)
        column->appendTextValue(v.c_str());
    column->save();
    return column;
}

// Values are seconds since 1 January 2001, as fixture_date returns them. The 86400 passed with
// each is the number of seconds in a day.
DSTimeDataColumn *PicturesWorld::dates(DSDataTable *table, const std::vector<double> &values, const std::string &name)
{
    auto *column = add_column<DSTimeDataColumn>(table, "DSTimeDataColumn", name);
    for (double v : values)
        if (!column->appendTimeValue(v, 86400))
            std::abort();
    column->save();
    return column;
}

// Replaces the selection of the column's own table, so the column must already belong to one.
void PicturesWorld::select(DSColumn *column)
{
    DSColumnSelection *selection = ds_table_state::column_selection(column->table());
    selection->removeAllColumns();
    selection->addColumn(column);
}

// The first column of that name wins, and an unknown name throws. The reference points into this
// CsvTable and is valid only as long as it lives.
const std::vector<std::string> &CsvTable::column(const std::string &name) const
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return columns[i];
    throw std::runtime_error("no column " + name);
}

std::vector<double> CsvTable::numbers(const std::string &name) const
{
    std::vector<double> out;
    for (const std::string &text : column(name))
        out.push_back(parse_number(text));
    return out;
}

CsvTable read_fixture_csv(const std::string &file)
{
    std::ifstream in(kFixtures + file);
    if (!in)
        throw std::runtime_error("cannot read " + file);
    // write.csv quotes texts and never puts a comma or quote inside them
    // in these data sets.
    auto split = [](const std::string &line) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s(line);
        while (std::getline(s, field, ',')) {
            // Strips the outer quotes, so "Ozone" in quotes becomes plain Ozone. The size check
            // keeps a lone quote character from being cut.
            if (field.size() >= 2 && field.front() == '"')
                field = field.substr(1, field.size() - 2);
            fields.push_back(field);
        }
        return fields;
    };
    CsvTable table;
    std::string line;
    std::getline(in, line);
    table.names = split(line);
    table.columns.resize(table.names.size());
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(line);
        // A line that ends in a comma loses its last empty field in getline, so short rows are
        // padded with empty text, which numbers turns into NaN. All columns thus keep equal
        // length; fields beyond the header are dropped.
        for (size_t i = 0; i < table.names.size(); ++i)
            table.columns[i].push_back(i < fields.size() ? fields[i] : std::string());
    }
    return table;
}

// Both texts must match exactly, including any & that marks a shortcut key. Only direct items of
// the menu are searched, not submenus, and the result is null if nothing matches.
QAction *ds_menu_action(QMainWindow &window, const QString &menu, const QString &title)
{
    for (QAction *top : window.menuBar()->actions())
        if (top->text() == menu && top->menu())
            for (QAction *item : top->menu()->actions())
                if (item->text() == title)
                    return item;
    return nullptr;
}

// Marks a record as censored when its status column equals the value: with "status" and 1, records
// of status 1 are censored. The comparison is wrapped in an "or" of one part because the predicate
// is set as a compound.
void ds_censor_where(DSColumn *time, const std::string &status, double value)
{
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(status), DSExpression::expressionForConstantValue(value),
                  DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo)}));
}

const std::vector<double> &picture_reference(const std::string &key)
{
    static const std::map<std::string, std::vector<double>> values = [] {
        std::map<std::string, std::vector<double>> out;
        // The three files share one map, so a key found in two of them would get the values of
        // both, joined in file order.
        for (const char *file : {"reference.txt", "covariate_reference.txt", "cell_reference.txt"}) {
            std::ifstream in(kFixtures + file);
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream s(line);
                std::string k, word;
                s >> k;
                while (s >> word)
                    out[k].push_back(parse_number(word));
            }
        }
        return out;
    }();
    auto it = values.find(key);
    if (it == values.end())
        throw std::runtime_error("no reference " + key);
    return it->second;
}

// Expects text as YYYY-MM-DD, at least ten characters long, since the positions are fixed. For
// example, 2001-01-03 is two days after the start and gives 172800, while 2000-12-31 gives -86400.
double fixture_date(const std::string &text)
{
    int64_t y = 0, m = 0, d = 0;
    std::from_chars(text.data(), text.data() + 4, y);
    std::from_chars(text.data() + 5, text.data() + 7, m);
    std::from_chars(text.data() + 8, text.data() + 10, d);
    return double(DSCalendar::daysFromCivil(y, m, d) - DSCalendar::daysFromCivil(2001, 1, 1)) * 86400;
}

std::string pictures_output_path(const std::string &name)
{
    const QString folder = QStringLiteral(KORVID_TEST_BINARY_DIR "/output");
    // Creates the folder with any missing parents and does nothing if it exists, so callers can
    // save straight to the returned path.
    QDir().mkpath(folder);
    return (folder + QLatin1Char('/') + QString::fromStdString(name)).toStdString();
}
