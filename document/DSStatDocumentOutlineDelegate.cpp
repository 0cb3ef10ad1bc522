#include "DSStatDocumentOutlineDelegate.h"

#include "DSStatDocumentViewController.h"

#include "DSDateFormatterICU.h"
#include "ds_cell_text.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>

#include <cmath>
#include <vector>

namespace {

bool is_number(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
           type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong ||
           type == QMetaType::Bool;
}

} // namespace

struct DSOutlineDelegateModel::Node {
    DSStatDocumentOutlineDelegate::Item item = nullptr;
    Node *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

DSStatDocumentOutlineDelegate::DSStatDocumentOutlineDelegate(QObject *parent)
    : QObject(parent), model_(std::make_unique<DSOutlineDelegateModel>(this))
{
}

DSStatDocumentOutlineDelegate::~DSStatDocumentOutlineDelegate()
{
    if (table_ && table_->model() == model_.get())
        table_->setModel(nullptr);
}

// ---- Hooks: the base answers

int64_t DSStatDocumentOutlineDelegate::numberOfChildrenOfItem(Item) { return 0; }
DSStatDocumentOutlineDelegate::Item DSStatDocumentOutlineDelegate::childOfItem(int64_t, Item) { return nullptr; }
bool DSStatDocumentOutlineDelegate::isItemExpandable(Item item) { return numberOfChildrenOfItem(item) > 0; }
bool DSStatDocumentOutlineDelegate::shouldItalicizeItem(Item, const QString &) { return false; }
bool DSStatDocumentOutlineDelegate::shouldBoldfaceItem(Item, const QString &) { return false; }
bool DSStatDocumentOutlineDelegate::shouldEditItem(Item, const QString &) { return false; }

QColor DSStatDocumentOutlineDelegate::textColorForItem(Item, const QString &, DSStyle *)
{
    // The control text colour whether or not the outline is enabled.
    return QApplication::palette().color(QPalette::Active, QPalette::Text);
}

QColor DSStatDocumentOutlineDelegate::backgroundColorForItem(Item, const QString &, DSStyle *) { return {}; }
bool DSStatDocumentOutlineDelegate::isItemEnabled(Item, const QString &) { return true; }
QVariant DSStatDocumentOutlineDelegate::valueForItem(Item, const QString &) { return {}; }
bool DSStatDocumentOutlineDelegate::setValue(const QVariant &, Item, const QString &) { return false; }
void DSStatDocumentOutlineDelegate::didSetValueForItem(Item, const QString &, uint32_t) {}
const DSDateFormatterICU *DSStatDocumentOutlineDelegate::dateFormatterForItem(Item, const QString &, DSStyle *)
{
    return nullptr;
}
std::optional<DSCellNumberFormat> DSStatDocumentOutlineDelegate::numberFormatterForItem(Item, const QString &,
                                                                                       DSStyle *)
{
    return DSCellNumberFormat::fromFormatter(DSStatDocumentTableDelegate::decimalFormatter());
}
bool DSStatDocumentOutlineDelegate::shouldParenthesizeNumber(double, Item, const QString &) { return false; }
bool DSStatDocumentOutlineDelegate::shouldParenthesizeString(const QString &, Item, const QString &) { return false; }
QVariant DSStatDocumentOutlineDelegate::placeholderValueForItem(Item, const QString &) { return {}; }
bool DSStatDocumentOutlineDelegate::shouldWriteItemToPasteboard(Item) { return false; }
QString DSStatDocumentOutlineDelegate::pasteboardItemType() { return {}; }
std::optional<int64_t> DSStatDocumentOutlineDelegate::indexOfItem(Item) { return std::nullopt; }
bool DSStatDocumentOutlineDelegate::isCheckBoxColumn(const QString &) { return false; }

// ---- Formatting

QVariant DSStatDocumentOutlineDelegate::formatNumber(double number, Item item, const QString &identifier,
                                                     DSStyle *style)
{
    std::optional<DSCellNumberFormat> format = numberFormatterForItem(item, identifier, style);
    if (!format || !format->format)
        format = DSCellNumberFormat::fromFormatter(DSStatDocumentTableDelegate::decimalFormatter());
    if (std::isnan(number))
        return {};
    QString text = DSStatDocumentTableDelegate::stringFromNumber(*format, number);
    if (shouldParenthesizeNumber(number, item, identifier))
        text = QStringLiteral("(%1)").arg(text);
    return text;
}

QVariant DSStatDocumentOutlineDelegate::formatValue(const QVariant &value, Item item, const QString &identifier,
                                                    DSStyle *style)
{
    if (is_number(value))
        return formatNumber(value.toDouble(), item, identifier, style);
    if (value.typeId() == qMetaTypeId<DSCellDate>()) {
        const DSDateFormatterICU *formatter = dateFormatterForItem(item, identifier, style);
        return formatter ? QString::fromStdString(formatter->stringFromDate(value.value<DSCellDate>().seconds))
                         : QString();
    }
    if (value.typeId() == qMetaTypeId<DSCellRange>()) {
        const DSCellRange range = value.value<DSCellRange>();
        if (is_number(range.first))
            return QStringLiteral("(%1, %2)")
                .arg(formatNumber(range.first.toDouble(), item, identifier, style).toString(),
                     formatNumber(range.last.toDouble(), item, identifier, style).toString());
        return QStringLiteral("%1 \u2013 %2").arg(range.first.toString(), range.last.toString());
    }
    if (value.typeId() == QMetaType::QString && shouldParenthesizeString(value.toString(), item, identifier))
        return QStringLiteral("(%1)").arg(value.toString());
    return value;
}

QVariant DSStatDocumentOutlineDelegate::unformatStringValue(const QString &string, Item item,
                                                            const QString &identifier, DSStyle *style)
{
    std::optional<DSCellNumberFormat> format = numberFormatterForItem(item, identifier, style);
    if (!format)
        return string;
    const std::optional<double> value = ds_number_from_cell_text(string.toStdString(), format->parse,
                                                                 DSStatDocumentTableDelegate::decimalFormatter());
    return value ? QVariant(*value) : QVariant();
}

// ---- Platform callbacks

bool DSStatDocumentOutlineDelegate::setObjectValue(const QVariant &value, const QString &identifier,
                                                   const QModelIndex &index)
{
    Item item = model_->itemForIndex(index);
    const QModelIndex parent = index.parent();
    const int child_row = index.row();
    QVariant stored = value;
    if (value.typeId() == QMetaType::QString) {
        stored = unformatStringValue(value.toString(), item, identifier, style());
        if (!stored.isValid()) {
            DSStatDocumentTableDelegate::beep();
            return false;
        }
    }
    if (!setValue(stored, item, identifier))
        return false;
    // The item now at the edited place, which a reload may have changed.
    const QModelIndex now = model_->index(child_row, 0, parent);
    didSetValueForItem(now.isValid() ? model_->itemForIndex(now) : item, identifier, text_movement_);
    return true;
}

bool DSStatDocumentOutlineDelegate::toggle(bool on, const QString &identifier, const QModelIndex &index)
{
    Item item = model_->itemForIndex(index);
    const QModelIndex parent = index.parent();
    const int child_row = index.row();
    if (!setValue(QVariant(on), item, identifier))
        return false;
    const QModelIndex now = model_->index(child_row, 0, parent);
    didSetValueForItem(now.isValid() ? model_->itemForIndex(now) : item, identifier, 0);
    return true;
}

void DSStatDocumentOutlineDelegate::controlTextDidEndEditing(QAbstractItemDelegate::EndEditHint hint)
{
    text_movement_ = ds_text_movement_for_end_hint(hint);
}

QMimeData *DSStatDocumentOutlineDelegate::writeItems(const QList<Item> &items)
{
    QStringList indexes;
    for (Item item : items) {
        const std::optional<int64_t> index = indexOfItem(item);
        if (!shouldWriteItemToPasteboard(item) || !index)
            return nullptr;
        indexes.append(QString::number(*index));
    }
    auto *data = new QMimeData;
    data->setData(pasteboardItemType(), indexes.join(QLatin1Char('-')).toUtf8());
    return data;
}

// ---- Served outline

void DSStatDocumentOutlineDelegate::setTable(QTreeView *table)
{
    table_ = table;
    if (table) {
        table->setModel(model_.get());
        table->setDragEnabled(true);
        table->setDragDropMode(QAbstractItemView::DragOnly);
    }
}

DSStyle *DSStatDocumentOutlineDelegate::style() const
{
    return owner_ ? owner_->style() : nullptr;
}

QList<DSTableColumn> &DSStatDocumentOutlineDelegate::tableColumns()
{
    return model_->columns;
}

void DSStatDocumentOutlineDelegate::reloadData()
{
    model_->reloadData();
}

// ---- Model adapter

DSOutlineDelegateModel::DSOutlineDelegateModel(DSStatDocumentOutlineDelegate *delegate)
    : delegate_(delegate), root_(std::make_unique<Node>())
{
}

DSOutlineDelegateModel::~DSOutlineDelegateModel() = default;

void DSOutlineDelegateModel::build(Node *node)
{
    node->children.clear();
    const int64_t n = delegate_->numberOfChildrenOfItem(node->item);
    for (int64_t i = 0; i < n; ++i) {
        auto child = std::make_unique<Node>();
        child->item = delegate_->childOfItem(i, node->item);
        child->parent = node;
        child->row = int(i);
        if (delegate_->isItemExpandable(child->item))
            build(child.get());
        node->children.push_back(std::move(child));
    }
}

void DSOutlineDelegateModel::reloadData()
{
    beginResetModel();
    root_ = std::make_unique<Node>();
    build(root_.get());
    endResetModel();
}

DSOutlineDelegateModel::Node *DSOutlineDelegateModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : root_.get();
}

