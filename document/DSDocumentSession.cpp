// The working side of an open document: masks of the active table from its
// filter set, purging, the events the modules follow and the landing of
// imported tables.
#include "DSDocumentSession.h"

#include "DSDocumentStore.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnSummary.h"
#include "DSColumnStatistics.h"
#include "DSDataColumn.h"
#include "DSDataRoot.h"
#include "DSNumericDataColumn.h"
#include "DSDataTable.h"
#include "DSModelError.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "store/DSEntityDescription.h"
#include "store/DSManagedObjectContext.h"

#include <algorithm>
#include <unordered_set>

// The columns an undo or redo reached, gathered from the context's change
// reports between its start and its absorption; what the statistics of the
// columns it did not reach depend on, at its start: the tables' record
// counts, weights and settings, the root's settings and the active table's
// record mask.
struct DSDocumentSession::UndoReach {
    struct TableBefore {
        const DSTable *table;
        int64_t records;
        const DSColumn *weights;
        std::vector<DSValue> settings;
    };
    std::unordered_set<const DSManagedObject *> columns;
    std::vector<TableBefore> tables_before;
    std::vector<DSValue> root_settings;
    // Objects other than columns changed (tables, filters, models ...).
    std::unordered_set<const DSManagedObject *> objects;
    const DSTable *active = nullptr;
    bool masked = false;
    std::vector<uint8_t> mask;
    // Filters or filter sets changed: the records the mask keeps may be others.
    bool filters = false;
    bool everything = false;
};

DSDocumentSession::DSDocumentSession(DSDocumentStore &store) : store_(store) {}

DSDocumentSession::~DSDocumentSession() = default;

DSManagedObjectContext *DSDocumentSession::context() const { return store_.context(); }

void DSDocumentSession::processPendingChanges() { store_.processPendingChanges(); }

const DSManagedObjectModel *DSDocumentSession::model() const { return DSDocumentStore::currentModel(); }

DSTable *DSDocumentSession::activeTable() const
{
    DSDataRoot *root = store_.fetchedDataRoot();
    return root ? root->active_table() : nullptr;
}

// ---- Masks

namespace {

DSTableFilterSet *filteringSet(DSTable *table)
{
    if (!table || !ds_table_state::isFiltering(table))
        return nullptr;
    return dynamic_cast<DSTableFilterSet *>(table->active_filter_set());
}

} // namespace

int64_t DSDocumentSession::numberOfBitClearingFilters(int64_t excluded_slot, uint32_t flags) const
{
    DSTableFilterSet *set = filteringSet(activeTable());
    if (!set)
        return 0;
    int64_t count = 0;
    for (DSTableFilter *filter : set->sortedFilters())
        if (filter->willClearBits(filter->index() == excluded_slot, flags))
            ++count;
    return count;
}

bool DSDocumentSession::clearUnmatchingBits(uint8_t *mask, uint64_t length, int64_t excluded_slot, uint32_t flags,
                                            DSError *error) const
{
    DSTableFilterSet *set = filteringSet(activeTable());
    return !set || set->clearUnmatchingBitsFromMask(mask, int64_t(length), excluded_slot, flags, error);
}

uint64_t DSDocumentSession::mask(const uint8_t **mask)
{
    if (numberOfBitClearingFilters(NoSlot, ds_filter_everything) == 0) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    DSTable *table = activeTable();
    const int64_t records = table ? table->numberOfRecords() : 0;
    return store_.tableMask(mask, records, [this](uint8_t *bits, uint64_t length, DSError *error) {
        return clearUnmatchingBits(bits, length, NoSlot, ds_filter_everything, error);
    });
}

uint64_t DSDocumentSession::maskExcludingSlot(const uint8_t **mask, int64_t slot, uint32_t flags)
{
    DSTable *table = activeTable();
    const int64_t records = table ? table->numberOfRecords() : 0;
    if (numberOfBitClearingFilters(slot, flags) == 0 || records <= 0) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    return store_.filteredMask(mask, records, [this, slot, flags](uint8_t *bits, uint64_t length, DSError *error) {
        return clearUnmatchingBits(bits, length, slot, flags, error);
    });
}

uint64_t DSDocumentSession::zoomMask(const uint8_t **mask)
{
    DSTable *table = activeTable();
    if (table && table->zoom_to_filtered_values())
        return this->mask(mask);
    if (mask)
        *mask = nullptr;
    return 0;
}

