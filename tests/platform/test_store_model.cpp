// Building object models: inheritance, inverses and the checks of finalize().
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store_test_model.h"

namespace {

// A sub-entity shares its parent's property descriptions instead of copying them, and places its
// own after them, so an inherited property keeps its position.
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
    // Compares pointers, not names: both entities must return the same description object.
    EXPECT_EQ(data->attributeNamed("name"), table->attributeNamed("name"));
    // DataTable adds one attribute of its own, num_records, and the next check finds it last,
    // behind the inherited ones.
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
    // Entity B does not exist yet. A destination is given by name and resolved in finalize(), so
    // entities can be added in any order.
    m.addEntity("A")->addRelationship("bs", "B", true, "a");
    // No inverse is named here. finalize() must fill it in from the `bs` side, which names `a`.
    m.addEntity("B")->addRelationship("a", "A", false);
    ASSERT_TRUE(m.finalize());
    EXPECT_EQ(m.entityNamed("B")->relationshipNamed("a")->inverse, m.entityNamed("A")->relationshipNamed("bs"));
}

// Runs a table of broken models through finalize(). The build functions ignore what the add calls
// return; the refusal is checked on finalize(), which must return false, give a message and leave
// the model unfinalized.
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
             // B inherits `x` from A, so its own `x` would make one name stand for two properties,
             // here even of different types.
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
             // B exists but has no relationship `a`, which sets this case apart from the unknown
             // destination above.
             m.addEntity("A")->addRelationship("b", "B", false, "a");
             m.addEntity("B");
         }},
        {"inverse pointing elsewhere",
         [](auto &m) {
             // A.b claims B.c as its inverse, but c leads to C, so following b and then c would
             // not come back to an A.
             m.addEntity("A")->addRelationship("b", "B", false, "c");
             m.addEntity("B")->addRelationship("c", "C", false);
             m.addEntity("C");
         }},
        {"default of the wrong type",
         [](auto &m) { m.addEntity("A")->addAttribute("n", DSAttributeType::Integer32, DSValue::string("1")); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new model for each case, so one refused declaration cannot cause the next refusal.
        DSManagedObjectModel m;
        k.build(m);
        DSError error;
        EXPECT_FALSE(m.finalize(&error));
        EXPECT_FALSE(error.message.empty());
        EXPECT_FALSE(m.isFinalized());
    }
    DSManagedObjectModel m;
    m.addEntity("A");
    // A repeated entity name is refused at once with null, without waiting for finalize(). Code
    // that chains a call on addEntity() therefore relies on the name being new.
    EXPECT_EQ(m.addEntity("A"), nullptr); // a name once
}

TEST(StoreModel, ClassesComeFromTheNearestRegisteredEntity)
{
    auto m = make_test_model();
    DSManagedObjectContext c(m.get());
    EXPECT_NE(dynamic_cast<TestTable *>(c.insertNewObject("StackedTable")), nullptr);
    // The switch works on a finalized model with a context already in use, and affects the objects
    // inserted after it.
    m->setUsesRegisteredClasses(false);
    DSManagedObject *plain = c.insertNewObject("DataTable");
    // typeid compares the exact class; a dynamic_cast to DSManagedObject would succeed for a
    // subclass too.
    EXPECT_EQ(typeid(*plain), typeid(DSManagedObject));
}

