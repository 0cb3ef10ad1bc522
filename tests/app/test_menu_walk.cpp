// Every item of the menu bar, walked as a user meets it: a document that
// imported MASS::birthwt, in each module (Raw Data with and without a column
// and records selected, Pivot, Summary with a column clicked, Model and
// Predict once a model is built). Each item is found through the menu bar by
// its title; its enabled state is checked against the table of what it
// should be in that state, and each enabled item is chosen to see that it
// does something a user could see.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSDocumentController.h"
#include "DSFileMenuDelegate.h"
#include "DSServices.h"
#include "DSModelModule.h"
#include "DSPredictModule.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"
#include "model_window_support.h"
#include "summary_window_support.h"

namespace {

// Receives the addresses the program hands to the desktop.
class MenuWalkUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

QString plainTitle(QString title) { return title.remove(QLatin1Char('&')); }

struct WalkedItem {
    QString path; // "Menu > Submenu > Item"
    QAction *action = nullptr;
    bool enabled = false;
    bool reachable = false; // every menu above it enabled
    bool submenu = false;
    bool checked = false;
};

// Every item of the menu bar's visible menus, depth first, each menu brought
// up to date as when it opens.
void walkMenu(QMenu *menu, const QString &prefix, bool reachable, std::vector<WalkedItem> &out)
{
    emit menu->aboutToShow();
    for (QAction *each : menu->actions()) {
        if (each->isSeparator() || !each->isVisible() || each->text().isEmpty())
            continue;
        const QString path = prefix + QStringLiteral(" > ") + plainTitle(each->text());
        out.push_back({path, each, each->isEnabled(), reachable, each->menu() != nullptr, each->isChecked()});
        if (each->menu())
            walkMenu(each->menu(), path, reachable && each->isEnabled(), out);
    }
}

std::vector<WalkedItem> walkMenuBar(DSStatDocument *doc)
{
    std::vector<WalkedItem> out;
    for (QAction *top : doc->document_window()->menuBar()->actions())
        if (top->menu() && top->isVisible())
            walkMenu(top->menu(), plainTitle(top->text()), top->isEnabled(), out);
    return out;
}

// What a user could see of the document and its window.
struct Seen {
    bool canUndo = false;
    std::string undoName;
    bool edited = false;
    DSStatDocumentModule *module = nullptr;
    std::set<QWidget *> windows;
    int visibleWidgets = 0;
    int selected = 0; // selected cells of the window's tables and lists
    QString clipboard;
    QStringList clipboardFormats;
    size_t tables = 0;
    size_t columns = 0;
    int64_t records = 0;
    size_t pivots = 0, models = 0, filters = 0;
    int errors = 0;
    bool fullScreen = false;
    QStringList menuBar;
    QStringList items; // every item's title path

    static Seen of(DSStatDocument *doc)
    {
        Seen s;
        s.canUndo = doc->undoManager()->canUndo();
        s.undoName = doc->undoManager()->undoActionName();
        s.edited = doc->isDocumentEdited();
        s.module = doc->active_module();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                s.windows.insert(w);
        for (QWidget *w : doc->document_window()->findChildren<QWidget *>()) {
            s.visibleWidgets += w->isVisible();
            if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->isVisible() && view->selectionModel())
                s.selected += int(view->selectionModel()->selectedIndexes().size());
        }
        s.clipboard = QApplication::clipboard()->text();
        if (const QMimeData *m = QApplication::clipboard()->mimeData())
            s.clipboardFormats = m->formats();
        s.tables = doc->data_root()->sortedTables().size();
        if (DSTable *t = doc->active_table()) {
            s.columns = t->sortedColumns().size();
            s.records = t->numberOfRecords();
            s.pivots = t->pivots().size();
            s.models = t->regression_models().size();
            s.filters = t->filter_sets().size();
        }
        s.errors = int(doc->presentedErrors().size());
        s.fullScreen = doc->document_window()->isFullScreen();
        for (QAction *top : doc->document_window()->menuBar()->actions())
            if (top->isVisible())
                s.menuBar << plainTitle(top->text());
        for (const WalkedItem &item : walkMenuBar(doc))
            s.items << item.path + (item.action->isChecked() ? QStringLiteral(" (checked)") : QString());
        return s;
    }

