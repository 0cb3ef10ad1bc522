#include "DSTable.h"
#include "DSTableWorkingState.h"

#include <algorithm>
#include <functional>
#include <set>

#include "DSColumn.h"
#include "DSDataColumn.h"
#include "DSDataRoot.h"
#include "DSIndexedObjects.h"
#include "DSTableInput.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

// --- Relationships

DSDataRoot *DSTable::data_root() const { return objectForKeyAs<DSDataRoot>("data_root"); }
void DSTable::setData_root(DSDataRoot *root) { setObjectForKey("data_root", root); }
DSColumn *DSTable::frequency_weights_column() const { return objectForKeyAs<DSColumn>("frequency_weights_column"); }
DSColumn *DSTable::sort_by_column() const { return objectForKeyAs<DSColumn>("sort_by_column"); }
void DSTable::setSort_by_column(DSColumn *column) { setObjectForKey("sort_by_column", column); }

void DSTable::setFrequency_weights_column(DSColumn *column)
{
    setObjectForKey("frequency_weights_column", column);
    for (DSManagedObject *member : columns().toVector())
        if (auto *c = ds_object_cast<DSColumn>(member))
            c->purgeStats();
}

// --- Creation

void DSTable::setDefaultValues()
{
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    for (const char *key : {"summary_table_column_mask", "covariate_table_column_mask"})
        if (defaults.objectForKey(key))
            setInt64ForKey(key, defaults.integerForKey(key));
}

void DSTable::makeDependencies()
{
    DSManagedObjectContext *context = managedObjectContext();
    auto has = [this](const char *entity) { return model() && model()->entityNamed(entity); };
    if (context && aggregations().empty() && has("DSColumnAggregation")) {
        // Every table starts with the count of its records.
        if (DSManagedObject *count = context->insertNewObject("DSColumnAggregation")) {
            count->setInt64ForKey("tag", 20);
            count->setBoolForKey("is_enabled", true);
            count->setObjectForKey("table", this);
        }
    }
    if (context && pivots().empty() && has("DSPivot"))
        if (DSManagedObject *pivot = context->insertNewObject("DSPivot"))
            pivot->setObjectForKey("owner", this);
    if (context && filter_sets().empty() && has("DSTableFilterSet"))
        if (DSManagedObject *filterSet = context->insertNewObject("DSTableFilterSet"))
            filterSet->setObjectForKey("owner", this);
    for (DSManagedObject *member : columns().toVector())
        if (auto *c = ds_object_cast<DSColumn>(member))
            c->makeDependencies();
}

// --- Columns

std::vector<DSColumn *> DSTable::sortedColumns() const
{
    std::vector<DSColumn *> out;
    for (DSManagedObject *member : sortedIndexedObjects(columns()))
        if (auto *c = ds_object_cast<DSColumn>(member))
            out.push_back(c);
    return out;
}

DSColumn *DSTable::columnAtIndex(int64_t index)
{
    // An undo or redo renumbers the columns behind the table's back: a slot
    // that no longer holds a member at its own index means the lookup table
    // is stale.
    if (has_column_array_ && column_array_.size() != columns().size())
        tearDownColumnArray();
    setupColumnArray();
    if (index < 0 || index >= static_cast<int64_t>(column_array_.size()))
        return nullptr;
    DSColumn *c = column_array_[static_cast<size_t>(index)];
    if (c && (c->index() != index || !columns().contains(c))) {
        rebuildColumnArray();
        c = index < static_cast<int64_t>(column_array_.size()) ? column_array_[static_cast<size_t>(index)] : nullptr;
    }
    return c;
}

std::map<std::string, std::vector<DSColumn *>> DSTable::columnsByName() const
{
    std::map<std::string, std::vector<DSColumn *>> out;
    for (DSColumn *c : sortedColumns())
        out[c->name()].push_back(c);
    return out;
}

void DSTable::insertColumn(DSColumn *column, int64_t index)
{
    insertIndexedObject(column, columns(), index);
    tearDownColumnArray();
}