TEST(StoreModel, RelationshipsOfEachKindHoldTheirOwnDestinations)
{
    // Kinds interleaved, and a sub-entity adding both after the inherited ones.
    DSManagedObjectModel m;
    // To-one and to-many relationships are counted separately. Base has two to-one and one
    // to-many; Sub adds one of each, giving 3 and 2. Mixing the declaration order shows whether a
    // position in one kind is mistaken for a position in the other.
    DSEntityDescription *base = m.addEntity("Base");
    base->addRelationship("first", "Item", false);
    base->addRelationship("items", "Item", true, "owner");
    base->addRelationship("second", "Item", false);
    DSEntityDescription *sub = m.addEntity("Sub", "Base");
    sub->addRelationship("more", "Item", true);
    sub->addRelationship("third", "Item", false);
    DSEntityDescription *item = m.addEntity("Item");
    // The inverse leads to Base, yet a Sub is stored in `owner` below: a destination may be of a
    // sub-entity.
    item->addRelationship("owner", "Base", false, "items");
    ASSERT_TRUE(m.finalize());
    EXPECT_EQ(m.entityNamed("Base")->toManyCount(), 1);
    EXPECT_EQ(m.entityNamed("Base")->toOneCount(), 2);
    EXPECT_EQ(m.entityNamed("Sub")->toManyCount(), 2);
    EXPECT_EQ(m.entityNamed("Sub")->toOneCount(), 3);

    DSManagedObjectContext c(&m);
    DSManagedObject *s = c.insertNewObject("Sub");
    std::vector<DSManagedObject *> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(c.insertNewObject("Item"));
    ASSERT_TRUE(s->setObjectForKey("first", items[0]));
    ASSERT_TRUE(s->setObjectForKey("second", items[1]));
    ASSERT_TRUE(s->setObjectForKey("third", items[2]));
    ASSERT_TRUE(s->addObjectForKey("items", items[3]));
    ASSERT_TRUE(s->addObjectForKey("more", items[4]));
    // Set from the other side, this link must also add items[5] to the set, after items[3]. That
    // is why the expected order of `items` is 3, then 5.
    ASSERT_TRUE(items[5]->setObjectForKey("owner", s));
    EXPECT_EQ(s->objectForKey("first"), items[0]);
    EXPECT_EQ(s->objectForKey("second"), items[1]);
    EXPECT_EQ(s->objectForKey("third"), items[2]);
    EXPECT_EQ(s->objectsForKey("items").toVector(), (std::vector<DSManagedObject *>{items[3], items[5]}));
    EXPECT_EQ(s->objectsForKey("more").toVector(), (std::vector<DSManagedObject *>{items[4]}));
    EXPECT_EQ(items[3]->objectForKey("owner"), s);
    // `more` declares no inverse, so adding items[4] to it leaves that item's owner null.
    EXPECT_EQ(items[4]->objectForKey("owner"), nullptr);

    // The encoding names each destination under its own key.
    const DSEncodedObject encoded = s->encodedManagedObject();
    // A to-one destination is encoded as its URI string, a to-many as an array with one entry per
    // destination.
    EXPECT_EQ(encoded.at("third").stringValue(), items[2]->objectURI());
    EXPECT_EQ(encoded.at("more").arrayValue().size(), 1u);
}

// An object of one relationship holds it in the object itself: a set of
// many members, grown and emptied again, and a to-one beside it on the
// other side, through undo, redo and a cascading deletion.
TEST(StoreModel, ASingleRelationshipOfEitherKindHoldsItsDestinations)
{
    DSManagedObjectModel m;
    m.addEntity("Group")->addRelationship("members", "Member", true, "group", DSDeleteRule::Cascade);
    m.addEntity("Member")->addRelationship("group", "Group", false, "members");
    m.addEntity("Loose");
    ASSERT_TRUE(m.finalize());
    // The sum must be 1 on both entities, or this test would not exercise an object with a single
    // relationship. Loose covers the case of none.
    EXPECT_EQ(m.entityNamed("Group")->toManyCount() + m.entityNamed("Group")->toOneCount(), 1);
    EXPECT_EQ(m.entityNamed("Member")->toManyCount() + m.entityNamed("Member")->toOneCount(), 1);

    DSNotificationCenter center;
    DSManagedObjectContext c(&m, &center);
    DSUndoManager &undo = *c.undoManager();
    // With grouping by event off, the explicit begin and end calls below decide what one undo
    // takes back.
    undo.setGroupsByEvent(false);
    ASSERT_NE(c.insertNewObject("Loose"), nullptr);
    DSManagedObject *g = c.insertNewObject("Group");
    DSManagedObject *h = c.insertNewObject("Group");
    std::vector<DSManagedObject *> members;
    for (int i = 0; i < 40; ++i)
        members.push_back(c.insertNewObject("Member"));
    // Pending changes are processed before the stack is cleared, so the insertions are not among
    // the steps undone below. What remains is two groups: the forty links, then the move of one
    // member.
    c.processPendingChanges();
    undo.removeAllActions();

    undo.beginUndoGrouping();
    for (DSManagedObject *member : members)
        ASSERT_TRUE(member->setObjectForKey("group", g));
    undo.endUndoGrouping();
    EXPECT_EQ(g->objectsForKey("members").toVector(), members);
    undo.beginUndoGrouping();
    // A member has one group, so adding it to h's set must also take it out of g's: 40 members
    // become 39, and its `group` now reads h.
    ASSERT_TRUE(h->addObjectForKey("members", members[7]));
    undo.endUndoGrouping();
    EXPECT_EQ(members[7]->objectForKey("group"), h);
    EXPECT_EQ(g->objectsForKey("members").size(), 39u);
    EXPECT_EQ(h->encodedManagedObject().at("members").arrayValue().size(), 1u);

    // The first undo takes back the move alone. The second removes all forty links made in the
    // earlier group, on both sides.
    undo.undo();
    EXPECT_EQ(members[7]->objectForKey("group"), g);
    EXPECT_TRUE(h->objectsForKey("members").empty());
    undo.undo();
    EXPECT_TRUE(g->objectsForKey("members").empty());
    for (DSManagedObject *member : members)
        EXPECT_EQ(member->objectForKey("group"), nullptr);
    undo.redo();
    // One redo repeats the first group, and the members must come back in their original order,
    // not merely as the same set.
    EXPECT_EQ(g->objectsForKey("members").toVector(), members);

    // The cascade rule deletes g's members with it. All forty belong to g again by now, since the
    // move was undone and not redone, so no Member remains and h is the one Group left.
    ASSERT_TRUE(c.deleteObject(g));
    c.processPendingChanges();
    EXPECT_TRUE(c.fetchObjects("Member").empty());
    EXPECT_EQ(c.fetchObjects("Group").size(), 1u);
}

