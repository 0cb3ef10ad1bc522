// The active table's record masks and purging (asked of the session), the
// refresh of the window, column pictures and the session's events passed on
// to the modules.
#include "DSStatDocument.h"

#include "DSColumnImageGenerator.h"
#include "DSColumnImages.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSDocumentServices.h"
#include "DSFilterControllerBase.h"
#include "DSServices.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentPopoverViewController.h"
#include "DSTutorialHooks.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSDataRoot.h"
#include "DSTable.h"
#include "DSTableState.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <cstring>

// ---- Masks

int64_t DSStatDocument::filterSlotOfButton(QAbstractButton *button) const
{
    if (!button)
        return DSDocumentSession::NoSlot;
    for (const auto &filter : filter_controllers)
        if (filter->filterButton() == button)
            return filter->index();
    return DSDocumentSession::NoSlot;
}

int64_t DSStatDocument::numberOfBitClearingFiltersWhenExcludingButton(QAbstractButton *button, uint32_t flags) const
{
    return session_->numberOfBitClearingFilters(filterSlotOfButton(button), flags);
}

bool DSStatDocument::isIncludeMaskNullWhenExcludingButton(QAbstractButton *button, uint32_t flags) const
{
    return numberOfBitClearingFiltersWhenExcludingButton(button, flags) == 0;
}

uint64_t DSStatDocument::getMask(const uint8_t **mask) { return session_->mask(mask); }

uint64_t DSStatDocument::getMask(const uint8_t **mask, QAbstractButton *exclude, uint32_t flags)
{
    return session_->maskExcludingSlot(mask, filterSlotOfButton(exclude), flags);
}

uint64_t DSStatDocument::getZoomMask(const uint8_t **mask) { return session_->zoomMask(mask); }

uint64_t DSStatDocument::getMask(const uint8_t **mask, DSOutcomeVariable *outcome)
{
    const uint8_t *rows = nullptr;
    const uint64_t length = getMask(&rows);
    if (outcome) {
        const uint8_t *own = nullptr;
        const uint64_t own_length = DSServices::shared().outcomeMask(outcome, &own, rows, length);
        if (mask)
            *mask = own;
        return own_length;
    }
    if (mask)
        *mask = rows;
    return length;
}

std::string DSStatDocument::activeConditionString() const { return session_->activeConditionString(); }

DSFilterControllerBase *DSStatDocument::filterControllerAtIndex(int64_t index) const
{
    if (index < 0 || index >= int64_t(filter_controllers.size()))
        return nullptr;
    return filter_controllers[size_t(index)].get();
}

// ---- Refresh

void DSStatDocument::refreshView(QObject *sender)
{
    if (is_updating_)
        return;
    is_updating_ = true;
    DSApplicationServices *app = app_delegate();
    if (app)
        app->refreshMainMenuForModule(active_module());
    if (tables_table_) {
        tables_table_->reloadData();
        tables_table_->sizeToFit();
    }
    if (DSTable *table = active_table()) {
        if (ds_table_state::showModel(table)) {
            if (!table->active_model()) {
                if (DSManagedObject *first = table->regressionModelAtIndex(0))
                    table->setActive_model(first);
            }
            if (DSManagedObject *model = table->active_model()) {
                if (tables_table_) {
                    tables_table_->expandItem(table);
                    tables_table_->selectRowForObject(model);
                }
            } else {
                ds_table_state::setShowTable(table, true);
            }
        }
        if (ds_table_state::showTable(table) && tables_table_)
            tables_table_->selectRowForObject(table);
    } else if (tables_table_) {
        tables_table_->deselectAll();
    }
    is_updating_ = false;
    if (app)
        app->refreshColumnFormatForDocument(this);
    refreshViewNoTable(sender);
}

void DSStatDocument::refreshViewNoTable(QObject *sender)
{
    if (is_refreshing_)
        return;
    is_refreshing_ = true;
    session_->invalidateMask();
    rebuildToolbar();
    if (DSTable *table = active_table()) {
        if (stat_view_)
            stat_view_->show();
        if (ds_table_state::show_filters(table))
            showFiltersPane();
        else
            hideFiltersPane();
        if (filter_set_controller_)
            filter_set_controller_->refreshView(nullptr);
        if (import_data_message_)
            import_data_message_->hide();
        refreshFilters(sender);
        refreshModuleViews(sender);
    } else {
        if (stat_view_)
            stat_view_->hide();
        if (import_data_message_) {
            import_data_message_->show();
            import_data_message_->raise();
        }
        closePopovers(sender);
    }
    is_refreshing_ = false;
}

void DSStatDocument::refreshModuleViews(QObject *)
{
    DSTable *table = active_table();
    const QList<DSStatDocumentModule *> all = loadedModules();
    for (DSStatDocumentModule *module : all) {
        if (!module->isActiveForTable(table))
            module->refreshViewForTable(table);
    }
    for (DSStatDocumentModule *module : all) {
        if (!module->isActiveForTable(table))
            continue;
        if (tutorial_controller_)
            tutorial_controller_->willRefreshViewForTable(table, module);
        module->refreshViewForTable(table);
        if (tutorial_controller_)
            tutorial_controller_->didRefreshViewForTable(table, module);
    }
}

