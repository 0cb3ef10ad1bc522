// The stored time column: appends and their buffers, the buffers after
// edits, missing masks with and without rules, conversions, failures of
// compression, and a million records through a store file and back.
#include <gtest/gtest.h>
#include "DSModelError.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSNumericDataColumn.h"
#include "DSPredicate.h"
#include "DSTextDataColumn.h"
#include "DSTimeZone.h"
#include "ds_column_storage.h"
#include "time_fixture.h"

namespace {

const double NaN = std::nan("");

std::vector<double> inflated(const DSValue &stored)
{
    const DSData raw = ds_column_inflate(stored);
    std::vector<double> out(raw.size() / 8);
    if (!out.empty())
        std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

void expect_same(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " " << i;
        else
            EXPECT_EQ(got[i], want[i]) << what << " " << i;
    }
}

DSTimeDataColumn *blank(TimeWorld &world, const std::string &name = "t")
{
    auto *column = world.context.insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
    column->setDefaultValues();
    column->setName(name);
    column->setTable(world.table);
    column->makeDependencies();
    return column;
}

TEST(TimeStored, EmptyColumn)
{
    TimeWorld world;
    DSTimeDataColumn *column = blank(world);
    ASSERT_TRUE(column->save());
    EXPECT_EQ(column->time_values().kind(), DSValue::Kind::Data);
    EXPECT_TRUE(column->time_values().dataValue().empty());
    EXPECT_TRUE(column->time_intervals().dataValue().empty());
    const double *v = reinterpret_cast<const double *>(1);
    EXPECT_EQ(column->getTimeValues(&v, nullptr), 0);
    EXPECT_EQ(v, nullptr);
    const uint8_t *mask = reinterpret_cast<const uint8_t *>(1);
    EXPECT_EQ(column->getMissingMask(&mask), 0);
    EXPECT_EQ(mask, nullptr);
}

TEST(TimeStored, Appends)
{
    TimeWorld world(4097);
    DSTimeDataColumn *column = blank(world);
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE(column->appendTimeValue(i, 1));
    EXPECT_EQ(column->writeBufferCapacity(), 4096);
    ASSERT_TRUE(column->appendEmptyValue());
    EXPECT_EQ(column->writeBufferCapacity(), 8192);
    ASSERT_TRUE(column->save());
    const std::vector<double> values = inflated(column->time_values());
    const std::vector<double> intervals = inflated(column->time_intervals());
    ASSERT_EQ(values.size(), 4097u);
    EXPECT_EQ(values[4095], 4095);
    EXPECT_TRUE(std::isnan(values[4096]));
    EXPECT_EQ(intervals[4095], 1);
    EXPECT_EQ(intervals[4096], 0);

    // A time of day keeps the seconds after its midnight.
    TimeWorld times(2);
    DSTimeDataColumn *tod = blank(times);
    tod->setRelative_time_unit(1);
    EXPECT_TRUE(tod->appendTimeValue(gmt(2001, 1, 3, 10, 30), 60));
    tod->appendTextValue("07:15");
    tod->save();
    expect_same(inflated(tod->time_values()), {37800, 26100}, "times of day");

    // Dates in a zone two hours east of GMT keep their wall-clock time.
    TimeWorld zoned(3);
    DSTimeDataColumn *dates = blank(zoned);
    const std::optional<DSTimeZone> east = DSTimeZone::timeZoneWithName("Etc/GMT-2");
    ASSERT_TRUE(east);
    EXPECT_TRUE(dates->appendDate(gmt(2019, 6, 1, 12), &*east));
    EXPECT_TRUE(dates->appendDate(std::nullopt, &*east));
    EXPECT_TRUE(dates->appendDate(gmt(2019, 6, 1, 12), nullptr));
    dates->save();
    expect_same(inflated(dates->time_values()), {gmt(2019, 6, 1, 14), NaN, gmt(2019, 6, 1, 12)}, "zoned");
    expect_same(inflated(dates->time_intervals()), {1, 0, 1}, "zoned intervals");
}

TEST(TimeStored, Edits)
{
    TimeWorld world;
    DSTimeDataColumn *column = world.time({10, 20, 30}, {1, 60, 86400});
    ASSERT_TRUE(column->addRows(2));
    world.setRecords(5);
    expect_same(inflated(column->time_values()), {10, 20, 30, NaN, NaN}, "added");
    expect_same(inflated(column->time_intervals()), {1, 60, 86400, 0, 0}, "added intervals");

    ASSERT_TRUE(column->dropRows({0, 2}));
    world.setRecords(3);
    expect_same(inflated(column->time_values()), {20, NaN, NaN}, "dropped");
    expect_same(inflated(column->time_intervals()), {60, 0, 0}, "dropped intervals");

    ASSERT_TRUE(column->replaceTimeValueAtIndex(1, 99, 3600));
    expect_same(inflated(column->time_values()), {20, 99, NaN}, "replaced");
    EXPECT_TRUE(column->is_edited());
    DSError error;
    EXPECT_FALSE(column->replaceTimeValueAtIndex(3, 1, 1, &error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::NoSuchRecord));

    // The expansion follows the stored buffers.
    const double *v = nullptr;
    ASSERT_EQ(column->getTimeValues(&v, nullptr), 3);
    EXPECT_EQ(v[1], 99);
}

TEST(TimeStored, MissingMasks)
{
    using Op = DSComparisonPredicate::OperatorType;
    TimeWorld world;
    DSTimeDataColumn *column = world.time({gmt(2020, 1, 1), NaN, gmt(2020, 6, 1), gmt(2021, 1, 1)}, 86400);
    const uint8_t *mask = nullptr;
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    EXPECT_EQ(mask[0], 0x02);

    std::vector<DSPredicateRef> tests;
    tests.push_back(DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue("value")),
        DSExpression::expressionForConstantValue(DSPredicateValue::date(gmt(2020, 12, 31))),
        DSComparisonPredicate::Modifier::Direct, Op::GreaterThan));
    column->setMissing_values_predicate(
        DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates(std::move(tests))->storedString()));
    column->setApply_missing_values_predicate(true);
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    // The NaN record stays missing beside the rule's.
    EXPECT_EQ(mask[0], 0x0A);
    const ds_time_stats_s stats = column->calculateStatsForMask(nullptr, 0, 1);
    EXPECT_EQ(stats.count, 2);
    EXPECT_EQ(stats.missing_count, 2);
    EXPECT_EQ(stats.max_start, gmt(2020, 6, 1));
}

