// The Import menu's items for statistical-package files, Stata dictionaries
// and SPSS and SAS command files, triggered through the menu bar by their
// titles, offscreen: each sheet's wells, its Begin Import button, the
// errors it presents, and the tables that arrive; a table of delimited text
// described by SPSS commands is reloaded as delimited text.
#include <gtest/gtest.h>

#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DSColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSModelEntities.h"
#include "DSTimeColumn.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSFileBox.h"
#include "DSFileMenuDelegate.h"
#include "DSFormatEntities.h"
#include "DSImportDictionarySheetDelegate.h"
#include "DSImportSASBinarySheetDelegate.h"
#include "DSLinkEntities.h"
#include "DSNumericDataColumn.h"
#include "DSPivotEntities.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSTextDataColumn.h"
#include "ds_main_queue.h"
#include "import_test_model.h"
#include "store/DSManagedObjectModel.h"

namespace {

// KORVID_TEST_FIXTURES is a string literal from the build, so it is wrapped in std::string before
// anything is added to it. The arguments "csv" and "kinds.csv" give the root followed by
// /csv/kinds.csv.
std::string fixture(const std::string &folder, const std::string &name)
{
    return std::string(KORVID_TEST_FIXTURES) + "/" + folder + "/" + name;
}

// The application and the subsystems are set up once for the suite, while the window, the menu and
// the documents belong to one test. A test puts paths in chosen, triggers an item with choose(),
// works the sheet of the active document, calls waitForImports() and then looks up the tables.
class StatFilesMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for as long as it lives, so these are
        // static; plain locals would dangle once this function returned.
        static int argc = 1;
        static char name[] = "test_import_statfiles_sheets";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        // Qt allows one application object per process, so an existing one is reused. The new one
        // is deliberately left undeleted, as it has to outlast the tests.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_import_test_document_model;
    }

    // Replaces the services behind the File menu with lambdas over this object, so that documents
    // and file panels are under the test's control and no dialog waits for a user.
    void SetUp() override
    {
        DSFileMenuDelegate::Services s;
        s.activeDocument = [this] { return active; };
        // Builds a document with its window, as the sheets need one to appear on. If
        // initialisation fails, the half-made document is deleted, error keeps what initWithType
        // put there, and neither made nor active changes. On success the new document becomes the
        // active one, where sheet() and table() look.
        s.makeDocument = [this](bool, DSError *error) -> DSStatDocument * {
            auto *doc = new DSStatDocument;
            if (!doc->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), error)) {
                delete doc;
                return nullptr;
            }
            doc->makeWindowControllers();
            doc->windowControllerDidLoadNib();
            doc->showWindows();
            made.push_back(doc);
            active = doc;
            return doc;
        };
        s.closeDocument = [this](DSStatDocument *doc) {
            // Taken out of made first, so that TearDown does not delete the same document a second
            // time.
            made.erase(std::remove(made.begin(), made.end(), doc), made.end());
            if (active == doc)
                active = nullptr;
            doc->close();
            // Deletion waits for the event loop, so code further up the call stack can still
            // finish with the document.
            doc->deleteLater();
        };
        // Stands in for the file panel: it notes what the panel was asked to show and answers at
        // once with chosen. An empty list is what a cancelled panel returns.
        s.openFiles = [this](const QStringList &extensions, const QString &title, QWidget *) {
            panelExtensions = extensions;
            panelTitle = title;
            return chosen;
        };
        // The services are shared by the process but the lambdas capture this fixture, so each
        // test has to install its own set.
        DSServices::shared().fileMenu = s;
        QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
        menu = new DSFileMenuDelegate(file);
        menu->populateMenu(file);
    }

    // Deletes the documents that are still open; those that went through closeDocument have
    // already left the list.
    void TearDown() override
    {
        for (DSStatDocument *doc : made) {
            doc->close();
            delete doc;
        }
    }

    // Finds the item through the menu bar by its title, as a user does,
    // and chooses it.
    void choose(const QString &title)
    {
        for (QAction *top : window.menuBar()->actions()) {
            QMenu *m = top->menu();
            if (!m)
                continue;
            // The menu is never popped up, so the signal is sent by hand. Items that are filled in
            // or enabled on showing are then up to date before the search.
            emit m->aboutToShow();
            for (QAction *item : m->actions()) {
                if (item->text() == title) {
                    // A failed ASSERT leaves choose() only, and the calling test runs on. That is
                    // why the tests check the sheet or the document for null afterwards.
                    ASSERT_TRUE(item->isEnabled()) << title.toStdString();
                    item->trigger();
                    return;
                }
            }
        }
        // Reached when no title matched exactly, the trailing dots included. Only the direct items
        // of the top menus are searched, not submenus.
        FAIL() << "no menu item " << title.toStdString();
    }

    // Runs the main queue while it waits, because a plain sleep would leave work posted there
    // undone. The result is false if imports are still running when the limit is reached. The
    // count is not tied to one document.
    static bool waitForImports()
    {
        return ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30);
    }

    // Gives null without an active document, and also when the delegate under this key is of
    // another class, since qobject_cast checks the type.
    template <class T> T *sheet(const char *key)
    {
        return active ? qobject_cast<T *>(active->sheetDelegate(QString::fromLatin1(key))) : nullptr;
    }

    // Searches all descendants of the sheet by object name. A null sheet gives null, so a failed
    // sheet lookup can be passed straight in.
    static QPushButton *button(QObject *sheet, const char *name)
    {
        return sheet ? sheet->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }

    // Returns the first table with exactly this name, or null. Look the table up again after an
    // import or a reload instead of keeping an earlier pointer.
    DSTable *table(const std::string &name) const
    {
        if (!active)
            return nullptr;
        for (DSTable *t : active->data_root()->sortedTables())
            if (t->name() == name)
                return t;
        return nullptr;
    }

    QMainWindow window;
    DSFileMenuDelegate *menu = nullptr;
    // The document made last, or null before the first one and after it is closed. It is an alias
    // of an entry in made and is not deleted through this pointer.
    DSStatDocument *active = nullptr;
    // Owns the documents: whatever is still listed here at the end is closed and deleted by
    // TearDown.
    std::vector<DSStatDocument *> made;
    // The answer to the next file panel. It stays set after use, so a test must change it before
    // opening a panel for a different kind of file.
    QStringList chosen;
    // What the latest panel was asked for; each new panel overwrites both this and the title.
    QStringList panelExtensions;
    QString panelTitle;
};

