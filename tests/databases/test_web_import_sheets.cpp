// The toolbar's Web button and the File menu's web items, walked as a user
// does against an HTTP server of the test's own on loopback: the address
// sheet, the download in the progress sheet, the imported table, the errors
// of refused and failed downloads, the refresh of a web link, and that no
// downloaded file is left in the private temporary directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <filesystem>

#include "DSColumn.h"
#include "DSDataImporterSheetDelegate.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSFileMenuDelegate.h"
#include "DSHostnameTextField.h"
#include "DSInstallSubsystems.h"
#include "DSNumericColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableLink.h"
#include "DSTemporaryFiles.h"
#include "DSWebAddressChooser.h"
#include "DSWebAddressDownloaderViewController.h"
#include "DSWebDownload.h"
#include "ds_main_queue.h"
#include "http_test_server.h"
#include "store/DSManagedObjectModel.h"

namespace {

namespace fs = std::filesystem;

// Runs the event loop and the main queue until done() holds.
bool spin_until(const std::function<bool()> &done, double seconds = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ds_main_queue_drain();
        QThread::msleep(5);
    }
    return true;
}

size_t downloads_left()
{
    const std::string dir = ds_temporary_directory();
    size_t n = 0;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("download-", 0) == 0)
            ++n;
    return n;
}

