/*
 * Drives one input slot, from its widgets to the pivot's input object and back. The nib function
 * builds the widgets and connects their signals; each handler changes the input and then asks the
 * document or the pivot controller for a refresh, and refreshView copies the model's state back
 * into the widgets. The input is looked up by slot index on each use and not stored, so a slot
 * follows its index when inputs are swapped or another pivot becomes active.
 */
#include "DSPivotSelectViewController.h"

#include "DSPivotControls.h"
#include "DSPivotViewController.h"

#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"

#include "DSColumn.h"
#include "DSPivot.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

#include <QGridLayout>
#include <QMenu>

// ---- Column pop-up

void DSPivotInputColumnMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSPivotSelectViewController *slot = pivot_select_controller_;
    DSPivotPopUpButton *button = slot->pivot_button();
    menu->clear();
    DSPivotInput *input = slot->pivotInput();
    DSColumn *current = input ? input->column() : nullptr;
    QAction *none = menu->addAction(QString());
    // selectPivotInputColumn reads the tag back: -1 clears the input's column, while another tag
    // is taken as a column index in the active table.
    ds_set_menu_item_tag(none, -1);
    // The empty item is the choice only when the input has no column. If the current column is not
    // among the listed ones, this stays null.
    QAction *selected = current ? nullptr : none;
    for (DSColumn *column : slot->sortedColumns()) {
        const QString name = QString::fromStdString(column->name());
        const std::string title = column->title();
        QAction *item =
            menu->addAction(title.empty() ? name : QStringLiteral("%1 (%2)").arg(name, QString::fromStdString(title)));
        ds_set_menu_item_tag(item, column->index());
        if (column == current)
            selected = item;
    }
    if (button)
        button->selectItem(selected);
}

// ---- Slot

DSPivotSelectViewController::DSPivotSelectViewController(QWidget *superview, int64_t index, int64_t count,
                                                         QObject *parent)
    : DSStatDocumentIndexedViewController(superview, index, count, parent)
{
}

// setParent() hides a widget, so show() has to follow it. The geometry is set after the move
// because it is relative to the new parent.
void DSPivotSelectViewController::didLoadNib()
{
    if (select_view_ && superview()) {
        select_view_->setParent(superview());
        select_view_->setGeometry(frame());
        select_view_->show();
    }
    DSStatDocumentIndexedViewController::didLoadNib();
}

int64_t DSPivotSelectViewController::numberOfPivotInputs() const
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    // Without an active table three slots are assumed, so the view still has a layout.
    return table ? table->pivot_input_count() : 3;
}

DSPivotInput *DSPivotSelectViewController::pivotInput() const
{
    DSPivot *pivot = pivot_controller_ ? pivot_controller_->activePivot() : nullptr;
    return pivot ? pivot->inputAtIndex(index()) : nullptr;
}

// The input one index lower, the partner in a swap. Slot 0 has none and gets null.
DSPivotInput *DSPivotSelectViewController::previousPivotInput() const
{
    DSPivot *pivot = pivot_controller_ ? pivot_controller_->activePivot() : nullptr;
    return pivot && index() > 0 ? pivot->inputAtIndex(index() - 1) : nullptr;
}

std::vector<DSColumn *> DSPivotSelectViewController::sortedColumns() const
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    return table ? table->sortedColumns() : std::vector<DSColumn *>();
}

void DSPivotSelectViewController::rebuildPivotInputButton()
{
    if (menu_delegate_ && pivot_button_)
        menu_delegate_->menuNeedsUpdate(pivot_button_->popUpMenu());
}

// The answer is yes only for an enabled input whose column is not treated as categories and has a
// partition, and only if the editor for that kind of partition exists. A partition of another kind
// gives false.
bool DSPivotSelectViewController::canConfigure() const
{
    DSPivotInput *input = pivotInput();
    DSColumn *column = input ? input->column() : nullptr;
    DSStatDocument *doc = document();
    if (!input || !input->is_enabled() || !column || column->treat_as_categories() || !doc)
        return false;
    // The grouping editors come with the filters; without them nothing opens.
    DSManagedObject *partition = column->pivot_partition();
    if (!partition || !DSServices::shared().partitionPopover)
        return false;
    if (partition->isKindOfEntity("DSNumericPartition"))
        return doc->numeric_partition_controller != nullptr;
    if (partition->isKindOfEntity("DSTimePartition"))
        return doc->time_partition_controller != nullptr;
    if (partition->isKindOfEntity("DSTextPartition"))
        return doc->text_partition_controller != nullptr;
    return false;
}

void DSPivotSelectViewController::refreshView(QObject *)
{
    if (!select_view_)
        return;
    DSPivotInput *input = pivotInput();
    DSPivotInput *previous = previousPivotInput();
    const bool enabled = input && input->is_enabled();
    // The check box is wired through clicked, which setChecked() does not emit, so a refresh
    // cannot loop back into togglePivotEnabled.
    pivot_checkbox_->setChecked(enabled);
    pivot_checkbox_->setText(QStringLiteral("Pivot column %1:").arg(index() + 1));
    pivot_button_->setEnabled(enabled);
    configure_button_->setEnabled(canConfigure());
    swap_button_->setVisible(index() != 0);
    // One filled side is enough: an enabled input with a column can be swapped with an empty or
    // disabled neighbour.
    swap_button_->setEnabled((enabled && input->column()) ||
                             (previous && previous->is_enabled() && previous->column()));
    const int64_t n = numberOfPivotInputs();
    // The frame is configured for the current number of slots before frame() is read below. With n
    // = 3, slots 0 to 2 show and slots 3 and up are hidden.
    configureFrameInSuperview(superview(), n);
    select_view_->setGeometry(frame());
    select_view_->setVisible(index() < n);
}

