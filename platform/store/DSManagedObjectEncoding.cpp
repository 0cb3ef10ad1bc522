// Object-graph encoding and duplication of managed objects.
#include <unordered_map>
#include <unordered_set>

#include "store/DSManagedObject.h"
#include "store/DSManagedObjectContext.h"

// Lists the objects that belong with a managed object, encodes them as name-to-value maps,
// rebuilds links from such maps, and copies a whole graph into a context. The encoded form names
// linked objects by URI, so decoding relationships needs a map from those URIs to objects that
// already exist. Duplication skips the encoding and maps source pointers straight to their copies.
// Both the encoding of a graph and its duplication start from the dependency list with repeats
// removed, and both match attributes and relationships by name, not by slot.
std::vector<DSManagedObject *> DSManagedObject::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list;
    appendManagedObjectDependencies(list);
    return list;
}

// This version adds the object alone and follows no relationship, so without an override an
// object's graph is just itself.
void DSManagedObject::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) { list.push_back(this); }

// Hands on to the object's own listing and keeps no record of objects already visited: two objects
// that append each other this way would recurse without end. Repeats are harmless, since
// unique_dependencies drops them later.
void DSManagedObject::appendDependencies(std::vector<DSManagedObject *> &list, DSManagedObject *object)
{
    if (object)
        object->appendManagedObjectDependencies(list);
}

namespace {

// The dependency list with each object once, in first-seen order.
std::vector<DSManagedObject *> unique_dependencies(DSManagedObject *object)
{
    std::vector<DSManagedObject *> list = object->managedObjectDependencies();
    std::unordered_set<DSManagedObject *> seen;
    std::vector<DSManagedObject *> out;
    out.reserve(list.size());
    // insert().second is true only the first time a pointer is seen, so A, B, null, A becomes A,
    // B.
    for (DSManagedObject *o : list)
        if (o && seen.insert(o).second)
            out.push_back(o);
    return out;
}

} // namespace

// Null attributes and empty to-one links get no key, while a to-many relationship gets an array
// even when it has no members. Linked objects are written as URIs whether or not they belong to
// the graph being encoded.
DSEncodedObject DSManagedObject::encodedManagedObject() const
{
    DSEncodedObject e;
    e["id"] = DSValue::string(objectURI());
    e["class"] = DSValue::string(entity_->name());
    for (const DSAttributeDescription *a : entity_->attributes()) {
        const DSValue &v = valueAt(a->slot);
        if (!v.isNull())
            e[a->name] = v;
    }
    for (const DSRelationshipDescription *r : entity_->relationships()) {
        if (r->toMany) {
            DSValue::Array uris;
            uris.reserve(toMany(r->slot).size());
            for (DSManagedObject *m : toMany(r->slot))
                uris.push_back(DSValue::string(m->objectURI()));
            e[r->name] = DSValue::array(std::move(uris));
        } else if (DSManagedObject *m = toOne(r->slot)) {
            e[r->name] = DSValue::string(m->objectURI());
        }
    }
    return e;
}

std::vector<DSEncodedObject> DSManagedObject::encodedManagedObjectDependencies()
{
    std::vector<DSEncodedObject> out;
    for (DSManagedObject *o : unique_dependencies(this))
        out.push_back(o->encodedManagedObject());
    return out;
}

DSObjectMap DSManagedObject::managedObjectDictionary()
{
    DSObjectMap map;
    for (DSManagedObject *o : unique_dependencies(this))
        map.emplace(o->objectURI(), o);
    return map;
}

// A missing or null value leaves the attribute as it is, so decoding into an object that already
// has values does not clear them.
void DSManagedObject::decodeAttributes(const DSEncodedObject &encoded)
{
    for (const DSAttributeDescription *a : entity_->attributes()) {
        auto it = encoded.find(a->name);
        if (it != encoded.end() && !it->second.isNull())
            setValueForKey(a->name, it->second);
    }
}

// Every object to be linked must be in the map beforehand. A missing key leaves the relationship
// alone, but an empty array empties a to-many one, and a to-one URI that is not in the map sets
// the link to null.
void DSManagedObject::decodeRelationships(const DSEncodedObject &encoded, const DSObjectMap &map)
{
    for (const DSRelationshipDescription *r : entity_->relationships()) {
        auto it = encoded.find(r->name);
        if (it == encoded.end())
            continue;
        const DSValue &v = it->second;
        if (v.kind() == DSValue::Kind::Array) {
            std::vector<DSManagedObject *> members;
            for (const DSValue &uri : v.arrayValue()) {
                auto m = map.find(uri.stringValue());
                // Members outside the map, or that cannot belong here
                // (another context, another entity), are left out.
                if (m != map.end() && acceptsDestination(r, m->second))
                    members.push_back(m->second);
            }
            // An array stored for what is now a to-one relationship is ignored, as is a string for
            // a to-many one below.
            if (r->toMany)
                setObjectsForKey(r->name, members);
        } else if (v.kind() == DSValue::Kind::String && !r->toMany) {
            auto m = map.find(v.stringValue());
            DSManagedObject *target = m == map.end() ? nullptr : m->second;
            setObjectForKey(r->name, acceptsDestination(r, target) ? target : nullptr);
        }
    }
}

