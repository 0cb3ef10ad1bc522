// Join conditions, join keys and the missing mask of a joined column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DSColumnJoin.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "stats_fixture.h"

namespace {

const double NaN = std::nan("");

DSPredicateRef equal_names(const DSColumn *local, const DSColumn *foreign)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(local->joinName()),
        DSExpression::expressionForConstantValue(foreign->joinName()), DSComparisonPredicate::Modifier::Direct,
        DSComparisonPredicate::OperatorType::EqualTo);
}

// Missing bits of the joined column over all its records, by stretches
// of the given length (1: the single-record path on a fresh column).
std::vector<int> missing_of(DSColumn *joined, int64_t records, int64_t stretch)
{
    std::vector<uint8_t> mask(size_t((records + 7) / 8), 0);
    for (int64_t offset = 0; offset < records; offset += stretch)
        DSColumnJoin::setupJoinedMissingMaskAtOffset(joined, mask.data(), offset,
                                                     std::min(stretch, records - offset));
    std::vector<int> bits;
    for (int64_t i = 0; i < records; ++i)
        bits.push_back((mask[size_t(i >> 3)] >> (i & 7)) & 1);
    return bits;
}

struct JoinWorld {
    StatsWorld world;
    StatsTable *local = world.table(6, "Local");
    StatsTable *foreign = world.table(5, "Foreign");
    DSColumn *joined = nullptr;
};

TEST(StatsJoin, OneTextKeyWithMissingKeysAndDuplicates)
{
    JoinWorld w;
    auto *key = w.world.text(w.local, {"a", "B", "c", nullptr, "d", "b"}, "key");
    auto *foreign_key = w.world.text(w.foreign, {"A", "b", "b", "d", nullptr}, "KEY");
    auto *value = w.world.numeric(w.foreign, {1, NaN, 2, NaN, 7}, "value");
    auto *joined = w.world.numeric(w.local, {}, "joined");
    joined->setInput(value);
    DSColumnJoin::setJoinPredicate(joined, equal_names(key, foreign_key));
    ASSERT_EQ(joined->join_conditions().size(), 1u);
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined)->predicateFormat(), "\"key (Local)\" == \"KEY (Foreign)\"");

    // Single records follow the first foreign match: "b" meets the missing
    // value before the value 2. A missing text key is the key of the
    // missing foreign text (value 7); "d" has only a missing value.
    EXPECT_EQ(missing_of(joined, 6, 1), (std::vector<int>{0, 1, 1, 0, 1, 1}));
    // Over several records the same rule holds: the first match decides.
    joined->purgeIndex();
    EXPECT_EQ(missing_of(joined, 6, 6), (std::vector<int>{0, 1, 1, 0, 1, 1}));
}

TEST(StatsJoin, TwoKeysNumericBytesAndTheJoinedColumnItself)
{
    JoinWorld w;
    auto *name = w.world.text(w.local, {"x", "x", "y", "y", "z", "x"}, "name");
    auto *year = w.world.numeric(w.local, {1, 2, 1, 2, 1, -0.0}, "year");
    auto *foreign_name = w.world.text(w.foreign, {"X", "X", "Y", "Z", "x"}, "name");
    auto *foreign_year = w.world.numeric(w.foreign, {1, 2, 2, 2, 0.0}, "year");
    auto *value = w.world.numeric(w.foreign, {10, 20, 30, 40, 50}, "value");
    auto *joined = w.world.numeric(w.local, {}, "joined");
    joined->setInput(value);
    DSColumnJoin::setJoinPredicate(joined, DSCompoundPredicate::orPredicateWithSubpredicates(
                                               {equal_names(name, foreign_name), equal_names(year, foreign_year)}));
    const auto conditions = DSColumnJoin::sortedJoinConditions(joined);
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0]->int64ForKey("index"), 0);
    EXPECT_EQ(conditions[1]->int64ForKey("index"), 1);
    // The compound's type is not kept: always an and-compound.
    EXPECT_EQ(DSColumnJoin::joinPredicate(joined)->predicateFormat(),
              "\"name (Local)\" == \"name (Foreign)\" AND \"year (Local)\" == \"year (Foreign)\"");
    // (x,1) (x,2) (y,2) join; (y,1) and (z,1) do not; -0 is not 0.
    const std::vector<int> want = {0, 0, 1, 0, 1, 1};
    EXPECT_EQ(missing_of(joined, 6, 6), want);
    joined->purgeIndex();
    EXPECT_EQ(missing_of(joined, 6, 1), want);

    // Setting the predicate again renumbers from 0 and drops the old ones.
    DSColumnJoin::setJoinPredicate(joined, equal_names(year, foreign_year));
    ASSERT_EQ(joined->join_conditions().size(), 1u);
    EXPECT_EQ(DSColumnJoin::sortedJoinConditions(joined)[0]->int64ForKey("index"), 0);
    // Nothing joins to an unknown name.
    DSColumnJoin::setJoinPredicate(joined, DSComparisonPredicate::predicateWithLeftExpression(
                                               DSExpression::expressionForConstantValue("nope (Local)"),
                                               DSExpression::expressionForConstantValue(foreign_year->joinName()),
                                               DSComparisonPredicate::Modifier::Direct,
                                               DSComparisonPredicate::OperatorType::EqualTo));
    EXPECT_TRUE(joined->join_conditions().empty());
}

