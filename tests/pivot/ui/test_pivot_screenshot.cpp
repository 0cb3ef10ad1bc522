// Under a real X server (Xvfb): R's warpbreaks (its write.csv) imported and
// pivoted by tension and wool with the mean and median of breaks, the
// pivots pane open; the window is written to a PNG in the build folder for
// a person to look at.
#include "DSPivotControls.h"
#include "DSPivotModule.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotViewController.h"

#include "DSDataImporterCSV.h"
#include "DSDataModel.h"
#include "DSInstallSubsystems.h"
#include "DSLocale.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSTable.h"
#include "ds_main_queue.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Lets queued events run before the document handles its pending changes, so a caller reads the
// window and models after its last click or menu choice has taken effect.
void settle(DSStatDocument *document)
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    document->processPendingChanges();
}

// Chooses the item by its exact text. A missing title is recorded as a failure without stopping
// the test, so later steps still run.
void pick(DSPivotPopUpButton *button, const QString &title)
{
    // Qt sends this signal before a menu opens. Emitting it by hand lets handlers bring the items
    // up to date without a pop-up on screen.
    emit button->popUpMenu()->aboutToShow();
    for (QAction *item : button->popUpMenu()->actions())
        if (item->text() == title) {
            item->trigger();
            return;
        }
    ADD_FAILURE() << "no item " << title.toStdString();
}

TEST(PivotOnScreen, WarpbreaksByTensionAndWool)
{
    // QApplication keeps a reference to argc and the argv pointers, so they are static and outlive
    // this function.
    static int argc = 1;
    static char name[] = "test_pivot_screenshot";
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
    document->document_window()->resize(1280, 760);
    document->showWindows();
    auto importer = std::make_shared<DSDataImporterCSV>(std::string(KORVID_TEST_SOURCE_DIR) +
                                                        "/reference/warpbreaks.csv");
    ASSERT_TRUE(ds_document_import::beginImport(document.get(), importer, 0));
    // The import finishes through the main queue, so the test runs that queue until no import is
    // left, giving up after the limit of 30.
    ASSERT_TRUE(ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30));
    settle(document.get());
    DSTable *table = document->active_table();
    ASSERT_TRUE(table);

    document->showModule(1);
    settle(document.get());
    DSPivotViewController *c = nullptr;
    for (DSStatDocumentModule *each : document->loadedModules())
        if (auto *pivot = dynamic_cast<DSPivotModule *>(each))
            c = pivot->pivot_controller();
    ASSERT_TRUE(c && c->pivot_view()->isVisible());
    // Slot 0 takes tension and slot 1 wool. Each tick is settled before its pop-up is used, and
    // the column choice is settled before the next slot.
    for (int s = 0; s < 2; ++s) {
        c->pivot_select_controllers()[s]->pivot_checkbox()->click();
        settle(document.get());
        pick(c->pivot_select_controllers()[s]->pivot_button(), s == 0 ? "tension" : "wool");
        settle(document.get());
    }
    // The functions added below apply to the selected column, so this row must be selected first.
    c->column_search_table()->selectRows({0}, false);
    settle(document.get());
    for (const char *function : {"Mean", "Median", "Standard Deviation"}) {
        pick(c->numeric_aggregate_function_button(), QString::fromLatin1(function));
        c->pivot_function_add_button()->click();
        settle(document.get());
    }
    ds_table_state::setShow_pivots(table, true);
    document->refreshView(nullptr);
    settle(document.get());
    // Three tensions times two wools give 6 rows. A different count means the grouping is not the
    // one the picture should show.
    ASSERT_EQ(c->pivot_table()->model()->rowCount(), 6);

    // Extra rounds let late layout and paint events finish before the window is grabbed.
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    const QPixmap shot = document->document_window()->grab();
    const QString path = QDir(QString::fromUtf8(KORVID_TEST_BINARY_DIR)).filePath("pivot_screenshot.png");
    // save() returns false if the file cannot be written, which fails the test.
    ASSERT_TRUE(shot.save(path, "PNG"));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
    document->close();
}

} // namespace
