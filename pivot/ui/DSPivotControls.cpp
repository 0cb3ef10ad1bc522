#include "DSPivotControls.h"

#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentTableDelegate.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

// ---- Pop-up button

DSPivotPopUpButton::DSPivotPopUpButton(QWidget *parent) : QToolButton(parent), menu_(new QMenu(this))
{
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(menu_, &QMenu::triggered, this, [this](QAction *item) {
        if (item->isSeparator() || item->menu())
            return;
        selectItem(item);
        emit activated(item);
    });
}

QAction *DSPivotPopUpButton::addItem(const QString &title, int64_t tag)
{
    QAction *item = menu_->addAction(title);
    ds_set_menu_item_tag(item, tag);
    return item;
}

int64_t DSPivotPopUpButton::selectedTag() const
{
    return selected_ ? ds_menu_item_tag(selected_) : -1;
}

QAction *DSPivotPopUpButton::itemWithTag(int64_t tag) const
{
    for (QAction *item : menu_->actions())
        if (!item->isSeparator() && ds_menu_item_tag(item) == tag)
            return item;
    return nullptr;
}

void DSPivotPopUpButton::selectItem(QAction *item)
{
    selected_ = item;
    synchronizeTitle();
}

bool DSPivotPopUpButton::selectItemWithTag(int64_t tag)
{
    QAction *item = itemWithTag(tag);
    if (!item)
        return false;
    selectItem(item);
    return true;
}

void DSPivotPopUpButton::synchronizeTitle()
{
    setText(selected_ ? selected_->text() : QString());
}

// ---- Row table view

DSPivotRowTableView::DSPivotRowTableView(QWidget *parent) : DSTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QList<int> DSPivotRowTableView::selectedRows() const
{
    QList<int> rows;
    if (selectionModel())
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DSPivotRowTableView::selectRows(const QList<int> &rows, bool extend)
{
    QItemSelectionModel *selection = selectionModel();
    if (!selection || !model())
        return;
    QItemSelection wanted;
    for (int row : rows)
        if (row >= 0 && row < model()->rowCount() && model()->columnCount() > 0)
            wanted.select(model()->index(row, 0), model()->index(row, model()->columnCount() - 1));
    selection->select(wanted, extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
}

void DSPivotRowTableView::mousePressEvent(QMouseEvent *event)
{
    clicked_row_ = indexAt(event->position().toPoint()).row();
    DSTableView::mousePressEvent(event);
}

void DSPivotRowTableView::contextMenuEvent(QContextMenuEvent *event)
{
    clicked_row_ = indexAt(event->pos()).row();
    QMenu *menu = contextMenu();
    if (!menu)
        return;
    emit menu->aboutToShow();
    if (!menu->actions().isEmpty())
        menu->popup(event->globalPos());
}

void DSPivotRowTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (canDelete && canDelete() && performDelete)
            performDelete();
        event->accept();
        return;
    }
    DSTableView::keyPressEvent(event);
}

// ---- Cell proxy

DSPivotCellProxyModel::DSPivotCellProxyModel(DSStatDocumentTableDelegate *delegate, QObject *parent)
    : QIdentityProxyModel(parent), delegate_(delegate)
{
    setSourceModel(delegate->model());
}

QString DSPivotCellProxyModel::identifierAt(int column) const
{
    const QList<DSTableColumn> &columns = delegate_->tableColumns();
    return column >= 0 && column < columns.size() ? columns[column].identifier : QString();
}

QVariant DSPivotCellProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const QString identifier = identifierAt(index.column());
    if (!check_identifier.isEmpty() && identifier == check_identifier) {
        if (role == Qt::CheckStateRole)
            return delegate_->valueForRow(index.row(), identifier).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString();
    }
    if (!image_identifier.isEmpty() && identifier == image_identifier) {
        if (role == Qt::DecorationRole && image)
            return image(index.row());
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString();
    }
    if (role == Qt::TextAlignmentRole && cell_alignment)
        return QVariant::fromValue(cell_alignment(identifier));
    return QIdentityProxyModel::data(index, role);
}

QVariant DSPivotCellProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && header_alignment)
        return QVariant::fromValue(header_alignment(identifierAt(section)));
    return QIdentityProxyModel::headerData(section, orientation, role);
}

bool DSPivotCellProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QString identifier = identifierAt(index.column());
    if (role == Qt::CheckStateRole && !check_identifier.isEmpty() && identifier == check_identifier) {
        const bool on = value.toInt() == Qt::Checked;
        if (!delegate_->setValue(QVariant(on), index.row(), identifier))
            return false;
        emit dataChanged(index, index);
        delegate_->didSetValueForRow(index.row(), identifier, DSOtherTextMovement);
        return true;
    }
    return QIdentityProxyModel::setData(index, value, role);
}

Qt::ItemFlags DSPivotCellProxyModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    if (index.isValid() && !check_identifier.isEmpty() && identifierAt(index.column()) == check_identifier) {
        f &= ~Qt::ItemIsEditable;
        if (delegate_->shouldEditRow(index.row(), check_identifier))
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

void DSPivotCellProxyModel::reloadData()
{
    delegate_->reloadData();
}