TEST(TimeStored, ConversionsAndCopies)
{
    TimeWorld world;
    auto *text = world.context.insertNewObject<DSTextDataColumn>("DSTextDataColumn");
    text->setDefaultValues();
    text->setTable(world.table);
    world.setRecords(4);
    for (const char *s : {"2019-03-05", "", "not a date", "2020-02-29 10:30"})
        text->appendTextValue(s);
    text->save();
    DSTimeDataColumn *column = blank(world);
    EXPECT_FALSE(column->replaceAllValuesWithValuesFromTextColumn(text, nullptr));
    ASSERT_TRUE(column->replaceAllValuesWithValuesFromTextColumn(text, "y-M-d"));
    expect_same(inflated(column->time_values()), {gmt(2019, 3, 5), NaN, NaN, gmt(2020, 2, 29, 10, 30)}, "parsed");
    expect_same(inflated(column->time_intervals()), {86400, 0, 0, 60}, "resolutions");

    // Another stored time column: its buffers as they are.
    DSTimeDataColumn *copy = blank(world, "copy");
    ASSERT_TRUE(copy->replaceAllValuesWithValuesFromColumn(column));
    EXPECT_EQ(copy->time_values().dataValue(), column->time_values().dataValue());
    EXPECT_EQ(copy->time_intervals().dataValue(), column->time_intervals().dataValue());
    // A text column without a link's date order, or a numeric column: no.
    EXPECT_FALSE(copy->replaceAllValuesWithValuesFromColumn(text));
    EXPECT_FALSE(copy->replaceAllValuesWithValuesFromColumn(world.numeric({1, 2, 3, 4})));
    EXPECT_EQ(copy->time_values().dataValue(), column->time_values().dataValue());
}

