// A table of 1,000,000 records with numeric, text and indicator columns
// saved to a store file and opened again: every value comes back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "columns_fixture.h"

namespace {

constexpr int64_t kRecords = 1000000;

struct Expected {
    std::vector<double> numbers;
    std::vector<std::string> texts; // "" for missing
    std::vector<int> flags;         // 1, 0, -1 missing
};

Expected make_values()
{
    Expected e;
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    e.numbers.resize(kRecords);
    e.texts.resize(kRecords);
    e.flags.resize(kRecords);
    for (int64_t i = 0; i < kRecords; ++i) {
        const uint64_t r = rng();
        e.numbers[i] = r % 97 == 0 ? std::nan("") : (r % 5 == 0 ? -0.0 : u(rng));
        e.texts[i] = r % 89 == 0 ? std::string() : "t\xc3\xa9xt " + std::to_string(r % 5000);
        e.flags[i] = r % 83 == 0 ? -1 : int(r >> 63);
    }
    e.numbers[1] = 1e100;
    e.numbers[2] = 5e-324; // the smallest subnormal
    return e;
}

TEST(ColumnsRoundTrip, MillionRecordsThroughSaveAndReopen)
{
    char dir_template[] = "/tmp/korvid-columns-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string path = dir + "/Storage.sqlite";
    const Expected e = make_values();
    {
        ColumnsWorld world(kRecords);
        auto *numeric = world.add<DSNumericDataColumn>("DSNumericDataColumn", "number");
        auto *text = world.add<DSTextDataColumn>("DSTextDataColumn", "text");
        for (int64_t i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(numeric->appendValue(e.numbers[i]));
            ASSERT_TRUE(text->appendTextValue(e.texts[i].c_str()));
        }
        ASSERT_TRUE(numeric->saveToIndex(0, nullptr));
        ASSERT_TRUE(text->saveToIndex(1, nullptr));
        world.indicator(e.flags, "flag")->setIndex(2);
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
    }
    DSManagedObjectContext reopened(&columns_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    const auto tables = reopened.fetchObjectsAs<ColumnsTestTable>("ColumnsTestTable");
    ASSERT_EQ(tables.size(), 1u);
    ColumnsTestTable *table = tables[0];
    EXPECT_EQ(table->numberOfRecords(), kRecords);
    const std::vector<DSColumn *> columns = table->sortedColumns();
    ASSERT_EQ(columns.size(), 3u);

    auto *numeric = dynamic_cast<DSNumericDataColumn *>(columns[0]);
    ASSERT_NE(numeric, nullptr);
    const double *v = nullptr;
    ASSERT_EQ(numeric->getValues(&v), kRecords);
    EXPECT_EQ(std::memcmp(v, e.numbers.data(), kRecords * sizeof(double)), 0) << "values differ bit for bit";

    auto *text = dynamic_cast<DSTextDataColumn *>(columns[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->treat_as_categories()); // 5,000 distinct texts
    const char *const *t = nullptr;
    ASSERT_EQ(text->getTextValues(&t), kRecords);
    int64_t mismatches = 0;
    for (int64_t i = 0; i < kRecords; ++i) {
        const bool missing = e.texts[i].empty();
        if (missing ? t[i] != nullptr : (!t[i] || e.texts[i] != t[i]))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);

    auto *flag = dynamic_cast<ColumnsTestIndicator *>(columns[2]);
    ASSERT_NE(flag, nullptr);
    const int32_t *indexed = nullptr;
    int64_t bins = 0;
    ASSERT_EQ(flag->getIndexedValues(&indexed, &bins), kRecords);
    EXPECT_EQ(bins, 3);
    mismatches = 0;
    for (int64_t i = 0; i < kRecords; ++i)
        if (indexed[i] != (e.flags[i] < 0 ? 2 : e.flags[i]))
            ++mismatches;
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(flag->category_labels().dictionaryValue().at("1").stringValue(), "TRUE");

    std::filesystem::remove_all(dir);
}

} // namespace
