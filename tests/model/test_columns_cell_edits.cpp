// One typed value written where it lies in a stored numeric column: the
// values read, the missing mask and the index follow; undo and redo step
// through the edits; a block that another column or the undo history holds
// keeps its values; the document's save writes one zlib stream, which reads
// back with the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

#include "DSModelError.h"
#include "DSUndoManager.h"
#include "columns_fixture.h"
#include "ds_column_storage.h"
#include "ds_compress.h"

namespace {

const double NaN = std::nan("");

// A context with an undo manager whose steps the test closes by hand.
struct EditWorld {
    DSManagedObjectContext context{&columns_test_model()};
    ColumnsTestTable *table = nullptr;
    DSUndoManager *undo = nullptr;

    explicit EditWorld(int64_t records)
    {
        undo = context.undoManager();
        undo->setGroupsByEvent(false);
        table = context.insertNewObject<ColumnsTestTable>("ColumnsTestTable");
        table->setNum_records(records);
    }
    // A column as an import leaves it (unpacked) or as a saved document
    // holds it (a zlib stream); its making is no undo step.
    DSNumericDataColumn *numeric(const std::vector<double> &values, bool compressed, const char *name = "x")
    {
        auto *column = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        column->setDefaultValues();
        column->setName(name);
        column->setTable(table);
        column->setIndex(int64_t(table->columns().size()) - 1);
        column->makeDependencies();
        for (double v : values)
            EXPECT_TRUE(column->appendValue(v));
        EXPECT_TRUE(compressed ? column->save() : column->saveUnpacked());
        undo->removeAllActions();
        return column;
    }
    bool edit(DSNumericDataColumn *column, int64_t record, double value, DSError *error = nullptr)
    {
        undo->beginUndoGrouping();
        const bool ok = column->replaceNumericValueAtIndex(record, value, error);
        undo->endUndoGrouping();
        return ok;
    }
};

std::vector<double> read(DSNumericDataColumn *column)
{
    const double *v = nullptr;
    const int64_t n = column->getValues(&v);
    return std::vector<double>(v, v + n);
}

std::vector<double> stored(const DSNumericDataColumn *column)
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
            EXPECT_TRUE(std::isnan(got[i])) << "record " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "record " << i;
    }
}

std::vector<bool> missing(DSNumericDataColumn *column, int64_t records)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<bool> out(size_t(records), false);
    for (int64_t i = 0; i < records; ++i)
        out[size_t(i)] = mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
    return out;
}

// The values the index holds, missing left out.
std::vector<double> index_values(DSNumericDataColumn *column)
{
    const double *index = nullptr;
    const int64_t n = column->getIndex(&index);
    std::vector<double> out;
    for (int64_t i = 0; i < n; ++i)
        if (!std::isnan(index[i]))
            out.push_back(index[i]);
    return out;
}

bool is_unpacked(const DSValue &value)
{
    return ds_unpacked_bytes(value.dataValue().span()).has_value();
}

