/*
 * Builds the Pivot menu, its submenu of input counts and the View menu entry, and carries out
 * their commands. Each delegate finds its target when it is used, going from its document to the
 * session's active table and, where needed, that table's active pivot, so the menus hold no table
 * state. Items are found by their action string or their tag, which therefore have to match
 * between the layout function and the menuNeedsUpdate methods. Commands change the table or pivot
 * first and then refresh the document, except that creating and deleting pivots is passed on to
 * the pivot controller.
 */
#include "DSPivotMenus.h"

#include "DSPivotModule.h"
#include "DSPivotViewController.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSPivot.h"
#include "DSTable.h"

#include <QMenu>

namespace {

DSTable *activeTable(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *document = delegate->document();
    return document ? document->session().activeTable() : nullptr;
}

// Not a plain getter: a table without an active pivot gets its first one made active, which can
// happen just by updating the Pivot menu.
DSPivot *activePivot(const DSStatDocumentMenuDelegate *delegate)
{
    DSTable *table = activeTable(delegate);
    if (!table)
        return nullptr;
    if (!table->active_pivot())
        table->setActive_pivot(table->pivotAtIndex(0));
    return dynamic_cast<DSPivot *>(table->active_pivot());
}

bool PivotMenus_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *nib_owner = qobject_cast<DSModuleNibOwner *>(owner);
    // The owner is checked before any menu is allocated, so a wrong owner leaves nothing behind.
    auto *module = nib_owner ? dynamic_cast<DSPivotModule *>(nib_owner->module()) : nullptr;
    if (!module)
        return false;
    auto *menu = new QMenu(QStringLiteral("Pivot"));
    auto *delegate = new DSPivotMenuDelegate(menu);
    delegate->pivot_module = module;
    delegate->addItem(menu, QStringLiteral("New Pivot"), "createPivot:", [delegate] { delegate->createPivot(); });
    delegate->addItem(menu, QStringLiteral("Delete Pivot"), "deletePivot:", [delegate] { delegate->deletePivot(); });
    delegate->addItem(menu, QStringLiteral("Create Table From Pivot"), "createTableFromPivot:",
                      [delegate] { delegate->createTableFromPivot(); });
    menu->addSeparator();
    QAction *rank = delegate->addItem(menu, QStringLiteral("Rank Within First Pivot Column"),
                                      "toggleSortWithinFirstPivotColumn:",
                                      [delegate] { delegate->toggleSortWithinFirstPivotColumn(); });
    rank->setCheckable(true);
    QMenu *counts = menu->addMenu(QStringLiteral("Pivot Columns"));
    counts->setObjectName(QStringLiteral("pivot_column_count_menu"));
    auto *count_delegate = new DSPivotColumnCountMenuDelegate(counts);
    for (int n = 1; n <= DSPivotViewController::kSlotCount; ++n) {
        // No callback is given here because the handler needs the item itself, which exists only
        // once addItem has returned. The connection below supplies it.
        QAction *item = count_delegate->addItem(counts, QString::number(n), "setNumberOfPivotInputColumns:", nullptr);
        // The tag does two jobs: menuNeedsUpdate compares it with the table's count to set the
        // tick, and setNumberOfPivotInputColumns reads it as the new count.
        ds_set_menu_item_tag(item, n);
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, count_delegate,
                         [count_delegate, item] { count_delegate->setNumberOfPivotInputColumns(item); });
    }
    count_delegate->attachToMenu(counts);
    delegate->attachToMenu(menu);
    module->setMain_menu(menu);

    auto *view = new QMenu(QStringLiteral("Pivot View"));
    auto *view_delegate = new DSPivotViewMenuDelegate(view);
    view_delegate->addItem(view, QStringLiteral("Show Pivot Drawer"), "togglePivotDrawer:",
                           [view_delegate] { view_delegate->togglePivotDrawer(); });
    view_delegate->attachToMenu(view);
    module->setView_menu(view);

    // The menus act on the document of the window they are shown in.
    if (QWidget *window = module->document() ? module->document()->document_window() : nullptr) {
        // findChildren searches the whole tree below the menu, so the delegate of the counts
        // submenu is meant to be reached too. The View delegate belongs to a separate menu and is
        // given its window on its own.
        for (auto *each : menu->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
        view_delegate->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

void ds_install_pivot_menus()
{
    // The name has to equal what DSPivotModule::mainMenuNibName() returns.
    ds_register_nib(QStringLiteral("PivotMenus"), PivotMenus_nib);
}

// ---- Pivot menu

void DSPivotMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = activeTable(this);
    DSPivot *pivot = activePivot(this);
    for (QAction *item : menu->actions()) {
        const QString action = ds_menu_item_action(item);
        if (action == QLatin1String("toggleSortWithinFirstPivotColumn:")) {
            item->setChecked(pivot && pivot->fixed_input_count() > 0);
            // Ranking within the first input needs a further enabled input to rank, so one alone
            // leaves the item disabled.
            item->setEnabled(pivot && pivot->numberOfEnabledInputs() > 1);
        } else if (action == QLatin1String("deletePivot:")) {
            // The same limit as in deletePivot, which checks it again for calls that do not come
            // through an updated menu.
            item->setEnabled(table && table->pivots().size() > 1);
        } else {
            item->setEnabled(table != nullptr);
        }
    }
}

void DSPivotMenuDelegate::createPivot()
{
    DSTable *table = activeTable(this);
    DSPivotViewController *controller = pivot_module ? pivot_module->pivot_controller() : nullptr;
    if (!table || !controller)
        return;
    // Turns on the flag behind the pivot drawer before the controller acts on its list.
    ds_table_state::setShow_pivots(table, true);
    controller->newPivot(this);
}

void DSPivotMenuDelegate::deletePivot()
{
    DSTable *table = activeTable(this);
    DSPivotViewController *controller = pivot_module ? pivot_module->pivot_controller() : nullptr;
    // The last pivot of a table never goes.
    if (!table || !controller || table->pivots().size() < 2)
        return;
    ds_table_state::setShow_pivots(table, true);
    controller->deletePivot(this);
}

void DSPivotMenuDelegate::createTableFromPivot()
{
    DSPivot *pivot = activePivot(this);
    DSStatDocument *doc = document();
    if (!pivot || !doc || !pivot->managedObjectContext())
        return;
    DSError error;
    // A failure is shown to the user, and the document is refreshed in either case.
    if (!pivot->insertDataTableInManagedObjectContext(pivot->managedObjectContext(), &error))
        doc->presentError(error);
    doc->refreshView(this);
}

void DSPivotMenuDelegate::toggleSortWithinFirstPivotColumn()
{
    DSPivot *pivot = activePivot(this);
    if (!pivot || !document())
        return;
    // Switches between 0 and 1 only. A count of 2 would go to 0, not back to 2 on the next call.
    pivot->setFixed_input_count(pivot->fixed_input_count() == 0 ? 1 : 0);
    document()->refreshView(this);
}

// ---- View menu entry

void DSPivotViewMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = activeTable(this);
    if (QAction *item = ds_menu_item_with_action(menu, QStringLiteral("togglePivotDrawer:"))) {
        // The title names what the next click will do, so a shown drawer gives "Hide".
        item->setText(table && ds_table_state::show_pivots(table) ? QStringLiteral("Hide Pivot Drawer")
                                                                  : QStringLiteral("Show Pivot Drawer"));
        item->setEnabled(table != nullptr);
    }
}

void DSPivotViewMenuDelegate::togglePivotDrawer()
{
    DSTable *table = activeTable(this);
    if (!table || !document())
        return;
    ds_table_state::setShow_pivots(table, !ds_table_state::show_pivots(table));
    document()->refreshView(this);
}

// ---- Slot counts

void DSPivotColumnCountMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = activeTable(this);
    for (QAction *item : menu->actions()) {
        item->setCheckable(true);
        // Clicking a checkable item flips its own tick, so the ticks are set again from the table:
        // with a count of 3, only the item tagged 3 stays ticked.
        item->setChecked(table && ds_menu_item_tag(item) == table->pivot_input_count());
        item->setEnabled(table != nullptr);
    }
}

void DSPivotColumnCountMenuDelegate::setNumberOfPivotInputColumns(QAction *sender)
{
    DSTable *table = activeTable(this);
    const int64_t count = ds_menu_item_tag(sender);
    // A tag outside 1 to kSlotCount is dropped without touching the table.
    if (!table || !document() || count < 1 || count > DSPivotViewController::kSlotCount)
        return;
    table->setPivot_input_count(count);
    document()->refreshView(this);
}
