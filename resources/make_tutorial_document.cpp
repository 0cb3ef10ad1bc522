// Writes the tutorial's sample document: one table "Fish" read from the
// table and labels that resources/tutorial/make_fish.R made, saved in the
// current store format as a read-only package.
//
//   make_tutorial_document fish.csv fish_labels.csv "share/korvid/Korvid Tutorial.korvid-ro"
#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include "DSStatDocument.h"

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "store/DSValue.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at each comma and knows no quoting, so a quoted comma would still divide its field. A
// blank line gives a row of no fields, an empty last field is dropped ("a,b," gives two), and a
// file that cannot be opened gives no rows.
std::vector<std::vector<std::string>> readCSV(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // getline strips the line feed alone; the carriage return of a CRLF file would stay in the
        // last field and make number() refuse it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ','))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// The whole text must be consumed: "12.5" passes, while "12x", " 12" and an empty field fail.
// from_chars ignores the locale, so the decimal sign is a point on each machine.
bool number(const std::string &text, double *value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && ptr == end;
}

int fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "make_tutorial_document: %s %s\n", what, detail.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s fish.csv fish_labels.csv output.korvid-ro\n", argv[0]);
        return 2;
    }
    // Must come before QApplication, which picks its platform plugin on construction; this way no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ds_install_subsystems(DSServices::shared());

    const auto table_rows = readCSV(argv[1]);
    const auto label_rows = readCSV(argv[2]);
    // Needs the header and one record at least; an unreadable file ends here too, since it gives
    // no rows.
    if (table_rows.size() < 2)
        return fail("no records in", argv[1]);
    const std::vector<std::string> &names = table_rows.front();
    // Turned from rows to columns: the field at row r, column c lands in values[c][r - 1].
    std::vector<std::vector<double>> values(names.size());
    for (size_t r = 1; r < table_rows.size(); ++r) {
        if (table_rows[r].size() != names.size())
            return fail("a record of another width in", argv[1]);
        for (size_t c = 0; c < names.size(); ++c) {
            double v = NAN;
            if (!number(table_rows[r][c], &v))
                return fail("not a number:", table_rows[r][c]);
            values[c].push_back(v);
        }
    }
    // Column name, then code as text, then label. The first row is skipped as a header, and a code
    // listed twice for a column keeps its last label.
    std::map<std::string, DSValue::Dictionary> labels;
    for (size_t r = 1; r < label_rows.size(); ++r) {
        if (label_rows[r].size() != 3)
            return fail("a label row not of three fields in", argv[2]);
        labels[label_rows[r][0]][label_rows[r][1]] = DSValue::string(label_rows[r][2]);
    }

    DSStatDocument document;
    DSError error;
    if (!document.initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error))
        return fail("no document:", error.message);
    auto *table = dynamic_cast<DSDataTable *>(document.data_root()->tableAtIndex(0));
    if (!table)
        return fail("no table", "");
    table->setName("Fish");
    // The records show the fishermen's names, not their codes.
    table->setShow_category_labels(true);
    DSManagedObjectContext *context = document.managedObjectContext();
    std::vector<DSColumn *> columns;
    for (size_t c = 0; c < names.size(); ++c) {
        auto *column = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        column->setDefaultValues();
        column->setName(names[c]);
        columns.push_back(column);
    }
    table->insertNewColumns(columns, 0);
    // The cast holds because the loop above made each of these columns as a DSNumericDataColumn.
    for (size_t c = 0; c < names.size(); ++c) {
        auto *column = static_cast<DSNumericDataColumn *>(columns[c]);
        for (double v : values[c])
            if (!column->appendValue(v))
                return fail("column not filled:", names[c]);
        // A column without labels stays plain numeric; a label row naming a column the table lacks
        // is passed over silently.
        auto found = labels.find(names[c]);
        if (found != labels.end()) {
            column->setTreat_as_categories(true);
            column->replaceAllLabelsWithExternalLabels(DSValue::dictionary(found->second));
        }
        if (!column->save(&error))
            return fail("column not stored:", error.message);
    }
    // The width check on each record gave the columns equal lengths, so the first one's length is
    // the record count.
    table->setNum_records(int64_t(values.front().size()));
    document.processPendingChanges();

    const std::filesystem::path out = argv[3];
    std::error_code ec;
    // Clears earlier output, file or directory. The error code overload keeps a failure from
    // throwing, and ec is not read: the save's own result decides.
    std::filesystem::remove_all(out, ec);
    if (!document.saveToURL(QString::fromLocal8Bit(argv[3]), QString::fromLatin1(DSStatDocument::DocumentType),
                            DSSaveOperation::SaveAs, &error))
        return fail("not saved:", error.message);
    document.close();
    return 0;
}
