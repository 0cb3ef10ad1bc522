/*
 * Holds the work shared by the steps from one data model version to the next. Source objects are
 * read through helpers that accept null, while new objects are made, filled and linked through a
 * DSMigrationContext, which keeps the first failure and lets building go on. rebuildDocument runs
 * two passes over the source tables: the first makes tables and columns and collects maps from
 * source to new objects, the second uses those maps for references that may cross tables. finish
 * then associates the new root with the source root, or hands on the noted failure. One
 * process-wide hook can stop a step at its checkpoints.
 */
#include "DSDataMigrator.h"

#include "DSMigrationError.h"

#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <algorithm>

namespace {

std::string quoted(const std::string &text)
{
    return "\u201c" + text + "\u201d";
}

// A function-local static is constructed on first use and holds an empty function until a hook is
// set, which is why checkpoint tests it before calling.
DSDataMigrator::FailureHook &hookSlot()
{
    static DSDataMigrator::FailureHook hook;
    return hook;
}

} // namespace

// ---- The destination of a step

DSManagedObject *DSMigrationContext::insert(const std::string &entity, const DSManagedObject *source)
{
    const DSEntityDescription *description = destination_.model()->entityNamed(entity);
    if (!description || description->isAbstract()) {
        // With a source, the message names both the old entity and the wanted one, so a failed
        // renaming can be traced; without a source just the wanted entity is named.
        const std::string what = source ? "an object of the entity " + quoted(source->entity()->name())
                                        : std::string("an object");
        fail(ds_make_error(DSMigrationError::UnmappedObject,
                           "The document cannot be converted to data model version " + std::to_string(version_) +
                               ": " + what + " would become an object of the entity " + quoted(entity) +
                               ", which that version does not have."));
        return nullptr;
    }
    return destination_.insertNewObject(description);
}

DSManagedObject *DSMigrationContext::copy(const DSManagedObject *source)
{
    return source ? copy(source, source->entity()->name()) : nullptr;
}

DSManagedObject *DSMigrationContext::copy(const DSManagedObject *source, const std::string &entity)
{
    if (!source)
        return nullptr;
    // A null from insert has already noted its failure. A refused attribute notes one too, but the
    // partly filled copy is still returned so that callers can go on linking to it.
    DSManagedObject *made = insert(entity, source);
    std::string problem;
    if (made && !DSDataMigrator::transferAttributesOfObject(source, made, &problem))
        fail(ds_make_error(DSMigrationError::UnmappedObject, "The document cannot be converted to data model version " +
                                                                 std::to_string(version_) + ": " + problem + "."));
    return made;
}

void DSMigrationContext::link(DSManagedObject *object, const std::string &key, DSManagedObject *destination)
{
    // Null on either side is passed over without a failure: a reference whose target was not
    // carried over arrives here as null from mapped and simply stays empty.
    if (!object || !destination)
        return;
    // The new object's own entity decides how the key is written: a to-many relationship gains a
    // member, a to-one relationship is set.
    const DSRelationshipDescription *relationship = object->entity()->relationshipNamed(key);
    const bool linked = relationship && (relationship->toMany ? object->addObjectForKey(key, destination)
                                                                : object->setObjectForKey(key, destination));
    if (!linked)
        fail(ds_make_error(DSMigrationError::UnmappedObject,
                           "The document cannot be converted to data model version " + std::to_string(version_) +
                               ": the entity " + quoted(object->entity()->name()) + " cannot refer to an object of " +
                               quoted(destination->entity()->name()) + " as its " + key + "."));
}

void DSMigrationContext::linkMany(DSManagedObject *object, const std::string &key,
                                  const DSMigrationObjects &destinations)
{
    for (DSManagedObject *destination : destinations)
        if (destination)
            link(object, key, destination);
}

void DSMigrationContext::set(DSManagedObject *object, const std::string &key, const DSValue &value)
{
    if (!object)
        return;
    // The declaration is checked first, so setValueForKey is reached just for attributes the
    // entity has. An undeclared key and a refused value end in the same failure.
    if (!object->entity()->attributeNamed(key) || !object->setValueForKey(key, value))
        fail(ds_make_error(DSMigrationError::UnmappedObject,
                           "The document cannot be converted to data model version " + std::to_string(version_) +
                               ": the entity " + quoted(object->entity()->name()) + " cannot hold its " + key + "."));
}

void DSMigrationContext::fail(DSError error)
{
    // The first failure is kept, since later ones are often mere consequences of it.
    if (failed_)
        return;
    failed_ = true;
    failure_ = std::move(error);
}

void DSMigrationContext::checkpoint(const char *stage)
{
    const DSDataMigrator::FailureHook &hook = DSDataMigrator::failureHook();
    // Once a failure is noted the hook is no longer asked, so after answering true it is not
    // called again for this context.
    if (hook && !failed_ && hook(version_, stage))
        fail(ds_make_error(DSMigrationError::Interrupted, "The conversion to data model version " +
                                                              std::to_string(version_) + " was stopped (" + stage +
                                                              ")."));
}

// ---- Shared operations