void DSDocumentSession::invalidateMask() { store_.invalidateTableMask(); }

const DSError &DSDocumentSession::lastMaskError() const { return store_.lastMaskError(); }

std::string DSDocumentSession::activeConditionString() const
{
    DSTableFilterSet *set = filteringSet(activeTable());
    return set ? set->conditionString() : std::string();
}

std::shared_ptr<DSColumnSummary> DSDocumentSession::summaryOfColumn(DSColumn *column, double significance)
{
    if (!column)
        return nullptr;
    const uint8_t *rows = nullptr;
    const uint64_t length = mask(&rows);
    return DSColumnStatistics::summaryForMask(column, rows, int64_t(length), significance);
}

// ---- Column selection

void DSDocumentSession::selectExistingColumns(const std::vector<DSColumn *> &columns)
{
    DSTable *table = activeTable();
    if (!table)
        return;
    ds_table_state::column_selection(table)->removeAllColumns();
    for (DSColumn *column : columns) {
        ds_table_state::column_selection(table)->addColumn(column, {});
        ds_recursive_purge(column);
    }
}

// ---- Purging

void DSDocumentSession::purgeStatsForColumns(const std::vector<DSColumn *> &columns)
{
    for (DSColumn *column : columns)
        column->purgeStats();
}

void DSDocumentSession::purgeStatsForAllColumns()
{
    if (DSTable *table = activeTable())
        purgeStatsForColumns(table->sortedColumns());
}

void DSDocumentSession::purgeStatsAndRefreshForColumns(const std::vector<DSColumn *> &columns)
{
    purgeStatsForColumns(columns);
    DSSessionEvent event(DSSessionEventKind::StatisticsPurged, activeTable());
    event.columns = columns;
    post(event);
}

void DSDocumentSession::purgeStatsAndRefreshForAllColumns()
{
    if (DSTable *table = activeTable())
        purgeStatsAndRefreshForColumns(table->sortedColumns());
}

void DSDocumentSession::purgeImagesForColumnsDisplayingLabel(const std::string &label)
{
    DSTable *table = activeTable();
    if (!table)
        return;
    for (DSColumn *column : table->sortedColumns()) {
        DSColumnCaches *caches = DSColumnStatistics::caches(column);
        if (!caches || !caches->temp_summary)
            continue;
        const std::vector<std::shared_ptr<DSColumnCategory>> &categories = caches->temp_summary->categories;
        const bool shows = std::any_of(categories.begin(), categories.end(), [&](const auto &category) {
            return category && category->longValue() == label;
        });
        if (!shows)
            continue;
        if (caches->temp_image) {
            caches->last_image = std::move(caches->temp_image);
            caches->temp_image.reset();
        }
        for (const auto &category : categories)
            if (category)
                category->purgeImageAndColors();
    }
}

// ---- Events

uint64_t DSDocumentSession::subscribe(Listener listener)
{
    const uint64_t token = next_token_++;
    listeners_.push_back({token, std::move(listener)});
    return token;
}

void DSDocumentSession::unsubscribe(uint64_t token)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [token](const Subscription &s) { return s.token == token; }),
                     listeners_.end());
}

void DSDocumentSession::post(const DSSessionEvent &event)
{
    // A listener may subscribe or leave while it is told.
    const std::vector<Subscription> told = listeners_;
    for (const Subscription &s : told)
        if (s.listener)
            s.listener(event);
}

void DSDocumentSession::willDeleteColumns() { post(DSSessionEvent(DSSessionEventKind::WillDeleteColumns)); }

void DSDocumentSession::didChangeNameOfColumn(DSColumn *column)
{
    DSSessionEvent event(DSSessionEventKind::ColumnRenamed);
    event.column = column;
    post(event);
}

void DSDocumentSession::didCreateColumns(const std::vector<DSColumn *> &columns)
{
    DSSessionEvent event(DSSessionEventKind::ColumnsCreated, activeTable());
    event.columns = columns;
    post(event);
}

void DSDocumentSession::didFinishImportingTable(DSTable *table)
{
    post(DSSessionEvent(DSSessionEventKind::TableImported, table));
}

