// The numeric column whose values are stored in the document: one
// compressed buffer of little-endian doubles (NaN missing) in the attribute
// "values", appended by the importers, expanded on first read and edited in
// place.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DSData.h"
#include "ds_column_storage.h"
#include "DSDataColumn.h"
#include "DSNumericColumn.h"

class DSNumericDataColumn : public DSNumericColumn, public DSDataColumn {
public:
    DSNumericDataColumn();
    ~DSNumericDataColumn() override;

    // The compressed attribute.
    DSValue values() const { return valueForKey("values"); }

    void setDefaultValues() override;
    // The stored buffers hold whole records of their kind.
    bool validateStoredValues(std::string *problem) const override;
    // Expands the stored values and marks the missing records.
    void setup();
    // Releases the expanded values and the mask; purges the caches.
    void teardown() override;
    void didTurnIntoFault() override;

    int64_t getValues(const double **values) override;
    using DSNumericColumn::getValues;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSNumericColumn::getMissingMask;

    // --- Import
    // Every finite value is kept; infinities are kept as NaN.
    [[nodiscard]] bool appendValue(double value);
    // The same for n values at once, with room made once.
    [[nodiscard]] bool appendValues(const double *values, int64_t n);
    [[nodiscard]] bool appendEmptyValues(int64_t n);
    // n more values that the caller writes where the answer points, each
    // finite or NaN, before the column is read or saved; threads may write
    // parts of them side by side. Null when memory runs out.
    [[nodiscard]] double *appendValuesInPlace(int64_t n);
    // Makes room for `records` values in all, so that appends up to that
    // count do not move the buffer.
    [[nodiscard]] bool reserveValues(int64_t records);
    // Raises the format's maximum of fraction digits to the most that the
    // appended values need to show as they are, at most `most` (never
    // lowering it): how a column read from a file without number formats
    // shows 0.001 rather than 0.
    void showDecimalsOfAppendedValues(int64_t most);
    // The most fraction digits the format panel offers.
    static constexpr int64_t kMostShownDecimals = 8;
    [[nodiscard]] bool appendTextValue(const char *text) override;
    [[nodiscard]] bool appendEmptyValue() override;
    [[nodiscard]] bool fillWithEmptyValuesUpTo(int64_t count) override;
    [[nodiscard]] bool saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error = nullptr) override;
    [[nodiscard]] bool save(DSError *error = nullptr) override;
    [[nodiscard]] bool saveUnpacked(DSError *error = nullptr) override;

    // --- Edits; each stores the values unpacked (the document's save
    // compresses them), and on failure leaves the stored values alone
    [[nodiscard]] bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr) override;
    [[nodiscard]] bool addRows(int64_t count, DSError *error = nullptr) override;
    // Writes the one value where it lies in the stored buffer; its undo
    // keeps the record and the old value. A value equal to the stored one
    // (or missing where it is missing) changes nothing.
    [[nodiscard]] bool replaceNumericValueAtIndex(int64_t index, double value, DSError *error = nullptr);
    // Takes over the values of another stored numeric column, or reads the
    // texts of a text column; false for any other column.
    [[nodiscard]] bool replaceAllValuesWithValuesFromColumn(DSColumn *column, DSError *error = nullptr);
    bool isEditable() const override { return true; }

protected:
    std::shared_ptr<const DSData> unpackedDataForKey(const std::string &key) const override;
    void willReplaceBytesOfDataKey(const std::string &key) override;
    void didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length) override;

private:
    // Copies the expanded values of the table's records into the write
    // buffer, NaN where none is stored, leaving room for `extra` more.
    [[nodiscard]] bool fillWriteBufferFromStored(int64_t records, int64_t extra);
    [[nodiscard]] bool store(bool pack, DSError *error);

    bool set_up_ = false;
    // What reading the values keeps: their expansion, the compressed buffer
    // it came from (an undo or redo that puts another one back is noticed
    // by identity) and the mask of the NaN records. Made by the first
    // setup, freed by teardown: a column not read (most of a wide table's)
    // holds a null pointer. There is one whenever set_up_ holds.
    struct Expansion {
        std::shared_ptr<const DSData> from;
        DSColumnBytes data;
        uint8_t *nan_mask = nullptr;
        int64_t nan_mask_len = 0;
        Expansion() = default;
        Expansion(const Expansion &) = delete;
        Expansion &operator=(const Expansion &) = delete;
        ~Expansion() { std::free(nan_mask); }
    };
    std::unique_ptr<Expansion> expansion_;
};