DSColumn *column(DSTable *table, const std::string &name)
{
    for (DSColumn *c : table->sortedColumns())
        if (c->name() == name)
            return c;
    return nullptr;
}

// Copies the values out, so the result stays valid when the table changes later. A null column or
// one that is not numeric fails the cast and gives an empty vector, so callers that index the
// result depend on the column being numeric.
std::vector<double> numbers(DSColumn *c)
{
    const double *v = nullptr;
    auto *n = dynamic_cast<DSNumericColumn *>(c);
    if (!n)
        return {};
    const int64_t count = n->getValues(&v);
    return std::vector<double>(v, v + count);
}

// This item has no sheet: triggering it opens the panel straight away, so chosen must be filled
// before choose(). The table takes its name from the file, survey.sav becoming "survey".
TEST_F(StatFilesMenu, StataOrSPSSDataFileIsImported)
{
    chosen = {QString::fromStdString(fixture("statfiles", "survey.sav"))};
    choose(QStringLiteral("Import Stata or SPSS Data File..."));
    ASSERT_TRUE(waitForImports());
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->presentedErrors().isEmpty()) << active->presentedErrors().join("; ").toStdString();
    DSTable *survey = table("survey");
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->numberOfRecords(), 5);
    EXPECT_EQ(survey->sortedColumns().size(), 8u);
}