void DSDocumentSession::didDeleteColumns()
{
    post(DSSessionEvent(DSSessionEventKind::ColumnsDeleted));
    purgeStatsForAllColumns();
}

void DSDocumentSession::didDeleteColumnAtIndex(int64_t index)
{
    DSSessionEvent event{DSSessionEventKind::ColumnDeletedAtIndex};
    event.index = index;
    post(event);
    didDeleteColumns();
}

namespace {

std::vector<DSManagedObject *> modelsOf(DSTable *table)
{
    return table ? table->objectsForOptionalKey("regression_models").toVector() : std::vector<DSManagedObject *>{};
}

} // namespace

void DSDocumentSession::allModelsNeedRegression()
{
    DSTable *table = activeTable();
    for (DSManagedObject *model : modelsOf(table))
        model->setBoolForKey("needs_regression", true);
    post(DSSessionEvent(DSSessionEventKind::ModelsNeedRegression, table));
}

void DSDocumentSession::activeModelNeedsRegression()
{
    DSTable *table = activeTable();
    if (DSManagedObject *model = table ? table->active_model() : nullptr)
        model->setBoolForKey("needs_regression", true);
    post(DSSessionEvent(DSSessionEventKind::ModelsNeedRegression, table));
}

namespace {

// How far a changed object's to-one relationships are followed to the
// columns it belongs to (a condition of a column's input is two steps from
// the column).
constexpr int kReachDepth = 3;

// The values of the object's attributes, in the entity's order.
std::vector<DSValue> settingsOf(const DSManagedObject *object)
{
    std::vector<DSValue> values;
    if (!object)
        return values;
    for (const DSAttributeDescription *a : object->entity()->attributes())
        values.push_back(object->valueForKey(a->name));
    return values;
}

bool isTableOrRoot(const DSManagedObject *object)
{
    return dynamic_cast<const DSTable *>(object) || dynamic_cast<const DSDataRoot *>(object);
}

// Filters choose records: what a column computes does not depend on them,
// and the statistics of the records they keep are dropped after every undo.
bool choosesRecords(const DSManagedObject *object)
{
    return dynamic_cast<const DSTableFilter *>(object) || dynamic_cast<const DSTableFilterSet *>(object);
}

// Adds the columns object leads to through to-one relationships within
// depth steps; answers whether it led to a column or a table.
bool reachColumns(const DSManagedObject *object, int depth, std::unordered_set<const DSManagedObject *> &columns)
{
    bool led = false;
    for (const DSRelationshipDescription *r : object->entity()->relationships()) {
        if (r->toMany)
            continue;
        const DSManagedObject *next = object->objectForKey(r->name);
        if (!next)
            continue;
        if (dynamic_cast<const DSColumn *>(next)) {
            columns.insert(next);
            led = true;
        } else if (isTableOrRoot(next)) {
            led = true;
        } else if (depth > 1 && reachColumns(next, depth - 1, columns)) {
            led = true;
        }
    }
    return led;
}

// An object of an entity without relationships (a formatter) belongs to
// the columns that lead to it: adds them, and answers whether it belongs to
// none of the columns left (it went with its column) or to some.
bool reachHolders(const DSManagedObject *object, const DSDataRoot *root,
                  std::unordered_set<const DSManagedObject *> &columns)
{
    if (!root || !object->entity()->relationships().empty())
        return false;
    for (DSTable *table : root->sortedTables())
        for (DSColumn *column : table->sortedColumns())
            for (const DSRelationshipDescription *r : column->entity()->relationships())
                if (!r->toMany && column->objectForKey(r->name) == object)
                    columns.insert(column);
    return true;
}

// The column and every column computed from it, however deep.
void addWithOutputs(DSColumn *column, std::unordered_set<const DSManagedObject *> &reached)
{
    if (!column || !reached.insert(column).second)
        return;
    for (DSManagedObject *input : column->outputs())
        addWithOutputs(input->objectForKeyAs<DSColumn>("owner"), reached);
}

// Whether an object is the model or leads to it through its to-one
// relationships (an outcome, a role, a condition, a prediction).
bool belongsTo(const DSManagedObject *object, const DSManagedObject *model, int depth)
{
    if (object == model)
        return true;
    if (depth == 0 || object->isFault())
        return false;
    for (const DSRelationshipDescription *r : object->entity()->relationships())
        if (!r->toMany)
            if (const DSManagedObject *next = object->objectForKey(r->name); next && !isTableOrRoot(next))
                if (belongsTo(next, model, depth - 1))
                    return true;
    return false;
}

} // namespace

