#include "DSTableCopyMenus.h"

#include "DSStatDocument.h"
#include "DSUndoManager.h"

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSDataRoot.h"
#include "DSNumericDataColumn.h"
#include "DSTable.h"
#include "DSTextDataColumn.h"

#include <QAction>
#include <QMenu>

#include <map>
#include <string>

namespace {

bool hasLabels(const DSColumn *column)
{
    const DSValue labels = column->category_labels();
    return column->treat_as_categories() && !labels.isNull() && !labels.dictionaryValue().empty();
}

bool hasRule(const DSColumn *column)
{
    const DSValue rule = column->missing_values_predicate();
    return column->apply_missing_values_predicate() && rule.kind() == DSValue::Kind::Predicate &&
           !rule.stringValue().empty();
}

// A stored column of either kind; derived columns keep their own rules.
bool isStored(const DSColumn *column)
{
    return dynamic_cast<const DSNumericDataColumn *>(column) || dynamic_cast<const DSTextDataColumn *>(column);
}

QString counted(const DSTable *table, size_t count, const char *one, const char *many)
{
    const QString name = QString::fromStdString(table->name());
    return count == 1 ? QStringLiteral("%1 (1 %2)").arg(name, QLatin1String(one))
                      : QStringLiteral("%1 (%2 %3)").arg(name).arg(count).arg(QLatin1String(many));
}

struct Tables {
    DSStatDocument *document = nullptr;
    DSTable *active = nullptr;
    std::vector<DSTable *> all;
};

Tables tablesOf(const DSStatDocumentMenuDelegate *delegate)
{
    Tables t;
    t.document = delegate->document();
    DSDataRoot *root = t.document ? t.document->data_root() : nullptr;
    if (!root)
        return t;
    t.active = t.document->active_table();
    t.all = root->sortedTables();
    return t;
}

// The source table of a choice, when it is not the active table itself.
DSTable *sourceOf(const Tables &t, int64_t tag)
{
    DSTable *source = t.document ? t.document->data_root()->tableAtIndex(tag) : nullptr;
    return source && t.active && source != t.active ? source : nullptr;
}

// The copy as an undo step of its own, then the view brought up to date.
void copyAsUndoStep(DSStatDocument *document, const char *action_name, const std::function<void()> &copy)
{
    ds_perform_as_undo_step(document, action_name, copy);
    document->refreshView(nullptr);
}

} // namespace

// ---- Category labels

void DSTableCopyCategoryLabelsMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const Tables t = tablesOf(this);
    for (DSTable *table : t.all) {
        size_t count = 0;
        for (DSColumn *column : table->sortedColumns())
            count += hasLabels(column);
        if (count == 0)
            continue;
        const int64_t tag = table->index();
        QAction *item = addItem(menu, counted(table, count, "label set", "label sets"), "copyCategoryLabels:",
                                [this, tag] { copyCategoryLabels(tag); });
        ds_set_menu_item_tag(item, tag);
        item->setEnabled(table != t.active);
    }
}

void DSTableCopyCategoryLabelsMenuDelegate::copyCategoryLabels(int64_t tag)
{
    const Tables t = tablesOf(this);
    DSTable *source = sourceOf(t, tag);
    if (!source)
        return;
    std::map<std::string, DSValue> labels;
    for (DSColumn *column : source->sortedColumns())
        if (hasLabels(column))
            labels[column->name()] = column->category_labels();
    copyAsUndoStep(t.document, "Copy Category Labels", [&] {
        for (DSColumn *column : t.active->sortedColumns()) {
            auto found = labels.find(column->name());
            if (found == labels.end())
                continue;
            column->setCategory_labels(found->second);
            column->setTreat_as_categories(true);
            ds_recursive_purge(column);
        }
    });
}

// ---- Missing values

void DSTableCopyMissingValuesMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const Tables t = tablesOf(this);
    for (DSTable *table : t.all) {
        bool any = false;
        for (DSColumn *column : table->sortedColumns())
            any = any || (isStored(column) && hasRule(column));
        if (!any)
            continue;
        const int64_t tag = table->index();
        QAction *item = addItem(menu, QString::fromStdString(table->name()), "copyMissingValues:",
                                [this, tag] { copyMissingValues(tag); });
        ds_set_menu_item_tag(item, tag);
        item->setEnabled(table != t.active);
    }
}

void DSTableCopyMissingValuesMenuDelegate::copyMissingValues(int64_t tag)
{
    const Tables t = tablesOf(this);
    DSTable *source = sourceOf(t, tag);
    if (!source)
        return;
    std::map<std::string, DSValue> numeric_rules;
    std::map<std::string, DSValue> text_rules;
    for (DSColumn *column : source->sortedColumns()) {
        if (!hasRule(column))
            continue;
        if (dynamic_cast<DSNumericDataColumn *>(column))
            numeric_rules[column->name()] = column->missing_values_predicate();
        else if (dynamic_cast<DSTextDataColumn *>(column))
            text_rules[column->name()] = column->missing_values_predicate();
    }
    copyAsUndoStep(t.document, "Copy Missing Values", [&] {
        for (DSColumn *column : t.active->sortedColumns()) {
            const std::map<std::string, DSValue> *rules =
                dynamic_cast<DSNumericDataColumn *>(column) ? &numeric_rules
                : dynamic_cast<DSTextDataColumn *>(column)  ? &text_rules
                                                            : nullptr;
            if (!rules)
                continue;
            auto found = rules->find(column->name());
            if (found == rules->end())
                continue;
            column->setMissing_values_predicate(found->second);
            column->setApply_missing_values_predicate(true);
            ds_recursive_purge(column);
        }
    });
}

// ---- Label colours

void DSTableCopyLabelColorsMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const Tables t = tablesOf(this);
    for (DSTable *table : t.all) {
        if (table == t.active)
            continue;
        const DSValue colors = table->label_colors();
        const size_t count = colors.isNull() ? 0 : colors.dictionaryValue().size();
        const int64_t tag = table->index();
        std::function<void()> handler;
        if (count > 0)
            handler = [this, tag] { copyLabelColors(tag); };
        QAction *item = addItem(menu, counted(table, count, "color", "colors"), "copyLabelColors:", handler);
        ds_set_menu_item_tag(item, tag);
        // Without a target the item can do nothing.
        item->setEnabled(count > 0);
    }
}

void DSTableCopyLabelColorsMenuDelegate::copyLabelColors(int64_t tag)
{
    const Tables t = tablesOf(this);
    DSTable *source = sourceOf(t, tag);
    if (!source)
        return;
    copyAsUndoStep(t.document, "Copy Label Colors", [&] {
        t.active->setLabel_colors(source->label_colors());
        // Every picture may show a category in a copied colour.
        for (DSColumn *column : t.active->sortedColumns())
            column->purgeImages();
    });
}
