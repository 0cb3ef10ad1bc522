#include "DSPivotFunctionListTableMenuDelegate.h"

#include "DSPivotControls.h"
#include "DSPivotViewController.h"

#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"

#include "DSAggregation.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "store/DSManagedObjectContext.h"

#include <QMenu>

namespace {

const QString kChangeFunction = QStringLiteral("Change Function");

struct Operation {
    const char *title;
    const char *action;
    const char *entity;
};
const Operation kOperations[] = {
    {"Sum With", "createSumAggregation:", "DSComputeSumAggregation"},
    {"Subtract", "createDifferenceAggregation:", "DSComputeDifferenceAggregation"},
    {"Multiply By", "createProductAggregation:", "DSComputeProductAggregation"},
    {"Divide By", "createDivisionAggregation:", "DSComputeDivisionAggregation"},
};

const Operation *operationTitled(const QString &title)
{
    for (const Operation &op : kOperations)
        if (title.compare(QLatin1String(op.title), Qt::CaseInsensitive) == 0)
            return &op;
    return nullptr;
}

// A submenu filled by the delegate each time it opens.
QMenu *addSubmenu(QMenu *menu, const QString &title, DSPivotFunctionListTableMenuDelegate *delegate,
                  DSAggregation *function, int64_t category)
{
    QMenu *sub = menu->addMenu(title);
    QObject::connect(sub, &QMenu::aboutToShow, delegate, [delegate, sub, function, category] {
        delegate->updateMenu(sub, function, category, delegate);
    });
    return sub;
}

} // namespace

DSPivotFunctionListTableMenuDelegate::DSPivotFunctionListTableMenuDelegate(DSPivotViewController *controller,
                                                                           QObject *parent)
    : QObject(parent), controller_(controller)
{
}

int64_t DSPivotFunctionListTableMenuDelegate::operandCode(int64_t index, int64_t category)
{
    const uint64_t low = uint64_t(uint32_t(index));
    const uint64_t high = category == -1 ? 0 : uint64_t(uint32_t(category)) << 32;
    return int64_t(high | low);
}

void DSPivotFunctionListTableMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    DSPivotRowTableView *list = controller_->pivot_function_list_table();
    DSTable *table = controller_->activeTable();
    if (!list || !table || list->clickedRow() == -1)
        return;
    auto *function = dynamic_cast<DSAggregation *>(table->aggregationAtIndex(list->clickedRow()));
    if (function)
        updateMenu(menu, function, this);
}

void DSPivotFunctionListTableMenuDelegate::updateMenu(QMenu *menu, DSAggregation *function, QObject *submenuDelegate)
{
    updateMenu(menu, function, -1, submenuDelegate);
}

void DSPivotFunctionListTableMenuDelegate::updateMenu(QMenu *menu, DSAggregation *function, int64_t category,
                                                      QObject *)
{
    menu->clear();
    DSTable *table = controller_->activeTable();
    if (!function || !table)
        return;
    const int64_t index = function->index();
    const QString title = menu->title();

    if (title.compare(kChangeFunction, Qt::CaseInsensitive) == 0 ||
        (category == -1 && (!function->canServeAsInput() || function->hasMultipleHeadings()))) {
        auto *column_function = dynamic_cast<DSColumnAggregation *>(function);
        if (!column_function)
            return;
        for (QAction *item : controller_->menuItemsForColumnAggregation(column_function, menu)) {
            if (ds_menu_item_tag(item) == -1 && !ds_menu_item_action(item).isEmpty()) {
                delete item;
                continue;
            }
            item->setData(qlonglong(index));
            menu->addAction(item);
        }
        return;
    }

    if (const Operation *op = operationTitled(title)) {
        const int64_t first = operandCode(index, category);
        for (DSManagedObject *object : table->sortedAggregations()) {
            auto *other = dynamic_cast<DSAggregation *>(object);
            if (!other || !other->canServeAsInput())
                continue;
            auto add = [&](const QString &name, int64_t second) {
                QAction *item = menu->addAction(name);
                item->setObjectName(QString::fromLatin1(op->action));
                item->setData(qlonglong(first));
                ds_set_menu_item_tag(item, second);
                const std::string entity = op->entity;
                connect(item, &QAction::triggered, this, [this, item, entity] {
                    createAggregationWithEntity(entity, {item->data().toLongLong(), ds_menu_item_tag(item)});
                });
            };
            if (other->hasMultipleHeadings()) {
                for (const DSAggregationHeading &heading : other->headings()) {
                    if (other == function && heading.category == category)
                        continue;
                    add(QString::fromStdString(heading.symbolic_name), operandCode(other->index(), heading.category));
                }
            } else if (other != function) {
                add(QString::fromStdString(other->name()), other->index());
            }
        }
        return;
    }

    // The menu of operations.
    if (auto *column_function = dynamic_cast<DSColumnAggregation *>(function)) {
        QMenu *change = addSubmenu(menu, kChangeFunction, this, function, category);
        change->menuAction()->setEnabled(column_function->column() != nullptr);
        menu->addSeparator();
    }
    for (const Operation &op : kOperations)
        addSubmenu(menu, QString::fromLatin1(op.title), this, function, category);
}

