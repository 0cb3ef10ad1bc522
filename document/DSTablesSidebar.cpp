#include "DSTablesSidebar.h"

#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "store/DSManagedObject.h"

#include <QHeaderView>

#include <algorithm>

namespace {

constexpr int object_role = Qt::UserRole + 1;

std::vector<DSManagedObject *> sortedByIndex(const DSObjectSet &set)
{
    std::vector<DSManagedObject *> members = set.toVector();
    std::stable_sort(members.begin(), members.end(), [](DSManagedObject *a, DSManagedObject *b) {
        return a->int64ForKey("index") < b->int64ForKey("index");
    });
    return members;
}

} // namespace

QIcon DSTablesSidebar::iconForObject(const DSManagedObject *object)
{
    // Made once: the sidebar asks for them on every reload.
    static const QIcon data_table = ds_bundle_image(QStringLiteral("128-16px"));
    static const QIcon model = ds_bundle_image(QStringLiteral("112-16px"));
    static const QIcon stacked = ds_bundle_image(QStringLiteral("stacked tables2-16px"));
    if (!object)
        return QIcon();
    if (object->isKindOfEntity("DSStackedTable"))
        return stacked;
    if (object->isKindOfEntity("DSDataTable"))
        return data_table;
    if (object->isKindOfEntity("DSRegressionModel"))
        return model;
    return QIcon();
}

DSTablesSidebar::DSTablesSidebar(QWidget *parent) : DSViewBasedOutlineView(parent)
{
    setModel(&items);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedByUser(); });
}

void DSTablesSidebar::reloadData()
{
    reloading = true;
    QList<DSManagedObject *> selected = selectedObjects();
    items.clear();
    DSDataRoot *root = document_ ? document_->data_root() : nullptr;
    if (root) {
        auto *root_object = reinterpret_cast<DSManagedObject *>(root);
        for (DSManagedObject *table : sortedByIndex(root_object->objectsForKey("tables"))) {
            auto *table_item = new QStandardItem(QString::fromStdString(table->stringForKey("name")));
            table_item->setIcon(iconForObject(table));
            table_item->setData(QVariant::fromValue(static_cast<void *>(table)), object_role);
            for (DSManagedObject *model : sortedByIndex(table->objectsForOptionalKey("regression_models"))) {
                std::string name = model->stringForKey("name");
                auto *model_item = new QStandardItem(QString::fromStdString(name.empty() ? "Model" : name));
                model_item->setIcon(iconForObject(model));
                model_item->setData(QVariant::fromValue(static_cast<void *>(model)), object_role);
                table_item->appendRow(model_item);
            }
            items.appendRow(table_item);
        }
    }
    expandAll();
    for (DSManagedObject *object : selected)
        selectRowForObject(object);
    reloading = false;
}

void DSTablesSidebar::sizeToFit()
{
    resizeColumnToContents(0);
}

DSManagedObject *DSTablesSidebar::objectAtRow(int row) const
{
    QModelIndex index = itemAtRow(row);
    return index.isValid() ? static_cast<DSManagedObject *>(index.data(object_role).value<void *>()) : nullptr;
}

int DSTablesSidebar::numberOfRows() const
{
    int rows = 0;
    for (QModelIndex index = items.index(0, 0); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

void DSTablesSidebar::expandItem(DSManagedObject *object)
{
    for (int row = 0, n = numberOfRows(); row < n; ++row) {
        if (objectAtRow(row) == object)
            expand(itemAtRow(row));
    }
}

bool DSTablesSidebar::selectRowForObject(DSManagedObject *object)
{
    for (int row = 0, n = numberOfRows(); row < n; ++row) {
        if (objectAtRow(row) == object) {
            const bool was = reloading;
            reloading = true;
            selectionModel()->select(itemAtRow(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            reloading = was;
            return true;
        }
    }
    return false;
}

void DSTablesSidebar::deselectAll()
{
    const bool was = reloading;
    reloading = true;
    selectionModel()->clearSelection();
    reloading = was;
}

QList<DSManagedObject *> DSTablesSidebar::selectedObjects() const
{
    QList<DSManagedObject *> objects;
    for (int row : selectedRows())
        objects.append(objectAtRow(row));
    return objects;
}

void DSTablesSidebar::selectionChangedByUser()
{
    if (reloading || !document_)
        return;
    const QList<DSManagedObject *> selected = selectedObjects();
    if (selected.size() != 1 || !selected.first())
        return;
    DSManagedObject *object = selected.first();
    if (object->isKindOfEntity("DSTable"))
        document_->activateTable(reinterpret_cast<DSTable *>(object));
    else if (DSManagedObject *table = object->objectForKey("table"))
        document_->activateTable(reinterpret_cast<DSTable *>(table));
    document_->refreshView(nullptr);
}