void DSPivotSelectViewController::togglePivotEnabled(QObject *)
{
    DSStatDocument *doc = document();
    DSPivot *pivot = pivot_controller_ ? pivot_controller_->activePivot() : nullptr;
    if (!doc || !pivot)
        return;
    DSPivotInput *input = pivotInput();
    // The first click on an unused slot creates its input. The index and owner tie it to this slot
    // and pivot, and the pending changes are processed before the enabled flag is set.
    if (!input) {
        input = doc->session().context()->insertNewObject<DSPivotInput>("DSPivotInput");
        if (!input)
            return;
        input->setIndex(index());
        input->setOwner(pivot);
        doc->session().processPendingChanges();
    }
    // clicked arrives after the box has flipped, so its state is already the wanted one.
    input->setIs_enabled(pivot_checkbox_->isChecked());
    // A slot without a column is no input on or off; one with a column
    // changes the inputs, and then nothing computed is kept.
    const DSPivotViewController::KeepingComputed keeping(pivot_controller_, DSPivotViewController::Kept::Everything);
    // The keeping object lives to the end of this function, so the refresh runs within its scope.
    doc->refreshView(this);
}

// Stores the pop-up's choice in an existing input; unlike togglePivotEnabled it creates none, and
// without an input or a table it does nothing.
void DSPivotSelectViewController::selectPivotInputColumn(QObject *)
{
    DSStatDocument *doc = document();
    DSPivotInput *input = pivotInput();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!input || !table)
        return;
    const int64_t tag = pivot_button_->selectedTag();
    input->setColumn(tag == -1 ? nullptr : table->columnAtIndex(tag));
    doc->refreshView(this);
}

void DSPivotSelectViewController::swapPivotInputs(QObject *)
{
    // Both inputs are looked up before either index changes, because the lookup goes by index. In
    // slot 2, the input of index 1 becomes 2 and the input of index 2 becomes 1. If one is
    // missing, the other simply moves over. The button is hidden in slot 0, which has no slot
    // before it.
    DSPivotInput *input = pivotInput();
    DSPivotInput *previous = previousPivotInput();
    if (previous)
        previous->setIndex(index());
    if (input)
        input->setIndex(index() - 1);
    if (pivot_controller_) {
        // A swap touches two slots, so the whole controller is refreshed and the pop-ups of the
        // slots are rebuilt, not just this one.
        pivot_controller_->refreshView(this);
        pivot_controller_->rebuildPivotInputButtons();
    }
}

// Opens the grouping editor next to the configure button. The fuller conditions are in
// canConfigure, by which refreshView enables that button.
void DSPivotSelectViewController::configurePivotInput(QObject *)
{
    DSPivotInput *input = pivotInput();
    DSColumn *column = input ? input->column() : nullptr;
    if (!column || !document())
        return;
    document()->showPopoverForPartition(column->pivot_partition(), false, configure_button_, DSMinYEdge);
}

bool DSStatDocumentPivotSelect_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *slot = qobject_cast<DSPivotSelectViewController *>(owner);
    if (!slot)
        return false;
    // The view starts without a parent; didLoadNib later puts it into the slot's superview.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("pivot_select_view%1").arg(slot->index()));
    auto *layout = new QGridLayout(view);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(2);
    auto *checkbox = new QCheckBox(QStringLiteral("Pivot column %1:").arg(slot->index() + 1));
    auto *swap = new QToolButton;
    swap->setText(QStringLiteral("\u21c4"));
    swap->setToolTip(QStringLiteral("Swap with the pivot column before it"));
    auto *button = new DSPivotPopUpButton;
    auto *configure = new QToolButton;
    configure->setText(QStringLiteral("\u2699"));
    configure->setToolTip(QStringLiteral("Group the column's values"));
    // The grid has three columns. The check box spans the last two in the upper row and the pop-up
    // the first two in the lower one, so stretching column 1 gives both the spare width.
    layout->addWidget(swap, 0, 0);
    layout->addWidget(checkbox, 0, 1, 1, 2);
    layout->addWidget(button, 1, 0, 1, 2);
    layout->addWidget(configure, 1, 2);
    layout->setColumnStretch(1, 1);

    slot->select_view_ = view;
    slot->pivot_checkbox_ = checkbox;
    slot->swap_button_ = swap;
    slot->pivot_button_ = button;
    slot->configure_button_ = configure;
    // The slot is passed twice, once as the slot to serve and once as the QObject parent that
    // deletes the delegate.
    slot->menu_delegate_ = new DSPivotInputColumnMenuDelegate(slot, slot);
    // The menu is rebuilt each time it is about to open, so columns added, renamed or removed
    // since then are shown correctly.
    QObject::connect(button->popUpMenu(), &QMenu::aboutToShow, slot,
                     [slot, button] { slot->menu_delegate()->menuNeedsUpdate(button->popUpMenu()); });
    QObject::connect(checkbox, &QCheckBox::clicked, slot, [slot, checkbox] { slot->togglePivotEnabled(checkbox); });
    QObject::connect(button, &DSPivotPopUpButton::activated, slot, [slot, button] { slot->selectPivotInputColumn(button); });
    QObject::connect(swap, &QToolButton::clicked, slot, [slot, swap] { slot->swapPivotInputs(swap); });
    QObject::connect(configure, &QToolButton::clicked, slot, [slot, configure] { slot->configurePivotInput(configure); });
    top_level_objects << view;
    return true;
}