TEST_F(StatFilesMenu, SASDataFileSheet)
{
    choose(QStringLiteral("Import SAS Data File..."));
    auto *s = sheet<DSImportSASBinarySheetDelegate>("import_sas_binary_sheet_delegate");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->sheet() && s->sheet()->isVisible());
    QPushButton *begin = button(s->sheet(), "begin_import_button");
    ASSERT_TRUE(begin);
    EXPECT_FALSE(begin->isEnabled());

    chosen = {QString::fromStdString(fixture("statfiles", "survey.xpt"))};
    button(s->sheet(), "choose_data_button")->click();
    EXPECT_EQ(panelTitle, "Choose SAS data file (.sas7bdat, .ssp, or .xpt)");
    // The data file alone is enough to begin; the catalogue is optional.
    EXPECT_TRUE(begin->isEnabled());
    // Cancelling the panel after a choice keeps the files.
    chosen = {};
    button(s->sheet(), "choose_data_button")->click();
    EXPECT_EQ(s->data_file_box->fileURLs().size(), 1);
    EXPECT_TRUE(begin->isEnabled());

    // A catalogue ReadStat cannot read: the error, and the well stays empty.
    const std::string bad = std::filesystem::temp_directory_path() / "korvid-not-a-catalog.sas7bcat";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the sheet parses the file.
    std::ofstream(bad) << "not a catalog";
    chosen = {QString::fromStdString(bad)};
    button(s->sheet(), "choose_catalog_button")->click();
    EXPECT_EQ(panelTitle, "Choose SAS catalog file (.sas7bcat)");
    // Exactly one error also shows that the earlier steps, the cancelled panel among them,
    // presented none.
    ASSERT_EQ(active->presentedErrors().size(), 1);
    EXPECT_TRUE(active->presentedErrors()[0].startsWith("Error parsing catalog file: "))
        << active->presentedErrors()[0].toStdString();
    EXPECT_TRUE(s->catalog_file_box->fileURLs().isEmpty());
    std::remove(bad.c_str());

    begin->click();
    // The sheet goes away on the click itself, before the import has been waited for.
    EXPECT_FALSE(s->sheet()->isVisible());
    ASSERT_TRUE(waitForImports());
    DSTable *survey = table("survey");
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->numberOfRecords(), 5);
    EXPECT_TRUE(column(survey, "born"));
}

// A drag onto a well, as the window system delivers it: whether the well
// takes it when it enters, and whether it takes the drop.
std::pair<bool, bool> drag_files(QWidget *well, const QStringList &paths)
{
    // The events below hold only a pointer to this object, so it has to outlive both of them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt events may start out accepted. Clearing the flag first means that an accepted result can
    // only come from the well's own handler.
    enter.ignore();
    QApplication::sendEvent(well, &enter);
    // Sent even when the enter was refused, which a window system would not do, so that the drop
    // handler's own check is tested as well.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(well, &drop);
    // Both copy and move are offered, and the enter counts as taken only if the well settled on
    // copy: taking files must not move them.
    return {enter.isAccepted() && enter.dropAction() == Qt::CopyAction, drop.isAccepted()};
}

// Two SAS files dropped on the data well of the SAS sheet (a CSV among them
// is passed over) are the files the sheet imports; the catalogue well takes
// one file only.
TEST_F(StatFilesMenu, TwoFilesDroppedOnTheDataWellAreImported)
{
    choose(QStringLiteral("Import SAS Data File..."));
    auto *s = sheet<DSImportSASBinarySheetDelegate>("import_sas_binary_sheet_delegate");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->sheet() && s->sheet()->isVisible());
    QPushButton *begin = button(s->sheet(), "begin_import_button");
    ASSERT_TRUE(begin);
    EXPECT_FALSE(begin->isEnabled());
    const QString sas = QString::fromStdString(fixture("statfiles", "survey.sas7bdat"));
    const QString xpt = QString::fromStdString(fixture("statfiles", "survey.xpt"));
    const QString csv = QString::fromStdString(fixture("csv", "kinds.csv"));

    EXPECT_EQ(drag_files(s->data_file_box, {csv}), std::make_pair(false, false));
    EXPECT_TRUE(s->data_file_box->fileURLs().isEmpty());
    EXPECT_EQ(drag_files(s->data_file_box, {xpt, csv, sas}), std::make_pair(true, true));
    // The CSV is dropped from the list and the rest keep the order of the drag, not alphabetical
    // order.
    EXPECT_EQ(s->data_file_box->fileURLs(), (QStringList{xpt, sas}));
    // The label is the first name and the number of the others: two files give "and 1 more".
    EXPECT_EQ(s->data_file_box->text(), "survey.xpt and 1 more");
    EXPECT_TRUE(begin->isEnabled()) << "the sheet follows the drop";

    EXPECT_EQ(drag_files(s->catalog_file_box, {sas, xpt}), std::make_pair(false, false));
    EXPECT_TRUE(s->catalog_file_box->fileURLs().isEmpty());

    begin->click();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(active->presentedErrors().isEmpty()) << active->presentedErrors().join("; ").toStdString();
    // Both files, each the survey of five records; the empty New Table gives way.
    std::vector<int64_t> records;
    for (DSTable *t : active->data_root()->sortedTables())
        records.push_back(t->numberOfRecords());
    // Two entries and no third: a leftover empty table would show up here as an extra count.
    EXPECT_EQ(records, (std::vector<int64_t>{5, 5}));
}