TEST(TimeStored, FinishingAnImport)
{
    TimeWorld world(3);
    DSTimeDataColumn *column = blank(world);
    column->time_of_day_formatter()->setBoolForKey("show_seconds", false);
    EXPECT_TRUE(column->appendTimeValue(gmt(2019, 1, 1, 10, 0, 5), 1));
    ASSERT_TRUE(column->saveToIndex(2, nullptr));
    EXPECT_EQ(column->index(), 2);
    EXPECT_FALSE(column->is_edited());
    expect_same(inflated(column->time_values()), {gmt(2019, 1, 1, 10, 0, 5), NaN, NaN}, "filled");
    EXPECT_TRUE(column->time_of_day_formatter()->boolForKey("show_seconds"));
}

class TimeStoredCompression : public ::testing::Test {
protected:
    void TearDown() override { ds_set_column_deflate(nullptr); }
};

TEST_F(TimeStoredCompression, FailureKeepsStoredValues)
{
    TimeWorld world;
    DSTimeDataColumn *column = world.time({1, 2}, 1);
    ds_set_column_deflate([](std::span<const uint8_t>, DSError *) { return std::optional<DSData>(); });
    DSError error;
    EXPECT_TRUE(column->appendTimeValue(7, 1));
    EXPECT_FALSE(column->save(&error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::CompressFailed));
    expect_same(inflated(column->time_values()), {1, 2}, "kept");
    // A cell edit compresses nothing: the document's save does.
    EXPECT_TRUE(column->replaceTimeValueAtIndex(0, 5, 1, &error));
    expect_same(inflated(column->time_values()), {5, 2}, "edited");
}

TEST(TimeStored, MillionRecordsThroughAStoreFile)
{
    const int64_t n = 1000000;
    char pattern[] = "/tmp/korvid-time-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/Storage-009.sqlite";
    std::vector<double> values(static_cast<size_t>(n)), intervals(static_cast<size_t>(n));
    uint64_t state = 88172645463325252ull;
    for (int64_t i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        if (i % 97 == 5) {
            values[size_t(i)] = NaN;
            intervals[size_t(i)] = 0;
        } else {
            // Seconds with fractions across seven centuries, before and
            // after the reference date.
            values[size_t(i)] = double(int64_t(state % 22000000000ull)) - 1.1e10 + double(state % 1000) / 1000;
            intervals[size_t(i)] = (state >> 20) % 2 ? 86400 : 1;
        }
    }
    {
        TimeWorld world(n);
        DSTimeDataColumn *column = blank(world, "stamps");
        for (int64_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::isnan(values[size_t(i)]) ? column->appendEmptyValue()
                                                      : column->appendTimeValue(values[size_t(i)], intervals[size_t(i)]));
        ASSERT_TRUE(column->save());
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
    }
    DSManagedObjectContext reopened(&time_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    const std::vector<DSTimeDataColumn *> columns = reopened.fetchObjectsAs<DSTimeDataColumn>("DSTimeDataColumn");
    ASSERT_EQ(columns.size(), 1u);
    DSTimeDataColumn *column = columns[0];
    EXPECT_EQ(column->name(), "stamps");
    const double *v = nullptr, *d = nullptr;
    ASSERT_EQ(column->getTimeValues(&v, &d), n);
    EXPECT_EQ(std::memcmp(v, values.data(), size_t(n) * 8), 0);
    EXPECT_EQ(std::memcmp(d, intervals.data(), size_t(n) * 8), 0);
    const uint8_t *mask = nullptr;
    ASSERT_EQ(column->getMissingMask(&mask), (n + 7) / 8);
    int64_t missing = 0;
    for (int64_t i = 0; i < n; ++i)
        missing += (mask[i >> 3] >> (i & 7)) & 1;
    EXPECT_EQ(missing, (n - 5 + 96) / 97);
    EXPECT_TRUE(mask[5 >> 3] & (1 << 5));
    std::filesystem::remove_all(dir);
}

} // namespace