TEST(ColumnsCellEdits, OneValueIsWrittenWhereItLies)
{
    const struct {
        const char *name;
        bool compressed;
        bool read_first;
        int64_t record;
        double value;
        std::vector<double> after;
        std::vector<bool> missing_after;
    } cases[] = {
        {"imported, read", false, true, 1, 7.5, {1, 7.5, NaN, 4}, {false, false, true, false}},
        {"imported, unread", false, false, 3, -0.25, {1, 2, NaN, -0.25}, {false, false, true, false}},
        {"saved, read", true, true, 2, 1e300, {1, 2, 1e300, 4}, {false, false, false, false}},
        {"saved, unread", true, false, 0, NaN, {NaN, 2, NaN, 4}, {true, false, true, false}},
        {"infinity kept as typed", false, true, 0, INFINITY, {INFINITY, 2, NaN, 4}, {false, false, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditWorld world(4);
        DSNumericDataColumn *column = world.numeric({1, 2, NaN, 4}, c.compressed);
        if (c.read_first) {
            read(column);
            const double *index = nullptr;
            column->getIndex(&index);
        }
        ASSERT_TRUE(world.edit(column, c.record, c.value));
        EXPECT_TRUE(column->is_edited());
        expect_same(read(column), c.after);
        expect_same(stored(column), c.after);
        EXPECT_EQ(missing(column, 4), c.missing_after);
        // The buffer stays unpacked until the document is saved.
        EXPECT_TRUE(is_unpacked(column->values()));
        // The index was made again from the edited values.
        std::vector<double> want;
        for (double v : c.after)
            if (!std::isnan(v))
                want.push_back(v);
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(index_values(column), want);
    }
}

TEST(ColumnsCellEdits, AnImportedBlockIsEditedWithoutACopy)
{
    EditWorld world(3);
    DSNumericDataColumn *column = world.numeric({1, 2, 3}, false);
    read(column);
    const DSData *before = column->values().sharedData().get();
    ASSERT_TRUE(world.edit(column, 1, 20));
    ASSERT_TRUE(world.edit(column, 2, 30));
    EXPECT_EQ(column->values().sharedData().get(), before);
    world.undo->undo();
    EXPECT_EQ(column->values().sharedData().get(), before);
    expect_same(read(column), {1, 20, 3});
}

TEST(ColumnsCellEdits, UndoAndRedoStepThroughTheEdits)
{
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "saved" : "imported");
        EditWorld world(3);
        DSNumericDataColumn *column = world.numeric({1, 2, 3}, compressed);
        ASSERT_TRUE(world.edit(column, 0, 10));
        ASSERT_TRUE(world.edit(column, 2, NaN));
        ASSERT_TRUE(world.edit(column, 0, 100));
        expect_same(read(column), {100, 2, NaN});
        world.undo->undo();
        expect_same(read(column), {10, 2, NaN});
        world.undo->undo();
        expect_same(read(column), {10, 2, 3});
        EXPECT_EQ(missing(column, 3), (std::vector<bool>{false, false, false}));
        world.undo->undo();
        expect_same(read(column), {1, 2, 3});
        EXPECT_FALSE(column->is_edited());
        EXPECT_FALSE(world.undo->canUndo());
        world.undo->redo();
        world.undo->redo();
        expect_same(read(column), {10, 2, NaN});
        EXPECT_EQ(missing(column, 3), (std::vector<bool>{false, false, true}));
        EXPECT_EQ(index_values(column), (std::vector<double>{2, 10}));
        world.undo->redo();
        expect_same(stored(column), {100, 2, NaN});
    }
}

TEST(ColumnsCellEdits, AnEqualValueIsNoEditAndNoUndoStep)
{
    EditWorld world(2);
    DSNumericDataColumn *column = world.numeric({0.001, NaN}, true);
    ASSERT_TRUE(world.edit(column, 0, 0.001));
    ASSERT_TRUE(world.edit(column, 1, NaN));
    EXPECT_FALSE(world.undo->canUndo());
    EXPECT_FALSE(column->is_edited());
}

TEST(ColumnsCellEdits, ABlockSharedWithAnotherColumnKeepsItsValues)
{
    EditWorld world(3);
    DSNumericDataColumn *a = world.numeric({1, 2, 3}, false, "a");
    DSNumericDataColumn *b = world.numeric({7, 8, 9}, false, "b");
    // b takes over a's block: both hold it, and the undo history holds b's old one.
    world.undo->beginUndoGrouping();
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(a));
    world.undo->endUndoGrouping();
    ASSERT_EQ(a->values().sharedData(), b->values().sharedData());
    read(a);
    read(b);
    ASSERT_TRUE(world.edit(a, 0, 100));
    expect_same(read(a), {100, 2, 3});
    expect_same(read(b), {1, 2, 3});
    ASSERT_TRUE(world.edit(b, 2, 300));
    expect_same(read(a), {100, 2, 3});
    expect_same(read(b), {1, 2, 300});

    world.undo->undo(); // b's edit
    world.undo->undo(); // a's edit
    expect_same(read(a), {1, 2, 3});
    expect_same(read(b), {1, 2, 3});
    world.undo->undo(); // the takeover
    expect_same(read(b), {7, 8, 9});
    expect_same(read(a), {1, 2, 3});
    world.undo->redo();
    world.undo->redo();
    expect_same(read(a), {100, 2, 3});
    expect_same(read(b), {1, 2, 3});
}

