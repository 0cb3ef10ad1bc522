/*
 * Builds and runs a popover checklist of the functions offered by the controller's
 * visible-function button. The delegate reads its rows straight from that button's menu and the
 * ticks from the controller's set of visible tags, so neither is copied here and every read
 * reflects their current state. Ticking a row stores a changed set through setValue and leaves the
 * redraw to didSetValueForRow, while the two buttons replace the whole set and refresh at once.
 * The pivot controller is reached through owner(), and an owner of another type leaves the list
 * empty and the buttons without effect.
 */
#include "DSPivotFunctionSelectMultipleViewController.h"

#include "DSPivotControls.h"
#include "DSPivotViewController.h"

#include "DSPopover.h"
#include "DSStatDocumentMenuDelegate.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

// Row numbers are positions in this filtered list, not in the menu: with tags 0, 1, a separator,
// -1 and 2, row 2 is the item tagged 2. The list is rebuilt on each call, so a row number holds
// only while the menu stays as it is.
QList<QAction *> checklistItems(DSPivotViewController *controller)
{
    QList<QAction *> items;
    DSPivotPopUpButton *button = controller ? controller->visibleFunctionButton() : nullptr;
    if (!button)
        return items;
    for (QAction *item : button->popUpMenu()->actions())
        if (!item->isSeparator() && ds_menu_item_tag(item) >= 0)
            items.append(item);
    return items;
}

} // namespace

DSPivotFunctionSelectMultipleViewController::DSPivotFunctionSelectMultipleViewController(QObject *parent)
    : DSStatDocumentPopoverViewController(parent)
{
}

DSPivotViewController *DSPivotFunctionSelectMultipleViewController::pivot_controller() const
{
    return qobject_cast<DSPivotViewController *>(owner());
}

void DSPivotFunctionSelectMultipleViewController::refreshView(QObject *)
{
    // Both are null until the layout has been built, and the QPointer goes null again once the
    // table is destroyed.
    if (function_table_ && delegate_)
        delegate_->reloadData();
}

void DSPivotFunctionSelectMultipleViewController::checkAll(QObject *)
{
    DSPivotViewController *controller = pivot_controller();
    if (!controller)
        return;
    // Uses the same filter as the rows, so exactly the listed functions become visible and
    // negative tags stay out of the set.
    std::set<int64_t> tags;
    for (QAction *item : checklistItems(controller))
        tags.insert(ds_menu_item_tag(item));
    controller->setVisiblePivotFunctions(tags);
    controller->refreshView(this);
}

void DSPivotFunctionSelectMultipleViewController::uncheck(QObject *)
{
    DSPivotViewController *controller = pivot_controller();
    if (!controller)
        return;
    controller->setVisiblePivotFunctions({});
    controller->refreshView(this);
}

bool DSStatDocumentPivotFunctionSelectMultiple_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSPivotFunctionSelectMultipleViewController *>(owner);
    if (!controller)
        return false;
    auto *popover = new DSPopover;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *table = new DSPivotRowTableView;
    table->setObjectName(QStringLiteral("function_table"));
    table->verticalHeader()->hide();
    table->horizontalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(table, 1);
    auto *buttons = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("Check All"));
    auto *none = new QPushButton(QStringLiteral("Uncheck All"));
    buttons->addWidget(all);
    buttons->addWidget(none);
    layout->addLayout(buttons);
    content->resize(240, 320);
    popover->setContentView(content);
    popover->resize(240, 320);

    auto *delegate = new DSPivotFunctionSelectMultipleTableDelegate(controller);
    delegate->setOwner(controller);
    delegate->tableColumns() = {DSTableColumn{QStringLiteral("enabled"), QString(), true},
                                DSTableColumn{QStringLiteral("name"), QString(), false}};
    delegate->setTable(table);
    auto *proxy = new DSPivotCellProxyModel(delegate, controller);
    proxy->check_identifier = QStringLiteral("enabled");
    table->setModel(proxy);
    // The model has to be set before this, as a header without sections has no column 0 to resize.
    // Column 0 is "enabled" because it comes first in tableColumns().
    table->setColumnWidth(0, 28);
    table->horizontalHeader()->setStretchLastSection(true);

    controller->function_table_ = table;
    controller->check_all_button_ = all;
    controller->uncheck_button_ = none;
    controller->delegate_ = delegate;
    controller->proxy_ = proxy;
    controller->setPopover(popover);
    // The controller is the context object, so Qt drops the connection when it is destroyed and
    // the captured pointer is not used afterwards.
    QObject::connect(all, &QPushButton::clicked, controller, [controller, all] { controller->checkAll(all); });
    QObject::connect(none, &QPushButton::clicked, controller, [controller, none] { controller->uncheck(none); });
    top_level_objects << popover;
    return true;
}

// ---- Checklist

DSPivotViewController *DSPivotFunctionSelectMultipleTableDelegate::pivot_controller() const
{
    // The delegate's owner is the popover's controller, not the pivot controller, hence the second
    // step.
    auto *popover = qobject_cast<DSPivotFunctionSelectMultipleViewController *>(owner());
    return popover ? popover->pivot_controller() : nullptr;
}

QAction *DSPivotFunctionSelectMultipleTableDelegate::itemAtRow(int64_t row) const
{
    const QList<QAction *> items = checklistItems(pivot_controller());
    return row >= 0 && row < items.size() ? items[row] : nullptr;
}

int64_t DSPivotFunctionSelectMultipleTableDelegate::numberOfRowsInTableView()
{
    return checklistItems(pivot_controller()).size();
}

QVariant DSPivotFunctionSelectMultipleTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    QAction *item = itemAtRow(row);
    DSPivotViewController *controller = pivot_controller();
    if (!item || !controller)
        return {};
    if (identifier == QLatin1String("enabled"))
        return controller->visiblePivotFunctions().count(ds_menu_item_tag(item)) != 0;
    if (identifier == QLatin1String("name"))
        return item->text();
    return {};
}

bool DSPivotFunctionSelectMultipleTableDelegate::setValue(const QVariant &value, int64_t row, const QString &identifier)
{
    QAction *item = itemAtRow(row);
    DSPivotViewController *controller = pivot_controller();
    if (!item || !controller || identifier != QLatin1String("enabled"))
        return false;
    // Edits a copy and hands back the whole set: with {0, 2} visible, ticking the row tagged 1
    // stores {0, 1, 2}. Tags outside the checklist are kept, unlike in checkAll.
    std::set<int64_t> tags = controller->visiblePivotFunctions();
    if (value.toBool())
        tags.insert(ds_menu_item_tag(item));
    else
        tags.erase(ds_menu_item_tag(item));
    controller->setVisiblePivotFunctions(tags);
    return true;
}

void DSPivotFunctionSelectMultipleTableDelegate::didSetValueForRow(int64_t, const QString &, uint32_t)
{
    if (DSPivotViewController *controller = pivot_controller())
        controller->refreshView(table());
}
