/*
 * Runs a popover with a check box and a combo box that edit two settings of the active table. The
 * nib function builds the widgets, hands them to the controller and connects their signals to the
 * two setters. Each setter writes to the table, processes the session's pending changes, refreshes
 * the popover and then refreshes the document. The widgets hold no state of their own: refreshView
 * reads both settings and the column selection back from the table.
 */
#include "DSPairedDifferencesOptionsViewController.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSPopover.h"
#include "DSStatDocument.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

namespace {

constexpr int kSeparatorTag = -1;
// setRelativeTo stores this number in the table unchanged, so giving it another value would change
// what a stored setting means.
constexpr int kPreviousTag = 2;

} // namespace

DSPairedDifferencesOptionsViewController::DSPairedDifferencesOptionsViewController(QObject *parent)
    : DSStatDocumentPopoverViewController(parent)
{
}

// Clearing the box also loses its current item, so the caller has to select one again afterwards,
// as refreshView does. Fewer than two columns leave the box empty. For columns A, B and C the
// items are A (0), C (1), a separator and Previous (2); B is not offered.
void DSPairedDifferencesOptionsViewController::rebuildButtonWithColumns(const std::vector<DSColumn *> &columns)
{
    if (!relative_to_button)
        return;
    relative_to_button->clear();
    if (columns.size() < 2)
        return;
    relative_to_button->addItem(QString::fromStdString(columns.front()->name()), 0);
    relative_to_button->addItem(QString::fromStdString(columns.back()->name()), 1);
    if (columns.size() > 2) {
        relative_to_button->insertSeparator(relative_to_button->count());
        relative_to_button->addItem(QStringLiteral("Previous"), kPreviousTag);
    }
}

void DSPairedDifferencesOptionsViewController::refreshView(QObject *)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table || !show_paired_differences_button)
        return;
    const bool on = table->show_paired_differences();
    show_paired_differences_button->setChecked(on);
    QPalette palette = relative_to_label->palette();
    // Black at alpha 64 of 255, about a quarter opaque, makes the label look disabled together
    // with the combo box.
    palette.setColor(QPalette::WindowText, on ? QColor(Qt::black) : QColor(0, 0, 0, 64));
    relative_to_label->setPalette(palette);
    relative_to_button->setEnabled(on);
    const std::vector<DSColumn *> &columns = table->workingState()->column_selection().columns();
    rebuildButtonWithColumns(columns);
    // The tag is adjusted only in this local copy. The table keeps 2, so "Previous" shows again
    // once a third column is selected.
    int64_t tag = table->paired_differences_relative_to();
    // "Previous" means the first column when there are only two.
    if (columns.size() == 2 && tag == kPreviousTag)
        tag = 0;
    // Looks up by tag because positions differ: with three columns the separator takes index 2 and
    // "Previous" sits at index 3. A tag without an item gives -1 and leaves the current item
    // alone.
    const int index = relative_to_button->findData(int(tag));
    if (index >= 0)
        relative_to_button->setCurrentIndex(index);
}

// The selection or the active table may have changed since the popover last showed, so the items
// are rebuilt on each opening.
void DSPairedDifferencesOptionsViewController::popoverWillShow(DSPopover *)
{
    refreshView(nullptr);
}

void DSPairedDifferencesOptionsViewController::setRelativeTo(int tag)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table || tag == kSeparatorTag)
        return;
    table->setPaired_differences_relative_to(tag);
    document()->session().processPendingChanges();
    refreshView(nullptr);
    document()->refreshViewNoTable(this);
}

void DSPairedDifferencesOptionsViewController::setShowPairedDifferences(bool on)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    // Only the on/off setting is written. The stored relative-to tag survives switching off and is
    // shown again, though disabled.
    table->setShow_paired_differences(on);
    document()->session().processPendingChanges();
    refreshView(nullptr);
    document()->refreshViewNoTable(this);
}

bool DSStatDocumentPairedDifferencesOptions_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSPairedDifferencesOptionsViewController *>(owner);
    if (!c)
        return false;
    auto *popover = new DSPopover;
    popover->setObjectName(QStringLiteral("paired_differences_popover"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *show = new QCheckBox(QStringLiteral("Show paired differences"));
    show->setObjectName(QStringLiteral("show_paired_differences_button"));
    layout->addWidget(show);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Relative to:"));
    label->setObjectName(QStringLiteral("relative_to_label"));
    auto *relative = new QComboBox;
    relative->setObjectName(QStringLiteral("relative_to_button"));
    row->addWidget(label);
    row->addWidget(relative, 1);
    layout->addLayout(row);
    content->resize(260, 80);
    popover->setContentView(content);
    popover->resize(260, 80);
    c->show_paired_differences_button = show;
    c->relative_to_label = label;
    c->relative_to_button = relative;
    c->setPopover(popover);
    // clicked fires for user clicks but not for setChecked, so refreshView can set the box without
    // calling the setter again.
    QObject::connect(show, &QCheckBox::clicked, c, [c](bool on) { c->setShowPairedDifferences(on); });
    // activated likewise ignores changes made in code. The item's index is turned into its tag
    // first, for example index 3 into 2 for "Previous".
    QObject::connect(relative, &QComboBox::activated, c,
                     [c, relative](int i) { c->setRelativeTo(relative->itemData(i).toInt()); });
    top_level_objects << popover;
    return true;
}
