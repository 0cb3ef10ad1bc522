#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "DSError.h"
#include "store/DSManagedObject.h"
#include "store/DSMigrationManager.h"

class DSManagedObjectContext;

// Source object -> the object a step made from it. A source object stands
// for its URI: both name one object of the source context.
using DSMigrationMap = std::unordered_map<const DSManagedObject *, DSManagedObject *>;
using DSMigrationObjects = std::vector<DSManagedObject *>;

// The destination of one step: the context the new graph is built in and the
// first failure met while building it. Building goes on after a failure
// (nothing is written then), so the operations need no error paths of their
// own; the frame reports the failure at the end.
class DSMigrationContext {
public:
    DSMigrationContext(DSManagedObjectContext &destination, int version) : destination_(destination), version_(version) {}

    DSManagedObjectContext &destination() const { return destination_; }
    int version() const { return version_; }

    // A new object of the destination entity; null, with the failure noted,
    // when the destination model has no such concrete entity. `source` is
    // the object being carried over, named in the message.
    DSManagedObject *insert(const std::string &entity, const DSManagedObject *source);
    // A copy: a new object of the source's entity (or of `entity`) with the
    // attributes both entities declare.
    DSManagedObject *copy(const DSManagedObject *source);
    DSManagedObject *copy(const DSManagedObject *source, const std::string &entity);
    // Sets a relationship of a new object; null leaves it empty. A key the
    // destination does not declare, or a refused destination, is a failure.
    void link(DSManagedObject *object, const std::string &key, DSManagedObject *destination);
    void linkMany(DSManagedObject *object, const std::string &key, const DSMigrationObjects &destinations);
    void set(DSManagedObject *object, const std::string &key, const DSValue &value);

    void fail(DSError error);
    bool failed() const { return failed_; }
    const DSError &failure() const { return failure_; }
    // Asks the failure hook of tests whether the step stops here.
    void checkpoint(const char *stage);

private:
    DSManagedObjectContext &destination_;
    int version_;
    bool failed_ = false;
    DSError failure_;
};

// Base of the migration policies DSDataMigrator002 ... DSDataMigrator009:
// the platform hands a step the document's data root once, and the step
// rebuilds the whole graph under a new root in code.
class DSDataMigrator : public DSEntityMigrationPolicy {
public:
    // Every non-null attribute of the source that the destination's entity
    // declares is set on the destination; relationships are not touched.
    // False (with why) when the destination refuses a value.
    static bool transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                           std::string *problem = nullptr);

    // ---- Reading source objects whose entity may lack the key.
    static DSManagedObject *toOne(const DSManagedObject *object, const std::string &key);
    static DSMigrationObjects toMany(const DSManagedObject *object, const std::string &key);
    static DSValue value(const DSManagedObject *object, const std::string &key);
    // The objects ordered by their `index` (a missing index counts as 0),
    // ties kept in set order.
    static DSMigrationObjects sortedByIndex(DSMigrationObjects objects);
    static DSManagedObject *mapped(const DSMigrationMap &map, const DSManagedObject *source);
    static bool entityIs(const DSManagedObject *object, const std::string &name);

    // The number and text formatters of a column, copied where the source
    // has them.
    static void copyFormatters(const DSManagedObject *source, DSManagedObject *column, DSMigrationContext &context);

    // The two-pass frame of the steps to versions 4 to 9: the first pass
    // copies each table, runs `contents` (which makes the table's columns
    // and everything inside it, and answers the column map) and sets the
    // sort and weights columns; the second runs `links` with the maps of all
    // tables and columns.
    using TableContents = std::function<DSMigrationMap(const DSManagedObject *source, DSManagedObject *table,
                                                       DSMigrationContext &context)>;
    using TableLinks = std::function<void(const DSManagedObject *source, DSManagedObject *table,
                                          const DSMigrationMap &tables, const DSMigrationMap &columns,
                                          DSMigrationContext &context)>;
    [[nodiscard]] static bool rebuildDocument(DSManagedObject *sourceRoot, const DSEntityMapping &mapping,
                                DSMigrationManager &manager, int version, const TableContents &contents,
                                const TableLinks &links, DSError *error);
    // Finishes a step's graph: the root is associated with the source's
    // and the first failure, if any, is handed on.
    [[nodiscard]] static bool finish(DSManagedObject *sourceRoot, DSManagedObject *root, const DSEntityMapping &mapping,
                       DSMigrationManager &manager, DSMigrationContext &context, DSError *error);

    // Tests: asked at the checkpoints of every step with the step's version
    // and the stage; answering true stops the step there, as a failure.
    using FailureHook = std::function<bool(int version, const std::string &stage)>;
    static void setFailureHook(FailureHook hook);
    static const FailureHook &failureHook();
};
