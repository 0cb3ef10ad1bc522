/*
 * Fills a submenu with the active table's regression models and includes the clicked or selected
 * columns in the chosen one. An item carries only its model's index, as its tag, and the handler
 * looks the model up again when triggered. The inclusion is one undo step; the model is then
 * flagged for recomputation and the view refreshed.
 */
#include "DSColumnIncludeInModelMenu.h"

#include "DSColumnMenuDelegate.h"
#include "DSRegressionModel.h"

#include "DSStatDocument.h"

#include "DSColumn.h"
#include "DSTable.h"

#include <QMenu>

void DSColumnIncludeInModelMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    for (DSManagedObject *each : table ? table->sortedRegressionModels() : std::vector<DSManagedObject *>()) {
        auto *model = dynamic_cast<DSRegressionModel *>(each);
        if (!model)
            continue;
        QAction *item = menu->addAction(QString::fromStdString(model->name()));
        item->setObjectName(QStringLiteral("addColumnsToModel:"));
        ds_set_menu_item_tag(item, model->index());
        connect(item, &QAction::triggered, this, [this, item] { addColumnsToModel(item); });
    }
}

void DSColumnIncludeInModelMenuDelegate::addColumnsToModel(QAction *sender)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->regressionModelAtIndex(ds_menu_item_tag(sender)))
                        : nullptr;
    if (!model)
        return;
    const QList<DSColumn *> list = doc->clickedOrSelectedColumns();
    std::vector<DSColumn *> columns;
    // Columns that can't be explanatory are dropped without a message; if none remains, no undo
    // step is made.
    for (DSColumn *column : list)
        if (column->canBeModeledAsExplanatory())
            columns.push_back(column);
    if (columns.empty())
        return;
    ds_perform_as_undo_step(doc, "Include in Model", [&] { model->ensureColumnsAreIncluded(columns); });
    model->needs_regression = model->needs_panels_rebuilt = true;
    // Only a change to the active model is announced as a changed variable list; the refresh below
    // happens for any model.
    if (table->active_model() == model)
        doc->activeModelDidModifyVariableList(nullptr);
    doc->refreshView(nullptr);
}

void ds_add_include_in_model_menu(QMenu *menu, QWidget *window)
{
    auto *sub = new QMenu(QStringLiteral("Include in Model"), menu);
    sub->setObjectName(QStringLiteral("include_in_model_menu"));
    auto *delegate = new DSColumnIncludeInModelMenuDelegate(sub);
    delegate->setWindow(window);
    delegate->attachToMenu(sub);
    QAction *entry = menu->addMenu(sub);
    // The action needs the name as well as the submenu, because the Column menu's update finds
    // this entry by its action's name.
    entry->setObjectName(QStringLiteral("include_in_model_menu"));
}
