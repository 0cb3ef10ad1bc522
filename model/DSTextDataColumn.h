// The text column whose values are stored in the document: the texts back
// to back, each with its NUL, in "text_values", and one signed 64-bit
// little-endian offset per record into them (-1 when missing) in
// "text_offsets", each one compressed buffer. A cell edit appends its text
// and writes the record's offset where it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DSData.h"
#include "ds_column_storage.h"
#include "DSDataColumn.h"
#include "DSTextColumn.h"

// The longest text a value may be, in bytes without its NUL: importers
// refuse a longer one, and a stored column whose texts are longer than its
// records at this length could hold is damaged.
constexpr int64_t kDSMaxTextValueLength = int64_t(16) << 20;

class DSTextDataColumn : public DSTextColumn, public DSDataColumn {
public:
    DSTextDataColumn();
    ~DSTextDataColumn() override;

    DSValue text_values() const { return valueForKey("text_values"); }
    DSValue text_offsets() const { return valueForKey("text_offsets"); }

    void setDefaultValues() override;
    // The stored buffers hold whole records of their kind.
    bool validateStoredValues(std::string *problem) const override;
    void setup();
    // Sets up every column given that is not set up, expanding their stored
    // buffers at once on the thread pool.
    static void setUpColumns(const std::vector<DSTextDataColumn *> &columns);
    void teardown() override;
    void didTurnIntoFault() override;

    int64_t getTextValues(const char *const **values, int64_t offset, int64_t limit) override;
    using DSTextColumn::getTextValues;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTextColumn::getMissingMask;
    // Counts over every record, without frequency weights or a missing-values
    // predicate, are kept until the index is purged: they change only with
    // the stored values, and every change of those purges it.
    int64_t getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length) override;
    void purgeIndex() override;
    void purgeStats() override;

    // --- Import
    [[nodiscard]] bool appendTextValue(const char *text) override;
    [[nodiscard]] bool appendTextValue(const char *bytes, int64_t length);
    // n texts at once: each offset points into bytes at a NUL-terminated
    // text, or is -1 for a missing value (an empty text is missing too).
    [[nodiscard]] bool appendTextValues(const char *bytes, int64_t byteCount, const int64_t *offsets, int64_t n);
    [[nodiscard]] bool appendEmptyValues(int64_t n);
    // Values written in place, threads writing parts side by side: n more
    // offsets where the answer points, each -1 (missing) or the start of a
    // NUL-terminated text that is not empty among the column's texts, and
    // `bytes` more bytes of texts where the second answer points, the first
    // of them at offset *at. Null when memory runs out. The caller writes
    // both before the column is read or saved.
    [[nodiscard]] int64_t *appendOffsetsInPlace(int64_t n);
    [[nodiscard]] char *appendTextsInPlace(int64_t bytes, int64_t *at);
    // Makes room for `records` values and `textBytes` bytes of texts in all.
    [[nodiscard]] bool reserveValues(int64_t records, int64_t textBytes);
    [[nodiscard]] bool appendEmptyValue() override;
    [[nodiscard]] bool fillWithEmptyValuesUpTo(int64_t count) override;
    [[nodiscard]] bool saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error = nullptr) override;
    [[nodiscard]] bool save(DSError *error = nullptr) override;
    [[nodiscard]] bool saveUnpacked(DSError *error = nullptr) override;

    // --- Edits
    // The undo keeps the record's old offset and the length to cut the
    // texts back to; an empty text stays an empty text, not a missing one.
    [[nodiscard]] bool replaceTextValueAtIndex(int64_t index, const char *value, DSError *error = nullptr);
    [[nodiscard]] bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr) override;
    [[nodiscard]] bool addRows(int64_t count, DSError *error = nullptr) override;
    [[nodiscard]] bool replaceAllValuesWithValuesFromColumn(DSColumn *column);
    bool isEditable() const override { return true; }

protected:
    std::optional<TextOffsets> textOffsets() override;
    std::shared_ptr<const DSData> unpackedDataForKey(const std::string &key) const override;
    void willReplaceBytesOfDataKey(const std::string &key) override;
    void didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length) override;

private:
    void finishSetup(const DSValue &text, const DSValue &offsets, DSColumnBytes expanded_text,
                     DSColumnBytes expanded_offsets);
    // The blank mask of the expanded records, made at the first look after
    // a setup; an index built since over every record that found no missing
    // text, where trusted, tells that none is blank.
    void findBlanks(bool trust_index);
    // The edit of a record past the stored offsets, or one whose text would
    // pass the bound of the texts: the texts that records name are written
    // again, back to back, with the new one.
    [[nodiscard]] bool replaceTextValueByRewriting(int64_t index, const char *value, size_t length, DSError *error);
    // Keeps the blank mask and the text pointers of records [from, to).
    void refreshRecords(int64_t from, int64_t to);
    // The stored offsets of the table's records, -1 where none is stored.
    std::vector<int64_t> storedOffsets(int64_t records);
    [[nodiscard]] bool storeOffsets(const std::vector<int64_t> &offsets, DSError *error);
    void freeWriteBuffers();
    [[nodiscard]] bool store(bool pack, DSError *error);

    bool set_up_ = false;
    // The pointers hold every record from the first (the common request).
    bool pointers_complete_ = false;
    std::shared_ptr<const DSData> expanded_text_from_, expanded_offsets_from_;
    DSColumnBytes decompressed_text_;
    DSColumnBytes decompressed_offsets_;
    int64_t text_end_ = 0; // see whole_texts_length
    const uint8_t *text_before_edit_ = nullptr; // where the texts lay before a write
    uint8_t *temp_blank_mask_ = nullptr;
    int64_t temp_blank_mask_len_ = 0;
    bool blanks_pending_ = false; // the mask is not made yet
    // The counts getCounts keeps, with what they were counted from.
    struct KeptCounts {
        bool valid = false;
        const char *const *index = nullptr;
        const int32_t *indexed = nullptr;
        int64_t records = 0;
        const uint8_t *missing = nullptr;
        int64_t missing_length = 0;
        std::vector<ds_txt_counts_s> counts;
    } kept_counts_;
    // The write buffers of an import.
    ds_cache_buffer<char> temp_text;
    ds_cache_buffer<int64_t> temp_offsets;
};
