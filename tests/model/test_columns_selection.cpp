// Column selections: editing, kind tests, pairs and conformable categories.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DSColumnSelection.h"
#include "DSTextColumnCategory.h"
#include "columns_fixture.h"

namespace {

const double NaN = std::nan("");

std::vector<std::string> names(const DSColumnSelection &s)
{
    return s.columnNames();
}

TEST(ColumnsSelection, EmptySelection)
{
    DSColumnSelection s;
    EXPECT_TRUE(s.allNumeric());
    EXPECT_TRUE(s.allText());
    EXPECT_TRUE(s.allTime());
    EXPECT_TRUE(s.allIndicator());
    EXPECT_TRUE(s.allTimeOfDay());
    EXPECT_TRUE(s.allSurvivalTimes());
    EXPECT_TRUE(s.allCategories());
    EXPECT_TRUE(s.allConformableCategories());
    EXPECT_TRUE(s.allConformableCategoriesOfCardinality(0));
    EXPECT_FALSE(s.allBinaryConformableCategories());
    EXPECT_FALSE(s.anyNumeric());
    EXPECT_FALSE(s.anyText());
    EXPECT_FALSE(s.anyTime());
    EXPECT_FALSE(s.anyIndicator());
    EXPECT_FALSE(s.anyTimeOfDay());
    EXPECT_FALSE(s.anySurvivalTimes());
    EXPECT_FALSE(s.anyCategories());
    EXPECT_EQ(s.table(), nullptr);
    EXPECT_EQ(s.lastObject(), nullptr);
    EXPECT_TRUE(s.columnPairs().empty());
}

TEST(ColumnsSelection, KindTests)
{
    ColumnsWorld world(2);
    DSColumn *n = world.numeric({1, 2}, "n");
    DSColumn *t = world.text({"a", "b"}, "t");
    DSColumn *i = world.indicator({1, 0}, "i");
    n->setTreat_as_survival_times(true);
    const struct {
        const char *name;
        std::vector<DSColumn *> columns;
        bool allNumeric, anyNumeric, allText, anyText, allIndicator, anyIndicator, allCategories, anyCategories,
            anySurvival;
    } cases[] = {
        {"numeric", {n}, true, true, false, false, false, false, false, false, true},
        {"numeric and indicator", {n, i}, false, true, false, false, false, true, false, true, true},
        {"text and indicator", {t, i}, false, false, false, true, false, true, false, true, false},
        {"indicators", {i, i}, false, false, false, false, true, true, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DSColumnSelection s;
        for (DSColumn *column : c.columns)
            s.addColumn(column);
        EXPECT_EQ(s.allNumeric(), c.allNumeric);
        EXPECT_EQ(s.anyNumeric(), c.anyNumeric);
        EXPECT_EQ(s.allText(), c.allText);
        EXPECT_EQ(s.anyText(), c.anyText);
        EXPECT_EQ(s.allIndicator(), c.allIndicator);
        EXPECT_EQ(s.anyIndicator(), c.anyIndicator);
        EXPECT_EQ(s.allCategories(), c.allCategories);
        EXPECT_EQ(s.anyCategories(), c.anyCategories);
        EXPECT_EQ(s.anySurvivalTimes(), c.anySurvival);
        EXPECT_FALSE(s.anyTime());
        EXPECT_FALSE(s.anyTimeOfDay());
        EXPECT_EQ(s.table(), world.table);
    }
}

TEST(ColumnsSelection, Editing)
{
    ColumnsWorld world(1);
    DSColumn *a = world.numeric({1}, "a");
    DSColumn *b = world.numeric({1}, "b");
    DSColumnSelection s;
    auto category = [&](DSColumn *c, int64_t index) {
        auto cat = std::make_shared<DSTextColumnCategory>();
        cat->column = c;
        cat->index = index;
        return std::shared_ptr<DSColumnCategory>(cat);
    };
    s.addCategory(category(a, 0));
    s.addCategory(category(a, 1));
    ASSERT_EQ(s.count(), 1u);
    EXPECT_EQ(s.numberOfCategoriesAtIndex(0), 2u);
    s.addColumn(b);
    s.addColumn(a);
    EXPECT_EQ(names(s), (std::vector<std::string>{"a", "b", "a"}));
    s.removeColumn(a); // only the first position
    EXPECT_EQ(names(s), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(s.numberOfCategoriesAtIndex(1), 0u);
    s.removeAllCategories();
    s.resetWithColumn(b);
    EXPECT_EQ(names(s), (std::vector<std::string>{"b"}));
    EXPECT_EQ(s.lastObject(), b);
}

TEST(ColumnsSelection, UnionWithColumnIndexes)
{
    ColumnsWorld world(1);
    std::vector<DSColumn *> columns;
    for (int k = 0; k < 6; ++k)
        columns.push_back(world.numeric({1}, "c" + std::to_string(k)));
    const struct {
        const char *name;
        std::vector<int64_t> list;
        std::vector<std::string> kept;
    } cases[] = {
        {"3 4 5", {3, 4, 5}, {"c3", "c5"}},
        {"0 1", {0, 1}, {"c1"}},
        {"empty", {}, {}},
        {"all", {1, 3, 5}, {"c1", "c3", "c5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DSColumnSelection s;
        s.addColumn(columns[1]);
        s.addColumn(columns[3]);
        s.addColumn(columns[5]);
        s.unionWithColumnIndexes(c.list);
        EXPECT_EQ(names(s), c.kept);
    }
}

TEST(ColumnsSelection, ColumnPairs)
{
    ColumnsWorld world(1);
    DSColumn *c0 = world.numeric({1}, "c0");
    DSColumn *c1 = world.numeric({1}, "c1");
    DSColumn *c2 = world.numeric({1}, "c2");
    const struct {
        int64_t relative_to;
        std::vector<std::pair<DSColumn *, DSColumn *>> pairs;
    } cases[] = {
        {0, {{c0, c1}, {c0, c2}}},
        {1, {{c2, c0}, {c2, c1}}},
        {2, {{c0, c1}, {c1, c2}}},
    };
    for (const auto &c : cases) {
        world.table->setPaired_differences_relative_to(c.relative_to);
        DSColumnSelection s;
        s.addColumn(c0);
        s.addColumn(c1);
        s.addColumn(c2);
        EXPECT_EQ(s.columnPairs(), c.pairs) << c.relative_to;
    }
}

TEST(ColumnsSelection, ConformableCategories)
{
    ColumnsWorld world(3);
    DSNumericDataColumn *n1 = world.numeric({1, 2, NaN}, "n1");
    DSNumericDataColumn *n2 = world.numeric({2, 1, 1}, "n2");
    DSNumericDataColumn *n3 = world.numeric({2, 1, 3}, "n3");
    for (DSColumn *c : {(DSColumn *)n1, (DSColumn *)n2, (DSColumn *)n3}) {
        c->setTreat_as_categories(true);
        c->setCategoryLabel("one", std::string("1"));
    }
    DSColumnSelection s;
    s.addColumn(n1);
    s.addColumn(n2);
    EXPECT_TRUE(s.allConformableCategoriesOfCardinality(-1));
    EXPECT_TRUE(s.allConformableCategoriesOfCardinality(2));
    EXPECT_FALSE(s.allConformableCategoriesOfCardinality(3));
    s.addColumn(n3);
    EXPECT_FALSE(s.allConformableCategories());

    // Labels must agree.
    n2->setCategoryLabel("uno", std::string("1"));
    DSColumnSelection labelled;
    labelled.addColumn(n1);
    labelled.addColumn(n2);
    EXPECT_FALSE(labelled.allConformableCategories());

    DSTextDataColumn *t1 = world.text({"a", "B", "a"}, "t1");
    DSTextDataColumn *t2 = world.text({"A", "b", "b"}, "t2");
    t1->setTreat_as_categories(true);
    t2->setTreat_as_categories(true);
    DSColumnSelection texts;
    texts.addColumn(t1);
    texts.addColumn(t2);
    EXPECT_FALSE(texts.allConformableCategories()); // they differ in case

    DSColumnSelection indicators;
    indicators.addColumn(world.indicator({1, 0, 1}, "i1"));
    indicators.addColumn(world.indicator({0, 0, -1}, "i2"));
    EXPECT_TRUE(indicators.allBinaryConformableCategories());

    // A column not treated as categories is never conformable.
    n1->setTreat_as_categories(false);
    EXPECT_FALSE(s.allConformableCategories());
}

} // namespace