TEST(StatsJoin, LongTextKeysJoinWhole)
{
    JoinWorld w;
    // Keys far beyond a 4 KiB buffer that differ only in their last byte.
    const std::string stem(100000, 'k');
    const std::string a = stem + "a", b = stem + "b", c = stem + "c";
    auto *key = w.world.text(w.local, {a.c_str(), b.c_str(), c.c_str(), a.c_str(), b.c_str(), c.c_str()}, "key");
    auto *foreign_key = w.world.text(w.foreign, {a.c_str(), b.c_str(), a.c_str(), b.c_str(), a.c_str()}, "key");
    auto *value = w.world.numeric(w.foreign, {1, NaN, 3, NaN, 5}, "value");
    auto *joined = w.world.numeric(w.local, {}, "joined");
    joined->setInput(value);
    DSColumnJoin::setJoinPredicate(joined, equal_names(key, foreign_key));
    EXPECT_EQ(missing_of(joined, 6, 6), (std::vector<int>{0, 1, 1, 0, 1, 1}));
    joined->purgeIndex();
    EXPECT_EQ(missing_of(joined, 6, 1), (std::vector<int>{0, 1, 1, 0, 1, 1}));

    std::string built;
    ds_join_key_arrays_s arrays(1);
    const char *const texts[] = {c.c_str()};
    arrays.texts[0] = texts;
    EXPECT_EQ(ds_build_join_key(built, 0, arrays), int64_t(c.size() + 1));
    EXPECT_EQ(built.back(), '|');
}

TEST(StatsJoin, KeyBytes)
{
    const char *const texts[] = {"aBc\xc3\xa9", nullptr};
    const double numbers[] = {1.5, -0.0};
    ds_join_key_arrays_s arrays(3);
    arrays.texts[0] = texts;
    arrays.numbers[1] = numbers;
    // entry 2 gives nothing: a condition on the joined column itself
    std::string key;
    ds_build_join_key(key, 0, arrays);
    std::string want = "ABC\xc3\xa9|";
    want.append(reinterpret_cast<const char *>(&numbers[0]), 8);
    want += "||";
    EXPECT_EQ(key, want);
    ds_build_join_key(key, 1, arrays);
    EXPECT_EQ(key.size(), 1u + 8u + 2u);
}

TEST(StatsJoin, StretchesAtAnOffset)
{
    StatsWorld world;
    const int64_t n = 3000;
    StatsTable *local = world.table(n, "Local");
    StatsTable *foreign = world.table(n / 2, "Foreign");
    std::vector<double> keys(static_cast<size_t>(n)), foreign_keys(static_cast<size_t>(n / 2)),
        values(static_cast<size_t>(n / 2));
    for (int64_t i = 0; i < n; ++i)
        keys[size_t(i)] = double(i);
    for (int64_t i = 0; i < n / 2; ++i) {
        foreign_keys[size_t(i)] = double(2 * i);
        values[size_t(i)] = i % 3 == 0 ? NaN : 1;
    }
    auto *key = world.numeric(local, keys, "k");
    auto *foreign_key = world.numeric(foreign, foreign_keys, "k");
    auto *value = world.numeric(foreign, values, "v");
    auto *joined = world.numeric(local, {}, "joined");
    joined->setInput(value);
    DSColumnJoin::setJoinPredicate(joined, equal_names(key, foreign_key));
    const std::vector<int> got = missing_of(joined, n, 1000);
    for (int64_t i = 0; i < n; ++i) {
        const bool want = i % 2 == 1 || (i / 2) % 3 == 0;
        ASSERT_EQ(got[size_t(i)], int(want)) << i;
    }
}

} // namespace