bool DSDataMigrator::transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                                std::string *problem)
{
    // A null side counts as success, because the insert that returned null has noted the failure
    // already.
    if (!source || !destination)
        return true;
    for (const DSAttributeDescription *attribute : source->entity()->attributes()) {
        if (attribute->transient)
            continue;
        const DSValue &stored = source->primitiveValueAtSlot(attribute->slot);
        // A null is not written, so the destination keeps the value it was created with. An
        // attribute the new entity lacks is dropped without a failure.
        if (stored.isNull() || !destination->entity()->attributeNamed(attribute->name))
            continue;
        if (!destination->setValueForKey(attribute->name, stored)) {
            if (problem)
                *problem = "the " + attribute->name + " of an object of the entity " +
                           quoted(source->entity()->name()) + " does not fit the entity " +
                           quoted(destination->entity()->name());
            return false;
        }
    }
    return true;
}

DSManagedObject *DSDataMigrator::toOne(const DSManagedObject *object, const std::string &key)
{
    return object ? object->objectForOptionalKey(key) : nullptr;
}

DSMigrationObjects DSDataMigrator::toMany(const DSManagedObject *object, const std::string &key)
{
    return object ? object->objectsForOptionalKey(key).toVector() : DSMigrationObjects();
}

DSValue DSDataMigrator::value(const DSManagedObject *object, const std::string &key)
{
    return object && object->entity()->attributeNamed(key) ? object->primitiveValueForKey(key) : DSValue();
}

DSMigrationObjects DSDataMigrator::sortedByIndex(DSMigrationObjects objects)
{
    // Indexes 2, none, 1 and 1 come out as none, 1, 1, 2, with the two 1s in their incoming order;
    // a plain sort would not promise that.
    std::stable_sort(objects.begin(), objects.end(), [](const DSManagedObject *a, const DSManagedObject *b) {
        return value(a, "index").toInt64() < value(b, "index").toInt64();
    });
    return objects;
}

DSManagedObject *DSDataMigrator::mapped(const DSMigrationMap &map, const DSManagedObject *source)
{
    if (!source)
        return nullptr;
    // A source object missing from the map gives null rather than an error, and link then leaves
    // the relationship empty.
    auto it = map.find(source);
    return it == map.end() ? nullptr : it->second;
}

bool DSDataMigrator::entityIs(const DSManagedObject *object, const std::string &name)
{
    // The names must be equal: an object of a subentity does not match its parent's name.
    return object && object->entity()->name() == name;
}

void DSDataMigrator::copyFormatters(const DSManagedObject *source, DSManagedObject *column,
                                    DSMigrationContext &context)
{
    // Each call makes new copies, so columns do not share a formatter through this method. A
    // source formatter whose key the new column's entity lacks makes link note a failure.
    for (const char *key : {"number_formatter", "text_formatter"})
        if (DSManagedObject *formatter = toOne(source, key))
            context.link(column, key, context.copy(formatter));
}

// ---- The frame

bool DSDataMigrator::rebuildDocument(DSManagedObject *sourceRoot, const DSEntityMapping &mapping,
                                     DSMigrationManager &manager, int version, const TableContents &contents,
                                     const TableLinks &links, DSError *error)
{
    DSMigrationContext context(manager.destinationContext(), version);
    // If the root cannot be made, both passes still run: link passes over the null and finish
    // reports the failure.
    DSManagedObject *root = context.insert("DSDataRoot", sourceRoot);
    DSMigrationMap tables, columns;
    const DSMigrationObjects sourceTables = toMany(sourceRoot, "tables");
    for (DSManagedObject *sourceTable : sourceTables) {
        DSManagedObject *table = context.copy(sourceTable);
        if (!table)
            continue;
        context.link(table, "data_root", root);
        const DSMigrationMap tableColumns = contents(sourceTable, table, context);
        // Looked up among this table's own columns, so a reference to a column of another table is
        // left empty.
        for (const char *key : {"sort_by_column", "frequency_weights_column"})
            context.link(table, key, mapped(tableColumns, toOne(sourceTable, key)));
        columns.insert(tableColumns.begin(), tableColumns.end());
        tables[sourceTable] = table;
        context.checkpoint("first pass");
    }
    for (DSManagedObject *sourceTable : sourceTables) {
        // A table that could not be made has no map entry and is skipped; its failure is already
        // noted.
        if (DSManagedObject *table = mapped(tables, sourceTable))
            links(sourceTable, table, tables, columns, context);
        context.checkpoint("second pass");
    }
    return finish(sourceRoot, root, mapping, manager, context, error);
}

bool DSDataMigrator::finish(DSManagedObject *sourceRoot, DSManagedObject *root, const DSEntityMapping &mapping,
                            DSMigrationManager &manager, DSMigrationContext &context, DSError *error)
{
    // After a failure the new root is never associated with the source root, and the caller gets
    // false with the first error.
    if (context.failed()) {
        ds_set_error(error, context.failure());
        return false;
    }
    manager.associateSourceInstance(sourceRoot, root, mapping);
    return true;
}

void DSDataMigrator::setFailureHook(FailureHook hook)
{
    // Replaces the hook for all later checkpoints; an empty function switches it off.
    hookSlot() = std::move(hook);
}

const DSDataMigrator::FailureHook &DSDataMigrator::failureHook()
{
    return hookSlot();
}