// The value is read through the source entity's slot and written by name, because the two entities
// may come from different models with different slots. A null in the source is skipped, so the
// copy keeps what it had from its insertion.
void DSManagedObject::copyAttributesTo(DSManagedObject *copy) const
{
    for (const DSAttributeDescription *a : copy->entity_->attributes())
        if (const DSAttributeDescription *had = entity_->attributeNamed(a->name))
            if (const DSValue &v = valueAt(had->slot); !v.isNull())
                copy->setValueForKey(a->name, v);
}

DSManagedObject *DSManagedObject::duplicateManagedObject(DSManagedObject *source, const DSManagedObjectModel *model,
                                                         DSManagedObjectContext *context)
{
    if (!source || !model || !context || context->model() != model)
        return nullptr;
    // The copies are made from their sources one object at a time, and
    // linked from the sources' relationships once all are made: a graph of
    // many objects (a table of 100,000 columns) is never held a second time
    // as its encoding. Values of attributes are shared, not copied.
    const std::vector<DSManagedObject *> sources = unique_dependencies(source);
    // Each source's counterpart: its copy, or for an object of this graph
    // itself (a graph copied within its own context keeps pointing there).
    std::unordered_map<const DSManagedObject *, DSManagedObject *> map;
    for (DSManagedObject *o : unique_dependencies(this))
        map.emplace(o, o);
    // The root's copy is made first, so that a model without its entity ends the call before
    // anything is inserted.
    DSManagedObject *copy = context->insertNewObject(model->entityNamed(source->entity()->name()));
    if (!copy)
        return nullptr;
    // Runs parallel to sources; a null entry marks an object that got no copy, which the linking
    // pass skips.
    std::vector<DSManagedObject *> made(sources.size(), nullptr);
    for (size_t i = 0; i < sources.size(); ++i) {
        DSManagedObject *from = sources[i];
        DSManagedObject *o = from == source ? copy : context->insertNewObject(from->entity()->name());
        if (!o)
            continue; // an entity the destination model lacks is not copied
        from->copyAttributesTo(o);
        // Assignment rather than emplace: if the source is part of this object's own graph, it
        // already maps to itself, and links must now lead to the copy instead.
        map[from] = o;
        made[i] = o;
    }
    auto counterpart = [&](const DSManagedObject *m) -> DSManagedObject * {
        auto found = map.find(m);
        return found == map.end() ? nullptr : found->second;
    };
    // A second pass, since a link may lead to an object later in the list: with sources A, B and a
    // link from A to B, B's copy is not in the map until the first pass has ended.
    for (size_t i = 0; i < sources.size(); ++i) {
        DSManagedObject *o = made[i];
        if (!o)
            continue;
        DSManagedObject *from = sources[i];
        for (const DSRelationshipDescription *had : from->entity_->relationships()) {
            const DSRelationshipDescription *r = o->entity_->relationshipNamed(had->name);
            if (!r)
                continue;
            if (had->toMany) {
                // Members outside the graph, or that cannot belong here
                // (another context, another entity), are left out.
                std::vector<DSManagedObject *> members;
                members.reserve(from->toMany(had->slot).size());
                for (DSManagedObject *m : from->toMany(had->slot))
                    if (DSManagedObject *target = counterpart(m); target && o->acceptsDestination(r, target))
                        members.push_back(target);
                if (r->toMany)
                    o->setObjectsForKey(r->name, members);
            } else if (DSManagedObject *m = from->toOne(had->slot); m && !r->toMany) {
                DSManagedObject *target = counterpart(m);
                // A link that is set in the source but has no acceptable counterpart is set to
                // null here, whereas one that is null in the source leaves the copy untouched.
                o->setObjectForKey(r->name, o->acceptsDestination(r, target) ? target : nullptr);
            }
        }
    }
    copy->transferTransientRelationshipsFromObject(source);
    return copy;
}

// Copies into this object's own context; an object without a context gives null.
DSManagedObject *DSManagedObject::duplicateManagedObject(DSManagedObject *source)
{
    return context_ ? duplicateManagedObject(source, context_->model(), context_) : nullptr;
}