void screenshot(QWidget *widget, const char *name)
{
    const QByteArray dir = qgetenv("KORVID_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    widget->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class WebImport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_web_import_sheets";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        if (!QApplication::instance())
            new QApplication(argc, argv);
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    void SetUp() override
    {
        doc = newDocument();
        DSFileMenuServices s;
        s.activeDocument = [this] { return doc; };
        s.makeDocument = [this](bool, DSError *) {
            DSStatDocument *made = newDocument();
            extra.push_back(made);
            return made;
        };
        DSServices::shared().fileMenu = s;
        server.route("/data/fish.csv", {200, "length,weight\n1.5,20\n2.5,30\n3.5,45\n", {}});
        DSWebAddressDownloaderViewController::setMaximumDownloadSize(int64_t(1) << 30);
    }

    void TearDown() override
    {
        for (DSStatDocument *d : extra) {
            d->close();
            delete d;
        }
        doc->close();
        delete doc;
        DSServices::shared().fileMenu = DSFileMenuServices();
    }

    static DSStatDocument *newDocument()
    {
        auto *d = new DSStatDocument;
        DSError error;
        EXPECT_TRUE(d->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
        d->makeWindowControllers();
        d->windowControllerDidLoadNib();
        d->showWindows();
        return d;
    }

    QAction *toolbarItem(const char *prefix) const
    {
        doc->rebuildToolbar();
        for (QAction *a : doc->currentToolbar()->actions())
            if (a->objectName().startsWith(QLatin1String(prefix)))
                return a;
        return nullptr;
    }

    DSWebAddressChooserSheetDelegate *chooserSheet(DSStatDocument *d = nullptr) const
    {
        return qobject_cast<DSWebAddressChooserSheetDelegate *>(
            (d ? d : doc)->sheetDelegate(QStringLiteral("web_chooser_sheet_delegate")));
    }
    DSDataImporterSheetDelegate *progressSheet(DSStatDocument *d = nullptr) const
    {
        return qobject_cast<DSDataImporterSheetDelegate *>(
            (d ? d : doc)->sheetDelegate(QStringLiteral("data_importer_sheet_delegate")));
    }

    // Clicks Web, types the address and clicks Import URL.
    void importFrom(const QString &address)
    {
        QAction *web = toolbarItem("import_url");
        ASSERT_TRUE(web);
        ASSERT_TRUE(web->isEnabled());
        web->trigger();
        DSWebAddressChooserSheetDelegate *sheet = chooserSheet();
        ASSERT_TRUE(sheet && sheet->sheet() && sheet->sheet()->isVisible());
        DSWebAddressChooserViewController *chooser = sheet->web_address_chooser();
        chooser->web_address_text_field->selectAll();
        QTest::keyClicks(chooser->web_address_text_field, address);
        ASSERT_TRUE(chooser->save_button->isEnabled()) << address.toStdString();
        QTest::mouseClick(chooser->save_button, Qt::LeftButton);
    }

    bool waitForEnd()
    {
        return spin_until([this] {
            DSDataImporterSheetDelegate *p = progressSheet();
            return ds_document_import::runningImportCount() == 0 && !(p->sheet() && p->sheet()->isVisible());
        });
    }

    DSTable *tableNamed(const std::string &name) const
    {
        for (DSTable *t : doc->data_root()->sortedTables())
            if (t->name() == name)
                return t;
        return nullptr;
    }

    DSTestHTTPServer server;
    DSStatDocument *doc = nullptr;
    std::vector<DSStatDocument *> extra;
};

std::vector<double> numbers(DSTable *table, const std::string &name)
{
    for (DSColumn *c : table->sortedColumns()) {
        if (c->name() != name)
            continue;
        auto *n = dynamic_cast<DSNumericColumn *>(c);
        if (!n)
            return {};
        const double *v = nullptr;
        const int64_t count = n->getValues(&v);
        return std::vector<double>(v, v + count);
    }
    return {};
}

TEST_F(WebImport, AddressSheetAcceptsOnlyDownloadableAddresses)
{
    QAction *web = toolbarItem("import_url");
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->isEnabled());
    web->trigger();
    DSWebAddressChooserSheetDelegate *sheet = chooserSheet();
    ASSERT_TRUE(sheet && sheet->sheet()->isVisible());
    DSWebAddressChooserViewController *chooser = sheet->web_address_chooser();
    EXPECT_EQ(chooser->web_address_text_field->text(), QStringLiteral("http://"));
    EXPECT_EQ(chooser->save_button->text(), QStringLiteral("Import URL"));
    EXPECT_EQ(chooser->cancel_button->text(), QStringLiteral("Cancel"));
    const std::pair<const char *, bool> cases[] = {
        {"http://x.org", false}, {"http://x.org/", true}, {"ftp://x.org/a.csv", false},
        {"", false},             {"https://x.org/a.csv", true},
    };
    for (const auto &[text, enabled] : cases) {
        chooser->web_address_text_field->clear();
        QTest::keyClicks(chooser->web_address_text_field, QString::fromLatin1(text));
        EXPECT_EQ(chooser->save_button->isEnabled(), enabled) << text;
    }
    // An invalid host line disables Save; an unreachable one only warns.
    chooser->setHostnameState(DSHostnameTextField::Invalid);
    EXPECT_FALSE(chooser->save_button->isEnabled());
    EXPECT_FALSE(chooser->connection_error_view->isHidden());
    EXPECT_EQ(chooser->connection_error_text_field->text(), QStringLiteral("Invalid host"));
    chooser->setHostnameState(DSHostnameTextField::Resolving);
    EXPECT_EQ(chooser->connection_error_text_field->text(), QStringLiteral("Invalid host"));
    chooser->setHostnameState(DSHostnameTextField::Unreachable);
    EXPECT_TRUE(chooser->save_button->isEnabled());
    EXPECT_EQ(chooser->connection_error_text_field->text(), QStringLiteral("Unreachable host"));
    chooser->setHostnameState(DSHostnameTextField::ResolutionError);
    EXPECT_TRUE(chooser->connection_error_view->isHidden());
    screenshot(sheet->sheet(), "web-address-sheet");
    QTest::mouseClick(chooser->cancel_button, Qt::LeftButton);
    EXPECT_FALSE(sheet->sheet()->isVisible());
    EXPECT_TRUE(doc->presentedErrors().isEmpty());
}

TEST_F(WebImport, CSVFromAnAddressIsImportedAndItsFileRemoved)
{
    const size_t before = downloads_left();
    // The address carries a user and password: neither is shown or kept.
    QString address = QString::fromStdString(server.url("/data/fish.csv"));
    address.replace(QStringLiteral("http://"), QStringLiteral("http://ann:s3cret@"));
    importFrom(address);
    DSDataImporterSheetDelegate *progress = progressSheet();
    ASSERT_TRUE(progress->sheet()->isVisible());
    screenshot(progress->sheet(), "download-progress-sheet");
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    DSTable *fish = tableNamed("fish");
    ASSERT_TRUE(fish);
    EXPECT_EQ(numbers(fish, "weight"), (std::vector<double>{20, 30, 45}));
    auto *link = dynamic_cast<DSExternalTableLink *>(fish->external_link());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isWebURL());
    EXPECT_EQ(link->source_url(), server.url("/data/fish.csv"));
    EXPECT_EQ(link->temporary_file_path(), "");
    EXPECT_EQ(downloads_left(), before);
    EXPECT_EQ(progress->download_controller()->state(), DSWebAddressDownloaderViewController::Succeeded);

    // The server's rows change; Reload downloads the address again.
    server.route("/data/fish.csv", {200, "length,weight\n1.5,21\n2.5,31\n3.5,46\n4.5,60\n", {}});
    doc->setActive_table(fish);
    QAction *reload = toolbarItem("reload");
    ASSERT_TRUE(reload && reload->isEnabled());
    const int requests = server.requestCount();
    reload->trigger();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(server.requestCount(), requests + 1);
    EXPECT_TRUE(doc->presentedErrors().isEmpty()) << doc->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(numbers(fish, "weight"), (std::vector<double>{21, 31, 46, 60}));
    EXPECT_EQ(link->temporary_file_path(), "");
    EXPECT_EQ(downloads_left(), before);
}

