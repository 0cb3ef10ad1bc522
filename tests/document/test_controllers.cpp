// Controller bases: layout names, slot layout, sheets and their undo group,
// popovers toggled from their button.
#include "document_test_support.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentActivitySheetDelegate.h"
#include "DSStatDocumentIndexedViewController.h"
#include "DSStatDocumentPopoverViewController.h"
#include "DSStatDocumentSheetDelegate.h"
#include "DSStatDocumentWindow.h"

#include "DSDataRoot.h"
#include "DSTable.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Has no layout registered under its name, which the missing-layout test relies on.
class DSSampleNameChooserViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    using DSStatDocumentViewController::DSStatDocumentViewController;
};

class DSPowerColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
};

// A sheet that renames the active table; its layout is built by the
// function named after it.
class DSRenameTableSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    // Set by RenameTableSheet_nib when the layout is built, and null until then. The dialog owns
    // the widget.
    QLineEdit *field = nullptr;
    // Makes willSaveSheet refuse, so that saveSheet has to leave the sheet open.
    bool veto_save = false;
    // Counts of the callbacks. Cancelling a sheet is expected to give ended 1, closed 1 and saved
    // 0.
    int ended = 0;
    int saved = 0;
    int closed = 0;
    bool willSaveSheet() override { return !veto_save; }
    void didEndSheet() override { ++ended; }
    void didSaveSheet() override { ++saved; }
    void didCloseSheet() override { ++closed; }
};

// Counts refreshes and detaches, and lets a test decide through may_detach whether the popover may
// leave its anchor.
class DSRecordingPopoverViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    int refreshes = 0, detaches = 0;
    bool may_detach = true;
    void refreshView(QObject *) override { ++refreshes; }
    bool popoverShouldDetach(DSPopover *) override { return may_detach; }
    void popoverDidDetach(DSPopover *) override { ++detaches; }
};

namespace {

// Stands in for a layout file: it builds the dialog, fills the owner's field and hands the dialog
// over through setSheet and the list of top-level objects. The cast is not checked, so it may be
// registered only under the name that belongs to DSRenameTableSheetDelegate.
bool RenameTableSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSRenameTableSheetDelegate *>(owner);
    auto *sheet = new QDialog;
    auto *layout = new QVBoxLayout(sheet);
    controller->field = new QLineEdit;
    layout->addWidget(controller->field);
    controller->setSheet(sheet);
    top_level_objects << sheet;
    return true;
}

DSTable *activeTable(DSStatDocument *document)
{
    return document->active_table();
}

} // namespace

class ControllerBases : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ds_test_ensure_application(); }
};

