#pragma once

#include "DSTableView.h"

#include <QIcon>
#include <QStandardItemModel>

class DSManagedObject;
class DSStatDocument;

// The tables sidebar of the document window: the root's tables in order,
// each with its regression models beneath it.
class DSTablesSidebar : public DSViewBasedOutlineView {
    Q_OBJECT
public:
    explicit DSTablesSidebar(QWidget *parent = nullptr);

    void setDocument(DSStatDocument *document) { document_ = document; }
    DSStatDocument *document() const { return document_; }

    // Rebuilds the rows from the document's root.
    void reloadData();
    // Narrows or widens the sidebar to its widest row.
    void sizeToFit();
    void expandItem(DSManagedObject *object);
    // Selects the row of the object alone; false when it has no row.
    bool selectRowForObject(DSManagedObject *object);
    void deselectAll();
    DSManagedObject *objectAtRow(int row) const;
    QList<DSManagedObject *> selectedObjects() const;
    int numberOfRows() const;
    // The row icon: a stored table, a stacked table or a regression model;
    // none for anything else.
    static QIcon iconForObject(const DSManagedObject *object);

    // The dragged types the sidebar accepts.
    void registerForDraggedTypes(const QStringList &types) { dragged_types = types; }
    QStringList registeredDraggedTypes() const { return dragged_types; }

private:
    void selectionChangedByUser();

    DSStatDocument *document_ = nullptr;
    QStandardItemModel items;
    QStringList dragged_types;
    bool reloading = false;
};