// Names are found through a table built when the model is finalised:
// every name of many, of lengths about the 8 bytes hashed at a time, finds
// its own property, and names that differ from one only in a late byte or
// in length find none.
TEST(StoreModel, EveryPropertyIsFoundByItsNameAndNoOtherName)
{
    DSManagedObjectModel m;
    DSEntityDescription *base = m.addEntity("Base");
    DSEntityDescription *sub = m.addEntity("Sub", "Base");
    std::vector<std::string> attributes, relationships;
    for (int i = 0; i < 60; ++i) {
        // The run of 0 to 16 `k`s gives attribute names from 3 characters (`a_0`) to 20, on both
        // sides of 8 and 16. Even numbers go to Base and odd ones to Sub, so Sub finds half of its
        // names by inheritance.
        const std::string stem = std::string(size_t(i % 17), 'k') + "_" + std::to_string(i);
        attributes.push_back("a" + stem);
        relationships.push_back("r" + stem);
        (i % 2 ? sub : base)->addAttribute(attributes.back(), DSAttributeType::Integer64);
        (i % 2 ? sub : base)->addRelationship(relationships.back(), "Base", false);
    }
    ASSERT_TRUE(m.finalize());
    EXPECT_EQ(m.entityNamed("Sub")->superentity(), m.entityNamed("Base"));
    EXPECT_EQ(m.entityNamed("Subs"), nullptr);
    EXPECT_EQ(m.entityNamed(""), nullptr);
    const DSEntityDescription *e = m.entityNamed("Sub");
    for (size_t i = 0; i < attributes.size(); ++i) {
        const DSAttributeDescription *a = e->attributeNamed(attributes[i]);
        ASSERT_NE(a, nullptr) << attributes[i];
        EXPECT_EQ(a->name, attributes[i]);
        // Attribute and relationship names differ in the first letter alone, so a lookup of one
        // kind must not answer for the other.
        EXPECT_EQ(e->relationshipNamed(attributes[i]), nullptr);
        const DSRelationshipDescription *r = e->relationshipNamed(relationships[i]);
        ASSERT_NE(r, nullptr) << relationships[i];
        EXPECT_EQ(r->name, relationships[i]);
        EXPECT_EQ(e->attributeNamed(relationships[i]), nullptr);
        // Only the sub-entity's own half is missing from the base.
        EXPECT_EQ(m.entityNamed("Base")->attributeNamed(attributes[i]) != nullptr, i % 2 == 0);
        std::string near = attributes[i];
        // Changes the last digit and keeps the length: `a_0` becomes `a_1`, which is no name here
        // because number 1 is called `ak_1`. The search below skips any result that is a real
        // name.
        near.back() = near.back() == '9' ? '8' : char(near.back() + 1);
        if (std::find(attributes.begin(), attributes.end(), near) == attributes.end()) {
            EXPECT_EQ(e->attributeNamed(near), nullptr) << near;
        }
        EXPECT_EQ(e->attributeNamed(attributes[i] + "x"), nullptr);
        // A name of the same length whose last character is replaced by an underscore, where real
        // names end in a digit.
        EXPECT_EQ(e->attributeNamed(attributes[i].substr(0, attributes[i].size() - 1) + "_"), nullptr);
    }
}