TEST_F(WebImport, RefusedAndFailedDownloadsSayWhyAndLeaveNothing)
{
    server.route("/to-file.csv", {302, "", {{"Location", "file:///etc/passwd"}}});
    server.route("/page.html", {200, "<html></html>", {}});
    const std::string row = "1,2,3,4,5,6,7,8,9,10\n";
    server.route("/huge.csv", {200, row, {}, true, 100000});
    DSWebAddressDownloaderViewController::setMaximumDownloadSize(100000);
    struct Case {
        const char *path;
        DSDownloadError code;
        const char *words;
    };
    const Case cases[] = {
        {"/to-file.csv", DSDownloadError::RefusedScheme, "http or https"},
        {"/missing.csv", DSDownloadError::HTTPStatus, "404 Not Found"},
        {"/huge.csv", DSDownloadError::TooLarge, "larger than 100000 bytes"},
        {"/page.html", DSDownloadError::NoImporter, "\".html\""},
    };
    const size_t before = downloads_left();
    const size_t tables = doc->data_root()->sortedTables().size();
    for (const Case &c : cases) {
        const qsizetype errors = doc->presentedErrors().size();
        importFrom(QString::fromStdString(server.url(c.path)));
        ASSERT_TRUE(waitForEnd()) << c.path;
        ASSERT_EQ(doc->presentedErrors().size(), errors + 1) << c.path;
        EXPECT_TRUE(doc->presentedErrors().last().contains(QString::fromLatin1(c.words)))
            << c.path << ": " << doc->presentedErrors().last().toStdString();
        EXPECT_EQ(progressSheet()->download_controller()->state(), DSWebAddressDownloaderViewController::Failed);
        EXPECT_FALSE(progressSheet()->download_controller()->failureToolTip().isEmpty());
        EXPECT_EQ(downloads_left(), before) << c.path;
        EXPECT_EQ(doc->data_root()->sortedTables().size(), tables) << c.path;
    }
}

TEST_F(WebImport, CancellingTheProgressSheetStopsTheDownload)
{
    server.route("/slow.csv", {200, std::string(1 << 16, '7') + "\n", {}, true, 4000});
    const size_t before = downloads_left();
    importFrom(QString::fromStdString(server.url("/slow.csv")));
    DSDataImporterSheetDelegate *progress = progressSheet();
    ASSERT_TRUE(progress->download_controller()->isRunning());
    auto *cancel = progress->sheet()->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(progress->sheet()->isVisible());
    EXPECT_FALSE(progress->download_controller()->isRunning());
    ASSERT_TRUE(spin_until([&] { return downloads_left() == before; }));
    QTest::qWait(200);
    ds_main_queue_drain();
    EXPECT_EQ(downloads_left(), before);
    EXPECT_TRUE(doc->presentedErrors().isEmpty());
}