void DSPivotFunctionListTableMenuDelegate::createDifferenceAggregation(QAction *item)
{
    createAggregationWithEntity("DSComputeDifferenceAggregation", {item->data().toLongLong(), ds_menu_item_tag(item)});
}

void DSPivotFunctionListTableMenuDelegate::createSumAggregation(QAction *item)
{
    createAggregationWithEntity("DSComputeSumAggregation", {item->data().toLongLong(), ds_menu_item_tag(item)});
}

void DSPivotFunctionListTableMenuDelegate::createProductAggregation(QAction *item)
{
    createAggregationWithEntity("DSComputeProductAggregation", {item->data().toLongLong(), ds_menu_item_tag(item)});
}

void DSPivotFunctionListTableMenuDelegate::createDivisionAggregation(QAction *item)
{
    createAggregationWithEntity("DSComputeDivisionAggregation", {item->data().toLongLong(), ds_menu_item_tag(item)});
}

DSAggregation *DSPivotFunctionListTableMenuDelegate::createAggregationWithEntity(const std::string &entity,
                                                                                 const std::vector<int64_t> &operands)
{
    DSStatDocument *document = controller_->document();
    DSTable *table = controller_->activeTable();
    DSManagedObjectContext *context = document ? document->session().context() : nullptr;
    if (!context || !table)
        return nullptr;
    auto *created = context->insertNewObject<DSAggregation>(entity);
    if (!created)
        return nullptr;
    for (int64_t code : operands) {
        const int64_t operand_index = int64_t(uint32_t(uint64_t(code) & 0xffffffffu));
        auto *operand = dynamic_cast<DSAggregation *>(table->aggregationAtIndex(operand_index));
        if (!operand)
            continue;
        DSAggregationInput *input = created->addInputAggregation(operand);
        if (input && operand->hasMultipleHeadings())
            input->setCategory_value(operand->headerValueForCategoryIndex(code >> 32));
    }
    const int64_t at = operands.empty() ? 0 : int64_t(uint32_t(uint64_t(operands.front()) & 0xffffffffu)) + 1;
    table->insertAggregation(created, at);
    created->setTable(table);
    if (table->workingState())
        table->workingState()->selectAggregations({created});
    controller_->refreshView(nullptr);
    return created;
}

// ---- Pickers

DSPivotFunctionListMenuDelegate::DSPivotFunctionListMenuDelegate(DSPivotViewController *owner, QObject *parent)
    : QObject(parent), owner_(owner)
{
}

void DSPivotFunctionListMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    const std::set<int64_t> visible = owner_->visiblePivotFunctions();
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const int64_t tag = ds_menu_item_tag(item);
        item->setCheckable(true);
        item->setChecked(visible.count(tag) != 0);
        if (tag == -1) {
            item->setCheckable(false);
            item->setText(QStringLiteral("Select Multiple..."));
        }
    }
}
