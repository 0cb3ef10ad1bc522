// One typed time written where it lies in a stored time column: the values,
// intervals, missing mask and calendar fields follow; undo and redo step
// through the edits, keeping the record's old numbers, not the column; a
// block another column holds keeps its values; the save writes one zlib
// stream per buffer, which reads back with the edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

#include "DSModelError.h"
#include "DSUndoManager.h"
#include "ds_column_storage.h"
#include "ds_compress.h"
#include "time_fixture.h"

namespace {

const double kEditNaN = std::nan("");

// A time world whose undo steps the test closes by hand.
struct TimeEditWorld : TimeWorld {
    DSUndoManager *undo = nullptr;

    explicit TimeEditWorld(int64_t records) : TimeWorld(records)
    {
        undo = context.undoManager();
        undo->setGroupsByEvent(false);
    }
    // As an import leaves it (unpacked) or as a saved document holds it
    // (zlib streams); its making is no undo step.
    DSTimeDataColumn *stored(const std::vector<double> &values, const std::vector<double> &intervals, bool compressed,
                             const char *name = "t")
    {
        auto *column = context.insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        column->setDefaultValues();
        column->setName(name);
        column->setTable(table);
        column->makeDependencies();
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(column->appendTimeValue(values[i], intervals[i]));
        EXPECT_TRUE(compressed ? column->save() : column->saveUnpacked());
        undo->removeAllActions();
        return column;
    }
    bool edit(DSTimeDataColumn *column, int64_t record, double value, double interval, DSError *error = nullptr)
    {
        undo->beginUndoGrouping();
        const bool ok = column->replaceTimeValueAtIndex(record, value, interval, error);
        undo->endUndoGrouping();
        return ok;
    }
};

struct TimesRead {
    std::vector<double> values, intervals;
};

TimesRead read_times(DSTimeDataColumn *column)
{
    const double *v = nullptr, *d = nullptr;
    const int64_t n = column->getTimeValues(&v, &d);
    TimesRead out;
    for (int64_t i = 0; i < n; ++i) {
        out.values.push_back(v[i]);
        out.intervals.push_back(d ? d[i] : -1);
    }
    return out;
}

std::vector<double> stored_doubles(const DSValue &value)
{
    const DSData raw = ds_column_inflate(value);
    std::vector<double> out(raw.size() / 8);
    if (!out.empty())
        std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

void expect_times(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " record " << i;
        else
            EXPECT_EQ(got[i], want[i]) << what << " record " << i;
    }
}

std::vector<bool> missing_times(DSTimeDataColumn *column, int64_t records)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<bool> out(size_t(records), false);
    for (int64_t i = 0; i < records; ++i)
        out[size_t(i)] = mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
    return out;
}

std::vector<int> years_of(DSTimeDataColumn *column)
{
    const ds_gregorian_date_s *dates = nullptr;
    const int64_t n = column->getGregorianDates(&dates);
    std::vector<int> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(dates[i].year);
    return out;
}

bool time_block_is_unpacked(const DSValue &value)
{
    return ds_unpacked_bytes(value.dataValue().span()).has_value();
}

