#include "DSJoinedColumns.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSColumnJoin.h"
#include "DSTable.h"
#include "ck_hash_table.h"
#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool bit(const uint8_t *bits, int64_t length, int64_t i)
{
    return bits && length > 0 && (i >> 3) < length && ((bits[i >> 3] >> (i & 7)) & 1);
}

int64_t clipped(const DSColumn *column, int64_t offset, int64_t limit)
{
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    return offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
}

// Over the local records in 24 chunks, each with its own key buffer.
template <class Body>
void for_local(int64_t L, Body &&body)
{
    ds_parallel_for(kChunks, uint64_t(L), [&](unsigned, int64_t start, int64_t end) {
        std::string key;
        for (int64_t i = start; i < end; ++i)
            body(i, key);
    });
}

} // namespace

std::string ds_joined_column_name(const DSColumn *column)
{
    const DSColumn *in = column->input();
    return in ? in->joinName() : std::string();
}

// --- Lookup

void DSJoinLookup::release()
{
    if (table_)
        ck_hash_table_destroy(table_);
    table_ = nullptr;
    foreign_count_ = 0;
}

int64_t DSJoinLookup::prepare(DSColumn *column, int64_t offset, int64_t limit)
{
    const std::vector<DSManagedObject *> conditions = DSColumnJoin::sortedJoinConditions(column);
    if (conditions.empty())
        return 0;
    const int64_t L = DSColumnJoin::populateLocalJoiningText(column, local_, conditions, offset, limit);
    const int64_t F = DSColumnJoin::populateForeignJoiningText(foreign_, conditions);
    foreign_count_ = F;
    if (L <= 0 || F <= 0)
        return L;
    if (!table_) {
        table_ = ck_hash_table_create(uint64_t(2 * F), 32);
        if (!table_)
            return 0;
        std::string key;
        // The first record of each key is kept: a later equal key changes
        // nothing.
        for (int64_t r = 0; r < F; ++r) {
            const int64_t n = ds_build_join_key(key, r, foreign_);
            if (n > 0 && !ck_hash_lookup_bytes(key.data(), uint64_t(n), table_))
                ck_hash_insert_bytes(key.data(), uint64_t(n), uint64_t(r + 1), table_);
        }
    }
    return L;
}

int64_t DSJoinLookup::firstMatch(int64_t i, std::string &key) const
{
    if (!table_)
        return -1;
    const int64_t n = ds_build_join_key(key, i, local_);
    const uint64_t v = n > 0 ? ck_hash_lookup_bytes(key.data(), uint64_t(n), table_) : 0;
    return v ? int64_t(v) - 1 : -1;
}

// --- Numbers

void DSNumericJoinedColumn::purgeIndex()
{
    lookup_.release();
    DSNumericColumn::purgeIndex();
}

int64_t DSNumericJoinedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        DSColumnJoin::setupJoinedMissingMaskAtOffset(this, bits, offset, clipped(this, offset, limit));
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSNumericJoinedColumn::getValues(const double **values)
{
    return getValues(values, 0, clipped(this, 0, INT64_MAX));
}

int64_t DSNumericJoinedColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSNumericColumn *>(input());
    const double *foreign = nullptr;
    const int64_t F = in ? in->getValues(&foreign) : 0;
    const int64_t L = F > 0 ? lookup_.prepare(this, offset, clipped(this, offset, limit)) : 0;
    if (L <= 0 || !foreign || !temp_values.reserve(L)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    double *out = temp_values.entries;
    for_local(L, [&](int64_t i, std::string &key) {
        const int64_t r = lookup_.firstMatch(i, key);
        out[i] = r >= 0 && r < F ? foreign[r] : kNaN;
    });
    temp_values.used = L;
    if (values)
        *values = out;
    return L;
}

// --- Texts

void DSTextJoinedColumn::purgeIndex()
{
    lookup_.release();
    DSTextColumn::purgeIndex();
}

int64_t DSTextJoinedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        DSColumnJoin::setupJoinedMissingMaskAtOffset(this, bits, offset, clipped(this, offset, limit));
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSTextJoinedColumn::getTextValues(const char *const **values)
{
    return getTextValues(values, 0, clipped(this, 0, INT64_MAX));
}

