#pragma once

#include <QIdentityProxyModel>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <functional>

#include "DSTableView.h"

class DSStatDocumentTableDelegate;

// A pop-up button: a menu of items tagged with numbers, one of which is
// selected and titles the button. Choosing an item selects it and emits
// activated. The menu is rebuilt by whoever owns it (aboutToShow).
class DSPivotPopUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit DSPivotPopUpButton(QWidget *parent = nullptr);

    QMenu *popUpMenu() const { return menu_; }
    QAction *addItem(const QString &title, int64_t tag);
    void addSeparator() { menu_->addSeparator(); }
    // The selected item's tag, -1 when none is selected.
    int64_t selectedTag() const;
    QAction *selectedItem() const { return selected_; }
    QAction *itemWithTag(int64_t tag) const;
    // Selects the item (null: none) without emitting activated.
    void selectItem(QAction *item);
    bool selectItemWithTag(int64_t tag);
    // Titles the button after the selected item again (its title changed).
    void synchronizeTitle();

signals:
    void activated(QAction *item);

private:
    QMenu *menu_;
    QPointer<QAction> selected_;
};

// A table view that remembers the row of the last click or context click
// (-1 outside any row), and whose Delete key asks before it acts.
class DSPivotRowTableView : public DSTableView {
    Q_OBJECT
public:
    explicit DSPivotRowTableView(QWidget *parent = nullptr);

    int clickedRow() const { return clicked_row_; }
    void setClickedRow(int row) { clicked_row_ = row; }
    // The rows selected, ascending.
    QList<int> selectedRows() const;
    void selectRows(const QList<int> &rows, bool extend);
    // Whether Delete acts, and what it does.
    std::function<bool()> canDelete;
    std::function<void()> performDelete;
    // The context menu; filled just before it is shown.
    QMenu *contextMenu() const { return source_ ? source_() : context_menu_.data(); }
    void setContextMenu(QMenu *menu) { context_menu_ = menu; }
    // A menu that lives elsewhere and is looked up at each context click.
    void setContextMenuSource(std::function<QMenu *()> source) { source_ = std::move(source); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int clicked_row_ = -1;
    QPointer<QMenu> context_menu_;
    std::function<QMenu *()> source_;
};

// Adds what the document's table adapter does not show: a check box for
// one column identifier and a picture for another. Edits of the check box go
// to the delegate's setValue and didSetValueForRow, as a typed edit does.
class DSPivotCellProxyModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    DSPivotCellProxyModel(DSStatDocumentTableDelegate *delegate, QObject *parent = nullptr);

    QString check_identifier;
    QString image_identifier;
    std::function<QImage(int64_t row)> image;
    // How a column's cells and its header are aligned; none keeps the default.
    std::function<Qt::Alignment(const QString &identifier)> cell_alignment;
    std::function<Qt::Alignment(const QString &identifier)> header_alignment;

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Q_INVOKABLE void reloadData();

private:
    QString identifierAt(int column) const;
    DSStatDocumentTableDelegate *delegate_;
};