TEST_F(ControllerBases, LayoutNamesFollowTheClassNames)
{
    // The DS prefix goes in each case. A view controller loses all of "ViewController", while a
    // sheet delegate loses only "Delegate" and keeps "Sheet" in its layout name.
    struct Case {
        std::unique_ptr<DSNibController> controller;
        const char *nib;
    };
    Case cases[] = {
        {std::make_unique<DSSampleNameChooserViewController>(), "SampleNameChooser"},
        {std::make_unique<DSPowerColumnSheetDelegate>(), "PowerColumnSheet"},
        {std::make_unique<DSRenameTableSheetDelegate>(), "RenameTableSheet"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.controller->nibName().toStdString(), c.nib) << c.controller->className().toStdString();
    // "DSX" is shorter than the 14 characters to be cut off, the length of "ViewController", so
    // the rule has to give an empty name.
    EXPECT_EQ(DSNibController::nibNameByRule(QStringLiteral("DSX"), 14), QString());
}

TEST_F(ControllerBases, MissingLayoutIsLoggedAndLoadedOnlyOnce)
{
    DSSampleNameChooserViewController controller;
    QTest::ignoreMessage(QtWarningMsg, "WARNING - failed locate NIB named SampleNameChooser");
    controller.awakeFromNib();
    // The controller counts as awakened even though no layout was found, but it registers no
    // observers.
    EXPECT_TRUE(controller.did_awaken());
    EXPECT_FALSE(controller.observers_registered());
    controller.awakeFromNib(); // no second warning
}

TEST_F(ControllerBases, SlotsTileTheContainerWidth)
{
    struct Case {
        int width;
        int count;
        std::vector<std::pair<int, int>> tiles; // x, width
    };
    // Width that does not divide evenly goes one pixel at a time to the leading slots. 101 over 3
    // is 33 each with 2 left, giving 34, 34, 33. With 5 over 6 the share is 0, so five slots are 1
    // wide and the last is 0.
    const Case cases[] = {
        {100, 3, {{0, 34}, {34, 33}, {67, 33}}},
        {99, 3, {{0, 33}, {33, 33}, {66, 33}}},
        {101, 3, {{0, 34}, {34, 34}, {68, 33}}},
        {5, 6, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}},
        {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        QWidget container;
        container.resize(c.width, 40);
        int end = 0;
        for (int i = 0; i < c.count; ++i) {
            DSStatDocumentIndexedViewController slot(&container, i, c.count);
            EXPECT_EQ(slot.frame().x(), c.tiles[i].first) << c.width << "/" << i;
            EXPECT_EQ(slot.frame().width(), c.tiles[i].second) << c.width << "/" << i;
            EXPECT_EQ(slot.frame().height(), 40);
            EXPECT_EQ(slot.superview(), &container);
            end = slot.frame().x() + slot.frame().width();
        }
        // The right edge of the last slot must meet the container's, so rounding neither loses nor
        // adds a pixel.
        EXPECT_EQ(end, c.width);
    }
}

// Gives each test a fresh document with a shown window and a sheet that is not yet open.
class SheetTest : public ControllerBases {
protected:
    void SetUp() override
    {
        // The layout has to be registered before a test shows the sheet, since that is when it is
        // looked up by name.
        ds_register_nib(QStringLiteral("RenameTableSheet"), RenameTableSheet_nib);
        document = ds_test_new_document_with_window();
        ASSERT_TRUE(document);
        sheet.setDocument(document.get());
        undo = document->undoManager();
        // Runs the events queued while the window came up, so they do not fall inside a test's
        // undo group.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The sheet goes first because it was given a raw pointer to the document. The undo
        // pointer is borrowed from the document too and must not be used after the reset.
        sheet.teardown();
        document.reset();
    }
    void rename(const char *name)
    {
        activeTable(document.get())->setName(name);
        // Processed at once, so that the rename is recorded while the sheet's undo group is still
        // open.
        document->processPendingChanges();
    }

    std::unique_ptr<DSStatDocument> document;
    DSRenameTableSheetDelegate sheet;
    DSUndoManager *undo = nullptr;
};

TEST_F(SheetTest, CancelledSheetLeavesNothingToUndoOrRedo)
{
    sheet.showSheet(document->document_window());
    ASSERT_TRUE(sheet.sheet());
    EXPECT_TRUE(sheet.sheet()->isVisible());
    EXPECT_EQ(sheet.sheet()->windowModality(), Qt::WindowModal);
    rename("Renamed");
    sheet.closeSheet();
    // Cancelling takes back the change already made to the table, not just the text in the sheet.
    EXPECT_EQ(activeTable(document.get())->name(), "New Table");
    EXPECT_FALSE(sheet.sheet()->isVisible());
    EXPECT_EQ(sheet.ended, 1);
    EXPECT_EQ(sheet.closed, 1);
    EXPECT_EQ(sheet.saved, 0);
    // Lets queued work finish first, so an undo step registered late would be caught by the next
    // two checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
}

TEST_F(SheetTest, SavedSheetIsOneUndoStep)
{
    sheet.showSheet(document->document_window());
    rename("First");
    rename("Second");
    sheet.saveSheet();
    EXPECT_EQ(sheet.saved, 1);
    EXPECT_EQ(activeTable(document.get())->name(), "Second");
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    // A single undo goes past "First" straight to the name from before the sheet opened, which
    // shows that both renames share one group.
    EXPECT_EQ(activeTable(document.get())->name(), "New Table");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(SheetTest, VetoedSaveKeepsTheSheetAndItsGroupOpen)
{
    sheet.veto_save = true;
    sheet.showSheet(document->document_window());
    rename("Kept");
    sheet.saveSheet();
    EXPECT_TRUE(sheet.sheet()->isVisible());
    // One open group is the sheet's own. It has to survive the veto, or the close below could not
    // take the rename back.
    EXPECT_EQ(undo->groupingLevel(), 1);
    sheet.veto_save = false;
    sheet.closeSheet();
    EXPECT_EQ(activeTable(document.get())->name(), "New Table");
}

TEST_F(SheetTest, SecondSheetOnTheSameWindowIsRefused)
{
    DSRenameTableSheetDelegate other;
    other.setDocument(document.get());
    sheet.showSheet(document->document_window());
    other.showSheet(document->document_window());
    // Tests the pointer first, because a refused sheet may have no dialog at all.
    EXPECT_FALSE(other.sheet() && other.sheet()->isVisible());
    // Still 1: the refused sheet must not have opened a second group, which nothing would close.
    EXPECT_EQ(undo->groupingLevel(), 1);
    sheet.closeSheet();
    // Torn down by hand, as the fixture looks after its own sheet only.
    other.teardown();
}

TEST_F(SheetTest, InvalidFieldKeepsTheFocusWithItsTextSelected)
{
    sheet.showSheet(document->document_window());
    QIntValidator validator(0, 9);
    sheet.field->setValidator(&validator);
    // setText bypasses the validator, so the field can hold 12 although only 0 to 9 is acceptable.
    sheet.field->setText(QStringLiteral("12"));
    sheet.sheet()->activateWindow();
    sheet.field->setFocus();
    QCoreApplication::processEvents();
    // Whether the field really gets the focus depends on the window system, so the refusal is
    // checked only when it did. The valid text 7 is checked in either case.
    if (sheet.sheet()->focusWidget() == sheet.field) {
        EXPECT_FALSE(sheet.cycleFirstResponder(nullptr, sheet.field));
        EXPECT_EQ(sheet.field->selectedText(), QStringLiteral("12"));
    }
    sheet.field->setText(QStringLiteral("7"));
    EXPECT_TRUE(sheet.cycleFirstResponder(nullptr, sheet.field));
    // The validator is local to this test, while the field lives until the fixture's TearDown, so
    // the two are parted here.
    sheet.field->setValidator(nullptr);
    sheet.closeSheet();
}

TEST_F(ControllerBases, ActivitySheetsNameTheirReason)
{
    DSStatDocumentActivitySheetDelegate activity;
    DSExporterSheetDelegate exporter;
    EXPECT_EQ(activity.activityReason(), QStringLiteral("Good Reason"));
    EXPECT_EQ(exporter.activityReason(), QStringLiteral("Exporting File"));
    EXPECT_TRUE(activity.isMakingChanges());
    // An export only reads the document, so it reports no changes, unlike the plain activity
    // sheet.
    EXPECT_FALSE(exporter.isMakingChanges());
}

TEST_F(ControllerBases, ExporterSheetAbortsItsExporterWhenItEnds)
{
    struct Exporter : DSAsyncExporter {
        bool aborted = false;
        void setAsyncAbort(bool flag) override { aborted = flag; }
        double asyncProgress() const override { return 0.5; }
    };
    // The test keeps its own reference, so the flag can still be read after the sheet has dropped
    // the exporter.
    auto exporter = std::make_shared<Exporter>();
    DSExporterSheetDelegate sheet;
    sheet.setExporter(exporter);
    sheet.didEndSheet();
    EXPECT_TRUE(exporter->aborted);
    EXPECT_EQ(sheet.exporter(), nullptr);
}

TEST_F(ControllerBases, PressingTheOpeningButtonAgainClosesThePopover)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QPushButton(QStringLiteral("Options"), &window);
    button->setCheckable(true);
    window.show();
    DSRecordingPopoverViewController controller;
    auto *popover = new DSPopover(&window);
    popover->setContentView(new QLineEdit);
    controller.setPopover(popover);

    // Checked by hand, as a click on a checkable button would do; the second call below has to
    // uncheck it again.
    button->setChecked(true);
    controller.showPopoverRelativeToView(button, DSMaxYEdge);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(controller.calling_view(), button);
    EXPECT_EQ(controller.refreshes, 1);

    // The same call with the same button works as a toggle: it closes the popover, forgets the
    // button, and refreshes the view once more.
    controller.showPopoverRelativeToView(button, DSMaxYEdge);
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(controller.calling_view(), nullptr);
    EXPECT_EQ(controller.refreshes, 2);
}

TEST_F(ControllerBases, DetachedPopoverSurvivesCloseIfAttached)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    DSRecordingPopoverViewController controller;
    auto *popover = new DSPopover(&window);
    controller.setPopover(popover);
    controller.showPopoverRelativeToView(&window, DSMinYEdge);
    popover->detach();
    EXPECT_EQ(controller.detaches, 1);
    // Leaves a detached popover open; closePopover below closes it all the same.
    controller.closePopoverIfAttached();
    EXPECT_TRUE(popover->isShown());
    controller.closePopover();
    EXPECT_FALSE(popover->isShown());
}