TEST(TimeCellEdits, OneTimeIsWrittenWhereItLies)
{
    const double y2019 = gmt(2019, 3, 1), y2020 = gmt(2020, 7, 4, 12), y1999 = gmt(1999, 12, 31);
    const struct {
        const char *name;
        bool compressed;
        bool read_first;
        int64_t record;
        double value, interval;
        std::vector<double> values, intervals;
        std::vector<bool> missing;
        std::vector<int> years;
    } cases[] = {
        {"imported, read", false, true, 0, y1999, 1, {y1999, kEditNaN, y2020}, {1, 0, 3600},
         {false, true, false}, {1999, 0, 2020}},
        {"imported, unread", false, false, 2, y2019, 60, {y2019, kEditNaN, y2019}, {86400, 0, 60},
         {false, true, false}, {2019, 0, 2019}},
        {"saved, read: a missing record gets a value", true, true, 1, y2020, 86400, {y2019, y2020, y2020},
         {86400, 86400, 3600}, {false, false, false}, {2019, 2020, 2020}},
        {"saved, unread: a value becomes missing", true, false, 0, kEditNaN, 0, {kEditNaN, kEditNaN, y2020},
         {0, 0, 3600}, {true, true, false}, {0, 0, 2020}},
        {"only the interval changes", false, true, 2, y2020, 1, {y2019, kEditNaN, y2020}, {86400, 0, 1},
         {false, true, false}, {2019, 0, 2020}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TimeEditWorld world(3);
        DSTimeDataColumn *column = world.stored({y2019, kEditNaN, y2020}, {86400, 0, 3600}, c.compressed);
        if (c.read_first) {
            read_times(column);
            years_of(column);
            missing_times(column, 3);
        }
        ASSERT_TRUE(world.edit(column, c.record, c.value, c.interval));
        EXPECT_TRUE(column->is_edited());
        const TimesRead got = read_times(column);
        expect_times(got.values, c.values, "values");
        expect_times(got.intervals, c.intervals, "intervals");
        expect_times(stored_doubles(column->time_values()), c.values, "stored values");
        expect_times(stored_doubles(column->time_intervals()), c.intervals, "stored intervals");
        EXPECT_EQ(missing_times(column, 3), c.missing);
        EXPECT_EQ(years_of(column), c.years);
        // Both buffers stay unpacked until the document is saved.
        EXPECT_TRUE(time_block_is_unpacked(column->time_values()));
        EXPECT_TRUE(time_block_is_unpacked(column->time_intervals()));
        // One undo step puts the column back as it was.
        world.undo->undo();
        const TimesRead back = read_times(column);
        expect_times(back.values, {y2019, kEditNaN, y2020}, "undone values");
        expect_times(back.intervals, {86400, 0, 3600}, "undone intervals");
        EXPECT_EQ(missing_times(column, 3), (std::vector<bool>{false, true, false}));
        EXPECT_EQ(years_of(column), (std::vector<int>{2019, 0, 2020}));
        EXPECT_FALSE(column->is_edited());
    }
}

TEST(TimeCellEdits, ATimeOfDayKeepsItsSecondsSinceMidnight)
{
    TimeEditWorld world(2);
    DSTimeDataColumn *column = world.stored({3600, 7200}, {1, 1}, false);
    column->setRelative_time_unit(1);
    world.undo->removeAllActions();
    ASSERT_TRUE(world.edit(column, 1, gmt(2019, 5, 6, 13, 30), 60));
    expect_times(read_times(column).values, {3600, 13 * 3600 + 30 * 60}, "time of day");
}

TEST(TimeCellEdits, UndoAndRedoStepThroughTheEditsWithoutACopy)
{
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "saved" : "imported");
        TimeEditWorld world(3);
        DSTimeDataColumn *column = world.stored({10, 20, 30}, {1, 1, 1}, compressed);
        ASSERT_TRUE(world.edit(column, 0, 100, 60));
        const DSData *values_block = column->time_values().sharedData().get();
        const DSData *intervals_block = column->time_intervals().sharedData().get();
        ASSERT_TRUE(world.edit(column, 2, kEditNaN, 0));
        ASSERT_TRUE(world.edit(column, 0, 1000, 3600));
        // Later edits and their undo write the same blocks.
        EXPECT_EQ(column->time_values().sharedData().get(), values_block);
        EXPECT_EQ(column->time_intervals().sharedData().get(), intervals_block);
        world.undo->undo();
        expect_times(read_times(column).values, {100, 20, kEditNaN}, "one undone");
        expect_times(read_times(column).intervals, {60, 1, 0}, "one undone");
        world.undo->undo();
        EXPECT_EQ(missing_times(column, 3), (std::vector<bool>{false, false, false}));
        world.undo->undo();
        expect_times(read_times(column).values, {10, 20, 30}, "all undone");
        expect_times(read_times(column).intervals, {1, 1, 1}, "all undone");
        EXPECT_EQ(column->time_values().sharedData().get(), values_block);
        EXPECT_FALSE(world.undo->canUndo());
        world.undo->redo();
        world.undo->redo();
        expect_times(read_times(column).values, {100, 20, kEditNaN}, "two redone");
        EXPECT_EQ(missing_times(column, 3), (std::vector<bool>{false, false, true}));
        world.undo->redo();
        expect_times(stored_doubles(column->time_values()), {1000, 20, kEditNaN}, "all redone");
        expect_times(stored_doubles(column->time_intervals()), {3600, 1, 0}, "all redone");
    }
}