TEST(ColumnsCellEdits, ABlockTheUndoHistoryHoldsKeepsItsValues)
{
    EditWorld world(2);
    DSNumericDataColumn *a = world.numeric({1, 2}, false, "a");
    DSNumericDataColumn *b = world.numeric({7, 8}, false, "b");
    DSNumericDataColumn *c = world.numeric({5, 6}, false, "c");
    // b takes a's block, then c's: only b's undo step still holds a's block.
    world.undo->beginUndoGrouping();
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(a));
    world.undo->endUndoGrouping();
    world.undo->beginUndoGrouping();
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(c));
    world.undo->endUndoGrouping();
    ASSERT_TRUE(world.edit(a, 1, 20));
    expect_same(read(a), {1, 20});
    world.undo->undo(); // a's edit
    world.undo->undo(); // b takes c's block
    expect_same(read(b), {1, 2});
    expect_same(read(a), {1, 2});
    world.undo->redo();
    world.undo->redo();
    expect_same(read(a), {1, 20});
    expect_same(read(b), {5, 6});
    // A value taken before an edit still reads what it held.
    const DSValue taken = a->values();
    ASSERT_TRUE(world.edit(a, 0, 10));
    const DSData raw = ds_column_inflate(taken);
    std::vector<double> held(2);
    std::memcpy(held.data(), raw.data(), 16);
    expect_same(held, {1, 20});
    expect_same(read(a), {10, 20});
}

TEST(ColumnsCellEdits, ARecordPastTheStoredValuesGrowsTheBuffer)
{
    EditWorld world(4);
    DSNumericDataColumn *column = world.numeric({1, 2}, true);
    ASSERT_TRUE(world.edit(column, 3, 4));
    expect_same(read(column), {1, 2, NaN, 4});
    EXPECT_TRUE(is_unpacked(column->values()));
    world.undo->undo();
    expect_same(read(column), {1, 2});
    DSError error;
    EXPECT_FALSE(world.edit(column, 4, 1, &error));
    EXPECT_FALSE(error.message.empty());
}