// Whether the model's fits may read other values after the undo: it or one
// of its parts changed, or it reads a column the undo reached, or a
// computed one while the undo reached any column (a computed column may
// read another table's columns through no link the reach follows).
bool DSDocumentSession::modelReached(const DSManagedObject *model, const UndoReach &reach,
                                     const std::unordered_set<const DSManagedObject *> &reached)
{
    const auto &columnsOf = DSStoreServices::shared().modelColumns;
    if (!columnsOf)
        return true;
    for (const DSManagedObject *object : reach.objects)
        if (belongsTo(object, model, kReachDepth))
            return true;
    const std::optional<std::vector<DSColumn *>> columns = columnsOf(model);
    if (!columns)
        return true;
    for (DSColumn *column : *columns)
        if (reached.count(column) || (!reached.empty() && !dynamic_cast<DSDataColumn *>(column)))
            return true;
    return false;
}

// Whether the records the table's filters keep may be others after the
// undo: the active table's mask is made again and compared with the one
// before; another table's, when its filters or the table changed.
bool DSDocumentSession::recordsChosenAgain(const UndoReach &reach, DSDataRoot *root, DSTable *table)
{
    if (table != root->active_table() || reach.active != table)
        return reach.filters || reach.objects.count(table) || reach.objects.count(root);
    invalidateMask();
    const uint8_t *bits = nullptr;
    const uint64_t length = mask(&bits);
    return (bits != nullptr) != reach.masked || (bits && (length != reach.mask.size() ||
                                                          !std::equal(bits, bits + length, reach.mask.begin())));
}

void DSDocumentSession::willUndoOrRedo()
{
    // Steps taken before the first is absorbed count from the first.
    if (undo_reach_)
        return;
    undo_reach_ = std::make_unique<UndoReach>();
    DSDataRoot *root = store_.fetchedDataRoot();
    if (!root)
        return;
    for (DSTable *table : root->sortedTables())
        undo_reach_->tables_before.push_back(
            {table, table->numberOfRecords(), table->frequency_weights_column(), settingsOf(table)});
    undo_reach_->root_settings = settingsOf(root);
    undo_reach_->active = root->active_table();
    const uint8_t *bits = nullptr;
    const uint64_t length = mask(&bits);
    undo_reach_->masked = bits != nullptr;
    if (bits)
        undo_reach_->mask.assign(bits, bits + length);
}

void DSDocumentSession::noteChangedObjects(const std::vector<DSManagedObject *> &objects)
{
    if (!undo_reach_ || undo_reach_->everything)
        return;
    for (const DSManagedObject *object : objects) {
        if (dynamic_cast<const DSColumn *>(object)) {
            undo_reach_->columns.insert(object);
            continue;
        }
        undo_reach_->objects.insert(object);
        if (choosesRecords(object))
            undo_reach_->filters = true;
        if (!isTableOrRoot(object) && !choosesRecords(object) && !object->isFault() &&
            !reachColumns(object, kReachDepth, undo_reach_->columns) &&
            !reachHolders(object, store_.fetchedDataRoot(), undo_reach_->columns)) {
            undo_reach_->everything = true;
            return;
        }
    }
}

