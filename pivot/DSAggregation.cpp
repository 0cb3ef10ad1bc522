#include "DSAggregation.h"

#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSNumberFormatter.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

DSNumberFormatter *DSAggregation::number_formatter() const
{
    return objectForKeyAs<DSNumberFormatter>("number_formatter");
}
void DSAggregation::setNumber_formatter(DSNumberFormatter *f) { setObjectForKey("number_formatter", f); }
DSTable *DSAggregation::table() const { return objectForKeyAs<DSTable>("table"); }
void DSAggregation::setTable(DSTable *table) { setObjectForKey("table", table); }

std::vector<DSManagedObject *> DSAggregation::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSManagedObject::managedObjectDependencies();
    appendDependencies(list, objectForKey("number_formatter"));
    for (DSManagedObject *input : sortedIndexedObjects(inputs()))
        appendDependencies(list, input);
    return list;
}

void DSAggregation::makeDependencies()
{
    DSManagedObjectContext *context = managedObjectContext();
    if (objectForKey("number_formatter") || !context || !model() || !model()->entityNamed("DSNumberFormatter"))
        return;
    DSManagedObject *formatter = context->insertNewObject("DSNumberFormatter");
    if (formatter && DSManagedObject::setObjectForKey("number_formatter", formatter))
        made_formatter_ = formatter;
}

void DSAggregation::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    makeDependencies();
}

void DSAggregation::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    made_formatter_ = nullptr;
    makeDependencies();
}

bool DSAggregation::setObjectForKey(const std::string &key, DSManagedObject *object)
{
    if (key != "number_formatter")
        return DSManagedObject::setObjectForKey(key, object);
    DSManagedObject *made = made_formatter_;
    made_formatter_ = nullptr;
    bool done = DSManagedObject::setObjectForKey(key, object);
    if (done && made && made != object && !made->isDeleted() && managedObjectContext())
        managedObjectContext()->deleteObject(made);
    return done;
}

void DSAggregation::prepareForDeletion()
{
    if (DSTable *owner = table()) {
        owner->removeAggregationFromIndex(index());
        owner->removeObjectForKey("aggregations", this);
    }
    DSManagedObject::prepareForDeletion();
}

DSColumn *DSColumnAggregation::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSColumnAggregation::setColumn(DSColumn *column) { setObjectForKey("column", column); }

DSAggregation *DSAggregationInput::aggregation() const { return objectForKeyAs<DSAggregation>("aggregation"); }
void DSAggregationInput::setAggregation(DSAggregation *a) { setObjectForKey("aggregation", a); }
DSAggregation *DSAggregationInput::owner() const { return objectForKeyAs<DSAggregation>("owner"); }
void DSAggregationInput::setOwner(DSAggregation *a) { setObjectForKey("owner", a); }
