// Building object models: inheritance, inverses and the checks of finalize().
#include <gtest/gtest.h>

#include "store_test_model.h"

namespace {

TEST(StoreModel, InheritedPropertiesShareSlots)
{
    auto m = make_test_model();
    const DSEntityDescription *table = m->entityNamed("Table");
    const DSEntityDescription *data = m->entityNamed("DataTable");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->superentity(), table);
    EXPECT_TRUE(data->isKindOfEntity("Table"));
    EXPECT_FALSE(table->isKindOfEntity("DataTable"));
    EXPECT_EQ(table->subentities().size(), 2u);
    EXPECT_EQ(data->attributeNamed("name"), table->attributeNamed("name"));
    EXPECT_EQ(data->attributes().size(), table->attributes().size() + 1);
    EXPECT_EQ(data->attributes().back()->name, "num_records");
    const DSRelationshipDescription *columns = data->relationshipNamed("columns");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->inverse, m->entityNamed("Column")->relationshipNamed("table"));
    EXPECT_EQ(columns->inverse->inverse, columns);
}

TEST(StoreModel, InverseDeclaredOnOneSideIsCompleted)
{
    DSManagedObjectModel m;
    m.addEntity("A")->addRelationship("bs", "B", true, "a");
    m.addEntity("B")->addRelationship("a", "A", false);
    ASSERT_TRUE(m.finalize());
    EXPECT_EQ(m.entityNamed("B")->relationshipNamed("a")->inverse, m.entityNamed("A")->relationshipNamed("bs"));
}

TEST(StoreModel, InconsistentModelsAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(DSManagedObjectModel &)> build;
    } cases[] = {
        {"unknown super-entity", [](auto &m) { m.addEntity("A", "Nothing"); }},
        {"inheritance cycle", [](auto &m) { m.addEntity("A", "B"); m.addEntity("B", "A"); }},
        {"reserved name", [](auto &m) { m.addEntity("A")->addAttribute("id", DSAttributeType::String); }},
        {"name twice along the chain",
         [](auto &m) {
             m.addEntity("A")->addAttribute("x", DSAttributeType::String);
             m.addEntity("B", "A")->addAttribute("x", DSAttributeType::Double);
         }},
        {"attribute and relationship of one name",
         [](auto &m) {
             DSEntityDescription *a = m.addEntity("A");
             a->addAttribute("x", DSAttributeType::String);
             a->addRelationship("x", "A", false);
         }},
        {"unknown destination", [](auto &m) { m.addEntity("A")->addRelationship("b", "B", false); }},
        {"unknown inverse",
         [](auto &m) {
             m.addEntity("A")->addRelationship("b", "B", false, "a");
             m.addEntity("B");
         }},
        {"inverse pointing elsewhere",
         [](auto &m) {
             m.addEntity("A")->addRelationship("b", "B", false, "c");
             m.addEntity("B")->addRelationship("c", "C", false);
             m.addEntity("C");
         }},
        {"default of the wrong type",
         [](auto &m) { m.addEntity("A")->addAttribute("n", DSAttributeType::Integer32, DSValue::string("1")); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DSManagedObjectModel m;
        k.build(m);
        DSError error;
        EXPECT_FALSE(m.finalize(&error));
        EXPECT_FALSE(error.message.empty());
        EXPECT_FALSE(m.isFinalized());
    }
    DSManagedObjectModel m;
    m.addEntity("A");
    EXPECT_EQ(m.addEntity("A"), nullptr); // a name once
}

TEST(StoreModel, ClassesComeFromTheNearestRegisteredEntity)
{
    auto m = make_test_model();
    DSManagedObjectContext c(m.get());
    EXPECT_NE(dynamic_cast<TestTable *>(c.insertNewObject("StackedTable")), nullptr);
    m->setUsesRegisteredClasses(false);
    DSManagedObject *plain = c.insertNewObject("DataTable");
    EXPECT_EQ(typeid(*plain), typeid(DSManagedObject));
}

} // namespace