void DSDocumentSession::didUndoOrRedo()
{
    std::unique_ptr<UndoReach> reach = std::move(undo_reach_);
    DSDataRoot *root = store_.dataRoot(nullptr);
    if (!root)
        return;
    if (DSTable *table = root->active_table()) {
        table->removeFaultedObjects();
        ds_table_state::removeFaultedObjects(table);
        if (table->isFault())
            root->setActive_table(nullptr);
    }
    if (!root->active_table())
        root->setActive_table(root->tableAtIndex(0));
    // The columns to read again: those the undo reached and those computed
    // from them, and every column of a table whose record count it changed.
    std::unordered_set<const DSManagedObject *> reached;
    const bool everything = !reach || reach->everything || reach->active != root->active_table() ||
                            reach->root_settings != settingsOf(root);
    // Tables whose other columns' statistics stand: as many records,
    // weighted as before, with the same settings.
    std::unordered_set<const DSTable *> kept;
    // Tables whose models are all fitted again.
    std::unordered_set<const DSTable *> refit;
    for (DSTable *table : root->sortedTables()) {
        // A table the undo brought back counts as resized.
        bool resized = true, restat = true;
        if (!everything)
            for (const UndoReach::TableBefore &before : reach->tables_before)
                if (before.table == table) {
                    resized = before.records != table->numberOfRecords();
                    restat = resized || before.weights != table->frequency_weights_column() ||
                             before.settings != settingsOf(table);
                }
        table->tearDownColumnArray();
        if (!everything)
            for (DSColumn *column : table->sortedColumns())
                if (resized || reach->columns.count(column))
                    addWithOutputs(column, reached);
        if (!restat && !reached.count(table->frequency_weights_column()))
            kept.insert(table);
        if (restat)
            refit.insert(table);
        for (DSColumn *column : table->sortedColumns()) {
            if (!everything && !reached.count(column))
                continue;
            // Stored columns read their values again; computed columns drop
            // what they computed from settings the undo may have put back
            // (their statistics too, which no input's teardown reaches). A
            // stored numeric column's expansion depends on nothing but its
            // stored values, whose replacement it notices itself, and the
            // record count: over as many records it only drops what it
            // computed from its settings.
            if (dynamic_cast<DSNumericDataColumn *>(column) && !everything && !resized) {
                column->purgeIndex();
                column->purgeStats();
            } else if (auto *data = dynamic_cast<DSDataColumn *>(column)) {
                data->teardown();
            } else {
                column->purgeIndex();
                column->purgeStats();
            }
        }
    }
    // The statistics of the active table are over its record mask: they
    // stand when it keeps the records it kept, made again from the columns
    // as the undo left them.
    if (DSTable *active = root->active_table(); active && kept.count(active) && (reach->masked || reach->filters)) {
        bool same = !reach->filters;
        if (same) {
            invalidateMask();
            const uint8_t *bits = nullptr;
            const uint64_t length = mask(&bits);
            same = (bits != nullptr) == reach->masked && length == reach->mask.size() &&
                   (length == 0 || std::equal(bits, bits + length, reach->mask.begin()));
        }
        if (!same)
            kept.erase(active);
    }
    // The statistics of the columns the undo did not reach: computed
    // columns, and joined ones whose keys an undo changed (no output link
    // leads to them), drop theirs in any case.
    for (DSTable *table : root->sortedTables())
        for (DSColumn *column : table->sortedColumns())
            if (!everything && !reached.count(column) &&
                (!kept.count(table) || !dynamic_cast<DSDataColumn *>(column)))
                column->purgeStats();
    // A model is fitted again when the undo reached what it reads: once the
    // columns read their values again, the active table's mask is made
    // anew to tell whether it keeps other records.
    for (DSTable *table : root->sortedTables()) {
        const std::vector<DSManagedObject *> models = modelsOf(table);
        if (models.empty())
            continue;
        const bool all = everything || refit.count(table);
        const bool rechosen = !all && recordsChosenAgain(*reach, root, table);
        for (DSManagedObject *model : models) {
            // Only the records chosen changed: the record order and the data
            // matrix, which the filters do not reach, stay for the new fit.
            const bool reached_model = all || modelReached(model, *reach, reached);
            if (reached_model || rechosen)
                model->setBoolForKey("needs_regression", true);
            if (reached_model)
                model->setBoolForKey("needs_panels_rebuilt", true);
        }
    }
    last_undo_.everything = everything;
    last_undo_.columns = std::move(reached);
    last_undo_.objects = reach ? std::move(reach->objects) : decltype(last_undo_.objects)();
    post(DSSessionEvent(DSSessionEventKind::UndoPerformed));
}

// ---- Import landing

void DSDocumentSession::prepareImportedTables(const std::vector<DSDataTable *> &tables, int64_t index)
{
    int64_t i = 0;
    for (DSDataTable *table : tables) {
        table->setIndex(index + i++);
        table->setDefaultValues();
        table->makeDependencies();
    }
}

