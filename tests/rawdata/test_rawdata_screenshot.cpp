// Under a real X server (Xvfb): a CSV imported through the delimited-text
// importer shows its records in the Raw Data module; the window is written
// to a PNG in the build folder for a person to look at.
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSDataImporterCSV.h"
#include "DSDefaultStyleSheet.h"
#include "DSLocale.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"

#include "DSDataRoot.h"
#include "DSTable.h"
#include "ds_main_queue.h"
#include "store/DSManagedObjectModel.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include "DSDataModel.h"
#include "DSInstallSubsystems.h"
#include "DSServices.h"
namespace {

TEST(RawDataOnScreen, ImportedCSVShowsItsRecords)
{
    static int argc = 1;
    static char name[] = "test_rawdata_screenshot";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    DSLocale::setCurrentLocaleIdentifier("en_US");
    ds_install_subsystems(DSServices::shared());
    DSStoreServices::shared().currentModel = ds_make_data_model;

    auto document = std::make_unique<DSStatDocument>();
    DSError error;
    ASSERT_TRUE(document->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error));
    document->makeWindowControllers();
    document->windowControllerDidLoadNib();
    document->document_window()->resize(1000, 640);
    document->showWindows();

    const std::string csv = std::string(KORVID_TEST_SOURCE_DIR) + "/fixtures/people.csv";
    auto importer = std::make_shared<DSDataImporterCSV>(csv);
    ASSERT_TRUE(ds_document_import::beginImport(document.get(), importer, 0));
    ASSERT_TRUE(ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30));
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    DSTable *table = document->active_table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name(), "people");
    EXPECT_EQ(table->numberOfRecords(), 20);
    DSRawDataModule *module = nullptr;
    for (DSStatDocumentModule *each : document->loadedModules())
        if (auto *raw = dynamic_cast<DSRawDataModule *>(each))
            module = raw;
    ASSERT_TRUE(module);
    EXPECT_EQ(document->active_module(), module);
    DSRawDataViewController *controller = module->raw_data_controller();
    ASSERT_TRUE(controller && controller->records_view());
    EXPECT_TRUE(controller->records_view()->isVisible());
    QAbstractItemModel *cells = controller->table_delegate()->model();
    ASSERT_EQ(cells->rowCount(), 20);
    ASSERT_EQ(cells->columnCount(), 5);
    EXPECT_EQ(cells->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "name");
    EXPECT_EQ(cells->data(cells->index(0, 0), Qt::DisplayRole).toString(), "1.");
    EXPECT_EQ(cells->data(cells->index(0, 1), Qt::DisplayRole).toString(), "Ada");
    EXPECT_EQ(cells->data(cells->index(0, 2), Qt::DisplayRole).toString(), "20");
    EXPECT_EQ(cells->data(cells->index(1, 3), Qt::DisplayRole).toString(), "163.5");
    EXPECT_EQ(controller->number_of_records_label()->text(), "20 records");

    // Let the window settle, then keep a picture of it.
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    const QPixmap shot = document->document_window()->grab();
    const QString path = QDir(QString::fromUtf8(KORVID_TEST_BINARY_DIR)).filePath("rawdata_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
    document->close();
}

} // namespace