TEST(TimeCellEdits, AnEqualTimeIsNoEditAndNoUndoStep)
{
    TimeEditWorld world(2);
    DSTimeDataColumn *column = world.stored({5, kEditNaN}, {1, 0}, true);
    ASSERT_TRUE(world.edit(column, 0, 5, 1));
    ASSERT_TRUE(world.edit(column, 1, kEditNaN, 0));
    EXPECT_FALSE(world.undo->canUndo());
    EXPECT_FALSE(column->is_edited());
}

TEST(TimeCellEdits, ABlockSharedWithAnotherColumnKeepsItsTimes)
{
    TimeEditWorld world(2);
    DSTimeDataColumn *a = world.stored({1, 2}, {1, 1}, false, "a");
    DSTimeDataColumn *b = world.stored({7, 8}, {1, 1}, false, "b");
    world.undo->beginUndoGrouping();
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(a));
    world.undo->endUndoGrouping();
    ASSERT_EQ(a->time_values().sharedData(), b->time_values().sharedData());
    read_times(a);
    read_times(b);
    ASSERT_TRUE(world.edit(a, 0, 100, 60));
    expect_times(read_times(a).values, {100, 2}, "a");
    expect_times(read_times(b).values, {1, 2}, "b");
    expect_times(read_times(b).intervals, {1, 1}, "b");
    world.undo->undo();
    world.undo->undo();
    expect_times(read_times(b).values, {7, 8}, "b back");
    expect_times(read_times(a).values, {1, 2}, "a back");
}

TEST(TimeCellEdits, RecordsPastTheStoredTimesAreWrittenAgain)
{
    // Intervals shorter than the values read as 0 and are made whole by
    // the edit; a record past both buffers grows them to the table.
    TimeEditWorld world(4);
    DSTimeDataColumn *column = world.stored({1, 2, 3}, {1, 1, 1}, true);
    const double one = 1;
    column->setValueForKey("time_intervals", DSValue::data(*zlibDeflate({reinterpret_cast<const uint8_t *>(&one), 8})));
    world.undo->removeAllActions();
    ASSERT_TRUE(world.edit(column, 3, 40, 5));
    expect_times(stored_doubles(column->time_values()), {1, 2, 3, 40}, "values");
    expect_times(stored_doubles(column->time_intervals()), {1, 0, 0, 5}, "intervals");
    // Now whole, the buffers take the next edit where it lies.
    ASSERT_TRUE(world.edit(column, 1, 20, 60));
    expect_times(read_times(column).values, {1, 20, 3, 40}, "in place");
    expect_times(read_times(column).intervals, {1, 60, 0, 5}, "in place");
    world.undo->undo();
    world.undo->undo();
    expect_times(read_times(column).values, {1, 2, 3}, "undone");
    expect_times(read_times(column).intervals, {1, 0, 0}, "undone");
    DSError error;
    EXPECT_FALSE(world.edit(column, 4, 1, 1, &error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::NoSuchRecord));
}

TEST(TimeCellEdits, SaveWritesOneStreamPerBufferThatReopensWithTheEdits)
{
    char dir_template[] = "/tmp/korvid-timeedit-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string path = dir + "/Storage.sqlite";
    {
        TimeEditWorld world(3);
        DSTimeDataColumn *column = world.stored({10, 20, 30}, {1, 1, 1}, false);
        ASSERT_TRUE(world.edit(column, 1, 200, 60));
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
        EXPECT_FALSE(time_block_is_unpacked(column->time_values()));
        // An edit after the save writes into the streams' unpacked form.
        ASSERT_TRUE(world.edit(column, 2, kEditNaN, 0));
        ASSERT_TRUE(world.context.save(&error)) << error.message;
    }
    DSManagedObjectContext reopened(&time_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    auto columns = reopened.fetchObjectsAs<DSTimeDataColumn>("DSTimeDataColumn");
    ASSERT_EQ(columns.size(), 1u);
    DSTimeDataColumn *column = columns[0];
    for (const DSValue &buffer : {column->time_values(), column->time_intervals()}) {
        const DSData &block = buffer.dataValue();
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block.data()[0] & 0x0f, 8);
        std::optional<DSData> raw = zlibInflate(block.span());
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->size(), 3 * sizeof(double));
    }
    expect_times(read_times(column).values, {10, 200, kEditNaN}, "reopened");
    expect_times(read_times(column).intervals, {1, 60, 0}, "reopened");
    EXPECT_EQ(missing_times(column, 3), (std::vector<bool>{false, false, true}));
    std::filesystem::remove_all(dir);
}

} // namespace