namespace {

// A copy of a column is named by the name shown (copyAttributesTo); a
// column moved in takes that name the same way.
void name_unnamed_columns(DSTable *table)
{
    // The stored name is read first, by slot: a wide table's columns are
    // all named, and the cast to a column is the costlier question.
    static const DSKey kNameKey("name");
    for (DSManagedObject *member : table->columns()) {
        const DSAttributeDescription *name = member->entity() ? member->entity()->propertyForKey(kNameKey).attribute : nullptr;
        if (name && !member->primitiveValueAtSlot(name->slot).isNull())
            continue;
        if (auto *column = dynamic_cast<DSColumn *>(member); column && column->primitiveValueForKey(kNameKey).isNull())
            column->setName(column->suggestedName());
    }
}

bool tableNameTaken(const DSDataRoot *root, const DSTable *table, const std::string &name)
{
    for (DSTable *other : root->sortedTables())
        if (other != table && !other->isDeleted() && other->name() == name)
            return true;
    return false;
}

} // namespace

std::string ds_unique_table_name(const DSDataRoot *root, const DSTable *table, const std::string &name)
{
    if (!root || !tableNameTaken(root, table, name))
        return name;
    std::string base = name;
    const size_t space = name.find_last_of(' ');
    if (space != std::string::npos && space > 0 && space + 1 < name.size() &&
        name.find_first_not_of("0123456789", space + 1) == std::string::npos && name[space + 1] != '0')
        base = name.substr(0, space);
    for (int64_t n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!tableNameTaken(root, table, candidate))
            return candidate;
    }
}

void ds_give_table_unique_name(DSTable *table)
{
    const DSDataRoot *root = table ? table->data_root() : nullptr;
    if (!root)
        return;
    const std::string name = table->name();
    std::string unique = ds_unique_table_name(root, table, name);
    if (unique != name)
        table->setName(unique);
}

std::vector<DSTable *> DSDocumentSession::landImportedTables(const std::vector<DSDataTable *> &tables,
                                                             const DSManagedObjectModel *model, DSError *error)
{
    DSDataRoot *root = store_.dataRoot(nullptr);
    DSManagedObjectContext *context = store_.context();
    std::vector<DSTable *> copies;
    if (!root || !context)
        return copies;
    // Memory may run out anywhere in the copy: every change is then undone,
    // and the document is left as it was, its undo history too.
    DSTable *was_active = root->active_table();
    const DSDataTable *landing = nullptr;
    try {
        const bool revertible = context->beginTentativeChanges();
        for (DSDataTable *table : tables) {
            landing = table;
            // The importer's graph moves in as it is; one that cannot (of
            // another model, or linked with objects outside it) is copied.
            DSManagedObject *moved = model == context->model() ? context->moveObjectGraph(table) : nullptr;
            auto *copy = dynamic_cast<DSTable *>(moved ? moved : root->duplicateManagedObject(table, model, context));
            if (!copy)
                continue;
            if (moved)
                name_unnamed_columns(copy);
            root->insertTable(copy, table->index());
            copy->setData_root(root);
            copies.push_back(copy);
        }
        if (!copies.empty()) {
            // The untouched "New Table" of a new document gives way.
            DSTable *active = root->active_table();
            if (active && active->numberOfRecords() == 0 && active->sortedColumns().empty()) {
                root->setActive_table(nullptr);
                context->deleteObject(active);
            }
            // Each copy in order takes a name no other table has.
            for (DSTable *copy : copies)
                ds_give_table_unique_name(copy);
            store_.processPendingChanges();
            DSTable *first = copies.front();
            root->setActive_table(first);
            ds_table_state::setShowTable(first, true);
            ds_table_state::setShowRecords(first, true);
        }
        if (revertible)
            context->keepTentativeChanges();
    } catch (const std::bad_alloc &) {
        copies.clear();
        root->setActive_table(was_active);
        context->revertTentativeChanges();
        ds_set_error(error, DSModelError::OutOfMemory,
                     "Not enough memory to import “" + (landing ? landing->name() : std::string()) + "”.");
        return copies;
    }
    // The importer's own graph lets go of the columns it still has; where
    // memory runs out they go with the importer instead.
    try {
        for (DSDataTable *table : tables)
            if (table->managedObjectContext() != context)
                for (DSColumn *column : table->sortedColumns())
                    column->setTable(nullptr);
    } catch (const std::bad_alloc &) {
    }
    for (DSTable *copy : copies)
        post(DSSessionEvent(DSSessionEventKind::TableImported, copy));
    return copies;
}
