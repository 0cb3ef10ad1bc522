#include "DSFitCache.h"

#include <algorithm>
#include <utility>

#include "DSRegression.h"
#include "DSRegressionDesign.h"
#include "DSRegressionModel.h"
#include "DSColumn.h"
#include "DSTable.h"
#include "store/DSEntityDescription.h"
#include "store/DSManagedObject.h"

namespace {

// An object's stored attributes and the objects its to-one relationships
// name; with members, those of its to-many relationships' members too
// (an outcome's conditions), each list led by its length.
void add_settings(const DSManagedObject *object, bool members, DSFitCache::Key &key)
{
    key.objects.push_back(object);
    for (const DSAttributeDescription *a : object->entity()->attributes())
        key.settings.push_back(object->valueForKey(a->name));
    for (const DSRelationshipDescription *r : object->entity()->relationships()) {
        if (!r->toMany) {
            key.objects.push_back(object->objectForKey(r->name));
            continue;
        }
        if (!members)
            continue;
        const std::vector<DSManagedObject *> &each = object->objectsForKey(r->name).toVector();
        key.settings.push_back(DSValue::integer(int64_t(each.size())));
        for (const DSManagedObject *member : each) {
            key.objects.push_back(member);
            for (const DSAttributeDescription *a : member->entity()->attributes())
                key.settings.push_back(member->valueForKey(a->name));
        }
    }
}

} // namespace

DSFitCache::DSFitCache() = default;
DSFitCache::~DSFitCache() = default;

void DSFitCache::clear() { entries_.clear(); }

bool DSFitCache::Key::operator==(const Key &other) const
{
    return design_generation == other.design_generation && records == other.records && weights == other.weights &&
           masked == other.masked && buffers_generations == other.buffers_generations && objects == other.objects &&
           mask == other.mask && settings == other.settings;
}

std::optional<DSFitCache::Key> DSFitCache::keyFor(DSRegressionModel &model, const uint8_t *mask, int64_t length)
{
    if (model.needs_panels_rebuilt || !model.data_buf())
        return std::nullopt;
    Key key;
    key.design_generation = model.design().generation();
    DSTable *table = model.table();
    key.records = table ? table->numberOfRecords() : 0;
    key.weights = table && table->isFrequencyWeighted() ? table->frequency_weights_column() : nullptr;
    key.masked = mask != nullptr;
    if (mask && length > 0)
        key.mask.assign(mask, mask + length);
    add_settings(&model, false, key);
    for (DSOutcomeVariable *o : model.sortedOutcomeVariables()) {
        if (o->secondary_buffers_need_reload)
            return std::nullopt;
        key.buffers_generations.push_back(o->buffers_generation);
        add_settings(o, true, key);
    }
    for (DSExplanatoryVariable *v : model.sortedExplanatoryVariables())
        add_settings(v, true, key);
    return key;
}

void DSFitCache::keep(DSRegressionModel &model, Key key)
{
    entries_.remove_if([&](const Entry &e) { return e.key.design_generation != key.design_generation || e.key == key; });
    Entry entry;
    entry.key = std::move(key);
    for (DSOutcomeVariable *o : model.sortedOutcomeVariables())
        entry.outcomes.push_back(o->takeFitResults());
    for (DSExplanatoryVariable *v : model.sortedExplanatoryVariables())
        entry.variables.push_back(v->fitResults());
    entries_.push_front(std::move(entry));
    while (entries_.size() > kLimit)
        entries_.pop_back();
}

bool DSFitCache::restore(DSRegressionModel &model, const Key &key)
{
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.key == key; });
    if (found == entries_.end())
        return false;
    const std::vector<DSOutcomeVariable *> outcomes = model.sortedOutcomeVariables();
    const std::vector<DSExplanatoryVariable *> variables = model.sortedExplanatoryVariables();
    bool fits = outcomes.size() == found->outcomes.size() && variables.size() == found->variables.size();
    for (size_t i = 0; fits && i < outcomes.size(); i++)
        fits = outcomes[i]->canRestoreFitResults(found->outcomes[i]);
    for (size_t i = 0; fits && i < variables.size(); i++)
        fits = variables[i]->canRestoreFitResults(found->variables[i]);
    if (!fits) {
        entries_.erase(found);
        return false;
    }
    for (size_t i = 0; i < outcomes.size(); i++)
        outcomes[i]->restoreFitResults(std::move(found->outcomes[i]));
    for (size_t i = 0; i < variables.size(); i++)
        variables[i]->restoreFitResults(found->variables[i]);
    entries_.erase(found);
    return true;
}