// Each case drags files onto a fresh well with its own filters and compares what the well then
// holds. An empty taken list means that both the enter and the drop must be refused.
TEST_F(StatFilesMenu, WellsTakeTheFilesTheyAllow)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvid-wells";
    std::filesystem::create_directories(dir);
    // Writes a one-byte file and returns its path. The files must really exist, as a missing one
    // has no type. Calling it twice with one name rewrites the file and gives the same path, so
    // dragged and taken compare equal.
    auto file = [&dir](const char *name) {
        std::ofstream(dir / name) << "x";
        return QString::fromStdString((dir / name).string());
    };
    const struct {
        const char *what;
        QStringList extensions;
        QStringList types;
        // Whether the well may hold several files. The limit applies after filtering: a.sav with
        // c.txt leaves one allowed file and is taken, but a.sav, b.sav and c.txt leave two, and a
        // single well then refuses the whole drag instead of keeping the first.
        bool multiple;
        QStringList dragged;
        QStringList taken; // empty: refused
    } cases[] = {
        {"extensions keep their case", {"dct"}, {}, false, {file("x.DCT")}, {}},
        {"no extension is the empty one", {"dct"}, {}, false, {file("x")}, {}},
        {"listed extension", {"dct"}, {}, false, {file("y.dct")}, {file("y.dct")}},
        {"one well, two files", {"sav"}, {}, false, {file("a.sav"), file("b.sav"), file("c.txt")}, {}},
        {"one well, one of two allowed", {"sav"}, {}, false, {file("a.sav"), file("c.txt")}, {file("a.sav")}},
        {"three files", {"sav"}, {}, true, {file("a.sav"), file("b.sav"), file("c.sav")},
         {file("a.sav"), file("b.sav"), file("c.sav")}},
        // Types are told by the extension, whatever its case.
        {"type of the file", {}, {"org.quillfen.korvid.sas7bdat"}, true, {file("d.SAS7BDAT"), file("e.xpt")},
         {file("d.SAS7BDAT")}},
        {"text conforms to data", {}, {"public.data"}, true, {file("f.csv")}, {file("f.csv")}},
        {"a file that is not there has no type", {}, {"public.data"}, true,
         {QString::fromStdString((dir / "missing.csv").string())}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new well per case, so files kept from one drag cannot satisfy the next.
        DSFileBox well;
        well.setAllowedPathExtensions(c.extensions);
        well.setAllowedUTIs(c.types);
        well.setAllowsMultipleURLs(c.multiple);
        const std::pair<bool, bool> outcome = drag_files(&well, c.dragged);
        EXPECT_EQ(outcome.first, !c.taken.isEmpty());
        EXPECT_EQ(outcome.second, !c.taken.isEmpty());
        EXPECT_EQ(well.fileURLs(), c.taken);
    }
    // Files set from code, without a drag: three files show the first name "and 2 more", and the
    // well shows an image.
    DSFileBox well;
    well.setFileURLs({file("a.sav"), file("b.sav"), file("c.sav")});
    EXPECT_EQ(well.stringValue(), "a.sav and 2 more");
    EXPECT_TRUE(well.hasImage());
    std::filesystem::remove_all(dir);
}

