// Stored numeric and text columns: appends, the categorical rules of an
// import, the stored buffer layouts after appends and edits, missing masks
// and the failure of compression.
#include <gtest/gtest.h>
#include "DSModelError.h"

#include <limits>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <optional>
#include <string>
#include <vector>

#include "ds_column_storage.h"
#include "DSUndoManager.h"
#include "ds_compress.h"
#include "columns_fixture.h"

namespace {

const double NaN = std::nan("");
const double Inf = INFINITY;

std::vector<double> stored_doubles(const DSNumericDataColumn *column)
{
    const DSData raw = ds_column_inflate(column->values());
    std::vector<double> out(raw.size() / 8);
    if (!out.empty())
        std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

void expect_same(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << i;
        else
            EXPECT_EQ(got[i], want[i]) << i;
    }
}

TEST(ColumnsStoredNumeric, AppendsKeepEveryFiniteValue)
{
    const double largest = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    ColumnsWorld world(8);
    DSNumericDataColumn *column = world.numeric({1e100, 1.0000001e100, -2e300, Inf, -Inf, largest, -largest, tiny});
    expect_same(stored_doubles(column), {1e100, 1.0000001e100, -2e300, NaN, NaN, largest, -largest, tiny});
}

TEST(ColumnsStoredNumeric, WriteBufferDoubles)
{
    ColumnsWorld world;
    auto *column = world.add<DSNumericDataColumn>("DSNumericDataColumn", "x");
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE(column->appendValue(i));
    EXPECT_EQ(column->temp_values.capacity, 4096);
    ASSERT_TRUE(column->appendValue(4096));
    EXPECT_EQ(column->temp_values.capacity, 8192);

    ASSERT_TRUE(column->fillWithEmptyValuesUpTo(5000));
    EXPECT_EQ(column->temp_values.used, 5000);
    ASSERT_TRUE(column->fillWithEmptyValuesUpTo(10));
    EXPECT_EQ(column->temp_values.used, 5000);
}

TEST(ColumnsStoredNumeric, ImportDecidesCategories)
{
    const struct {
        const char *name;
        std::vector<double> values;
        bool categories;
    } cases[] = {
        {"two integers and missing", {0, 1, NaN, 1}, true},
        {"three integers", {0, 1, 2}, false},
        {"a fraction", {1, 2.5}, false},
        {"nothing", {}, true},
        {"only missing", {NaN, NaN}, true},
        {"one large integer", {4e15, 4e15}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(4);
        auto *column = world.add<DSNumericDataColumn>("DSNumericDataColumn", "x");
        for (double v : c.values)
            EXPECT_TRUE(column->appendValue(v));
        ASSERT_TRUE(column->saveToIndex(3, nullptr));
        EXPECT_EQ(column->treat_as_categories(), c.categories);
        EXPECT_EQ(column->index(), 3);
        // Filled with missing values up to the table's records.
        EXPECT_EQ(stored_doubles(column).size(), 4u);
    }
}

TEST(ColumnsStoredNumeric, TextValuesAndTheFormat)
{
    ColumnsWorld world(4);
    auto *column = world.add<DSNumericDataColumn>("DSNumericDataColumn", "x");
    DSManagedObject *format = column->number_formatter();
    ASSERT_NE(format, nullptr);
    format->setInt64ForKey("maximum_fractional_digits", 1);
    column->appendTextValue("$1,234.567");
    column->appendTextValue("nonsense");
    column->appendTextValue(nullptr);
    column->appendTextValue("12");
    ASSERT_TRUE(column->save());
    expect_same(stored_doubles(column), {1234.567, NaN, NaN, 12});
    EXPECT_EQ(format->int64ForKey("maximum_fractional_digits"), 3);

    // A duration format reads durations.
    auto *duration = world.add<DSNumericDataColumn>("DSNumericDataColumn", "d");
    duration->number_formatter()->setInt64ForKey("number_style", 500);
    duration->appendTextValue("1 h 30 min");
    duration->appendTextValue("5");
    ASSERT_TRUE(duration->save());
    expect_same(stored_doubles(duration), {5400, NaN});
}

TEST(ColumnsStoredNumeric, ShortBufferReadsMissing)
{
    ColumnsWorld world(5);
    DSNumericDataColumn *column = world.numeric({1, 2, 3});
    const uint8_t *mask = nullptr;
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[0], 0x18); // records 3 and 4

    DSNumericDataColumn *full = world.numeric({1, 2, 3, 4, 5}, "full");
    mask = reinterpret_cast<const uint8_t *>(1);
    EXPECT_EQ(full->getMissingMask(&mask), 0);
    EXPECT_EQ(mask, nullptr);
}

TEST(ColumnsStoredNumeric, Edits)
{
    const struct {
        const char *name;
        std::vector<double> values;
        int64_t records;
        std::vector<int64_t> drop;
        int64_t add;
        std::vector<double> stored;
    } cases[] = {
        {"add two", {1, 2, 3}, 3, {}, 2, {1, 2, 3, NaN, NaN}},
        {"drop 0 and 2", {1, 2, 3, 4}, 4, {0, 2}, 0, {2, 4}},
        {"drop beyond the stored values", {1, 2}, 4, {1}, 0, {1, NaN, NaN}},
        {"drop all", {1, 2}, 2, {0, 1}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(c.records);
        DSNumericDataColumn *column = world.numeric(c.values);
        if (!c.drop.empty()) {
            ASSERT_TRUE(world.table->dropRows(c.drop));
        }
        if (c.add > 0) {
            ASSERT_TRUE(world.table->addRows(c.add));
        }
        expect_same(stored_doubles(column), c.stored);
    }

    ColumnsWorld world(3);
    DSNumericDataColumn *column = world.numeric({1, 2});
    ASSERT_TRUE(column->replaceNumericValueAtIndex(2, 1e200));
    expect_same(stored_doubles(column), {1, 2, 1e200});
    EXPECT_TRUE(column->is_edited());
    DSError error;
    EXPECT_FALSE(column->replaceNumericValueAtIndex(3, 1, &error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::NoSuchRecord));

    // An empty column stores empty data, not a zlib stream.
    ColumnsWorld empty(0);
    DSNumericDataColumn *none = empty.numeric({});
    EXPECT_EQ(none->values().kind(), DSValue::Kind::Data);
    EXPECT_TRUE(none->values().dataValue().empty());
}

TEST(ColumnsStoredNumeric, UndoBringsBackTheStoredValues)
{
    DSManagedObjectContext context(&columns_test_model());
    DSUndoManager *undo = context.undoManager();
    ASSERT_NE(undo, nullptr);
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    auto *table = context.insertNewObject<ColumnsTestTable>("ColumnsTestTable");
    table->setNum_records(2);
    auto *column = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    column->setDefaultValues();
    column->setTable(table);
    EXPECT_TRUE(column->appendValue(1));
    EXPECT_TRUE(column->appendValue(2));
    column->save();
    undo->endUndoGrouping();
    context.processPendingChanges();
    undo->beginUndoGrouping();
    ASSERT_TRUE(column->replaceNumericValueAtIndex(0, 9));
    undo->endUndoGrouping();
    const double *v = nullptr;
    ASSERT_EQ(column->getValues(&v), 2);
    EXPECT_EQ(v[0], 9);
    // The expanded values follow the stored buffer the undo puts back.
    undo->undo();
    ASSERT_EQ(column->getValues(&v), 2);
    EXPECT_EQ(v[0], 1);
    const double *index = nullptr;
    ASSERT_EQ(column->getIndex(&index), 2);
    EXPECT_EQ(index[0], 1);
}

std::optional<DSData> failing_deflate(std::span<const uint8_t>, DSError *error)
{
    ds_set_error(error, 1, "no room");
    return std::nullopt;
}

// Compression that fails leaves the stored values as they were.
class ColumnsCompressionFailure : public ::testing::Test {
protected:
    void TearDown() override { ds_set_column_deflate(nullptr); }
};

TEST_F(ColumnsCompressionFailure, NumericSaveKeepsStoredValues)
{
    ColumnsWorld world(2);
    DSNumericDataColumn *column = world.numeric({1, 2});
    const DSValue before = column->values();
    ds_set_column_deflate(failing_deflate);
    DSError error;
    EXPECT_TRUE(column->appendValue(7));
    EXPECT_FALSE(column->save(&error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::CompressFailed));
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(column->values(), before);
    const double *v = nullptr;
    ASSERT_EQ(column->getValues(&v), 2);
    EXPECT_EQ(v[0], 1);
    // A cell edit compresses nothing: the document's save does.
    EXPECT_TRUE(column->replaceNumericValueAtIndex(0, 5, &error));
    ASSERT_EQ(column->getValues(&v), 2);
    EXPECT_EQ(v[0], 5);
}

TEST_F(ColumnsCompressionFailure, TextSaveKeepsStoredTexts)
{
    ColumnsWorld world(2);
    DSTextDataColumn *column = world.text({"a", "b"});
    const DSValue texts = column->text_values(), offsets = column->text_offsets();
    ds_set_column_deflate(failing_deflate);
    DSError error;
    column->appendTextValue("q");
    EXPECT_FALSE(column->save(&error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(column->text_values(), texts);
    EXPECT_EQ(column->text_offsets(), offsets);
    const char *const *v = nullptr;
    ASSERT_EQ(column->getTextValues(&v), 2);
    EXPECT_STREQ(v[1], "b");
    // A cell edit compresses nothing: the document's save does.
    EXPECT_TRUE(column->replaceTextValueAtIndex(1, "z", &error));
    ASSERT_EQ(column->getTextValues(&v), 2);
    EXPECT_STREQ(v[1], "z");
}

std::string stored_text(const DSTextDataColumn *column)
{
    const DSData raw = ds_column_inflate(column->text_values());
    return std::string(reinterpret_cast<const char *>(raw.data()), raw.size());
}

std::vector<int64_t> stored_offsets(const DSTextDataColumn *column)
{
    const DSData raw = ds_column_inflate(column->text_offsets());
    std::vector<int64_t> out(raw.size() / 8);
    if (!out.empty())
        std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

TEST(ColumnsStoredText, BufferLayoutAfterAppendsAndEdits)
{
    using namespace std::string_literals;
    const struct {
        const char *name;
        std::vector<const char *> values;
        int64_t records;
        int edit_record; // -1: none
        const char *edit_text;
        std::vector<int64_t> drop;
        int64_t add;
        std::string text;
        std::vector<int64_t> offsets;
    } cases[] = {
        {"appends", {"ab", nullptr, "", "cd"}, 4, -1, nullptr, {}, 0, "ab\0cd\0"s, {0, -1, -1, 3}},
        {"replace keeps the old text", {"x", "y"}, 2, 1, "z", {}, 0, "x\0y\0z\0"s, {0, 4}},
        {"replace past the stored offsets", {"x"}, 3, 2, "w", {}, 0, "x\0w\0"s, {0, -1, 2}},
        {"drop every record", {"x", "y"}, 2, -1, nullptr, {0, 1}, 0, "x\0y\0"s, {}},
        {"drop one", {"x", "y", "z"}, 3, -1, nullptr, {1}, 0, "x\0y\0z\0"s, {0, 4}},
        {"add rows", {"x"}, 1, -1, nullptr, {}, 2, "x\0"s, {0, -1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(c.records);
        DSTextDataColumn *column = world.text(c.values);
        if (c.edit_record >= 0) {
            ASSERT_TRUE(column->replaceTextValueAtIndex(c.edit_record, c.edit_text));
            EXPECT_TRUE(column->is_edited());
        }
        if (!c.drop.empty()) {
            ASSERT_TRUE(world.table->dropRows(c.drop));
        }
        if (c.add > 0) {
            ASSERT_TRUE(world.table->addRows(c.add));
        }
        EXPECT_EQ(stored_text(column), c.text);
        EXPECT_EQ(stored_offsets(column), c.offsets);
    }
}

std::vector<std::string> texts_of(DSTextColumn *column, int64_t offset = 0, int64_t limit = 0)
{
    const char *const *v = nullptr;
    const int64_t n = column->getTextValues(&v, offset, limit);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(v[i] ? v[i] : "<null>");
    return out;
}

TEST(ColumnsStoredText, BlankMaskAfterTheIndexIsTheRecordsOwn)
{
    // The mask is made at the first look, after the index or before it: an
    // index without a missing entry tells that no record is blank.
    struct Case {
        std::vector<const char *> texts;
        int64_t records;
        bool index_first;
        std::vector<uint8_t> mask; // empty: none
    };
    const std::vector<Case> cases = {
        {{"a", "b", "a"}, 3, true, {}},
        {{"a", "b", "a"}, 3, false, {}},
        {{"a", nullptr, "b"}, 3, true, {0x02}},
        {{"a", "", "b"}, 3, false, {0x02}},
        {{"a", "b"}, 4, true, {0x0c}}, // records past the stored offsets
        {{nullptr, nullptr, nullptr}, 3, true, {0x07}},
        {{"a", "b", "c", "d", "e", "f", "g", "h", nullptr}, 9, true, {0x00, 0x01}},
    };
    for (const Case &c : cases) {
        ColumnsWorld world(c.records);
        DSTextDataColumn *column = world.text(c.texts);
        const uint8_t *mask = nullptr;
        if (c.index_first)
            column->getIndex(nullptr);
        const int64_t length = column->getMissingMask(&mask);
        const std::vector<uint8_t> got = mask ? std::vector<uint8_t>(mask, mask + length) : std::vector<uint8_t>();
        EXPECT_EQ(got, c.mask) << c.records << " records, index first " << c.index_first;
    }

    // An edit after an index that found nothing missing: the edited record is
    // blank, though that index said none was.
    ColumnsWorld world(3);
    DSTextDataColumn *column = world.text({"a", "b", "c"});
    column->getIndex(nullptr);
    ASSERT_TRUE(column->replaceTextValueAtIndex(1, ""));
    const uint8_t *mask = nullptr;
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[0], 0x02);
}

TEST(ColumnsStoredText, ReadingAndMissingRecords)
{
    ColumnsWorld world(4);
    DSTextDataColumn *column = world.text({"a", "", "b"});
    // The empty text was stored as -1.
    EXPECT_EQ(texts_of(column), (std::vector<std::string>{"a", "<null>", "b", "<null>"}));
    // Limit 0 reads every record from the offset on.
    EXPECT_EQ(texts_of(column, 2, 0), (std::vector<std::string>{"b", "<null>"}));
    EXPECT_EQ(texts_of(column, 1, 1), (std::vector<std::string>{"<null>"}));
    EXPECT_TRUE(texts_of(column, 4, 0).empty());
    const uint8_t *mask = nullptr;
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    EXPECT_EQ(mask[0], 0x0a); // the empty text and the record past the offsets

    // An offset that points at an empty text is missing too, though the
    // pointer is handed out.
    ASSERT_TRUE(column->replaceTextValueAtIndex(0, ""));
    EXPECT_EQ(texts_of(column, 0, 1), (std::vector<std::string>{""}));
    ASSERT_EQ(column->getMissingMask(&mask), 1);
    EXPECT_EQ(mask[0], 0x0b);

    // An offset at or beyond the end of the text reads as missing.
    const int64_t offsets[] = {0, 99};
    column->setValueForKey("text_offsets", DSValue::data(*zlibDeflate({reinterpret_cast<const uint8_t *>(offsets), 16})));
    EXPECT_EQ(texts_of(column), (std::vector<std::string>{"a", "<null>", "<null>", "<null>"}));

    // A buffer that does not expand reads as empty.
    column->setValueForKey("text_offsets", DSValue::data("garbage", 7));
    EXPECT_EQ(texts_of(column), (std::vector<std::string>{"<null>", "<null>", "<null>", "<null>"}));
}

TEST(ColumnsStoredText, ImportDecidesCategories)
{
    const struct {
        const char *name;
        int distinct;
        int missing;
        bool categories;
    } cases[] = {
        {"150 texts", 150, 0, true},
        {"149 texts and missing", 149, 3, true},
        {"150 texts and missing", 150, 1, false},
        {"151 texts", 151, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(c.distinct + c.missing);
        auto *column = world.add<DSTextDataColumn>("DSTextDataColumn", "t");
        EXPECT_FALSE(column->treat_as_categories());
        for (int i = 0; i < c.distinct; ++i)
            column->appendTextValue(("v" + std::to_string(i)).c_str());
        ASSERT_TRUE(column->saveToIndex(0, nullptr));
        EXPECT_EQ(column->treat_as_categories(), c.categories);
    }
}

TEST(ColumnsStoredText, ReplaceAllValues)
{
    ColumnsWorld world(2);
    DSTextDataColumn *a = world.text({"1.5", "x"});
    DSTextDataColumn *b = world.text({"p", "q"}, "b");
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(a));
    EXPECT_EQ(texts_of(b), (std::vector<std::string>{"1.5", "x"}));
    DSNumericDataColumn *n = world.numeric({1, 2});
    EXPECT_FALSE(b->replaceAllValuesWithValuesFromColumn(n));
    // A numeric column reads the texts of a text column.
    ASSERT_TRUE(n->replaceAllValuesWithValuesFromColumn(a));
    expect_same(stored_doubles(n), {1.5, NaN});
    DSNumericDataColumn *m = world.numeric({7, 8}, "m");
    ASSERT_TRUE(n->replaceAllValuesWithValuesFromColumn(m));
    expect_same(stored_doubles(n), {7, 8});
}


// An import leaves its buffers unpacked; the store file holds their zlib
// streams all the same, and a document read back has the same values.
TEST(ColumnsStored, UnpackedBuffersAreWrittenCompressed)
{
    char pattern[] = "/tmp/korvid-columns-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/Storage-009.sqlite";
    {
        ColumnsWorld world(3);
        auto *x = world.add<DSNumericDataColumn>("DSNumericDataColumn", "x");
        auto *t = world.add<DSTextDataColumn>("DSTextDataColumn", "t");
        for (double v : {1.5, -2.0, 1e300})
            ASSERT_TRUE(x->appendValue(v));
        for (const char *v : {"a", "", "ccc"})
            ASSERT_TRUE(t->appendTextValue(v));
        ASSERT_TRUE(x->saveUnpacked());
        ASSERT_TRUE(t->saveUnpacked());
        ASSERT_TRUE(ds_unpacked_bytes(x->values().dataValue().span())) << "not compressed by the import";
        ASSERT_FALSE(zlibInflate(x->values().dataValue().span()));
        expect_same(stored_doubles(x), {1.5, -2.0, 1e300});
        const double *v = nullptr;
        ASSERT_EQ(x->getValues(&v), 3);
        EXPECT_EQ(v, reinterpret_cast<const double *>(x->values().dataValue().data() + 8))
            << "read in place, not copied";
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
        // After the save the attributes hold what the file holds.
        std::optional<DSData> raw = zlibInflate(x->values().dataValue().span());
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), 24u);
        expect_same(stored_doubles(x), {1.5, -2.0, 1e300});
        ASSERT_TRUE(world.context.save(&error)) << error.message;
    }
    DSManagedObjectContext reopened(&columns_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    for (DSNumericDataColumn *x : reopened.fetchObjectsAs<DSNumericDataColumn>("DSNumericDataColumn")) {
        ASSERT_TRUE(zlibInflate(x->values().dataValue().span())) << "stored as one zlib stream";
        expect_same(stored_doubles(x), {1.5, -2.0, 1e300});
    }
    for (DSTextDataColumn *t : reopened.fetchObjectsAs<DSTextDataColumn>("DSTextDataColumn")) {
        ASSERT_TRUE(zlibInflate(t->text_values().dataValue().span()));
        EXPECT_EQ(stored_offsets(t), (std::vector<int64_t>{0, -1, 2}));
    }
    std::filesystem::remove_all(dir);
}

// What checking a stored stream keeps for the column's first read: the
// expanded bytes, only inside a keeping scope, within its budget and the
// buffer's bound, taken once by the read of that same block.
TEST(ColumnsStoredBuffers, CheckedExpansionsAreKeptForTheFirstRead)
{
    std::vector<uint8_t> raw(3 << 20);
    for (size_t k = 0; k < raw.size(); ++k)
        raw[k] = uint8_t((k * 2654435761u) >> 13);
    struct Case {
        const char *name;
        bool keeping;
        uint64_t budget, most;
        bool kept;
    } cases[] = {
        {"kept", true, uint64_t(1) << 30, UINT64_MAX, true},
        {"bounded by its records", true, uint64_t(1) << 30, raw.size(), true},
        {"outside a scope", false, 0, UINT64_MAX, false},
        {"over the budget", true, raw.size() / 2, UINT64_MAX, false},
        {"longer than its records", true, uint64_t(1) << 30, raw.size() - 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DSValue stored = DSValue::data(*zlibDeflate(raw));
        {
            std::optional<DSKeptExpansions> keep;
            if (c.keeping)
                keep.emplace(c.budget);
            const DSStoredBufferFacts facts = ds_column_examine(stored, nullptr, c.most);
            EXPECT_EQ(facts.too_long, c.most < raw.size());
        }
        EXPECT_EQ(ds_kept_expansion_bytes(), c.kept ? raw.size() + 8 : 0);
        // Another block of the same bytes takes nothing.
        const DSValue copy = DSValue::data(DSData(stored.dataValue().span()));
        EXPECT_EQ(ds_column_expand(copy).size(), raw.size());
        EXPECT_EQ(ds_kept_expansion_bytes(), c.kept ? raw.size() + 8 : 0);
        const DSColumnBytes read = ds_column_expand(stored);
        ASSERT_EQ(read.size(), raw.size());
        EXPECT_EQ(std::memcmp(read.data(), raw.data(), raw.size()), 0);
        EXPECT_TRUE(read.unpackedBlock());
        EXPECT_EQ(ds_kept_expansion_bytes(), 0u);
    }
    // Bytes kept for a block that is gone are dropped.
    {
        DSValue stored = DSValue::data(*zlibDeflate(raw));
        DSKeptExpansions keep(uint64_t(1) << 30);
        ds_column_examine(stored);
        EXPECT_EQ(ds_kept_expansion_bytes(), raw.size() + 8);
    }
    ds_drop_stale_expansions();
    EXPECT_EQ(ds_kept_expansion_bytes(), 0u);
}

} // namespace
