#pragma once

#include "DSActionResponder.h"
#include "DSTablesSidebar.h"

#include <QMimeData>
#include <QPointer>

#include <cstdint>
#include <vector>

class DSManagedObject;
class DSStatDocument;
class DSTable;

// The pasteboard types of the sidebar.
namespace ds_sidebar_types {
inline constexpr const char *TableIndex = "org.quillfen.korvid.table-index";
inline constexpr const char *Table = "org.quillfen.korvid.table";
inline constexpr const char *ModelIndex = "org.quillfen.korvid.model-index";
inline constexpr const char *Fields = "org.quillfen.tessellon.fields";
} // namespace ds_sidebar_types

// A drag or copy of one sidebar item. The archive of a stored table is
// built only when a receiver asks for the table type.
class DSTableMimeData : public QMimeData {
    Q_OBJECT
public:
    DSTableMimeData(DSStatDocument *document, QObject *source);
    QObject *source() const { return source_; }
    QStringList formats() const override;
    bool hasFormat(const QString &type) const override;

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override;

private:
    QPointer<DSStatDocument> document_;
    QPointer<QObject> source_;
};

// What the sidebar does for its document: the selection, names edited in
// place, the drags it writes, the drops it validates and accepts, and delete.
class DSTableOutlineDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSTableOutlineDelegate(QObject *parent = nullptr) : QObject(parent) {}
    DSStatDocument *document() const { return document_; }
    void setDocument(DSStatDocument *document) { document_ = document; }

    void outlineViewSelectionDidChange(DSManagedObject *selected);
    void controlTextDidEndEditing(DSManagedObject *item, const QString &text);
    // A drag of exactly one table or model; null for anything else.
    QMimeData *writeItems(const QList<DSManagedObject *> &items, QObject *source);
    // item: the proposed table or model, null for the top level; child index
    // -1 for a drop onto the item. source: the dragging view, null from
    // outside the application. Answers the drop action, or none (0).
    Qt::DropActions validateDrop(const QMimeData *data, DSManagedObject *item, int64_t child_index,
                                 QObject *source, QObject *self);
    bool acceptDrop(const QMimeData *data, DSManagedObject *item, int64_t child_index, QObject *source,
                    QObject *self);
    // Inserts the tables of an archive at an index, in archive order; the
    // new tables, none for bytes that are no valid archive of this model.
    std::vector<DSTable *> insertArchivedTables(const QByteArray &archive, int64_t index);
    // Deletes the table or model; a beep with nothing selected.
    void deleteItem(DSManagedObject *item);

private:
    QPointer<DSStatDocument> document_;
};

// The sidebar view: the document's tables with their models beneath, drag
// and drop of tables, models and files, in-place renames and delete.
class DSTableOutlineView : public DSTablesSidebar, public DSActionResponder {
    Q_OBJECT
public:
    explicit DSTableOutlineView(QWidget *parent = nullptr);
    DSTableOutlineDelegate *outlineDelegate() { return &delegate_; }
    void setDocument(DSStatDocument *document);

    // The delete command on the selected row.
    void deleteSelected();
    // Puts the selected table on the clipboard; false when none is selected.
    bool copySelectedTable();
    // Inserts the clipboard's table at the gap before index.
    bool pasteTable(int64_t index);
    // Where a paste goes: after the selected table, else after the last.
    int64_t pasteIndex();

    // The Edit menu's copy:, paste: and delete: on the sidebar.
    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action) const override;
    void performAction(const QString &action) override;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The proposed item and child index of a drop at a point.
    void dropTarget(const QPoint &position, DSManagedObject **item, int64_t *child_index) const;

    DSTableOutlineDelegate delegate_;
};