TEST_F(StatFilesMenu, StataDictionarySheet)
{
    choose(QStringLiteral("Import Text Using a Stata Dictionary..."));
    auto *s = sheet<DSImportStataDictionarySheetDelegate>("import_stata_dictionary_sheet_delegate");
    ASSERT_TRUE(s && s->sheet() && s->sheet()->isVisible());
    QPushButton *begin = button(s->sheet(), "begin_import_button");
    chosen = {QString::fromStdString(fixture("dictionaries", "people.dat"))};
    button(s->sheet(), "choose_data_button")->click();
    EXPECT_EQ(panelTitle, "Choose data file(s)");
    // A data file without a dictionary cannot begin.
    EXPECT_FALSE(begin->isEnabled());

    const std::string bad = std::filesystem::temp_directory_path() / "korvid-bad.dct";
    std::ofstream(bad) << "dictionary {\n  int id %4f\n\n\n\n\n  str5 name %5q\n}\n";
    chosen = {QString::fromStdString(bad)};
    button(s->sheet(), "choose_dictionary_button")->click();
    EXPECT_EQ(panelTitle, "Choose dictionary file (.dct)");
    // Wells compare extensions with their case, so the upper-case form has to be listed
    // separately.
    EXPECT_TRUE(panelExtensions.contains("DCT"));
    ASSERT_EQ(active->presentedErrors().size(), 1);
    EXPECT_EQ(active->presentedErrors()[0].toStdString(),
              "Failed to parse .dct file. Error on line 7. Please contact Korvid support for help.");
    // A dictionary that fails to parse is not kept, so the button stays disabled although a data
    // file is chosen.
    EXPECT_TRUE(s->dct_file_box->fileURLs().isEmpty());
    EXPECT_FALSE(begin->isEnabled());
    std::remove(bad.c_str());

    // A dictionary dropped on its well enables the button.
    s->dct_file_box->setFileURLs({QString::fromStdString(fixture("dictionaries", "people.dct"))});
    // Setting the files from code also notifies the sheet, which now has both data and dictionary.
    EXPECT_TRUE(begin->isEnabled());
    begin->click();
    ASSERT_TRUE(waitForImports());
    DSTable *people = table("people");
    ASSERT_TRUE(people);
    EXPECT_EQ(people->numberOfRecords(), 3);
    EXPECT_EQ(numbers(column(people, "income"))[1], 2000.25);
}

TEST_F(StatFilesMenu, CommandsSheetAndReloadOfDelimitedText)
{
    // The data in a folder of the test's own, so that it can change.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvid-commands-sheet";
    // Clears what an interrupted run may have left; copy_file throws if its target already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string data = dir / "visits.csv";
    std::filesystem::copy_file(fixture("dictionaries", "visits.csv"), data);

    choose(QStringLiteral("Import Text Using SPSS or SAS Commands..."));
    // The key speaks of SPSS only, but this one sheet serves both SPSS and SAS command files.
    auto *s = sheet<DSImportCommandsSheetDelegate>("import_spss_dictionary_sheet_delegate");
    ASSERT_TRUE(s && s->sheet() && s->sheet()->isVisible());
    EXPECT_EQ(s->step2_label->text(), "Step 2: SPSS or SAS commands");
    EXPECT_EQ(s->step2_instructions->text(), "Choose a .sps or .sas file to describe the data:");
    chosen = {QString::fromStdString(data)};
    button(s->sheet(), "choose_data_button")->click();
    chosen = {QString::fromStdString(fixture("dictionaries", "visits.sps"))};
    button(s->sheet(), "choose_dictionary_button")->click();
    EXPECT_EQ(panelTitle, "Choose dictionary file (.sps or .sas)");
    QPushButton *begin = button(s->sheet(), "begin_import_button");
    ASSERT_TRUE(begin->isEnabled());
    begin->click();
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(active->presentedErrors().isEmpty()) << active->presentedErrors().join("; ").toStdString();
    DSTable *visits = table("visits");
    ASSERT_TRUE(visits);
    EXPECT_EQ(numbers(column(visits, "weight"))[0], 72.5);
    EXPECT_EQ(numbers(column(visits, "visits")), (std::vector<double>{0, 1, 3}));

    // The file changes; the reload reads it as delimited text again.
    std::ofstream(data) << "patient;weight;visits\nP1;8000;4\nP2;70.0;5\nP3;1.5;6\n";
    // The reload works on the document's active table, so it has to be set first.
    active->setActive_table(visits);
    ASSERT_TRUE(ds_document_import::reloadData(active));
    ASSERT_TRUE(waitForImports());
    EXPECT_TRUE(active->presentedErrors().isEmpty()) << active->presentedErrors().join("; ").toStdString();
    // Fetched again, since the reload may have replaced the table behind the old pointer.
    DSTable *reloaded = table("visits");
    ASSERT_TRUE(reloaded);
    // Shows that the SPSS description is applied again on reload. A weight written without a
    // decimal point has two implied decimals, so 8000 becomes 80, while 70.0 and 1.5 carry their
    // own point and are read as written.
    EXPECT_EQ(numbers(column(reloaded, "weight")), (std::vector<double>{80, 70, 1.5}));
    // The first import gave 0, 1 and 3, so these values can only come from the rewritten file.
    EXPECT_EQ(numbers(column(reloaded, "visits")), (std::vector<double>{4, 5, 6}));
    // Removed only now, because the reload reads the data from this folder a second time.
    std::filesystem::remove_all(dir);
}

} // namespace
