// The statistics table of the Summary: one row per column that passes the
// column filter, the categories of a column shown as categories beneath it,
// the statistics chosen by the table's column mask computed when a cell
// first asks and cached on the column; names and descriptions edited in
// place; the selection written to the table's column selection; rows
// dragged to reorder columns and categories, and deleted.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <deque>
#include <map>
#include <memory>

#include "DSColumnRowsOutlineDelegate.h"
#include "DSSummaryTableValues.h"

class DSColumn;
class DSColumnCategory;
class DSNumberFormatterICU;
class DSSummaryViewController;
class DSTable;
class QLabel;

namespace ds_summary_types {
inline constexpr const char *ColumnsIndex = "org.quillfen.korvid.columns-index";
inline constexpr const char *CategoriesIndex = "org.quillfen.korvid.categories-index";
} // namespace ds_summary_types

class DSStatsOutlineDelegate : public DSColumnRowsOutlineDelegate {
    Q_OBJECT
public:
    explicit DSStatsOutlineDelegate(QObject *parent = nullptr);
    ~DSStatsOutlineDelegate() override;

    DSSummaryViewController *summary_controller() const;
    DSTable *active_table() const;
    QLabel *number_of_columns_label = nullptr;
    bool is_dragging = false;

    void refreshMasks();
    DSSummaryTableContext context() const;

    int64_t numberOfChildrenOfItem(Item item) override;
    Item childOfItem(int64_t index, Item item) override;
    bool isItemExpandable(Item item) override;
    QVariant valueForItem(Item item, const QString &identifier) override;
    std::optional<DSCellNumberFormat> numberFormatterForItem(Item, const QString &, DSStyle *) override
    {
        return std::nullopt;
    }
    QColor textColorForItem(Item item, const QString &identifier, DSStyle *style) override;
    QColor backgroundColorForItem(Item item, const QString &identifier, DSStyle *style) override;
    bool shouldItalicizeItem(Item item, const QString &identifier) override;
    bool shouldBoldfaceItem(Item item, const QString &identifier) override;
    bool shouldEditItem(Item item, const QString &identifier) override;
    bool setValue(const QVariant &value, Item item, const QString &identifier) override;
    void didSetValueForItem(Item item, const QString &identifier, uint32_t movement) override;
    bool shouldWriteItemToPasteboard(Item item) override { return item != nullptr; }

    // The text of a cell as the table shows it (empty cells show "-").
    QString textForItem(Item item, const QString &identifier);
    // The formatted value; none for an empty cell.
    std::optional<QString> formattedValue(Item item, const QString &identifier);

    // ---- Selection, drags, drops and deletion
    void outlineViewSelectionDidChange();
    // Folding the active column's row drops its chosen categories.
    void outlineViewItemWillCollapse(const QModelIndex &index);
    void selectColumns(const QList<DSColumn *> &columns, bool extend);
    QMimeData *writeRows(const QList<Row *> &rows);
    // The drop target after retargeting: parent column (null for the
    // root) and child index; false when the drop is refused.
    bool validateDrop(const QMimeData *data, QObject *source, Row *proposed, bool lowerHalf, bool expanded,
                      DSColumn **target, int64_t *child_index);
    bool acceptDrop(const QMimeData *data, DSColumn *target, int64_t child_index);
    bool acceptDropOfColumnsFromPasteboard(const QByteArray &payload, int64_t index);
    bool acceptDropOfCategoriesFromPasteboard(const QByteArray &payload, DSColumn *column, int64_t index);
    void deleteSelectedColumns();

    // Number formatters of a column with the digits of a style key.
    const DSNumberFormatterICU *formatterFor(DSColumn *column, const char *styleKey);

private:
    void delayedEdit(const QModelIndex &index);

    const uint8_t *temp_include_mask = nullptr;
    uint64_t temp_include_mask_len = 0;
    const uint8_t *temp_zoom_mask = nullptr;
    uint64_t temp_zoom_mask_len = 0;
    bool is_refreshing = false;
    std::map<std::pair<DSColumn *, std::string>, std::unique_ptr<DSNumberFormatterICU>> formatters_;
};

// The statistics table's view: Delete removes the selected columns; rows
// drag to reorder; the Picture column draws each column's thumbnail.
class DSStatsOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit DSStatsOutlineView(QWidget *parent = nullptr);
    DSStatsOutlineDelegate *outlineDelegate = nullptr;
    void deleteSelection();
    // The selected rows in row order.
    QList<DSStatsOutlineDelegate::Row *> selectedRows() const;
    // The row under a point of the viewport (drops), and the clicked row
    // of the last context menu (none outside it).
    DSStatsOutlineDelegate::Row *rowAt(const QPoint &point) const;
    DSStatsOutlineDelegate::Row *clickedRow = nullptr;
    // The shared column menu the table opens on a right click.
    // Without a window menu bar's Column menu, the context menu.
    QPointer<QMenu> context_menu;
    QMenu *columnMenu() const;
    bool isRowSelected(DSStatsOutlineDelegate::Row *row) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool targetFor(QDropEvent *event, DSColumn **target, int64_t *child_index);
};

// Draws the thumbnail of a column in the Picture cells.
class DSStatsPreviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DSStatsPreviewDelegate(DSStatsOutlineDelegate *outline, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    DSStatsOutlineDelegate *outline_;
};
