/*
 * Lists the active table's filter sets in a popover and turns clicks, renames, key presses and
 * drags into changes of that table. Rows carry no link to their set: row number and set index are
 * the same thing, and refreshView() keeps them in step by rebuilding the whole list from the
 * table. The edit methods change the table first, then drop the statistics, then refresh document
 * and list. The refreshing_ flag is shared by refreshView() and the list's signal handlers, which
 * ignore signals raised while it is set.
 */
#include "DSTableFilterSetViewController.h"

#include "DSTableFilterSet.h"

#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableState.h"

#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The list: Delete works as the delete button; a dragged row travels as its
// row number under the filter-set type, and a drop between rows of the same
// list reorders the sets.
class DSFilterSetTableView : public QListWidget {
public:
    explicit DSFilterSetTableView(DSTableFilterSetViewController *controller) : controller_(controller)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

    // The base class checks this list when it decides whether a drag can land here, so it must
    // name the same type that mimeData() writes.
    QStringList mimeTypes() const override
    {
        return {QString::fromLatin1(DSTableFilterSetViewController::kPasteboardType)};
    }

    // The row a drop at the point lands before; -1 for no drop between rows.
    int dropRowAt(const QPoint &point) const
    {
        // A point on no row, such as the empty space under the last one, means a drop at the end.
        const QModelIndex at = indexAt(point);
        if (!at.isValid())
            return count();
        // The middle of a row divides "before" from "after". For row 1 spanning y 20 to 39 the
        // centre is 29, so a drop at y 25 gives 1 and one at y 35 gives 2.
        const QRect r = visualRect(at);
        return point.y() < r.center().y() ? at.row() : at.row() + 1;
    }

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        // Without data Qt starts no drag.
        if (items.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        // Sending the first item is enough, since the list allows a single selection.
        data->setData(QString::fromLatin1(DSTableFilterSetViewController::kPasteboardType),
                      QByteArray::number(row(items.first())));
        return data;
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // While a name is being edited these keys belong to the text. Going through the button
        // keeps its rules: click() does nothing while the button is disabled.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
            controller_->delete_button->click();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (acceptable(event))
            QListWidget::dragEnterEvent(event);
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (acceptable(event))
            QListWidget::dragMoveEvent(event);
        else
            event->ignore();
    }
    void dropEvent(QDropEvent *event) override
    {
        // The list is rebuilt from the sets: Qt moves no item itself.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (!acceptable(event))
            return;
        bool ok = false;
        const int from = event->mimeData()
                             ->data(QString::fromLatin1(DSTableFilterSetViewController::kPasteboardType))
                             .toInt(&ok);
        // Data that does not read as a number moves nothing.
        if (ok)
            controller_->dropFilterSet(from, dropRowAt(event->position().toPoint()));
    }

private:
    // Only rows of this same list.
    bool acceptable(const QDropEvent *event) const
    {
        // A row number has a meaning only in the list it came from; the same number from another
        // window's list would point at another table's set.
        return event->source() == this &&
               event->mimeData()->hasFormat(QString::fromLatin1(DSTableFilterSetViewController::kPasteboardType));
    }

    DSTableFilterSetViewController *controller_;
};

} // namespace

DSTableFilterSetViewController::DSTableFilterSetViewController(QObject *parent)
    : DSStatDocumentPopoverViewController(parent)
{
    build();
}

DSTableFilterSetViewController::~DSTableFilterSetViewController()
{
    // build() makes the popover without a parent, so it is deleted here.
    if (DSPopover *shown = popover())
        delete shown;
}

void DSTableFilterSetViewController::build()
{
    auto *popover = new DSPopover;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("DSStatDocumentFilterSet"));
    auto *layout = new QVBoxLayout(view);
    filter_set_table = new DSFilterSetTableView(this);
    filter_set_table->setObjectName(QStringLiteral("filter_set_table"));
    layout->addWidget(filter_set_table);
    auto *buttons = new QHBoxLayout;
    add_button = new QPushButton(QStringLiteral("+"));
    add_button->setToolTip(QStringLiteral("Add a filter set"));
    delete_button = new QPushButton(QStringLiteral("\u2212"));
    delete_button->setToolTip(QStringLiteral("Delete the filter set"));
    buttons->addWidget(add_button);
    buttons->addWidget(delete_button);
    buttons->addStretch(1);
    drag_to_detach_label = new QLabel(QStringLiteral("Drag to detach"));
    buttons->addWidget(drag_to_detach_label);
    layout->addLayout(buttons);
    view->resize(260, 220);
    popover->setContentView(view);
    popover->setWindowTitle(QStringLiteral("Filter Sets"));
    setPopover(popover);
    popover->setDelegate(this);

    connect(add_button, &QPushButton::clicked, this, [this] { createFilterSet(); });
    connect(delete_button, &QPushButton::clicked, this, [this] { deleteFilterSet(); });
    connect(filter_set_table, &QListWidget::currentRowChanged, this, [this](int row) {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->session().activeTable() : nullptr;
        // The row is -1 when the list has no current row, which must not change the active set.
        if (refreshing_ || !table || row < 0)
            return;
        // Choosing the set that is already active stops here, so the statistics are not thrown
        // away for nothing. Otherwise the new set is made active before the purge and the refresh,
        // so that what is computed again uses its filters.
        if (DSManagedObject *set = table->filterSetAtIndex(row); set && set != table->active_filter_set()) {
            table->setActive_filter_set(set);
            doc->session().purgeStatsForAllColumns();
            doc->allModelsNeedRegression(nullptr);
            doc->refreshView(nullptr);
        }
    });
    connect(filter_set_table, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->session().activeTable() : nullptr;
        if (refreshing_ || !table)
            return;
        auto *set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(filter_set_table->row(item)));
        if (!set)
            return;
        // Outer spaces are cut, so "  Adults " is stored as "Adults" and a name of spaces alone
        // counts as empty.
        const std::string name = item->text().trimmed().toStdString();
        // An empty name is stored as no value at all instead of as an empty string.
        if (name.empty())
            set->setValueForKey("name", DSValue());
        else
            set->setName(name);
        refreshView(nullptr);
    });
}