TEST(ColumnsCellEdits, SaveWritesOneStreamThatReopensWithTheEdits)
{
    char dir_template[] = "/tmp/korvid-celledit-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string path = dir + "/Storage.sqlite";
    {
        EditWorld world(4);
        DSNumericDataColumn *column = world.numeric({1, 2, 3, 4}, false);
        ASSERT_TRUE(world.edit(column, 1, 0.001));
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
        // The attribute now holds the stream the file holds.
        EXPECT_FALSE(is_unpacked(column->values()));
        ASSERT_TRUE(zlibInflate(column->values().dataValue().span()).has_value());
        // An edit after the save, and the undo of one before it, write into
        // the stream's unpacked form.
        ASSERT_TRUE(world.edit(column, 3, 40));
        ASSERT_TRUE(world.context.save(&error)) << error.message;
        world.undo->undo();
        world.undo->undo();
        expect_same(read(column), {1, 2, 3, 4});
        world.undo->redo();
        world.undo->redo();
        expect_same(read(column), {1, 0.001, 3, 40});
        ASSERT_TRUE(world.context.save(&error)) << error.message;
    }
    DSManagedObjectContext reopened(&columns_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    auto columns = reopened.fetchObjectsAs<DSNumericDataColumn>("DSNumericDataColumn");
    ASSERT_EQ(columns.size(), 1u);
    DSNumericDataColumn *column = columns[0];
    const DSData &block = column->values().dataValue();
    EXPECT_FALSE(is_unpacked(column->values()));
    // One whole zlib stream, nothing after it.
    ASSERT_TRUE(block.size() >= 2);
    EXPECT_EQ(block.data()[0] & 0x0f, 8);
    std::optional<DSData> raw = zlibInflate(block.span());
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 4 * sizeof(double));
    expect_same(read(column), {1, 0.001, 3, 40});
    EXPECT_TRUE(column->is_edited());
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

TEST(ColumnsImportedDecimals, TheFormatShowsTheDecimalsTheValuesHave)
{
    const struct {
        const char *name;
        std::vector<double> values;
        int64_t most;
        int64_t shown; // the format's maximum afterwards (2 before)
    } cases[] = {
        {"whole numbers keep the default", {1, 2, -30}, 8, 2},
        {"a thousandth", {0.001, 2.5}, 8, 3},
        {"a ten-millionth", {1e-07, NaN}, 8, 7},
        {"a third stops at the most", {1.0 / 3}, 8, 8},
        {"the most is a bound", {0.001}, 1, 2},
        {"huge and infinite values need none", {1e300, INFINITY, -0.5}, 8, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnsWorld world(int64_t(c.values.size()));
        auto *column = world.add<DSNumericDataColumn>("DSNumericDataColumn", "x");
        ASSERT_TRUE(column->appendValues(c.values.data(), int64_t(c.values.size())));
        column->showDecimalsOfAppendedValues(c.most);
        EXPECT_EQ(column->number_formatter()->int64ForKey("maximum_fractional_digits"), c.shown);
    }
}

} // namespace

namespace {

TEST(ColumnsTableRows, AColumnThatFailsLeavesEveryColumnAsItWas)
{
    for (bool adding : {true, false}) {
        SCOPED_TRACE(adding ? "add" : "drop");
        EditWorld world(3);
        DSNumericDataColumn *a = world.numeric({1, 2, 3}, false, "a");
        auto *refusing = world.context.insertNewObject<ColumnsTestRefusing>("ColumnsTestRefusing");
        refusing->setDefaultValues();
        refusing->setTable(world.table);
        refusing->makeDependencies();
        DSNumericDataColumn *c = world.numeric({7, 8, 9}, true, "c");
        DSError error;
        EXPECT_FALSE(adding ? world.table->addRows(2, &error) : world.table->dropRows({0}, &error));
        EXPECT_TRUE(ds_error_is(error, DSModelError::OutOfMemory));
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(world.table->numberOfRecords(), 3);
        expect_same(read(a), {1, 2, 3});
        expect_same(read(c), {7, 8, 9});
    }
}

} // namespace

namespace {

// A text column as an import leaves it or as a saved document holds it.
DSTextDataColumn *stored_texts(EditWorld &world, const std::vector<const char *> &texts, bool compressed,
                               const char *name = "t")
{
    auto *column = world.context.insertNewObject<DSTextDataColumn>("DSTextDataColumn");
    column->setDefaultValues();
    column->setName(name);
    column->setTable(world.table);
    column->makeDependencies();
    for (const char *text : texts)
        EXPECT_TRUE(column->appendTextValue(text));
    EXPECT_TRUE(compressed ? column->save() : column->saveUnpacked());
    world.undo->removeAllActions();
    return column;
}

bool edit_text(EditWorld &world, DSTextDataColumn *column, int64_t record, const char *text, DSError *error = nullptr)
{
    world.undo->beginUndoGrouping();
    const bool ok = column->replaceTextValueAtIndex(record, text, error);
    world.undo->endUndoGrouping();
    return ok;
}

// The texts read, "<missing>" for a record the missing mask marks.
std::vector<std::string> edited_texts(DSTextDataColumn *column)
{
    const char *const *texts = nullptr;
    const int64_t n = column->getTextValues(&texts);
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i) {
        const bool missing = mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
        out.push_back(missing ? "<missing>" : texts[i] ? texts[i] : "<null>");
    }
    return out;
}

// The texts as the stored buffers name them, read without the column.
std::vector<std::string> texts_in_buffers(const DSTextDataColumn *column)
{
    const DSData text = ds_column_inflate(column->text_values());
    const DSData raw = ds_column_inflate(column->text_offsets());
    std::vector<std::string> out;
    for (size_t i = 0; i < raw.size() / 8; ++i) {
        int64_t at;
        std::memcpy(&at, raw.data() + 8 * i, 8);
        out.push_back(at < 0 ? "<missing>" : std::string(reinterpret_cast<const char *>(text.data()) + at));
    }
    return out;
}

size_t text_bytes(const DSTextDataColumn *column)
{
    return ds_column_inflate(column->text_values()).size();
}

using Texts = std::vector<std::string>;

TEST(ColumnsTextCellEdits, OneTextIsAppendedAndItsOffsetWrittenWhereItLies)
{
    const struct {
        const char *name;
        bool compressed;
        bool read_first;
        int64_t record;
        const char *text;
        Texts after;
    } cases[] = {
        {"imported, read", false, true, 0, "zebra", {"zebra", "<missing>", "bee"}},
        {"imported, unread: a missing record gets a text", false, false, 1, "ant", {"apple", "ant", "bee"}},
        {"saved, read: a longer text", true, true, 2, "bumblebee", {"apple", "<missing>", "bumblebee"}},
        {"saved, unread: a UTF-8 text", true, false, 0, "\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9", "<missing>", "bee"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditWorld world(3);
        DSTextDataColumn *column = stored_texts(world, {"apple", nullptr, "bee"}, c.compressed);
        const size_t bytes_before = text_bytes(column);
        if (c.read_first)
            edited_texts(column);
        ASSERT_TRUE(edit_text(world, column, c.record, c.text));
        EXPECT_TRUE(column->is_edited());
        EXPECT_EQ(edited_texts(column), c.after);
        EXPECT_EQ(texts_in_buffers(column), c.after);
        // The texts grew by the new one alone; both buffers stay unpacked.
        EXPECT_EQ(text_bytes(column), bytes_before + std::strlen(c.text) + 1);
        EXPECT_TRUE(is_unpacked(column->text_values()));
        EXPECT_TRUE(is_unpacked(column->text_offsets()));
        // The undo cuts the texts back and puts the old offset back.
        world.undo->undo();
        EXPECT_EQ(edited_texts(column), (Texts{"apple", "<missing>", "bee"}));
        EXPECT_EQ(text_bytes(column), bytes_before);
        EXPECT_FALSE(column->is_edited());
    }
}

TEST(ColumnsTextCellEdits, AnEmptyTextStaysAnEmptyText)
{
    EditWorld world(2);
    DSTextDataColumn *column = stored_texts(world, {"a", nullptr}, false);
    ASSERT_TRUE(edit_text(world, column, 0, ""));
    // The record names an empty text of its own: read as "", missing in the mask.
    const char *const *texts = nullptr;
    ASSERT_EQ(column->getTextValues(&texts), 2);
    ASSERT_NE(texts[0], nullptr);
    EXPECT_STREQ(texts[0], "");
    EXPECT_EQ(edited_texts(column), (Texts{"<missing>", "<missing>"}));
    EXPECT_EQ(texts_in_buffers(column), (Texts{"", "<missing>"}));
    // Typing it again changes nothing; typing it into a missing record does.
    ASSERT_TRUE(edit_text(world, column, 0, ""));
    ASSERT_TRUE(edit_text(world, column, 1, ""));
    EXPECT_EQ(texts_in_buffers(column), (Texts{"", ""}));
    world.undo->undo();
    world.undo->undo();
    EXPECT_FALSE(world.undo->canUndo());
    EXPECT_EQ(texts_in_buffers(column), (Texts{"a", "<missing>"}));
}

TEST(ColumnsTextCellEdits, UndoAndRedoStepThroughTheEdits)
{
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "saved" : "imported");
        EditWorld world(3);
        DSTextDataColumn *column = stored_texts(world, {"x", "y", "z"}, compressed);
        ASSERT_TRUE(edit_text(world, column, 0, "first"));
        ASSERT_TRUE(edit_text(world, column, 2, "second"));
        ASSERT_TRUE(edit_text(world, column, 0, "third"));
        EXPECT_EQ(edited_texts(column), (Texts{"third", "y", "second"}));
        world.undo->undo();
        EXPECT_EQ(edited_texts(column), (Texts{"first", "y", "second"}));
        world.undo->undo();
        world.undo->undo();
        EXPECT_EQ(edited_texts(column), (Texts{"x", "y", "z"}));
        EXPECT_EQ(text_bytes(column), 6u);
        EXPECT_FALSE(world.undo->canUndo());
        world.undo->redo();
        world.undo->redo();
        EXPECT_EQ(edited_texts(column), (Texts{"first", "y", "second"}));
        world.undo->redo();
        EXPECT_EQ(texts_in_buffers(column), (Texts{"third", "y", "second"}));
        // The index follows the edits.
        const char *const *texts = nullptr;
        EXPECT_EQ(column->getTextValues(&texts), 3);
        EXPECT_EQ(column->numberOfUniqueValuesIsLessThanOrEqualTo(2), false);
    }
}