void DSTable::insertNewColumns(const std::vector<DSColumn *> &newColumns, int64_t index)
{
    int64_t k = static_cast<int64_t>(newColumns.size());
    for (DSManagedObject *member : columns().toVector()) {
        if (std::find(newColumns.begin(), newColumns.end(), member) != newColumns.end())
            continue;
        int64_t j = member->int64ForKey("index");
        if (j >= index)
            member->setInt64ForKey("index", j + k);
    }
    for (int64_t i = 0; i < k; ++i) {
        DSColumn *c = newColumns[static_cast<size_t>(i)];
        c->setIndex(index + i);
        addObjectForKey("columns", c);
        c->setTable(this);
        c->makeDependencies();
    }
    tearDownColumnArray();
}

void DSTable::moveColumnAtIndex(int64_t from, int64_t to)
{
    moveIndexedObjectInSet(columns(), from, to);
    tearDownColumnArray();
}

DSColumn *DSTable::removeColumnFromIndex(int64_t index)
{
    DSManagedObject *removed = removeIndexedObjectInSet(columns(), index);
    tearDownColumnArray();
    return dynamic_cast<DSColumn *>(removed);
}

void DSTable::setupColumnArray()
{
    if (!has_column_array_)
        rebuildColumnArray();
}

void DSTable::rebuildColumnArray()
{
    column_array_.clear();
    has_column_array_ = false;
    size_t n = columns().size();
    if (n == 0)
        return;
    column_array_.assign(n, nullptr);
    for (DSManagedObject *member : columns()) {
        auto *c = ds_object_cast<DSColumn>(member);
        if (!c)
            continue;
        int64_t i = c->index();
        if (i >= 0 && i < static_cast<int64_t>(n))
            column_array_[static_cast<size_t>(i)] = c;
    }
    has_column_array_ = true;
}

void DSTable::tearDownColumnArray()
{
    column_array_.clear();
    column_array_.shrink_to_fit();
    has_column_array_ = false;
}

// --- The other ordered collections

static std::vector<DSManagedObject *> sorted_of_entity(const DSObjectSet &set, const char *entity)
{
    std::vector<DSManagedObject *> out;
    for (DSManagedObject *member : sortedIndexedObjects(set))
        if (member->isKindOfEntity(entity))
            out.push_back(member);
    return out;
}

DSManagedObject *DSTable::filterSetAtIndex(int64_t index) const { return indexedObjectInSet(filter_sets(), index); }
void DSTable::insertFilterSet(DSManagedObject *set, int64_t index) { insertIndexedObject(set, filter_sets(), index); }
void DSTable::moveFilterSetAtIndex(int64_t from, int64_t to) { moveIndexedObjectInSet(filter_sets(), from, to); }
DSManagedObject *DSTable::removeFilterSetFromIndex(int64_t index) { return removeIndexedObjectInSet(filter_sets(), index); }

DSManagedObject *DSTable::aggregationAtIndex(int64_t index) const { return indexedObjectInSet(aggregations(), index); }
void DSTable::insertAggregation(DSManagedObject *a, int64_t index) { insertIndexedObject(a, aggregations(), index); }
void DSTable::moveAggregationAtIndex(int64_t from, int64_t to) { moveIndexedObjectInSet(aggregations(), from, to); }
DSManagedObject *DSTable::removeAggregationFromIndex(int64_t index) { return removeIndexedObjectInSet(aggregations(), index); }
std::vector<DSManagedObject *> DSTable::sortedAggregations() const { return sortedIndexedObjects(aggregations()); }
std::vector<DSManagedObject *> DSTable::sortedColumnAggregations() const
{
    return sorted_of_entity(aggregations(), "DSColumnAggregation");
}
std::vector<DSManagedObject *> DSTable::sortedComputedAggregations() const
{
    return sorted_of_entity(aggregations(), "DSComputedAggregation");
}

