/*
 * Turns a list of encoded objects into bytes and back, and inserts such a list into a context as
 * new objects. The bytes are a signature, a version byte and one archived array of dictionaries.
 * Reading goes in stages: the container is unpacked, the objects are checked against the context's
 * model, and then they are made. A failure in the first two stages leaves the context untouched.
 */
#include "store/DSObjectGraphArchive.h"
#include "DSStoreError.h"

#include <cstring>
#include <unordered_set>

#include "store/DSManagedObjectContext.h"
#include "store/DSValueArchive.h"

namespace {

const char kMagic[8] = {'K', 'V', 'D', 'G', 'R', 'A', 'P', 'H'};
constexpr uint8_t kArchiveVersion = 1;

} // namespace

std::vector<uint8_t> ds_archive_object_graph(const std::vector<DSEncodedObject> &graph)
{
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(kArchiveVersion);
    DSValue::Array items;
    items.reserve(graph.size());
    for (const DSEncodedObject &e : graph)
        items.push_back(DSValue::dictionary(e));
    ds_archive_value_append(DSValue::array(std::move(items)), out);
    return out;
}

// The header takes 9 bytes, 8 of signature and 1 of version, so shorter data is refused before any
// of it is compared. The value archive starts at offset 9.
bool ds_unarchive_object_graph(const uint8_t *bytes, size_t length, std::vector<DSEncodedObject> *graph,
                               DSError *error)
{
    if (!bytes || length < sizeof kMagic + 1 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        bytes[sizeof kMagic] != kArchiveVersion) {
        ds_set_error(error, DSStoreError::NotAnObjectGraph, "The data is not a Korvid object graph.");
        return false;
    }
    DSValue v;
    if (!ds_unarchive_value(bytes + sizeof kMagic + 1, length - sizeof kMagic - 1, &v, error))
        return false;
    if (v.kind() != DSValue::Kind::Array) {
        ds_set_error(error, DSStoreError::NotAnObjectGraph, "The data is not a Korvid object graph.");
        return false;
    }
    std::vector<DSEncodedObject> out;
    for (const DSValue &item : v.arrayValue()) {
        if (item.kind() != DSValue::Kind::Dictionary) {
            ds_set_error(error, DSStoreError::NotAnObjectGraph, "The data is not a Korvid object graph.");
            return false;
        }
        out.push_back(item.dictionaryValue());
    }
    // Assigned once the whole array has passed, so a failed call leaves the caller's list as it
    // was. With a null graph the call just checks the data.
    if (graph)
        *graph = std::move(out);
    return true;
}

// Checks the graph without making objects, so that ds_insert_object_graph() can rely on its ids,
// classes and value kinds. Keys missing from an object are accepted, but unknown ones are refused.
// A relationship to an id that is not in the graph is not refused here.
bool ds_validate_object_graph(const std::vector<DSEncodedObject> &graph, const DSManagedObjectModel *model,
                              DSError *error)
{
    auto refuse = [&](const std::string &why) {
        ds_set_error(error, DSStoreError::ObjectGraphUnreadable, "The copied objects cannot be read: " + why);
        return false;
    };
    if (!model || !model->isFinalized())
        return refuse("no object model.");
    std::unordered_set<std::string> ids;
    for (const DSEncodedObject &e : graph) {
        auto id = e.find("id");
        auto cls = e.find("class");
        if (id == e.end() || id->second.kind() != DSValue::Kind::String || id->second.stringValue().empty())
            return refuse("an object has no identity.");
        if (!ids.insert(id->second.stringValue()).second)
            return refuse("an object appears twice.");
        if (cls == e.end() || cls->second.kind() != DSValue::Kind::String)
            return refuse("an object has no class.");
        const DSEntityDescription *entity = model->entityNamed(cls->second.stringValue());
        if (!entity || entity->isAbstract())
            return refuse("unknown class " + cls->second.stringValue() + ".");
        for (const auto &[key, value] : e) {
            // These two keys cannot hide a property, since finalize() refuses attributes and
            // relationships with these names.
            if (key == "id" || key == "class")
                continue;
            if (const DSAttributeDescription *a = entity->attributeNamed(key)) {
                if (!a->accepts(value))
                    return refuse("the value of " + entity->name() + "." + key + " is not of its type.");
            } else if (const DSRelationshipDescription *r = entity->relationshipNamed(key)) {
                // A to-one value must be a string, and a to-many value an array holding nothing
                // but strings. An empty array passes; an array of one string and one number does
                // not.
                bool ok = r->toMany ? value.kind() == DSValue::Kind::Array : value.kind() == DSValue::Kind::String;
                if (ok && r->toMany)
                    for (const DSValue &uri : value.arrayValue())
                        ok = ok && uri.kind() == DSValue::Kind::String;
                if (!ok)
                    return refuse("the relationship " + entity->name() + "." + key + " is malformed.");
            } else {
                return refuse("unknown key " + key + " of " + entity->name() + ".");
            }
        }
    }
    return true;
}

// Works in two passes, because an object may refer to one that comes later in the graph. If the
// first object points at the second, the second is not in the map until the first pass ends.
bool ds_insert_object_graph(const std::vector<DSEncodedObject> &graph, DSManagedObjectContext *context,
                            std::vector<DSManagedObject *> *made, DSError *error)
{
    if (!context) {
        ds_set_error(error, DSStoreError::ObjectGraphUnreadable, "The copied objects cannot be read: no context.");
        return false;
    }
    if (!ds_validate_object_graph(graph, context->model(), error))
        return false;
    DSObjectMap map;
    std::vector<DSManagedObject *> objects;
    objects.reserve(graph.size());
    for (const DSEncodedObject &e : graph) {
        // at() finds both keys here and below, since validation has refused objects without them.
        // Ids are also known to be unique, so no map entry is overwritten.
        DSManagedObject *o = context->insertNewObject(e.at("class").stringValue());
        o->decodeAttributes(e);
        map[e.at("id").stringValue()] = o;
        objects.push_back(o);
    }
    for (size_t i = 0; i < graph.size(); ++i)
        objects[i]->decodeRelationships(graph[i], map);
    // Appended in graph order after whatever the caller's list already holds.
    if (made)
        made->insert(made->end(), objects.begin(), objects.end());
    return true;
}

bool ds_insert_archived_object_graph(const uint8_t *bytes, size_t length, DSManagedObjectContext *context,
                                     std::vector<DSManagedObject *> *made, DSError *error)
{
    std::vector<DSEncodedObject> graph;
    return ds_unarchive_object_graph(bytes, length, &graph, error) &&
           ds_insert_object_graph(graph, context, made, error);
}