TEST(ColumnsTextCellEdits, AnEqualTextIsNoEditAndNoUndoStep)
{
    EditWorld world(2);
    DSTextDataColumn *column = stored_texts(world, {"same", nullptr}, true);
    ASSERT_TRUE(edit_text(world, column, 0, "same"));
    EXPECT_FALSE(world.undo->canUndo());
    EXPECT_FALSE(column->is_edited());
}

TEST(ColumnsTextCellEdits, ABlockSharedWithAnotherColumnKeepsItsTexts)
{
    EditWorld world(2);
    DSTextDataColumn *a = stored_texts(world, {"a1", "a2"}, false, "a");
    DSTextDataColumn *b = stored_texts(world, {"b1", "b2"}, false, "b");
    world.undo->beginUndoGrouping();
    ASSERT_TRUE(b->replaceAllValuesWithValuesFromColumn(a));
    world.undo->endUndoGrouping();
    ASSERT_EQ(a->text_values().sharedData(), b->text_values().sharedData());
    edited_texts(a);
    edited_texts(b);
    ASSERT_TRUE(edit_text(world, a, 1, "new"));
    EXPECT_EQ(edited_texts(a), (Texts{"a1", "new"}));
    EXPECT_EQ(edited_texts(b), (Texts{"a1", "a2"}));
    EXPECT_EQ(text_bytes(b), 6u);
    world.undo->undo();
    world.undo->undo();
    EXPECT_EQ(edited_texts(b), (Texts{"b1", "b2"}));
    EXPECT_EQ(edited_texts(a), (Texts{"a1", "a2"}));
}