int64_t DSTextJoinedColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    auto *in = dynamic_cast<DSTextColumn *>(input());
    const char *const *foreign = nullptr;
    const int64_t F = in ? in->getTextValues(&foreign) : 0;
    const int64_t L = F > 0 ? lookup_.prepare(this, offset, clipped(this, offset, limit)) : 0;
    if (L <= 0 || !foreign || !temp_pointers.reserve(L)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    const char **out = temp_pointers.entries;
    for_local(L, [&](int64_t i, std::string &key) {
        const int64_t r = lookup_.firstMatch(i, key);
        out[i] = r >= 0 && r < F ? foreign[r] : nullptr;
    });
    temp_pointers.used = L;
    if (values)
        *values = out;
    return L;
}

// --- Times

void DSTimeJoinedColumn::purgeIndex()
{
    lookup_.release();
    DSTimeColumn::purgeIndex();
}

int64_t DSTimeJoinedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        DSColumnJoin::setupJoinedMissingMaskAtOffset(this, bits, offset, clipped(this, offset, limit));
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSTimeJoinedColumn::getTimeValues(const double **values, const double **intervals)
{
    return getTimeValues(values, intervals, 0, clipped(this, 0, INT64_MAX));
}

int64_t DSTimeJoinedColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                          int64_t limit)
{
    auto *in = dynamic_cast<DSTimeColumn *>(input());
    const double *fv = nullptr, *fd = nullptr;
    const int64_t F = in ? in->getTimeValues(&fv, &fd) : 0;
    const int64_t L = F > 0 ? lookup_.prepare(this, offset, clipped(this, offset, limit)) : 0;
    if (L <= 0 || !fv || !temp_time_values.reserve(L) || !temp_time_intervals.reserve(L)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    std::string key;
    for (int64_t i = 0; i < L; ++i) {
        const int64_t r = lookup_.firstMatch(i, key);
        temp_time_values.entries[i] = r >= 0 && r < F ? fv[r] : kNaN;
        temp_time_intervals.entries[i] = r >= 0 && r < F && fd ? fd[r] : 0;
    }
    temp_time_values.used = temp_time_intervals.used = L;
    if (values)
        *values = temp_time_values.entries;
    if (intervals)
        *intervals = temp_time_intervals.entries;
    return L;
}

// --- Indicators

void DSIndicatorJoinedColumn::purgeIndex()
{
    lookup_.release();
    DSIndicatorColumn::purgeIndex();
}

int64_t DSIndicatorJoinedColumn::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset,
                                          int64_t limit)
{
    const int64_t S = setupMissingMaskAtOffset(offset, limit);
    uint8_t *own_missing = missingMaskBytes();
    auto *in = dynamic_cast<DSIndicatorColumn *>(input());
    if (S <= 0 || !own_missing || !temp_bytes.reserve(S)) {
        if (bytes)
            *bytes = nullptr;
        if (missing)
            *missing = nullptr;
        return 0;
    }
    std::memset(temp_bytes.entries, 0, size_t(S));
    temp_bytes.used = S;
    const uint8_t *fv = nullptr, *fm = nullptr;
    const int64_t fbytes = in ? in->getBytes(&fv, &fm) : 0;
    const int64_t L = lookup_.prepare(this, offset, clipped(this, offset, limit));
    std::string key;
    for (int64_t i = 0; i < L; ++i) {
        const int64_t at = offset + i;
        const int64_t r = lookup_.firstMatch(i, key);
        if (r < 0 || !fv || bit(fm, fbytes, r) || (r >> 3) >= fbytes)
            own_missing[at >> 3] = uint8_t(own_missing[at >> 3] | (1u << (at & 7)));
        else if (bit(fv, fbytes, r))
            temp_bytes.entries[at >> 3] = uint8_t(temp_bytes.entries[at >> 3] | (1u << (at & 7)));
    }
    if (bytes)
        *bytes = temp_bytes.entries;
    if (missing)
        *missing = own_missing;
    return S;
}

int64_t DSTextJoinedColumn::maximumTextValueLength()
{
    auto *input = dynamic_cast<DSTextColumn *>(this->input());
    return input ? input->maximumTextValueLength() : 0;
}