DSStatDocumentOutlineDelegate::Item DSOutlineDelegateModel::itemForIndex(const QModelIndex &index) const
{
    return index.isValid() ? nodeFor(index)->item : nullptr;
}

QModelIndex DSOutlineDelegateModel::indexForItem(DSStatDocumentOutlineDelegate::Item item) const
{
    std::vector<Node *> stack{root_.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        for (const auto &child : node->children) {
            if (child->item == item)
                return createIndex(child->row, 0, child.get());
            stack.push_back(child.get());
        }
    }
    return {};
}

QModelIndex DSOutlineDelegateModel::index(int row, int column, const QModelIndex &parent) const
{
    Node *node = nodeFor(parent);
    if (row < 0 || row >= int(node->children.size()) || column < 0 || column >= columns.size())
        return {};
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex DSOutlineDelegateModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    Node *node = nodeFor(child);
    if (!node->parent || node->parent == root_.get())
        return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int DSOutlineDelegateModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeFor(parent)->children.size());
}

int DSOutlineDelegateModel::columnCount(const QModelIndex &) const
{
    return int(columns.size());
}

bool DSOutlineDelegateModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant DSOutlineDelegateModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= columns.size())
        return {};
    const QString &identifier = columns[index.column()].identifier;
    DSStatDocumentOutlineDelegate::Item item = nodeFor(index)->item;
    DSStyle *style = delegate_->style();
    const bool check_box = delegate_->isCheckBoxColumn(identifier);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (check_box)
            return {};
        const QVariant value = delegate_->valueForItem(item, identifier);
        const QVariant shown = delegate_->formatValue(value, item, identifier, style);
        if (!shown.isValid())
            return QString();
        return shown.typeId() == QMetaType::QString ? shown : QVariant(shown.toString());
    }
    case Qt::CheckStateRole: {
        if (!check_box)
            return {};
        const QVariant value = delegate_->valueForItem(item, identifier);
        // A value that is no number leaves the box as it was.
        if (!is_number(value))
            return {};
        return value.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::ForegroundRole: {
        const QColor color = delegate_->textColorForItem(item, identifier, style);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::BackgroundRole: {
        const QColor color = delegate_->backgroundColorForItem(item, identifier, style);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::FontRole: {
        const bool bold = delegate_->shouldBoldfaceItem(item, identifier);
        const bool italic = delegate_->shouldItalicizeItem(item, identifier);
        if (!bold && !italic)
            return {};
        QFont font = QApplication::font();
        font.setBold(bold);
        font.setItalic(italic);
        return font;
    }
    default:
        return {};
    }
}

bool DSOutlineDelegateModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() >= columns.size())
        return false;
    const QString identifier = columns[index.column()].identifier;
    if (role == Qt::CheckStateRole)
        return delegate_->toggle(value.toInt() == Qt::Checked, identifier, index);
    if (role != Qt::EditRole)
        return false;
    return delegate_->setObjectValue(value, identifier, index);
}