TEST(ColumnsTextCellEdits, AColumnWithoutTextsGetsItsFirst)
{
    // A new column missing in every record holds no text at all.
    EditWorld world(3);
    DSTextDataColumn *column = stored_texts(world, {nullptr, nullptr, nullptr}, false);
    ASSERT_EQ(text_bytes(column), 0u);
    ASSERT_TRUE(edit_text(world, column, 1, "only"));
    EXPECT_EQ(edited_texts(column), (Texts{"<missing>", "only", "<missing>"}));
    world.undo->undo();
    EXPECT_EQ(text_bytes(column), 0u);
    EXPECT_EQ(edited_texts(column), (Texts{"<missing>", "<missing>", "<missing>"}));
    world.undo->redo();
    EXPECT_EQ(edited_texts(column), (Texts{"<missing>", "only", "<missing>"}));
}

TEST(ColumnsTextCellEdits, TextsNoRecordNamesAreDroppedBeforeTheyPassTheBound)
{
    // Two records may hold twice the longest text; four long edits would
    // leave more than that behind, which an opened document would take
    // for damage.
    EditWorld world(2);
    DSTextDataColumn *column = stored_texts(world, {"a", "b"}, false);
    const std::string long_text(size_t(kDSMaxTextValueLength) * 3 / 4, 'x');
    for (int k = 0; k < 4; ++k) {
        std::string text = long_text;
        text[0] = char('0' + k);
        ASSERT_TRUE(edit_text(world, column, 0, text.c_str()));
        EXPECT_LE(text_bytes(column), uint64_t(2 * (kDSMaxTextValueLength + 1)));
        EXPECT_EQ(edited_texts(column)[0], text);
        EXPECT_EQ(edited_texts(column)[1], "b");
    }
    const std::string too_long(size_t(kDSMaxTextValueLength) + 1, 'y');
    DSError error;
    EXPECT_FALSE(edit_text(world, column, 1, too_long.c_str(), &error));
    EXPECT_TRUE(ds_error_is(error, DSModelError::TextTooLong));
    EXPECT_EQ(edited_texts(column)[1], "b");
    for (int k = 0; k < 4; ++k)
        world.undo->undo();
    EXPECT_EQ(edited_texts(column), (Texts{"a", "b"}));
}

TEST(ColumnsTextCellEdits, SaveWritesOneStreamPerBufferThatReopensWithTheEdits)
{
    char dir_template[] = "/tmp/korvid-textedit-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string path = dir + "/Storage.sqlite";
    {
        EditWorld world(3);
        DSTextDataColumn *column = stored_texts(world, {"x", nullptr, "z"}, false);
        ASSERT_TRUE(edit_text(world, column, 1, "middle"));
        DSError error;
        ASSERT_TRUE(world.context.saveToPath(path, &error)) << error.message;
        EXPECT_FALSE(is_unpacked(column->text_values()));
        // An edit after the save appends to the stream's unpacked form.
        ASSERT_TRUE(edit_text(world, column, 0, "first"));
        ASSERT_TRUE(world.context.save(&error)) << error.message;
    }
    DSManagedObjectContext reopened(&columns_test_model());
    DSError error;
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    auto columns = reopened.fetchObjectsAs<DSTextDataColumn>("DSTextDataColumn");
    ASSERT_EQ(columns.size(), 1u);
    DSTextDataColumn *column = columns[0];
    for (const DSValue &buffer : {column->text_values(), column->text_offsets()}) {
        const DSData &block = buffer.dataValue();
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block.data()[0] & 0x0f, 8);
        EXPECT_TRUE(zlibInflate(block.span()).has_value());
    }
    EXPECT_EQ(edited_texts(column), (Texts{"first", "middle", "z"}));
    EXPECT_TRUE(column->is_edited());
    std::filesystem::remove_all(dir);
}

} // namespace