// The class of an entity is looked up once and kept: a registration made
// after objects of it exist still decides the class of the next ones.
TEST(StoreModel, AClassRegisteredLaterMakesTheNextObjects)
{
    // These classes are local and not registered yet, so the first object made below is a plain
    // DSManagedObject.
    struct Base : DSManagedObject {};
    struct Sub : DSManagedObject {};
    DSManagedObjectModel m;
    m.addEntity("LateBase");
    m.addEntity("LateSub", "LateBase");
    ASSERT_TRUE(m.finalize());
    DSManagedObjectContext c(&m);
    EXPECT_EQ(typeid(*c.insertNewObject("LateSub")), typeid(DSManagedObject));
    ds_register_managed_object_class<Base>("LateBase");
    // LateSub has no class of its own and takes its parent's. The plain answer found for it one
    // step earlier must not be reused.
    EXPECT_EQ(typeid(*c.insertNewObject("LateSub")), typeid(Base));
    EXPECT_EQ(typeid(*c.insertNewObject("LateBase")), typeid(Base));
    ds_register_managed_object_class<Sub>("LateSub");
    EXPECT_EQ(typeid(*c.insertNewObject("LateSub")), typeid(Sub));
    // Registering a class for the sub-entity leaves the parent's class as it was.
    EXPECT_EQ(typeid(*c.insertNewObject("LateBase")), typeid(Base));
    // An empty factory is no class: the super-entity's is used.
    ds_register_managed_object_class("LateSub", DSManagedObjectFactory());
    EXPECT_EQ(typeid(*c.insertNewObject("LateSub")), typeid(Base));
}

// A key made once notes what its name is per entity and per model: the
// same name is an attribute at different slots, a relationship or nothing
// in the entities of many models (more than the key has notes), and every
// entity, asked in turn and again, finds its own property; a sub-entity,
// asked before its parent, finds the parent's at the parent's slot.
TEST(StoreModel, AKeyMadeOnceFindsEachEntitysOwnProperty)
{
    // The variations below repeat after 12 models (remainders by 3, 4 and 2), so 19 models cover
    // all combinations and repeat some.
    constexpr int kModels = 19;
    std::vector<std::unique_ptr<DSManagedObjectModel>> models;
    for (int i = 0; i < kModels; ++i) {
        auto m = std::make_unique<DSManagedObjectModel>();
        DSEntityDescription *e = m->addEntity("E" + std::to_string(i % 3));
        // Sub is declared before its parent receives any properties. Slots still count inherited
        // attributes first, because the layout is worked out in finalize().
        m->addEntity("Sub", "E" + std::to_string(i % 3))->addAttribute("own", DSAttributeType::Integer64);
        m->addEntity("Other")->addAttribute("pad", DSAttributeType::Integer64);
        // Zero to three padding attributes shift the slot of `value`, so a slot remembered from
        // one model is wrong in many others.
        for (int j = 0; j < i % 4; ++j)
            e->addAttribute("pad" + std::to_string(j), DSAttributeType::Integer64);
        if (i % 3 == 0)
            e->addAttribute("value", DSAttributeType::Integer64);
        else if (i % 3 == 1)
            e->addRelationship("value", "Other", false);
        for (int j = 0; j < i % 2; ++j)
            e->addRelationship("link" + std::to_string(j), "Other", true);
        ASSERT_TRUE(m->finalize());
        models.push_back(std::move(m));
    }
    static const DSKey kValue("value"), kOwn("own"), kEntity("E1");
    // The first round asks with keys that hold no notes from these models; later rounds ask after
    // the keys have passed through all 19, so a stale note would show up.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kModels; ++i) {
            SCOPED_TRACE(i);
            const DSManagedObjectModel &m = *models[size_t(i)];
            const DSEntityDescription *e = m.entityNamed("E" + std::to_string(i % 3));
            const DSEntityDescription *sub = m.entityNamed("Sub");
            // Sub is asked before its parent on purpose: what the key learns from the sub-entity
            // must not give the parent a wrong answer.
            const DSEntityDescription::Property inherited = sub->propertyForKey(kValue);
            const DSEntityDescription::Property p = e->propertyForKey(kValue);
            EXPECT_EQ(inherited.attribute, p.attribute);
            EXPECT_EQ(inherited.relationship, p.relationship);
            if (inherited.attribute) {
                EXPECT_EQ(inherited.attribute->slot, i % 4);
            }
            EXPECT_EQ(sub->propertyForKey(kOwn).attribute, sub->attributeNamed("own"));
            // `own` follows the inherited attributes. For i = 6 there are two pads and then
            // `value` at slot 2, so `own` is at 3; for i = 7 there are three pads and `value` is a
            // relationship, so `own` is also at 3.
            EXPECT_EQ(sub->attributeNamed("own")->slot, i % 4 + (i % 3 == 0 ? 1 : 0));
            EXPECT_EQ(e->propertyForKey(kOwn).attribute, nullptr);
            EXPECT_EQ(p.attribute, e->attributeNamed("value"));
            EXPECT_EQ(p.relationship, e->relationshipNamed("value"));
            EXPECT_EQ(p.attribute != nullptr, i % 3 == 0);
            if (p.attribute) {
                EXPECT_EQ(p.attribute->slot, i % 4);
            }
            const DSEntityDescription::Property none = m.entityNamed("Other")->propertyForKey(kValue);
            EXPECT_EQ(none.attribute, nullptr);
            EXPECT_EQ(none.relationship, nullptr);
            // In models whose entity is E0 or E2 both sides are null, so this also checks that the
            // key does not return an entity from another model.
            EXPECT_EQ(m.entityForKey(kEntity), m.entityNamed("E1"));
        }
    }
}