DSManagedObject *DSTable::pivotAtIndex(int64_t index) const { return indexedObjectInSet(pivots(), index); }
void DSTable::insertPivot(DSManagedObject *pivot, int64_t index) { insertIndexedObject(pivot, pivots(), index); }
void DSTable::movePivotAtIndex(int64_t from, int64_t to) { moveIndexedObjectInSet(pivots(), from, to); }
DSManagedObject *DSTable::removePivotFromIndex(int64_t index) { return removeIndexedObjectInSet(pivots(), index); }
std::vector<DSManagedObject *> DSTable::sortedPivots() const { return sortedIndexedObjects(pivots()); }

DSManagedObject *DSTable::regressionModelAtIndex(int64_t index) const
{
    return indexedObjectInSet(regression_models(), index);
}
void DSTable::insertRegressionModel(DSManagedObject *m, int64_t index) { insertIndexedObject(m, regression_models(), index); }
void DSTable::moveRegressionModelAtIndex(int64_t from, int64_t to)
{
    moveIndexedObjectInSet(regression_models(), from, to);
}
DSManagedObject *DSTable::removeRegressionModelFromIndex(int64_t index)
{
    return removeIndexedObjectInSet(regression_models(), index);
}
std::vector<DSManagedObject *> DSTable::sortedRegressionModels() const
{
    return sortedIndexedObjects(regression_models());
}

// --- Records

namespace {

// Runs `edit` on every column; when one fails, the columns changed before it
// get their stored attributes back (the values are shared, not copied).
bool edit_every_column(const DSObjectSet &members, const std::function<bool(DSColumn *)> &edit)
{
    struct Before {
        DSColumn *column;
        std::vector<DSValue> values;
    };
    std::vector<Before> done;
    for (DSManagedObject *member : members.toVector()) {
        auto *c = ds_object_cast<DSColumn>(member);
        if (!c)
            continue;
        Before before{c, {}};
        for (const DSAttributeDescription *a : c->entity()->attributes())
            before.values.push_back(c->primitiveValueAtSlot(a->slot));
        if (!edit(c)) {
            for (Before &b : done) {
                const auto &attributes = b.column->entity()->attributes();
                for (size_t k = 0; k < attributes.size(); ++k)
                    b.column->setValueAtSlot(attributes[k]->slot, b.values[k]);
                if (auto *stored = dynamic_cast<DSDataColumn *>(b.column))
                    stored->teardown();
                b.column->purgeIndex();
                b.column->purgeStats();
            }
            return false;
        }
        done.push_back(std::move(before));
    }
    return true;
}

} // namespace

bool DSTable::addRows(int64_t count, DSError *error)
{
    return edit_every_column(columns(), [&](DSColumn *c) { return c->addRows(count, error); });
}

bool DSTable::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    return edit_every_column(columns(), [&](DSColumn *c) { return c->dropRows(rows, error); });
}

// --- Links, inputs and colours

DSManagedObject *DSTable::external_link() const
{
    DSManagedObject *link = data_link();
    return link && link->isKindOfEntity("DSExternalTableLink") ? link : nullptr;
}

bool DSTable::validateStoredValues(std::string *problem) const
{
    std::vector<const DSTable *> pending{this};
    std::set<const DSTable *> seen;
    while (!pending.empty()) {
        const DSTable *table = pending.back();
        pending.pop_back();
        for (DSManagedObject *member : table->inputs()) {
            auto *input = dynamic_cast<DSTableInput *>(member);
            const DSTable *source = input ? input->table() : nullptr;
            if (source == this) {
                *problem = "the table \u201c" + name() + "\u201d is made from itself";
                return false;
            }
            if (source && seen.insert(source).second)
                pending.push_back(source);
        }
    }
    return true;
}

void DSTable::addInputTable(DSTable *table)
{
    DSManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    auto *input = context->insertNewObject<DSTableInput>("DSTableInput");
    if (!input)
        return;
    input->setTable(table);
    input->setOwner(this);
}

