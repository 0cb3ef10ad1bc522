// A JSON file imported into a document's window, driven as a user does:
// its small decimals show as they are, a double click opens the cell's
// editor with the stored value in full, and Return on the unchanged text
// changes nothing and adds no undo step; a changed text is one "Edit Cell"
// step. Under Xvfb the window is saved as rawdata_json_decimals.png in this
// build folder for a person to look at.
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSDataImporterJSON.h"
#include "DSLocale.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSUndoManager.h"

#include "DSColumn.h"
#include "DSDataModel.h"
#include "DSInstallSubsystems.h"
#include "DSNumericColumn.h"
#include "DSServices.h"
#include "DSTable.h"
#include "ds_main_queue.h"
#include "store/DSManagedObjectModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

class ImportedCells : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_rawdata_imported_cells";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        DSLocale::setCurrentLocaleIdentifier("en_US");
        ds_install_subsystems(DSServices::shared());
        DSStoreServices::shared().currentModel = ds_make_data_model;
    }

    void SetUp() override
    {
        document = std::make_unique<DSStatDocument>();
        DSError error;
        ASSERT_TRUE(document->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error));
        document->makeWindowControllers();
        document->windowControllerDidLoadNib();
        document->document_window()->resize(900, 420);
        document->showWindows();
        document->document_window()->activateWindow();
        const std::string json = std::string(KORVID_TEST_SOURCE_DIR) + "/../fixtures/json/decimals.json";
        ASSERT_TRUE(ds_document_import::beginImport(document.get(), std::make_shared<DSDataImporterJSON>(json), 0));
        ASSERT_TRUE(ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30));
        settle();
        table = document->active_table();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->name(), "doses");
        for (DSStatDocumentModule *each : document->loadedModules())
            if (auto *raw = dynamic_cast<DSRawDataModule *>(each))
                controller = raw->raw_data_controller();
        ASSERT_TRUE(controller && controller->records_table());
        view = controller->records_table();
        ASSERT_EQ(view->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "dose");
    }

    void TearDown() override
    {
        if (document)
            document->close();
        document.reset();
    }

    // Runs the queued events, then closes the event's undo group as the
    // event loop does before it waits.
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        if (document && document->undoManager())
            document->undoManager()->endEventGroup();
    }
    QString shown(int row, int column) const
    {
        return view->model()->data(view->model()->index(row, column), Qt::DisplayRole).toString();
    }
    double stored(int record, const char *name) const
    {
        for (DSColumn *column : table->sortedColumns())
            if (column->name() == name)
                if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
                    return numeric->numberValueAtOffset(record).value_or(-1);
        return -1;
    }
    // The padlock, clicked as a user unlocks the table.
    void unlock()
    {
        QAbstractButton *padlock = controller->edit_table_button();
        ASSERT_TRUE(padlock && padlock->isEnabled());
        QTest::mouseClick(padlock, Qt::LeftButton);
        settle();
    }
    // Double-clicks the cell and answers its open editor.
    QLineEdit *openEditor(int row, int column)
    {
        const QModelIndex index = view->model()->index(row, column);
        EXPECT_TRUE(view->model()->flags(index) & Qt::ItemIsEditable);
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        settle();
        for (QLineEdit *editor : view->viewport()->findChildren<QLineEdit *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    std::unique_ptr<DSStatDocument> document;
    DSTable *table = nullptr;
    DSRawDataViewController *controller = nullptr;
    QTableView *view = nullptr;
};

TEST_F(ImportedCells, SmallDecimalsShowAsTheyAre)
{
    EXPECT_EQ(shown(0, 1), "0.001");
    EXPECT_EQ(shown(1, 1), "2.5");
    EXPECT_NE(shown(2, 1), "0");
    EXPECT_EQ(shown(0, 3), "12");
    // A lower maximum of decimals shows in the cells.
    for (DSColumn *column : table->sortedColumns())
        if (column->name() == "ratio")
            if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
                numeric->number_formatter()->setInt64ForKey("maximum_fractional_digits", 5);
    controller->refreshView(nullptr);
    settle();
    EXPECT_EQ(shown(0, 2), "0.33333");
}

TEST_F(ImportedCells, ReturnOnTheUnchangedEditorTextChangesNothing)
{
    unlock();
    DSUndoManager *undo = document->undoManager();
    undo->removeAllActions();
    // Each cell's editor opens with a text that reads back as the stored
    // double; Return on it leaves the value and the undo stack as they were.
    const struct {
        int row, column;
        const char *name;
        double value;
    } cells[] = {
        {0, 1, "dose", 0.001},
        {2, 1, "dose", 1e-07},
        {0, 2, "ratio", 1.0 / 3},
        {2, 2, "ratio", 2.0 / 3},
        {1, 3, "n", 7},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(c.name + std::string(" row ") + std::to_string(c.row));
        QLineEdit *editor = openEditor(c.row, c.column);
        ASSERT_TRUE(editor);
        const std::string text = editor->text().toStdString();
        double read = NAN;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
        EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
        EXPECT_EQ(read, c.value) << text;
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        EXPECT_EQ(stored(c.row, c.name), c.value);
        EXPECT_FALSE(undo->canUndo()) << undo->undoActionName();
    }
}

TEST_F(ImportedCells, ATypedValueIsOneUndoStep)
{
    unlock();
    DSUndoManager *undo = document->undoManager();
    undo->removeAllActions();
    QLineEdit *editor = openEditor(1, 1);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "2.5");
    editor->selectAll();
    QTest::keyClicks(editor, "0.0025");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(stored(1, "dose"), 0.0025);
    EXPECT_EQ(shown(1, 1), "0.0025");
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Edit Cell");
    undo->undo();
    settle();
    EXPECT_EQ(stored(1, "dose"), 2.5);
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    settle();
    EXPECT_EQ(stored(1, "dose"), 0.0025);
    // Escape leaves the cell as it was.
    editor = openEditor(0, 1);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "5");
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(stored(0, "dose"), 0.001);
    EXPECT_EQ(controller->table_delegate()->text_movement(), DSCancelTextMovement);
}

// Under Xvfb only (the screenshot test sets KORVID_SCREENSHOT).
TEST_F(ImportedCells, Screenshot)
{
    if (!std::getenv("KORVID_SCREENSHOT"))
        GTEST_SKIP() << "a picture is kept under Xvfb only";
    unlock();
    QLineEdit *editor = openEditor(2, 2);
    ASSERT_TRUE(editor);
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    const QPixmap shot = document->document_window()->grab();
    const QString path = QDir(QString::fromUtf8(KORVID_TEST_BINARY_DIR)).filePath("rawdata_json_decimals.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
}

} // namespace