TEST_F(WebImport, FileMenuItemsAndTheOpenURLWindow)
{
    QMainWindow window;
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    auto *menu = new DSFileMenuDelegate(file);
    menu->populateMenu(file);
    auto item = [&](const QString &title) -> QAction * {
        emit file->aboutToShow();
        for (QAction *a : file->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    QAction *import = item(QStringLiteral("Import From Web Address..."));
    ASSERT_TRUE(import && import->isEnabled());
    import->trigger();
    ASSERT_TRUE(chooserSheet()->sheet()->isVisible());
    chooserSheet()->closeSheet(nullptr);

    QAction *open = item(QStringLiteral("Open URL..."));
    ASSERT_TRUE(open && open->isEnabled());
    open->trigger();
    auto *openWindow = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    DSOpenURLController *controller = nullptr;
    for (QObject *o : qApp->children())
        if ((controller = qobject_cast<DSOpenURLController *>(o)))
            break;
    ASSERT_TRUE(controller && controller->window && controller->window->isVisible());
    (void)openWindow;
    DSWebAddressChooserViewController *chooser = controller->web_address_controller();
    EXPECT_EQ(chooser->save_button->text(), QStringLiteral("Open URL"));
    chooser->web_address_text_field->clear();
    QTest::keyClicks(chooser->web_address_text_field, QString::fromStdString(server.url("/data/fish.csv")));
    ASSERT_TRUE(chooser->save_button->isEnabled());
    QTest::mouseClick(chooser->save_button, Qt::LeftButton);
    EXPECT_FALSE(controller->window->isVisible());
    // The address opens in a new document, which imports it.
    ASSERT_EQ(extra.size(), 1u);
    DSStatDocument *opened = extra.front();
    ASSERT_TRUE(spin_until([&] {
        return ds_document_import::runningImportCount() == 0 && !progressSheet(opened)->sheet()->isVisible();
    }));
    ASSERT_EQ(opened->data_root()->sortedTables().size(), 1u) << opened->presentedErrors().join("; ").toStdString();
    EXPECT_EQ(opened->data_root()->sortedTables()[0]->name(), "fish");
}

// The host field reports its states to a delegate.
struct StateLog : DSReachabilityDelegate {
    std::vector<int32_t> states;
    void setHostnameState(int32_t state) override { states.push_back(state); }
};

TEST_F(WebImport, HostFieldReportsWhatItFinds)
{
    StateLog log;
    DSHostnameTextField field;
    field.setReachabilityDelegate(&log);
    field.startCheckingReachability();
    EXPECT_EQ(log.states, (std::vector<int32_t>{DSHostnameTextField::Empty}));
    QTest::keyClicks(&field, QStringLiteral("bad host!"));
    EXPECT_EQ(log.states.back(), DSHostnameTextField::Typing);
    field.updateHostname();
    EXPECT_EQ(log.states.back(), DSHostnameTextField::Invalid);
    field.setText(QString());
    field.updateHostname();
    EXPECT_EQ(log.states.back(), DSHostnameTextField::Empty);
    field.setText(QStringLiteral("127.0.0.1"));
    field.updateHostname();
    EXPECT_EQ(log.states.back(), DSHostnameTextField::Resolving);
    ASSERT_TRUE(spin_until([&] { return log.states.back() != DSHostnameTextField::Resolving; }, 10));
    EXPECT_EQ(log.states.back(), DSHostnameTextField::Local);
    field.stopCheckingReachability();
    EXPECT_FALSE(field.isCheckingReachability());

    DSWebAddressTextField web;
    web.setText(QStringLiteral("https://ann:pw@data.example.org:8443/a.csv"));
    EXPECT_EQ(web.hostname(), QStringLiteral("data.example.org"));
}

} // namespace