DSTable *DSTable::input() const
{
    for (DSManagedObject *member : inputs())
        if (auto *input = dynamic_cast<DSTableInput *>(member))
            return input->table();
    return nullptr;
}

void DSTable::setInput(DSTable *table)
{
    for (DSManagedObject *member : inputs().toVector()) {
        removeObjectForKey("inputs", member);
        if (managedObjectContext())
            managedObjectContext()->deleteObject(member);
    }
    if (table)
        addInputTable(table);
}

void DSTable::replaceHueForLabel(const std::string &label, double hue)
{
    DSValue::Dictionary colors = label_colors().dictionaryValue();
    colors[label] = DSValue::real(hue);
    setLabel_colors(DSValue::dictionary(std::move(colors)));
}

DSTable::DSTable() = default;
DSTable::~DSTable() = default;

// --- Working state

bool DSTable::isFrequencyWeighted() const
{
    return apply_frequency_weights() && frequency_weights_column() != nullptr;
}

int64_t DSTable::getFrequencyWeights(const int32_t **weights)
{
    if (working_state_)
        return working_state_->getFrequencyWeights(weights);
    if (weights)
        *weights = nullptr;
    return 0;
}

void DSTable::removeColumnFromSelections(DSColumn *column)
{
    if (working_state_)
        working_state_->removeColumnFromSelections(column);
}

void DSTable::setupTable()
{
    setupColumnArray();
    if (!working_state_)
        working_state_ = std::make_unique<DSTableWorkingState>(this);
    working_state_->setup();
}

void DSTable::tearDownTable()
{
    if (working_state_)
        working_state_->tearDown();
    working_state_.reset();
    active_model_ = nullptr;
    active_pivot_ = nullptr;
    active_filter_set_ = nullptr;
}

// --- Document life cycle

void DSTable::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (const char *key : {"columns", "regression_models", "inputs", "filter_sets", "pivots", "aggregations"})
        for (DSManagedObject *member : sortedIndexedObjects(objectsForOptionalKey(key)))
            appendDependencies(list, member);
    appendDependencies(list, data_link());
}

void DSTable::transferTransientRelationshipsFromObject(DSManagedObject *source)
{
    if (auto *other = dynamic_cast<DSTable *>(source)) {
        auto same = [](DSManagedObject *active, const DSObjectSet &mine) -> DSManagedObject * {
            return active ? indexedObjectInSet(mine, active->int64ForKey("index")) : nullptr;
        };
        if (other->active_filter_set())
            setActive_filter_set(same(other->active_filter_set(), filter_sets()));
        if (other->active_model())
            setActive_model(same(other->active_model(), regression_models()));
        if (other->active_pivot())
            setActive_pivot(same(other->active_pivot(), pivots()));
    }
    DSManagedObject::transferTransientRelationshipsFromObject(source);
}

void DSTable::removeFaultedObjects()
{
    DSManagedObject::removeFaultedObjects();
    if (working_state_)
        working_state_->removeFaultedObjects();
    for (DSManagedObject **active : {&active_model_, &active_filter_set_, &active_pivot_}) {
        if (!*active)
            continue;
        (*active)->removeFaultedObjects();
        if ((*active)->isFault())
            *active = nullptr;
    }
}

void DSTable::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    setDefaultValues();
    setupTable();
}

void DSTable::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    setupTable();
}

void DSTable::didTurnIntoFault()
{
    tearDownColumnArray();
    tearDownTable();
    DSManagedObject::didTurnIntoFault();
}

void DSTable::prepareForDeletion()
{
    DSDataRoot *root = data_root();
    if (root) {
        int64_t i = index();
        bool wasActive = root->active_table() == this;
        root->removeTableFromIndex(i);
        root->removeObjectForKey("tables", this);
        if (wasActive) {
            DSTable *next = root->tableAtIndex(i);
            if (!next)
                next = root->tableAtIndex(i - 1);
            root->setActive_table(next);
        }
    }
    DSManagedObject::prepareForDeletion();
}
