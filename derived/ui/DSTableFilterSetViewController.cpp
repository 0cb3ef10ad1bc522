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
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The list: Delete works as the delete button; a drop reorders sets.
class DSFilterSetTableView : public QListWidget {
public:
    explicit DSFilterSetTableView(DSTableFilterSetViewController *controller) : controller_(controller)
    {
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
            controller_->delete_button->click();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
    void dropEvent(QDropEvent *event) override
    {
        const int from = currentRow();
        const QModelIndex at = indexAt(event->position().toPoint());
        int to = at.isValid() ? at.row() : count() - 1;
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        controller_->moveFilterSet(from, to);
    }

private:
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
    setPopover(popover);
    popover->setDelegate(this);

    connect(add_button, &QPushButton::clicked, this, [this] { createFilterSet(); });
    connect(delete_button, &QPushButton::clicked, this, [this] { deleteFilterSet(); });
    connect(filter_set_table, &QListWidget::currentRowChanged, this, [this](int row) {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->active_table() : nullptr;
        if (refreshing_ || !table || row < 0)
            return;
        if (DSManagedObject *set = table->filterSetAtIndex(row); set && set != table->active_filter_set()) {
            table->setActive_filter_set(set);
            doc->purgeStatsForAllColumns(nullptr);
            doc->allModelsNeedRegression(nullptr);
            doc->refreshView(nullptr);
        }
    });
    connect(filter_set_table, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->active_table() : nullptr;
        if (refreshing_ || !table)
            return;
        auto *set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(filter_set_table->row(item)));
        if (!set)
            return;
        const std::string name = item->text().trimmed().toStdString();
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
    DSTable *table = doc ? doc->active_table() : nullptr;
    refreshing_ = true;
    filter_set_table->clear();
    int active = -1;
    for (int64_t i = 0; table && table->filterSetAtIndex(i); ++i) {
        auto *set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(i));
        auto *item = new QListWidgetItem(QString::fromStdString(set ? set->name() : std::string()));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        filter_set_table->addItem(item);
        if (set == table->active_filter_set())
            active = int(i);
    }
    filter_set_table->setCurrentRow(active);
    const bool shows = table && ds_table_state::show_filters(table);
    add_button->setEnabled(shows);
    delete_button->setEnabled(shows && filter_set_table->count() > 1);
    refreshing_ = false;
}

void DSTableFilterSetViewController::createFilterSet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    if (!table)
        return;
    auto *active = dynamic_cast<DSTableFilterSet *>(table->active_filter_set());
    const int64_t at = active ? active->index() + 1 : 0;
    auto *set = doc->managedObjectContext()->insertNewObject<DSTableFilterSet>("DSTableFilterSet");
    set->setFilter_count(3);
    table->insertFilterSet(set, at);
    set->setOwner(table);
    table->setActive_filter_set(set);
    doc->purgeStatsForAllColumns(nullptr);
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

void DSTableFilterSetViewController::deleteFilterSet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    DSManagedObject *active = table ? table->active_filter_set() : nullptr;
    if (!active)
        return;
    doc->managedObjectContext()->deleteObject(active);
    doc->processPendingChanges();
    doc->purgeStatsForAllColumns(nullptr);
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

void DSTableFilterSetViewController::moveFilterSet(int from, int to)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    if (!table || from < 0 || to < 0 || from == to)
        return;
    DSManagedObject *set = table->removeFilterSetFromIndex(from);
    if (!set)
        return;
    table->insertFilterSet(set, to);
    doc->refreshView(nullptr);
    refreshView(nullptr);
}

void DSTableFilterSetViewController::popoverWillShow(DSPopover *)
{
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
    if (!document || document->filter_set_controller())
        return;
    auto *controller = new DSTableFilterSetViewController(document);
    controller->setDocument(document);
    document->setFilter_set_controller(controller);
}
