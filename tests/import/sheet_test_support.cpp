#include "sheet_test_support.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "DSCalendar.h"
#include "DSDataImporterMultiple.h"
#include "DSNumericColumn.h"
#include "DSTableLink.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "import_test_model.h"

DSDataTable *SheetImport::table(const std::string &name) const
{
    for (DSDataTable *t : tables)
        if (t->name() == name)
            return t;
    return nullptr;
}

DSColumn *SheetImport::column(const std::string &tableName, const std::string &name) const
{
    DSDataTable *t = table(tableName);
    if (!t)
        return nullptr;
    for (DSColumn *c : t->sortedColumns())
        if (c->name() == name)
            return c;
    return nullptr;
}

std::string ds_sheet_fixture(const std::string &name)
{
    return std::string(KORVID_TEST_FIXTURES) + "/sheets/" + name;
}

SheetImport ds_import_sheets(const std::string &path, bool detectDates, int64_t rowLimit)
{
    SheetImport out;
    out.importer = DSDataImporterMultiple::importerForURL(path);
    if (!out.importer)
        return out;
    out.importer->setDetectDates(detectDates);
    out.importer->setDetectDatesFormat("d/M/y");
    const DSManagedObjectModel *model = &ds_import_test_model();
    if (rowLimit == 0) {
        out.importer->asyncParseWithManagedObjectModel(model);
    } else {
        DSError error;
        auto links = out.importer->tableLinksForURL(path, model, &error);
        if (!links) {
            out.error = error;
            return out;
        }
        for (DSExternalTableLink *link : *links) {
            link->setRow_limit(rowLimit);
            link->setApply_row_limit(true);
        }
        out.importer->asyncParseTableLinks(model, *links);
    }
    out.ran = true;
    out.error = out.importer->asyncError();
    out.tables = out.importer->asyncResult();
    return out;
}

std::vector<std::string> ds_column_names(const DSDataTable *table)
{
    std::vector<std::string> out;
    for (DSColumn *c : table->sortedColumns())
        out.push_back(c->name());
    return out;
}

std::vector<double> ds_numbers(DSColumn *c)
{
    const double *v = nullptr;
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    if (!n)
        return {};
    const int64_t count = n->getValues(&v);
    return std::vector<double>(v, v + count);
}

std::vector<std::string> ds_texts(DSColumn *c)
{
    const char *const *v = nullptr;
    auto *t = dynamic_cast<DSTextColumn *>(c);
    if (!t)
        return {};
    const int64_t n = t->getTextValues(&v);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<missing>");
    return out;
}

std::vector<double> ds_times(DSColumn *c)
{
    const double *v = nullptr, *iv = nullptr;
    auto *t = dynamic_cast<DSTimeColumn *>(c);
    if (!t)
        return {};
    const int64_t n = t->getTimeValues(&v, &iv);
    return std::vector<double>(v, v + n);
}

std::vector<double> ds_intervals(DSColumn *c)
{
    const double *v = nullptr, *iv = nullptr;
    auto *t = dynamic_cast<DSTimeColumn *>(c);
    if (!t)
        return {};
    const int64_t n = t->getTimeValues(&v, &iv);
    return std::vector<double>(iv, iv + n);
}

std::string ds_kind(DSColumn *c)
{
    if (auto *t = dynamic_cast<DSTimeColumn *>(c))
        return t->isTimeOfDay() ? "time of day" : "time";
    if (dynamic_cast<DSNumericColumn *>(c))
        return "number";
    if (dynamic_cast<DSTextColumn *>(c))
        return "text";
    return "?";
}

double ds_gmt(int year, int month, int day, int hour, int minute, double second)
{
    return static_cast<double>(DSCalendar::daysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 +
           minute * 60.0 + second;
}

std::string ds_describe(const DSDataTable *table)
{
    std::ostringstream out;
    out.precision(17);
    out << table->name() << " (" << table->num_records() << " records)\n";
    for (DSColumn *c : table->sortedColumns()) {
        out << "  " << c->name() << " [" << ds_kind(c) << "]:";
        if (ds_kind(c) == "number")
            for (double v : ds_numbers(c))
                out << ' ' << v;
        else if (ds_kind(c) == "text")
            for (const std::string &v : ds_texts(c))
                out << " '" << v << "'";
        else {
            const std::vector<double> iv = ds_intervals(c);
            size_t i = 0;
            for (double v : ds_times(c))
                out << ' ' << v << '/' << iv[i++];
        }
        out << '\n';
    }
    return out.str();
}

void ds_expect_values(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " record " << i << ": " << got[i];
        else
            EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " record " << i;
    }
}

DSDecimalCommaLocale::DSDecimalCommaLocale()
{
    const char *current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    auto comma = [] { return std::localeconv()->decimal_point[0] == ','; };
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name) && comma()) {
            ok_ = true;
            return;
        }
    // The system has none installed: one of our own, where the C library
    // looks for LOCPATH's locales.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvid-test-locales";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path target = folder / "de_DE.UTF-8";
    if (!std::filesystem::exists(target)) {
        // Made aside and moved in whole, for tests that run side by side.
        const std::filesystem::path made = folder / ("de_DE.UTF-8." + std::to_string(::getpid()));
        const std::string command = "localedef -i de_DE -f UTF-8 '" + made.string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        (void)status; // localedef reports warnings by its status; the folder tells
        std::filesystem::rename(made, target, ignored);
        std::filesystem::remove_all(made, ignored);
        if (!std::filesystem::exists(target))
            return;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") && comma();
}

DSDecimalCommaLocale::~DSDecimalCommaLocale()
{
    std::setlocale(LC_ALL, previous_.c_str());
    ::unsetenv("LOCPATH");
}