// The forms by a key made once read and write what the forms by name do,
// and an object whose class overrides the keyed reads or writes, itself or
// in a parent class, is read and written through its overrides.
TEST(StoreModel, AKeyMadeOnceReadsAndWritesAsItsName)
{
    struct Plain : DSManagedObject {};
    // Its overrides leave visible traces: reads of `n` come back doubled, and writes are counted.
    // A keyed call that went straight to storage would miss both.
    struct Doubling : DSManagedObject {
        DSValue valueForKey(const std::string &key) const override
        {
            const DSValue v = DSManagedObject::valueForKey(key);
            return key == "n" ? DSValue::integer(2 * v.toInt64()) : v;
        }
        bool setValueForKey(const std::string &key, const DSValue &value) override
        {
            // Counted before the base class decides, so a refused write counts as well.
            ++writes;
            return DSManagedObject::setValueForKey(key, value);
        }
        bool setObjectForKey(const std::string &key, DSManagedObject *object) override
        {
            ++writes;
            return DSManagedObject::setObjectForKey(key, object);
        }
        int writes = 0;
    };
    // Overrides nothing itself; the overrides it inherits must still be found.
    struct Sub : Doubling {};
    ds_register_managed_object_class<Plain>("KeyedPlain");
    ds_register_managed_object_class<Doubling>("KeyedDoubling");
    ds_register_managed_object_class<Sub>("KeyedSub");
    DSManagedObjectModel m;
    for (const std::string name : {"KeyedPlain", "KeyedDoubling", "KeyedSub"}) {
        DSEntityDescription *e = m.addEntity(name);
        e->addAttribute("pad", DSAttributeType::String);
        e->addAttribute("n", DSAttributeType::Integer64, DSValue::integer(0));
        // `members` on Owner leads to KeyedPlain, so that entity alone can name it as inverse. The
        // other two pass an empty name and get a one-way `owner`.
        e->addRelationship("owner", "Owner", false, name == "KeyedPlain" ? "members" : "");
    }
    m.addEntity("Owner")->addRelationship("members", "KeyedPlain", true, "owner");
    ASSERT_TRUE(m.finalize());
    DSManagedObjectContext c(&m);
    static const DSKey kN("n"), kOwner("owner"), kMembers("members"), kPad("pad");
    auto *plain = dynamic_cast<Plain *>(c.insertNewObject("KeyedPlain"));
    auto *doubling = dynamic_cast<Doubling *>(c.insertNewObject("KeyedDoubling"));
    DSManagedObject *owner = c.insertNewObject("Owner");
    ASSERT_TRUE(plain && doubling && owner);

    EXPECT_TRUE(plain->setInt64ForKey(kN, 7));
    EXPECT_EQ(plain->int64ForKey("n"), 7);
    EXPECT_EQ(plain->int64ForKey(kN), 7);
    EXPECT_FALSE(plain->setValueForKey(kN, DSValue::string("seven"))); // the wrong kind
    // The refused string must leave the earlier 7 in place.
    EXPECT_EQ(plain->primitiveValueForKey(kN).toInt64(), 7);
    EXPECT_FALSE(plain->setValueForKey(kOwner, DSValue::integer(1)));  // a relationship
    EXPECT_TRUE(plain->setObjectForKey(kOwner, owner));
    EXPECT_EQ(plain->objectForKey("owner"), owner);
    EXPECT_EQ(plain->objectForKey(kOwner), owner);
    EXPECT_TRUE(owner->objectsForKey(kMembers).contains(plain));
    EXPECT_FALSE(plain->setObjectForKey(kPad, owner)); // an attribute
    // The optional forms answer null or an empty set when the key names a property of another
    // kind.
    EXPECT_EQ(plain->objectForOptionalKey(kPad), nullptr);
    EXPECT_TRUE(plain->objectsForOptionalKey(kN).empty());

    EXPECT_TRUE(doubling->setInt64ForKey(kN, 5));
    EXPECT_EQ(doubling->writes, 1);
    // Storage holds the 5 that was written, while the reads below go through the override and give
    // 10. The doubling happens on reading, not on writing.
    EXPECT_EQ(doubling->primitiveValueForKey(kN).toInt64(), 5);
    EXPECT_EQ(doubling->int64ForKey(kN), 10);
    EXPECT_EQ(doubling->int64ForKey("n"), 10);
    EXPECT_TRUE(doubling->setObjectForKey(kOwner, owner));
    // One value write and one object write, so both kinds of keyed write reach their override.
    EXPECT_EQ(doubling->writes, 2);
    EXPECT_EQ(doubling->objectForKey(kOwner), owner);

    auto *sub = dynamic_cast<Sub *>(c.insertNewObject("KeyedSub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->setInt64ForKey(kN, 4));
    EXPECT_EQ(sub->writes, 1);
    EXPECT_EQ(sub->primitiveValueForKey(kN).toInt64(), 4);
    EXPECT_EQ(sub->int64ForKey(kN), 8);
    EXPECT_TRUE(sub->setObjectForKey(kOwner, owner));
    EXPECT_EQ(sub->writes, 2);
}

// A cast noted per class gives what dynamic_cast gives, whatever order the
// classes come in: a class that is a T after one that is not and back, a
// sub-class of a T, null.
TEST(StoreModel, ACastNotedPerClassAnswersAsTheCastDoes)
{
    struct Column : DSManagedObject {};
    struct Numeric : Column {};
    struct Other : DSManagedObject {};
    // The objects are made directly, without an entity or context, as the cast depends on their
    // C++ class alone.
    Column column;
    Numeric numeric;
    Other other;
    DSManagedObject plain;
    // Neighbours differ in class so that an answer noted for one object is wrong for the next:
    // Numeric is a Column, Other is not, then Numeric again. Column itself is not a Numeric, so
    // the second cast must fail where the first succeeds.
    DSManagedObject *order[] = {&numeric, &other, &numeric, &column, &plain, &column, &other, nullptr, &numeric};
    // The second round repeats the order once the classes have been seen, so noted answers are
    // checked as well as first ones.
    for (int round = 0; round < 2; ++round)
        for (DSManagedObject *o : order) {
            EXPECT_EQ(ds_object_cast<Column>(o), dynamic_cast<Column *>(o));
            EXPECT_EQ(ds_object_cast<Numeric>(o), dynamic_cast<Numeric *>(o));
            // The const pointer checks that the cast also accepts a const object and gives a const
            // result.
            const DSManagedObject *c = o;
            EXPECT_EQ(ds_object_cast<Other>(c), dynamic_cast<const Other *>(c));
        }
}

} // namespace
