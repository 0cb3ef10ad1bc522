// The time column whose values are stored in the document: two compressed
// buffers of little-endian doubles, "time_values" (NaN missing) and
// "time_intervals" (0 for a missing value), one of each per record,
// appended by the importers, expanded on first read; a cell edit writes
// its record where it lies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSData.h"
#include "ds_column_storage.h"
#include "DSDataColumn.h"
#include "DSTimeColumn.h"

class DSTimeZone;

class DSTimeDataColumn : public DSTimeColumn, public DSDataColumn {
public:
    DSTimeDataColumn();
    ~DSTimeDataColumn() override;

    DSValue time_values() const { return valueForKey("time_values"); }
    DSValue time_intervals() const { return valueForKey("time_intervals"); }

    void setDefaultValues() override;
    // The stored buffers hold whole records of their kind.
    bool validateStoredValues(std::string *problem) const override;
    // Expands both buffers, marks the NaN values and computes the calendar
    // fields of every record.
    void setup();
    // Releases the expanded buffers and the NaN mask; purges the caches.
    void teardown() override;
    void didTurnIntoFault() override;

    int64_t getTimeValues(const double **values, const double **intervals) override;
    using DSTimeColumn::getTimeValues;
    int64_t getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getGregorianDates;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSTimeColumn::getMissingMask;

    // --- Import
    [[nodiscard]] bool appendTimeValue(double value, double interval);
    // n values and their intervals at once, with room made once.
    [[nodiscard]] bool appendTimeValues(const double *values, const double *intervals, int64_t n);
    [[nodiscard]] bool appendEmptyValues(int64_t n);
    // n more records whose values and intervals the caller writes where
    // *values and *intervals point, as appendTimeValues takes them, and
    // then hands to finishValuesWrittenInPlace; threads may write parts of
    // them side by side. False when memory runs out.
    [[nodiscard]] bool appendValuesInPlace(int64_t n, double **values, double **intervals);
    // Puts records [from, from + n) written in place in the form the column
    // keeps them (a time of day within its day).
    void finishValuesWrittenInPlace(int64_t from, int64_t n);
    // Makes room for `records` values in all.
    [[nodiscard]] bool reserveValues(int64_t records);
    // A date (seconds since the reference date) placed in the GMT frame at
    // its wall-clock time in the zone (GMT without one); none appends an
    // empty value.
    [[nodiscard]] bool appendDate(std::optional<double> date, const DSTimeZone *timeZone);
    // An ISO date or date-time (a time of day in a time-of-day column).
    [[nodiscard]] bool appendTextValue(const char *text) override;
    [[nodiscard]] bool appendEmptyValue() override;
    [[nodiscard]] bool fillWithEmptyValuesUpTo(int64_t count) override;
    [[nodiscard]] bool saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error = nullptr) override;
    [[nodiscard]] bool save(DSError *error = nullptr) override;
    [[nodiscard]] bool saveUnpacked(DSError *error = nullptr) override;
    // Records the write buffers hold room for.
    int64_t writeBufferCapacity() const { return temp_time_values.capacity; }

    // --- Edits; each saves, and on failure leaves the stored values alone
    [[nodiscard]] bool dropRows(const std::vector<int64_t> &rows, DSError *error = nullptr) override;
    [[nodiscard]] bool addRows(int64_t count, DSError *error = nullptr) override;
    // Writes the value and its interval where the record lies (the undo
    // keeps the two old numbers).
    [[nodiscard]] bool replaceTimeValueAtIndex(int64_t index, double value, double interval,
                                               DSError *error = nullptr);
    // Reads each text with the date-order code; false without a code.
    [[nodiscard]] bool replaceAllValuesWithValuesFromTextColumn(DSColumn *text, const char *dateOrder, DSError *error = nullptr);
    // Takes over the buffers of another stored time column, or reads the
    // texts of a text column in the date order of this column's link;
    // false for any other column.
    [[nodiscard]] bool replaceAllValuesWithValuesFromColumn(DSColumn *column, DSError *error = nullptr);
    bool isEditable() const override { return true; }

protected:
    std::shared_ptr<const DSData> unpackedDataForKey(const std::string &key) const override;
    void willReplaceBytesOfDataKey(const std::string &key) override;
    void didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length) override;

private:
    [[nodiscard]] bool reserveWriteBuffers(int64_t records);
    // The edit of a record past the stored buffers: they are rewritten.
    [[nodiscard]] bool replaceTimeValueByRewriting(int64_t index, double value, double interval, DSError *error);
    // Keeps the NaN mask and the calendar fields of records [from, to).
    void refreshRecords(int64_t from, int64_t to);
    // Copies the expanded values of the table's records into the write
    // buffers (NaN and 0 where none is stored), with room for extra more.
    [[nodiscard]] bool fillWriteBuffersFromStored(int64_t records, int64_t extra);
    [[nodiscard]] bool store(bool pack, DSError *error);
    void freeWriteBuffers();

    bool set_up_ = false;
    // The compressed buffers the expansion came from: an undo or redo that
    // puts others back is noticed by identity.
    std::shared_ptr<const DSData> expanded_values_from_, expanded_intervals_from_;
    DSColumnBytes decompressed_time_data_;
    DSColumnBytes decompressed_interval_data_;
    uint8_t *temp_nan_mask_ = nullptr;
    int64_t temp_nan_mask_len_ = 0;
};