    QStringList differences(const Seen &o) const
    {
        QStringList d;
        if (canUndo != o.canUndo || undoName != o.undoName)
            d << QStringLiteral("undo step");
        if (edited != o.edited)
            d << QStringLiteral("edited");
        if (module != o.module)
            d << QStringLiteral("module");
        if (windows != o.windows)
            d << QStringLiteral("windows");
        if (visibleWidgets != o.visibleWidgets)
            d << QStringLiteral("view");
        if (selected != o.selected)
            d << QStringLiteral("selection");
        if (clipboard != o.clipboard || clipboardFormats != o.clipboardFormats)
            d << QStringLiteral("clipboard");
        if (tables != o.tables || columns != o.columns || records != o.records)
            d << QStringLiteral("table");
        if (pivots != o.pivots || models != o.models || filters != o.filters)
            d << QStringLiteral("table parts");
        if (errors != o.errors)
            d << QStringLiteral("error");
        if (fullScreen != o.fullScreen)
            d << QStringLiteral("full screen");
        if (menuBar != o.menuBar)
            d << QStringLiteral("menu bar");
        else if (items != o.items)
            d << QStringLiteral("menu items");
        return d;
    }
};

// Items the walk does not choose: they end the program or the document.
const QStringList kNotChosen = {
    "Korvid > Quit Korvid", "Korvid > Hide Korvid", "Korvid > Hide Others", "File > Close", "File > Revert to Saved",
    // These write the user's defaults, which later documents read.
    "View > Summary Table Columns > Make Settings Default", "View > Covariates Table Columns > Make Settings Default",
    "View > Outcome Table Columns > Make Settings Default", "View > Explanatory Table Columns > Make Settings Default"};

// Items that, chosen in that state ("*": any), rightly change nothing a
// user could see, or that the walk can't reach again; each with why.
const QStringList kNoVisibleChange = {
    // The module shows already.
    "raw | View > Raw Data", "raw+column | View > Raw Data", "raw+records | View > Raw Data", "pivot | View > Pivot",
    "summary+column | View > Summary", "model | View > Model", "predict | View > Predict",
    // The table's file has not changed: reading it again changes nothing.
    "* | Table > Refresh Table Data",
    // The model is fitted again to the same numbers.
    "model | Model > Fit Again",
    // After Edit > Undo of an earlier choice the Model view has no selected
    // outcome or explanatory row, so these are disabled when the walk comes
    // back to them (the Model view's selection after an undo).
    "model | Model > Outcome > Remove From Model", "model | Model > Outcome > Duplicate Outcome",
    "model | Model > Outcome > Treat As Categories", "model | Model > Outcome > Base Outcome > 0",
    "model | Model > Outcome > Base Outcome > 1",
    "model | Model > Explanatory Variable > Higher-Order Terms > (age)²  (Quadratic)",
    "model | Model > Explanatory Variable > Higher-Order Terms > (age)² + (age)³  (Cubic)",
    "model | Model > Explanatory Variable > Higher-Order Terms > (age)² + (age)³ + (age)⁴  (Quartic)",
    "model | Model > Explanatory Variable > Higher-Order Terms > (age)² + ... + (age)⁵  (Quintic)",
    "model | Model > Explanatory Variable > Interaction Term > lwt"};

class MenuWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override
    {
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("birthwt_full.csv")));
        ASSERT_EQ(world.table->numberOfRecords(), 189);
        QApplication::clipboard()->clear();
        // The file panels of the import items: the title asked for is
        // recorded and the panel cancelled.
        DSFileMenuDelegate::Services s;
        s.activeDocument = [this] { return world.document; };
        s.makeDocument = [this](bool display, DSError *error) {
            return world.app->documentController()->openUntitledDocumentAndDisplay(display, error);
        };
        s.closeDocument = [](DSStatDocument *doc) { doc->close(); };
        s.openFiles = [this](const QStringList &, const QString &title, QWidget *) {
            panels << title;
            return QStringList();
        };
        DSServices::shared().fileMenu = s;
        for (const char *scheme : {"mailto", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");
    }
    void TearDown() override
    {
        world.close();
        DSServices::shared().fileMenu = {};
        for (const char *scheme : {"mailto", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Chooses the item as a user does and reports what changed; a window
    // that asks something (a panel, an alert) is recorded and dismissed.
    QStringList trigger(const QString &path, bool *found)
    {
        QApplication::clipboard()->clear();
        const Seen before = Seen::of(world.document);
        // Looked up last: opening the menus may rebuild their items.
        // A toggle's title may have turned since the walk: "Show Pivot
        // Drawer" is "Hide Pivot Drawer" once a pivot has shown it.
        QStringList titles = {path};
        for (auto [a, b] : {std::pair{"> Show ", "> Hide "}, std::pair{"> Unlock ", "> Lock "}}) {
            const QString first = QString::fromLatin1(a), second = QString::fromLatin1(b);
            if (path.contains(first))
                titles << QString(path).replace(first, second);
            else if (path.contains(second))
                titles << QString(path).replace(second, first);
        }
        QAction *action = nullptr;
        for (const WalkedItem &fresh : walkMenuBar(world.document))
            if (titles.contains(fresh.path) && fresh.reachable && fresh.enabled)
                action = fresh.action;
        *found = action != nullptr;
        if (!action)
            return {};
        QStringList asked;
        QTimer dismiss;
        dismiss.setInterval(20);
        QObject::connect(&dismiss, &QTimer::timeout, [&asked] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                asked << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(':') + modal->objectName();
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        dismiss.start();
        panels.clear();
        urls.urls.clear();
        action->trigger();
        world.settle();
        dismiss.stop();
        QStringList seen = Seen::of(world.document).differences(before);
        if (!urls.urls.isEmpty())
            seen << QStringLiteral("opened ") + urls.urls.first().scheme();
        if (!panels.isEmpty())
            seen << QStringLiteral("panel ") + panels.join(QLatin1Char(','));
        if (!asked.isEmpty())
            seen << QStringLiteral("asked ") + asked.join(QLatin1Char(','));
        return seen;
    }

    // Puts things back after a trigger: new windows closed, an undo step
    // undone, the module of the state shown again.
    void restore(const Seen &start, const std::function<void()> &enter)
    {
        for (DSStatDocument *each : world.app->documentController()->documents())
            if (each != world.document)
                each->close();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !start.windows.count(w) && w != world.document->document_window()) {
                if (auto *dialog = qobject_cast<QDialog *>(w))
                    dialog->reject();
                else
                    w->close();
            }
        if (world.document->document_window()->isFullScreen())
            world.document->document_window()->showNormal();
        world.settle();
        const Seen now = Seen::of(world.document);
        if (now.canUndo && (now.undoName != start.undoName || !start.canUndo)) {
            world.document->undoManager()->undo();
            world.settle();
        }
        // A column made without an undo step goes the way Delete Column
        // takes it.
        if (DSTable *t = world.document->active_table(); t && t == start_table) {
            const std::set<DSColumn *> kept(start_columns.begin(), start_columns.end());
            bool removed = false;
            for (DSColumn *column : t->sortedColumns())
                if (!kept.count(column)) {
                    world.document->managedObjectContext()->deleteObject(column);
                    removed = true;
                }
            if (removed) {
                world.document->processPendingChanges();
                world.document->didDeleteColumns();
                world.settle();
            }
        }
        enter();
        world.settle();
    }

    void report(const QString &state, const std::function<void()> &enter)
    {
        enter();
        world.document->undoManager()->removeAllActions();
        start_table = world.document->active_table();
        start_columns = start_table ? start_table->sortedColumns() : std::vector<DSColumn *>();
        const Seen start = Seen::of(world.document);
        const std::vector<WalkedItem> items = walkMenuBar(world.document);
        QStringList walked;
        for (const WalkedItem &item : items)
            walked << QStringLiteral("%1 | %2 | %3")
                          .arg(state, item.path,
                               !item.enabled ? "off" : item.reachable ? "on" : "on in a disabled menu");
        expectTableOfCases(state, walked);

        // What can't be undone is chosen after the rest.
        static const QStringList kChosenLast = {"Table > Remove Link to Data Source", "Model > Delete Model",
                                                "View > Hide Summary Charts"};
        std::vector<WalkedItem> ordered;
        for (const WalkedItem &item : items)
            if (!kChosenLast.contains(item.path))
                ordered.push_back(item);
        for (const WalkedItem &item : items)
            if (kChosenLast.contains(item.path))
                ordered.push_back(item);
        for (const WalkedItem &item : ordered) {
            if (!item.reachable || !item.enabled || item.submenu || kNotChosen.contains(item.path))
                continue;
            bool found = false;
            const QStringList seen = trigger(item.path, &found);
            if (found)
                restore(start, enter);
            const QString key = state + QStringLiteral(" | ") + item.path;
            if (qEnvironmentVariableIsSet("KORVID_MENU_WALK_VERBOSE"))
                std::fprintf(stderr, "%s | %s\n", qPrintable(key),
                             !found ? "gone or off" : seen.isEmpty() ? "nothing" : qPrintable(seen.join(',')));
            // Choosing the checked one of a set of choices changes nothing.
            if (found && seen.isEmpty() && item.checked)
                continue;
            if (kNoVisibleChange.contains(key) || kNoVisibleChange.contains(QStringLiteral("* | ") + item.path))
                continue;
            EXPECT_TRUE(found) << key.toStdString() << ": enabled in the walk, then gone or disabled when chosen";
            EXPECT_FALSE(found && seen.isEmpty()) << key.toStdString() << ": chosen, nothing a user could see changed";
        }
    }

    // The walked items against the table of cases for the state.
    static void expectTableOfCases(const QString &state, const QStringList &walked)
    {
        QFile file(QStringLiteral(KORVID_MENU_WALK_EXPECTED));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList expected;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(state + QStringLiteral(" | ")))
                expected << line;
        if (const QByteArray out = qgetenv("KORVID_MENU_WALK_WRITE"); !out.isEmpty()) {
            QFile written(QString::fromLocal8Bit(out));
            if (written.open(QIODevice::Append | QIODevice::Text))
                written.write((walked.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        QStringList missing, unexpected;
        for (const QString &line : expected)
            if (!walked.contains(line))
                missing << line;
        for (const QString &line : walked)
            if (!expected.contains(line))
                unexpected << line;
        EXPECT_TRUE(missing.isEmpty() && unexpected.isEmpty())
            << "expected, not walked:\n  " << missing.join(QStringLiteral("\n  ")).toStdString()
            << "\nwalked, not expected:\n  " << unexpected.join(QStringLiteral("\n  ")).toStdString();
    }

    SummaryWindowWorld world;
    QStringList panels;
    MenuWalkUrlCatcher urls;
    DSTable *start_table = nullptr;
    std::vector<DSColumn *> start_columns;
};

void enterRaw(SummaryWindowWorld &world) { world.choose(world.menu("View"), "Raw Data"); }
void enterRawWithColumn(SummaryWindowWorld &world)
{
    enterRaw(world);
    auto *raw = model_window_module<DSRawDataModule>(world);
    raw->raw_data_controller()->selectTableColumns({2}, false);
    world.settle();
}
// The table unlocked from the View menu and three rows clicked, the first
// and a shift-click on the third.
void enterRawWithRecords(SummaryWindowWorld &world)
{
    enterRaw(world);
    if (!world.choose(world.menu("View"), "Unlock Table For Editing") && !ds_table_state::edit_data_unlocked(world.table))
        ADD_FAILURE() << "the table stays locked";
    auto *raw = model_window_module<DSRawDataModule>(world);
    QTableView *rows = raw->raw_data_controller()->records_table();
    rows->setFocus();
    for (auto [row, modifiers] : {std::pair{0, Qt::NoModifier}, std::pair{2, Qt::ShiftModifier}}) {
        const QRect cell = rows->visualRect(rows->model()->index(row, 1));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    world.settle();
}
void enterSummaryWithColumn(SummaryWindowWorld &world)
{
    world.choose(world.menu("View"), "Summary");
    DSSummaryViewController *c = world.summary()->summary_controller();
    // A click on the clicked row would let it go.
    const int row = row_of(c->stats_table, "bwt", 0);
    if (!c->stats_table->selectionModel()->isRowSelected(row, QModelIndex())) {
        click_cell(c->stats_table, row, 0);
        world.settle();
    }
}

// A sheet let go with Escape, not its Cancel button, closes the undo group
// it opened: a later change is still a step of its own that Undo takes back.
TEST_F(MenuWalk, ASheetLetGoWithEscapeLeavesLaterChangesUndoable)
{
    enterRawWithColumn(world);
    world.document->undoManager()->removeAllActions();
    ASSERT_TRUE(world.choose(world.menu("Column"), "Rename Column\u2026"));
    auto *sheet = world.document->document_window()->findChild<QDialog *>(QStringLiteral("RenameColumnSheet"));
    ASSERT_TRUE(sheet && sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    world.settle();
    EXPECT_FALSE(sheet->isVisible());
    const size_t columns = world.table->sortedColumns().size();
    ASSERT_TRUE(world.choose(world.menu("Column"), "Delete Column"));
    EXPECT_EQ(world.table->sortedColumns().size(), columns - 1);
    ASSERT_TRUE(world.choose(world.menu("Edit"), "Undo Delete Column"));
    EXPECT_EQ(world.table->sortedColumns().size(), columns);
}

TEST_F(MenuWalk, RawData) { report("raw", [this] { enterRaw(world); }); }
TEST_F(MenuWalk, RawDataWithAColumnAndRecordsSelected) { report("raw+column", [this] { enterRawWithColumn(world); }); }
TEST_F(MenuWalk, RawDataUnlockedWithRecordsSelected) { report("raw+records", [this] { enterRawWithRecords(world); }); }
TEST_F(MenuWalk, Pivot) { report("pivot", [this] { world.choose(world.menu("View"), "Pivot"); }); }
TEST_F(MenuWalk, SummaryWithAColumnClicked) { report("summary+column", [this] { enterSummaryWithColumn(world); }); }
TEST_F(MenuWalk, Model)
{
    ASSERT_TRUE(build_model_in_summary(world, "low", {"age", "lwt", "smoke"}, OutcomeTreatment::Categories));
    report("model", [this] { world.choose(world.menu("View"), "Model"); });
}
TEST_F(MenuWalk, Predict)
{
    ASSERT_TRUE(build_model_in_summary(world, "low", {"age", "lwt", "smoke"}, OutcomeTreatment::Categories));
    report("predict", [this] { world.choose(world.menu("View"), "Predict"); });
}

} // namespace

#include "test_menu_walk.moc"