// A popover whose controller refuses to detach stays a popover, and is
// closed as one.
TEST_F(ControllerBases, PopoverDetachesOnlyWhenItsControllerLetsIt)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    DSRecordingPopoverViewController controller;
    controller.may_detach = false;
    auto *popover = new DSPopover(&window);
    controller.setPopover(popover);
    controller.showPopoverRelativeToView(&window, DSMinYEdge);
    // Detaching asks popoverShouldDetach first. On a refusal popoverDidDetach is not called, and
    // the popover still counts as attached for the close below.
    popover->detach();
    EXPECT_FALSE(popover->isDetached());
    EXPECT_EQ(controller.detaches, 0);
    controller.closePopoverIfAttached();
    EXPECT_FALSE(popover->isShown());
}

TEST_F(ControllerBases, PopoverOpensOnTheAskedSideOfItsAnchor)
{
    // The popover is centred along the edge it opens on. Above and below, x is 100 + 20 - 30 = 90,
    // with y at 100 - 30 = 70 or 100 + 20 = 120. At the sides, y is 100 + 10 - 15 = 95, with x at
    // 100 - 60 = 40 or 100 + 40 = 140. DSMaxYEdge means above, although y grows downwards in Qt.
    const QRect anchor(100, 100, 40, 20);
    const QSize size(60, 30);
    EXPECT_EQ(DSPopover::positionFor(anchor, size, DSMaxYEdge), QPoint(90, 70));
    EXPECT_EQ(DSPopover::positionFor(anchor, size, DSMinYEdge), QPoint(90, 120));
    EXPECT_EQ(DSPopover::positionFor(anchor, size, DSMinXEdge), QPoint(40, 95));
    EXPECT_EQ(DSPopover::positionFor(anchor, size, DSMaxXEdge), QPoint(140, 95));
}

#include "test_controllers.moc"