Qt::ItemFlags DSOutlineDelegateModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const QString &identifier = columns[index.column()].identifier;
    DSStatDocumentOutlineDelegate::Item item = nodeFor(index)->item;
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    const bool outline_enabled = !delegate_->table() || delegate_->table()->isEnabled();
    if (outline_enabled && delegate_->isItemEnabled(item, identifier))
        f |= Qt::ItemIsEnabled;
    if (delegate_->isCheckBoxColumn(identifier))
        f |= Qt::ItemIsUserCheckable;
    else if (delegate_->shouldEditItem(item, identifier))
        f |= Qt::ItemIsEditable;
    if (delegate_->shouldWriteItemToPasteboard(item))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QVariant DSOutlineDelegateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns.size())
        return {};
    return columns[section].title;
}

QStringList DSOutlineDelegateModel::mimeTypes() const
{
    const QString type = delegate_->pasteboardItemType();
    return type.isEmpty() ? QStringList() : QStringList{type};
}

QMimeData *DSOutlineDelegateModel::mimeData(const QModelIndexList &indexes) const
{
    QList<DSStatDocumentOutlineDelegate::Item> items;
    for (const QModelIndex &index : indexes) {
        if (index.column() != 0)
            continue;
        DSStatDocumentOutlineDelegate::Item item = itemForIndex(index);
        if (!items.contains(item))
            items.append(item);
    }
    return delegate_->writeItems(items);
}