void DSStatDocument::willRefreshViewForNewTable(DSTable *table)
{
    if (table && !table->boolForKey("pin_table_filters") && filter_set_controller_)
        filter_set_controller_->closePopoverIfAttached();
    forEachModule([table](DSStatDocumentModule *module) { module->willRefreshViewForNewTable(table); });
    refreshFiltersAndUpdateColumnList(nullptr);
}

void DSStatDocument::didRefreshViewForNewTable(DSTable *table)
{
    forEachModule([table](DSStatDocumentModule *module) { module->didRefreshViewForNewTable(table); });
}

void DSStatDocument::setEnabled(bool flag, const QList<QWidget *> &controls)
{
    for (QWidget *control : controls) {
        if (!control)
            continue;
        if (auto *field = qobject_cast<QLineEdit *>(control)) {
            field->setEnabled(flag);
            QPalette palette = field->palette();
            QColor color = palette.color(QPalette::Active, QPalette::WindowText);
            if (!flag)
                color.setAlphaF(0.26);
            palette.setColor(QPalette::Text, color);
            field->setPalette(palette);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            label->setEnabled(flag);
        } else if (control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty() ||
                   control->focusPolicy() != Qt::NoFocus) {
            control->setEnabled(flag);
        } else {
            setEnabled(flag, control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        }
    }
}

// ---- Purging

void DSStatDocument::purgeStatsForColumns(const std::vector<DSColumn *> &columns)
{
    session_->purgeStatsForColumns(columns);
}

void DSStatDocument::purgeStatsForAllColumns(QObject *) { session_->purgeStatsForAllColumns(); }

void DSStatDocument::purgeStatsAndRefreshModuleViewForColumns(const std::vector<DSColumn *> &columns)
{
    refreshFilters(nullptr);
    session_->purgeStatsAndRefreshForColumns(columns);
}

void DSStatDocument::purgeStatsAndRefreshModuleViewForActiveColumn()
{
    DSTable *table = active_table();
    if (DSColumn *column = table ? ds_table_state::active_column(table) : nullptr)
        purgeStatsAndRefreshModuleViewForColumns({column});
}

void DSStatDocument::purgeStatsAndRefreshModuleViewForAllColumns()
{
    if (DSTable *table = active_table())
        purgeStatsAndRefreshModuleViewForColumns(table->sortedColumns());
}

// ---- Column pictures

void DSStatDocument::refreshImageForColumn(DSColumn *column, DSStyle *style, const uint8_t *include,
                                           uint64_t include_length, const uint8_t *zoom, uint64_t zoom_length,
                                           std::function<void()> callback)
{
    if (!column || ds_column_has_image(column))
        return;
    DSTable *table = column->table();
    if (table && table->numberOfRecords() > 100000) {
        // Large tables get their pictures on the next turn of the event loop,
        // so the window can draw first; the request keeps its own masks.
        ImageRequest request{column, style,
                             std::vector<uint8_t>(include, include ? include + include_length : include),
                             std::vector<uint8_t>(zoom, zoom ? zoom + zoom_length : zoom), std::move(callback)};
        QPointer<DSStatDocument> self(this);
        QTimer::singleShot(0, this, [self, request] {
            if (self && !self->closed)
                self->updateImage(request);
        });
        return;
    }
    updateImage(ImageRequest{column, style, std::vector<uint8_t>(include, include ? include + include_length : include),
                             std::vector<uint8_t>(zoom, zoom ? zoom + zoom_length : zoom), nullptr});
}

void DSStatDocument::updateImage(const ImageRequest &request)
{
    for (const auto &generator : image_generators) {
        if (!generator->willGenerateImageForColumn(request.column))
            continue;
        const bool made = generator->generateImageForColumn(
            request.column, request.style, request.include.empty() ? nullptr : request.include.data(),
            request.include.size(), request.zoom.empty() ? nullptr : request.zoom.data(), request.zoom.size());
        if (made && request.callback)
            request.callback();
        return;
    }
    ds_clear_column_image(request.column);
}

// ---- Column events: the session tells its listeners, the document's
// among them; what only the window does follows here.

void DSStatDocument::tellModules(const DSSessionEvent &event)
{
    DSTable *table = event.table;
    switch (event.kind) {
    case DSSessionEventKind::TableImported:
        forEachModule([table](DSStatDocumentModule *module) { module->didFinishImportingTable(table); });
        break;
    case DSSessionEventKind::ColumnsCreated: {
        const QList<DSColumn *> columns(event.columns.begin(), event.columns.end());
        forEachModule([&](DSStatDocumentModule *module) { module->didCreateNewColumns(columns, table); });
        break;
    }
    case DSSessionEventKind::WillDeleteColumns:
        forEachModule([](DSStatDocumentModule *module) { module->willDeleteColumns(); });
        break;
    case DSSessionEventKind::ColumnDeletedAtIndex: {
        const int64_t index = event.index;
        forEachModule([index](DSStatDocumentModule *module) { module->didDeleteColumnAtIndex(index); });
        break;
    }
    case DSSessionEventKind::ColumnsDeleted:
        forEachModule([](DSStatDocumentModule *module) { module->didDeleteColumns(); });
        break;
    case DSSessionEventKind::ColumnRenamed: {
        DSColumn *column = event.column;
        forEachModule([column](DSStatDocumentModule *module) { module->didChangeNameOfColumn(column); });
        break;
    }
    case DSSessionEventKind::ColumnsReordered:
        forEachModule([table](DSStatDocumentModule *module) { module->didReorderColumnsOfTable(table); });
        break;
    case DSSessionEventKind::TableDeleted:
        forEachModule([](DSStatDocumentModule *module) { module->didDeleteTable(); });
        break;
    case DSSessionEventKind::ModelChanged:
        forEachModule([table](DSStatDocumentModule *module) { module->didChangeActiveModelForTable(table); });
        break;
    case DSSessionEventKind::ModelDeleted:
        forEachModule([](DSStatDocumentModule *module) { module->didDeleteRegressionModel(); });
        break;
    case DSSessionEventKind::ModelsNeedRegression:
        forEachModule([table](DSStatDocumentModule *module) { module->willRunRegressionsForTable(table); });
        break;
    case DSSessionEventKind::UndoPerformed:
        forEachModule([](DSStatDocumentModule *module) { module->didPerformUndoOperation(); });
        break;
    case DSSessionEventKind::StatisticsPurged:
        forEachModule([table](DSStatDocumentModule *module) { module->refreshViewForTable(table); });
        break;
    }
}

void DSStatDocument::didDeleteColumnAtIndex(int64_t index)
{
    session_->didDeleteColumnAtIndex(index);
    refreshFiltersAndUpdateColumnList(nullptr);
}

void DSStatDocument::didDeleteColumns()
{
    session_->didDeleteColumns();
    refreshFiltersAndUpdateColumnList(nullptr);
}

void DSStatDocument::didReorderColumns()
{
    session_->post(DSSessionEvent(DSSessionEventKind::ColumnsReordered, active_table()));
    refreshFiltersAndUpdateColumnList(nullptr);
}

void DSStatDocument::expandColumn(DSColumn *column)
{
    forEachModule([column](DSStatDocumentModule *module) { module->expandColumn(column); });
}

void DSStatDocument::selectNewColumns(const QList<DSColumn *> &columns)
{
    DSTable *table = active_table();
    session_->didCreateColumns(std::vector<DSColumn *>(columns.begin(), columns.end()));
    forEachModule([&](DSStatDocumentModule *module) { module->willSelectNewColumns(columns, table); });
    refreshFiltersAndUpdateColumnList(nullptr);
    refreshView(nullptr);
    forEachModule([&](DSStatDocumentModule *module) { module->selectNewColumns(columns, table); });
}

void DSStatDocument::didDeleteTable()
{
    session_->post(DSSessionEvent(DSSessionEventKind::TableDeleted));
    refreshFiltersAndUpdateColumnList(nullptr);
}

void DSStatDocument::didDeleteRegressionModel() { session_->post(DSSessionEvent(DSSessionEventKind::ModelDeleted)); }

// ---- Selections

QList<DSColumn *> DSStatDocument::clickedOrSelectedColumns()
{
    DSStatDocumentModule *module = active_module();
    return module ? module->clickedOrSelectedColumns() : QList<DSColumn *>{};
}

QList<DSColumn *> DSStatDocument::selectedColumns()
{
    DSStatDocumentModule *module = active_module();
    return module ? module->selectedColumns() : QList<DSColumn *>{};
}

void DSStatDocument::toggleTreatAsCategoriesForColumns(const QList<DSColumn *> &columns)
{
    int64_t on = 0;
    for (DSColumn *column : columns)
        on += column->treat_as_categories() ? 1 : 0;
    for (DSColumn *column : columns)
        column->setTreat_as_categories(column->canBeTreatedAsCategories() && on != columns.size());
    purgeStatsAndRefreshModuleViewForColumns(std::vector<DSColumn *>(columns.begin(), columns.end()));
}

void DSStatDocument::toggleTreatAsSurvivalTimesForColumns(const QList<DSColumn *> &columns)
{
    int64_t on = 0;
    for (DSColumn *column : columns)
        on += column->treat_as_survival_times() ? 1 : 0;
    for (DSColumn *column : columns)
        column->setTreat_as_survival_times(column->canBeTreatedAsSurvivalTimes() && on != columns.size());
    purgeStatsAndRefreshModuleViewForColumns(std::vector<DSColumn *>(columns.begin(), columns.end()));
}
