#pragma once

#include "DSStatDocumentTableDelegate.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DSOutlineDelegateModel;
class DSStatDocumentViewController;
class DSStyle;

// Base of the delegates of the document window's outlines: the outline
// counterpart of the table delegate base. Items are the subclass's objects
// (null is the root); the model adapter it owns asks the structure hooks
// for children, turns the view's questions into per-cell hooks keyed by
// item and column identifier, formats values, parses edits and writes
// dragged items as their indexes joined by "-".
class DSStatDocumentOutlineDelegate : public QObject {
    Q_OBJECT
public:
    using Item = void *;

    explicit DSStatDocumentOutlineDelegate(QObject *parent = nullptr);
    ~DSStatDocumentOutlineDelegate() override;

    // ---- Structure
    virtual int64_t numberOfChildrenOfItem(Item item);
    virtual Item childOfItem(int64_t index, Item item);
    virtual bool isItemExpandable(Item item);

    // ---- Hooks
    virtual bool shouldItalicizeItem(Item item, const QString &identifier);
    virtual bool shouldBoldfaceItem(Item item, const QString &identifier);
    virtual bool shouldEditItem(Item item, const QString &identifier);
    virtual QColor textColorForItem(Item item, const QString &identifier, DSStyle *style);
    virtual QColor backgroundColorForItem(Item item, const QString &identifier, DSStyle *style);
    virtual bool isItemEnabled(Item item, const QString &identifier);
    virtual QVariant valueForItem(Item item, const QString &identifier);
    virtual bool setValue(const QVariant &value, Item item, const QString &identifier);
    virtual void didSetValueForItem(Item item, const QString &identifier, uint32_t movement);
    virtual const DSDateFormatterICU *dateFormatterForItem(Item item, const QString &identifier, DSStyle *style);
    // The base answers the document's decimal formatter.
    virtual std::optional<DSCellNumberFormat> numberFormatterForItem(Item item, const QString &identifier,
                                                                     DSStyle *style);
    virtual bool shouldParenthesizeNumber(double number, Item item, const QString &identifier);
    virtual bool shouldParenthesizeString(const QString &string, Item item, const QString &identifier);
    virtual QVariant placeholderValueForItem(Item item, const QString &identifier);
    virtual bool shouldWriteItemToPasteboard(Item item);
    virtual QString pasteboardItemType();
    // The item's "index" for the drag payload; none refuses the drag.
    virtual std::optional<int64_t> indexOfItem(Item item);
    // Whether the column shows a check box (view-based outlines).
    virtual bool isCheckBoxColumn(const QString &identifier);

    // ---- Formatting and parsing
    // Invalid (an empty cell) for NaN.
    QVariant formatNumber(double number, Item item, const QString &identifier, DSStyle *style);
    QVariant formatValue(const QVariant &value, Item item, const QString &identifier, DSStyle *style);
    QVariant unformatStringValue(const QString &string, Item item, const QString &identifier, DSStyle *style);

    // ---- Platform callbacks
    // Stores an edit of the item at a row; reports it with the item now at
    // that row (the change may have reloaded the outline).
    bool setObjectValue(const QVariant &value, const QString &identifier, const QModelIndex &index);
    // A check box's new state.
    bool toggle(bool on, const QString &identifier, const QModelIndex &index);
    void controlTextDidEndEditing(QAbstractItemDelegate::EndEditHint hint);
    // The drag payload of items; null when any item may not be written.
    QMimeData *writeItems(const QList<Item> &items);

    // ---- Served outline
    QTreeView *table() const { return table_; }
    void setTable(QTreeView *table);
    DSStatDocumentViewController *owner() const { return owner_; }
    void setOwner(DSStatDocumentViewController *owner) { owner_ = owner; }
    DSStyle *style() const;
    DSOutlineDelegateModel *model() const { return model_.get(); }
    QList<DSTableColumn> &tableColumns();
    void reloadData();
    uint32_t text_movement() const { return text_movement_; }

private:
    QPointer<QTreeView> table_;
    DSStatDocumentViewController *owner_ = nullptr;
    std::unique_ptr<DSOutlineDelegateModel> model_;
    uint32_t text_movement_ = 0;
};

// The model adapter of an outline: the item tree from the structure hooks,
// built on each reload.
class DSOutlineDelegateModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit DSOutlineDelegateModel(DSStatDocumentOutlineDelegate *delegate);
    ~DSOutlineDelegateModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    QStringList mimeTypes() const override;

    QList<DSTableColumn> columns;
    void reloadData();
    DSStatDocumentOutlineDelegate::Item itemForIndex(const QModelIndex &index) const;
    QModelIndex indexForItem(DSStatDocumentOutlineDelegate::Item item) const;

private:
    struct Node;
    Node *nodeFor(const QModelIndex &index) const;
    void build(Node *node);

    DSStatDocumentOutlineDelegate *delegate_;
    std::unique_ptr<Node> root_;
};