void DSTableFilterSetViewController::refreshView(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // setCurrentRow() below emits currentRowChanged, which would otherwise be handled like a click
    // by the user.
    refreshing_ = true;
    filter_set_table->clear();
    int active = -1;
    // The sets are read until an index yields null; without a table the list stays empty.
    for (int64_t i = 0; table && table->filterSetAtIndex(i); ++i) {
        auto *set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(i));
        // An object of another class still gets a row, with no text, so that later rows keep their
        // index.
        auto *item = new QListWidgetItem(QString::fromStdString(set ? set->name() : std::string()));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        filter_set_table->addItem(item);
        if (set == table->active_filter_set())
            active = int(i);
    }
    filter_set_table->setCurrentRow(active);
    const bool shows = table && ds_table_state::show_filters(table);
    add_button->setEnabled(shows);
    // The last remaining set is protected by this button state, for the Delete key too;
    // deleteFilterSet() itself does not count the sets.
    delete_button->setEnabled(shows && filter_set_table->count() > 1);
    refreshing_ = false;
}

void DSTableFilterSetViewController::createFilterSet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return;
    auto *active = dynamic_cast<DSTableFilterSet *>(table->active_filter_set());
    // The new set goes right after the active one: with index 1 active it is inserted at 2, and
    // with none active at 0.
    const int64_t at = active ? active->index() + 1 : 0;
    auto *set = doc->session().context()->insertNewObject<DSTableFilterSet>("DSTableFilterSet");
    set->setFilter_count(3);
    table->insertFilterSet(set, at);
    set->setOwner(table);
    table->setActive_filter_set(set);
    doc->session().purgeStatsForAllColumns();
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

void DSTableFilterSetViewController::deleteFilterSet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSManagedObject *active = table ? table->active_filter_set() : nullptr;
    if (!active)
        return;
    doc->session().context()->deleteObject(active);
    // The deletion is carried through before the statistics are purged and the views read the
    // table again.
    doc->session().processPendingChanges();
    doc->session().purgeStatsForAllColumns();
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

// The target index counts the sets after the moved one is taken out. With A B C D, moving 0 to 2
// leaves B C D and then gives B C A D.
void DSTableFilterSetViewController::moveFilterSet(int from, int to)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table || from < 0 || to < 0 || from == to)
        return;
    // An index past the end yields no set, and the table is left as it was.
    DSManagedObject *set = table->removeFilterSetFromIndex(from);
    if (!set)
        return;
    table->insertFilterSet(set, to);
    // The moved row becomes the selection, and so the active set.
    if (set != table->active_filter_set()) {
        // Only a change of the active set calls for new statistics and models; a new order alone
        // does not.
        table->setActive_filter_set(set);
        doc->session().purgeStatsForAllColumns();
        doc->allModelsNeedRegression(nullptr);
    }
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

// Row 1 dropped before row 4 goes to 3, while row 4 dropped before row 1 goes to 1. Row 2 dropped
// at 2 or 3, its own edges, gives 2 and moveFilterSet() does nothing.
void DSTableFilterSetViewController::dropFilterSet(int from, int drop_row)
{
    // The drop row counts the dragged row while it is still in place.
    moveFilterSet(from, from < drop_row ? drop_row - 1 : drop_row);
}

void DSTableFilterSetViewController::popoverDidDetach(DSPopover *)
{
    drag_to_detach_label->hide();
    if (DSStatDocument *doc = document())
        doc->refreshFilterButtons(nullptr);
}

void DSTableFilterSetViewController::popoverWillShow(DSPopover *)
{
    // Detaching hides the hint, so it is brought back at each opening.
    drag_to_detach_label->show();
    refreshView(nullptr);
}

void DSTableFilterSetViewController::popoverDidClose(DSPopover *)
{
    if (DSStatDocument *doc = document())
        doc->refreshFilterButtons(nullptr);
}

void ds_give_document_filter_set_list(DSStatDocument *document)
{
    // Repeated calls are harmless: the first controller stays.
    if (!document || document->filter_set_controller())
        return;
    auto *controller = new DSTableFilterSetViewController(document);
    controller->setDocument(document);
    document->setFilter_set_controller(controller);
}
