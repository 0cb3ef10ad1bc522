// One migration step from a store of an older model to the next.
#include <gtest/gtest.h>

#include "DSNotificationCenter.h"
#include "store/DSMigrationManager.h"
#include "store_test_model.h"

namespace {

// Version 2 of the test model: columns had a "legacy" attribute and no width.
std::unique_ptr<DSManagedObjectModel> make_old_model()
{
    // The `2` is the model's version, and the destination model is made with 3. Relationships name
    // entities that are added further down, because names are resolved in finalize().
    auto m = std::make_unique<DSManagedObjectModel>(2);
    // Objects of this model are plain DSManagedObject, even where a class is registered for the
    // entity's name.
    m->setUsesRegisteredClasses(false);
    DSEntityDescription *root = m->addEntity("Root");
    root->addRelationship("tables", "DataTable", true, "root", DSDeleteRule::Cascade);
    DSEntityDescription *table = m->addEntity("DataTable");
    table->addAttribute("name", DSAttributeType::String);
    table->addRelationship("root", "Root", false, "tables");
    table->addRelationship("columns", "Column", true, "table", DSDeleteRule::Cascade);
    DSEntityDescription *column = m->addEntity("Column");
    column->addAttribute("name", DSAttributeType::String);
    column->addAttribute("legacy", DSAttributeType::Integer32);
    column->addRelationship("table", "DataTable", false, "columns");
    // EXPECT rather than ASSERT, since ASSERT_TRUE returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(m->finalize());
    return m;
}

// Copies attributes by name. A null value or a name the destination entity lacks is skipped, so
// the destination keeps whatever it was created with, such as a default. Relationships are left to
// the caller.
void transfer_attributes(DSManagedObject *from, DSManagedObject *to)
{
    for (const DSAttributeDescription *a : from->entity()->attributes()) {
        // The primitive read gives the stored value, past any valueForKey() override of the
        // source's class.
        const DSValue &v = from->primitiveValueForKey(a->name);
        if (!v.isNull() && to->entity()->attributeNamed(a->name))
            to->setValueForKey(a->name, v);
    }
}

// Rebuilds the graph from the root, as the document's steps do.
class RootPolicy : public DSEntityMigrationPolicy {
public:
    // One call for the root builds the whole destination graph, so tables and columns need no
    // mapping of their own. Parents are inserted before children so that each child has something
    // to point to.
    bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *) override
    {
        DSManagedObjectContext &dest = manager.destinationContext();
        DSManagedObject *root = dest.insertNewObject("Root");
        for (DSManagedObject *t : source->objectsForKey("tables")) {
            DSManagedObject *table = dest.insertNewObject("DataTable");
            transfer_attributes(t, table);
            // The link is set from the to-one side, against the new table's root rather than the
            // source's. Objects of the two contexts must not be mixed.
            table->setObjectForKey("root", root);
            for (DSManagedObject *c : t->objectsForKey("columns")) {
                DSManagedObject *col = dest.insertNewObject("Column");
                transfer_attributes(c, col);
                col->setObjectForKey("table", table);
            }
        }
        // Associates the root alone. The copied tables and columns get no association here, so the
        // manager cannot look them up by their source through this policy.
        manager.associateSourceInstance(source, root, mapping);
        return true;
    }
};

// Saves a small graph with the old model, migrates it to a second file, then reopens that file
// with the new model to check names, links and defaults.
TEST(StoreMigration, StepWritesTheNextVersionAndLeavesTheSource)
{
    DSNotificationCenter center;
    TempDir dir;
    auto old_model = make_old_model();
    auto new_model = make_test_model(3);
    std::string source = dir.file("Storage-002.sqlite"), destination = dir.file("Storage-003.sqlite");
    {
        // The inner scope destroys this context before the file's bytes are read and the migration
        // opens it.
        DSManagedObjectContext c(old_model.get(), &center);
        DSManagedObject *root = c.insertNewObject("Root");
        DSManagedObject *t = c.insertNewObject("DataTable");
        t->setStringForKey("name", "t");
        t->setObjectForKey("root", root);
        DSManagedObject *col = c.insertNewObject("Column");
        col->setStringForKey("name", "x");
        col->setInt64ForKey("legacy", 7);
        col->setObjectForKey("table", t);
        ASSERT_TRUE(c.saveToPath(source));
    }
    // Taken before the migration and compared after it, so a change to even one byte of the source
    // store fails the test.
    std::string bytes = read_file_bytes(source);

    // Must come before the mapping is built, because ds_migration_policy_named() looks the name up
    // at that point.
    ds_register_migration_policy("TestMigrator003", [] { return std::make_unique<RootPolicy>(); });
    DSMigrationManager manager(old_model.get(), new_model.get(), &center);
    // The source expression yields the first root only.
    DSEntityMapping mapping{"root", "Root", "Root",
                            [](DSMigrationManager &m) {
                                auto roots = m.sourceContext().fetchObjects("Root");
                                // The size check keeps `begin() + 1` valid: on an empty result it
                                // would step past the end. With three roots, the last two are
                                // dropped.
                                if (roots.size() > 1)
                                    roots.erase(roots.begin() + 1, roots.end());
                                return roots;
                            },
                            ds_migration_policy_named("TestMigrator003")};
    DSError error;
    ASSERT_TRUE(manager.migrateStore(source, destination, {mapping}, &error)) << error.message;
    EXPECT_EQ(read_file_bytes(source), bytes);
    DSManagedObject *old_root = manager.sourceContext().fetchObjects("Root").at(0);
    // One root is associated with the old root, by the policy's single associateSourceInstance()
    // call.
    EXPECT_EQ(manager.destinationInstancesForSourceInstance(old_root).size(), 1u);

    // A fresh context reads the destination file, so the checks below cover what was written to
    // disk, not what the manager still holds in memory.
    DSManagedObjectContext migrated(new_model.get(), &center);
    ASSERT_TRUE(migrated.openStore(destination, {}, &error)) << error.message;
    auto columns = migrated.fetchObjects("Column");
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0]->stringForKey("name"), "x");
    EXPECT_DOUBLE_EQ(columns[0]->doubleForKey("width"), 80); // new attribute: its default
    EXPECT_EQ(columns[0]->objectForKey("table")->stringForKey("name"), "t");
    // Comparing pointers is enough, as the table's root and the fetched root are expected to be
    // the same object within one context.
    EXPECT_EQ(columns[0]->objectForKey("table")->objectForKey("root"), migrated.fetchObjects("Root").at(0));
}

// The source path names a file that does not exist, so migrateStore() must return false and fill
// in the error.
TEST(StoreMigration, FailingStepWritesNothing)
{
    DSNotificationCenter center;
    TempDir dir;
    auto old_model = make_old_model();
    auto new_model = make_test_model(3);
    DSMigrationManager manager(old_model.get(), new_model.get(), &center);
    DSError error;
    DSEntityMapping mapping{"root", "Root", "Root", nullptr, nullptr};
    EXPECT_FALSE(manager.migrateStore(dir.file("missing.sqlite"), dir.file("out.sqlite"), {mapping}, &error));
    EXPECT_FALSE(error.message.empty());
    // Neither path may appear: no half-made out.sqlite, and no empty missing.sqlite created by the
    // attempt to open it.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
