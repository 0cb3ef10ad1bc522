/*
 * Presents several input tables as one long table whose records are those of the inputs laid end
 * to end, in the order of sortedInputTables. ds_stacked_pieces turns a range of stacked records
 * into one stretch per input table, and the columns' value, mask and code getters copy or compute
 * along those stretches into buffers they own. Indexes, counts, bins and pooled statistics are
 * instead merged from the inputs' own results, which ds_stacked_inputs gathers. Where it reports
 * that the inputs' results cannot stand for the stack, counts and bins go to the base class and
 * pooledStatistics returns nothing.
 */
#include "DSStackedTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "DSColumnInput.h"
#include "DSTableInput.h"
#include "ds_column_index.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bits run from the lowest of each byte: record 11 is bit 3 of byte 1, as 11 >> 3 is 1 and 11 & 7
// is 3. There is no bounds check, so the caller must own the byte.
void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

// The length is in bytes, not records. A null mask, or a record past the end of the mask, reads as
// an unset bit, so an input that hands out no mask counts as having nothing missing.
bool bit(const uint8_t *bits, int64_t length, int64_t i)
{
    return bits && length > 0 && (i >> 3) < length && ((bits[i >> 3] >> (i & 7)) & 1);
}

// Null when the column has no table or its table is not a stacked one; the column itself must not
// be null.
const DSStackedTable *stacked_of(const DSColumn *column)
{
    return dynamic_cast<const DSStackedTable *>(column->table());
}

// The stacked missing mask: the column's own rules, then for each piece the
// input's missing bits, or every bit where no accepted input exists.
void mark_pieces_missing(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit)
{
    // Bits are only ever added here, so whatever the caller put in the mask beforehand is kept.
    std::vector<DSStackedPiece> pieces;
    ds_stacked_pieces(column, offset, limit, pieces);
    for (const DSStackedPiece &p : pieces) {
        DSColumn *source = column->inputColumnForTable(p.table);
        // A column linked as input may still be refused by canStackColumn; its records are then
        // marked missing just like those of a table with no input.
        const bool accepted = source && column->canStackColumn(source);
        const uint8_t *missing = nullptr;
        const int64_t length = accepted ? source->getMissingMask(&missing, p.localOffset, p.count) : 0;
        // Masks are addressed by record number on both sides, not from the start of the requested
        // range: the input's bit is at localOffset + i and the stack's at offset + destination +
        // i. Value buffers differ, their first entry being the record at offset.
        for (int64_t i = 0; i < p.count; ++i)
            if (!accepted || bit(missing, length, p.localOffset + i))
                set_bit(mask, offset + p.destination + i);
    }
}

// Grows an index buffer to n entries; false when it cannot.
template <class T>
bool grow_index(ds_index_buffer<T> &buffer, int64_t n)
{
    // The test on entries matters for n = 0: the first call still allocates one entry, so the
    // caller gets a pointer that is not null.
    if (buffer.capacity >= n && buffer.entries)
        return true;
    // The old block stays in the buffer until realloc succeeds, so a failure leaves the previous
    // entries and capacity intact. Entries are moved as raw bytes and new ones are uninitialised,
    // so T must be a plain type and the caller fills them.
    void *grown = std::realloc(buffer.entries, size_t(std::max<int64_t>(n, 1)) * sizeof(T));
    if (!grown)
        return false;
    buffer.entries = static_cast<T *>(grown);
    buffer.capacity = std::max<int64_t>(n, 1);
    return true;
}

// Numbers ascending with NaN last; 0 and -0 are one value.
bool number_before(double a, double b)
{
    // A bare a < b would make NaN equivalent to each number, which is not an order std::sort can
    // work with. Here a NaN comes before nothing and each number comes before NaN.
    return std::isnan(a) ? false : std::isnan(b) || a < b;
}

// NaN differs from itself under ==, so without the second test std::unique would keep one NaN per
// input.
bool same_number(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Texts in collation order, the missing (null) text last.
bool same_text(const char *a, const char *b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Counts the records of the column's table, 0 without a column or table. Callers use it to pass
// over inputs from empty tables, whose index may still hold a NaN entry, as that of
// DSNumericStackedColumn does; merging it would report a missing value that no record has.
int64_t records_in(const DSColumn *column)
{
    return column && column->table() ? column->table()->numberOfRecords() : 0;
}

// The counts of the accepted inputs of one kind (no row mask), with one
// entry for the records of tables without an input, sorted and merged by
// value. A merged entry is missing when all its entries are (numbers) or
// when any is (texts), as the kinds' own counts say.
template <class Column, class Entry, class Clean, class Less, class Same>
std::vector<Entry> merged_counts(const DSStackedInputs &in, const Entry &uncovered, Clean clean, Less less, Same same,
                                 bool missingWhenAll)
{
    // For example, counts of 1 twice and 3 once from one input, and 1 four times and NaN once from
    // another, merge to 1 six times, 3 once and NaN once.
    std::vector<Entry> entries;
    for (DSColumn *source : in.accepted) {
        // Refused or absent inputs are null in the accepted list; the cast leaves them null and
        // they are skipped.
        auto *column = dynamic_cast<Column *>(source);
        if (!column || records_in(column) == 0)
            continue;
        const Entry *c = nullptr;
        const int64_t k = column->getCounts(&c, nullptr, 0);
        for (int64_t j = 0; c && j < k; ++j)
            entries.push_back(clean(c[j]));
    }
    // Decided by records, not by weight: uncovered records whose weights add up to 0 still need
    // their entry, because getIndex has one for them too.
    if (in.uncoveredRecords > 0)
        entries.push_back(uncovered);
    // The merge below compares neighbours only, so the order given by less must bring together the
    // entries that same calls equal.
    std::stable_sort(entries.begin(), entries.end(), less);
    std::vector<Entry> merged;
    for (const Entry &e : entries) {
        if (merged.empty() || !same(merged.back(), e)) {
            merged.push_back(e);
            continue;
        }
        Entry &m = merged.back();
        m.count += e.count;
        m.is_missing = (missingWhenAll ? (m.is_missing && e.is_missing) : (m.is_missing || e.is_missing)) ? 1 : 0;
    }
    return merged;
}

} // namespace

DSStackedInputs ds_stacked_inputs(DSColumn *column)
{
    // One entry is added to accepted for each input table, null where nothing usable is linked, so
    // positions match sortedInputTables. The uncovered totals are kept twice: as records, which
    // decide whether a missing entry exists, and as weights, which give its count. A table without
    // an input, with 3 records weighted 2, 0 and 5, adds 3 records and a weight of 7; unweighted
    // it adds 3 to both.
    DSStackedInputs out;
    auto *table = dynamic_cast<DSStackedTable *>(column->table());
    if (!table)
        return out;
    // A missing-value predicate set on the stacked column is not known to the inputs, so their
    // counts and statistics would treat as valid some records that the stack calls missing.
    bool usable = !(column->apply_missing_values_predicate() &&
                    column->missing_values_predicate().kind() == DSValue::Kind::Predicate);
    const bool weighted = table->anyInputFrequencyWeighted();
    const int32_t *own = nullptr;
    // Without weighted inputs the stacked table's own weights apply.
    if (!weighted && table->getFrequencyWeights(&own) > 0 && own)
        usable = false;
    // Must walk the tables in the same order as ds_stacked_pieces.
    for (DSTable *t : table->sortedInputTables()) {
        const int64_t m = t->numberOfRecords();
        DSColumn *source = column->inputColumnForTable(t);
        const bool accepted = source && column->canStackColumn(source);
        const int32_t *w = nullptr;
        const int64_t wn = weighted ? t->getFrequencyWeights(&w) : 0;
        // A table with some weights but not one per record counts 1 each
        // in the stack and otherwise in its own results.
        if (wn > 0 && wn != m)
            usable = false;
        out.accepted.push_back(accepted ? source : nullptr);
        if (!accepted) {
            out.uncoveredRecords += m;
            if (w && wn == m)
                for (int64_t i = 0; i < m; ++i)
                    out.uncoveredWeight += w[i];
            else
                out.uncoveredWeight += m;
        }
    }
    out.usable = usable;
    return out;
}

std::vector<DSColumn *> ds_stacked_input_columns(const DSColumn *column)
{
    // Unlike ds_stacked_inputs this does not ask canStackColumn, and tables without a linked
    // column leave no gap, so a position here is not a table position.
    std::vector<DSColumn *> out;
    const DSStackedTable *table = stacked_of(column);
    if (!table)
        return out;
    for (DSTable *input : table->sortedInputTables()) {
        // When two inputs belong to one table, the last met counts.
        DSColumn *found = nullptr;
        for (DSManagedObject *member : column->inputs()) {
            auto *link = dynamic_cast<DSColumnInput *>(member);
            if (link && link->column() && link->column()->table() == input)
                found = link->column();
        }
        if (found)
            out.push_back(found);
    }
    return out;
}

int64_t DSTextStackedColumn::maximumTextValueLength()
{
    // Inputs that are not text columns are passed over; without any text input the result is 0.
    int64_t longest = 0;
    for (DSColumn *input : sortedInputColumns())
        if (auto *text = dynamic_cast<DSTextColumn *>(input))
            longest = std::max(longest, text->maximumTextValueLength());
    return longest;
}

// --- The table

bool DSStackedTable::containsInputTable(const DSTable *table) const
{
    for (DSManagedObject *input : inputs())
        if (input->objectForKey("table") == table)
            return true;
    return false;
}

void DSStackedTable::removeInputTable(DSTable *table)
{
    if (!containsInputTable(table))
        return;
    // The columns' links to the table go first, then the table's own input. Each link is taken out
    // of its relationship before it is deleted, and without a context it is only detached.
    DSManagedObjectContext *context = managedObjectContext();
    // The loops run over copies made by toVector, because removing a link changes the relationship
    // that would otherwise be iterated.
    for (DSColumn *column : sortedColumns())
        for (DSManagedObject *link : column->inputs().toVector()) {
            auto *input = dynamic_cast<DSColumnInput *>(link);
            if (input && input->column() && input->column()->table() == table) {
                column->removeObjectForKey("inputs", link);
                if (context)
                    context->deleteObject(link);
            }
        }
    for (DSManagedObject *input : inputs().toVector())
        if (input->objectForKey("table") == table) {
            removeObjectForKey("inputs", input);
            if (context)
                context->deleteObject(input);
        }
}

// The order that defines the stack: record offsets, table positions and origin codes all follow
// from it. Inputs without a table are left out, and tables with equal index keep the order of the
// inputs. The vector is built anew on each call, so a change of a table's index moves its records
// in the stack.
std::vector<DSTable *> DSStackedTable::sortedInputTables() const
{
    std::vector<DSTable *> out;
    for (DSManagedObject *input : inputs())
        if (auto *t = input->objectForKeyAs<DSTable>("table"))
            out.push_back(t);
    std::stable_sort(out.begin(), out.end(), [](const DSTable *a, const DSTable *b) { return a->index() < b->index(); });
    return out;
}

// The position counts within the sorted order and is not the table's own index: with tables of
// index 2 and 7, position 1 gives the one with index 7. Null when out of range.
DSTable *DSStackedTable::inputTableAtIndex(int64_t position) const
{
    const std::vector<DSTable *> tables = sortedInputTables();
    return position >= 0 && position < int64_t(tables.size()) ? tables[size_t(position)] : nullptr;
}

int64_t DSStackedTable::numberOfRecords() const
{
    int64_t n = 0;
    for (DSTable *t : sortedInputTables())
        n += t->numberOfRecords();
    return n;
}

bool DSStackedTable::anyInputFrequencyWeighted() const
{
    for (DSTable *t : sortedInputTables())
        if (t->isFrequencyWeighted())
            return true;
    return false;
}

// Once one input is weighted, the stacked table's own weights are ignored. Tables of 2 unweighted
// records and 3 records weighted 4, 0 and 2 give 1, 1, 4, 0, 2. The pointer leads into
// temp_weights_, which the next such call rewrites.
int64_t DSStackedTable::getFrequencyWeights(const int32_t **weights)
{
    if (!anyInputFrequencyWeighted())
        return DSTable::getFrequencyWeights(weights);
    const int64_t n = numberOfRecords();
    temp_weights_.assign(size_t(n), 1);
    int64_t at = 0;
    for (DSTable *t : sortedInputTables()) {
        const int64_t m = t->numberOfRecords();
        const int32_t *w = nullptr;
        // Weights are taken only when there is one per record; otherwise the table keeps the ones
        // filled in above. ds_stacked_inputs marks that case as not usable, since the input's own
        // counts may differ.
        if (t->getFrequencyWeights(&w) == m && w)
            std::copy(w, w + m, temp_weights_.begin() + at);
        at += m;
    }
    if (weights)
        *weights = n > 0 ? temp_weights_.data() : nullptr;
    return n;
}

// Splits the records from offset on, at most limit of them, into one piece per table touched and
// returns how many records that is. With tables of 3 and 4 records, offset 2 and limit 3 give
// record 2 of the first table at destination 0 and records 0 and 1 of the second at destination 1,
// 3 in all.
int64_t ds_stacked_pieces(const DSColumn *column, int64_t offset, int64_t limit, std::vector<DSStackedPiece> &pieces)
{
    pieces.clear();
    const DSStackedTable *table = stacked_of(column);
    if (!table || offset < 0)
        return 0;
    const int64_t total = table->numberOfRecords();
    // Clamping against total - offset avoids computing offset + limit, so a limit of INT64_MAX is
    // fine. An offset past the end or a negative limit gives 0.
    const int64_t c = std::max<int64_t>(0, std::min(limit, total - offset));
    int64_t e = 0, k = 0;
    for (DSTable *t : table->sortedInputTables()) {
        const int64_t m = t->numberOfRecords();
        // Here e is the stacked number of the table's first record. lo is how many of its records
        // lie before the range and d how many places of the range earlier tables fill; at most one
        // of them is above 0. A table wholly before or after the range gets n <= 0 and no piece.
        const int64_t lo = std::max<int64_t>(0, offset - e);
        const int64_t d = std::max<int64_t>(0, e - offset);
        const int64_t n = std::min(m - lo, c - d);
        if (n > 0)
            pieces.push_back({t, k, lo, d, n});
        e += m;
        // Tables that yield no piece are counted too, so tableIndex stays the position in
        // sortedInputTables even when empty tables lie between.
        ++k;
    }
    return c;
}

// --- Numbers

bool DSNumericStackedColumn::canStackColumn(const DSColumn *column) const
{
    return dynamic_cast<const DSNumericColumn *>(column) != nullptr;
}

int64_t DSNumericStackedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    // The setup must come first: it prepares the mask with the column's own rules, and the pieces'
    // bits are then added to it.
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        mark_pieces_missing(this, bits, offset, limit);
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSNumericStackedColumn::getValues(const double **values)
{
    return getValues(values, 0, table() ? table()->numberOfRecords() : 0);
}

// The first value returned belongs to the record at offset. The values lie in temp_values, so the
// next call overwrites them.
int64_t DSNumericStackedColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = ds_stacked_pieces(this, offset, limit, pieces);
    if (c <= 0 || !temp_values.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    double *out = temp_values.entries;
    // Filled with NaN beforehand, so records of tables without a numeric input, or for which an
    // input returns fewer values than asked, read as NaN rather than as leftovers of an earlier
    // call.
    std::fill(out, out + c, kNaN);
    for (const DSStackedPiece &p : pieces) {
        auto *source = dynamic_cast<DSNumericColumn *>(inputColumnForTable(p.table));
        const double *v = nullptr;
        const int64_t n = source ? source->getValues(&v, p.localOffset, p.count) : 0;
        if (v)
            std::copy(v, v + std::min(n, p.count), out + p.destination);
    }
    temp_values.used = c;
    if (values)
        *values = out;
    return c;
}

int64_t DSNumericStackedColumn::getIndex(const double **index)
{
    // Built once and then reused for as long as used stays above 0. A failed allocation leaves it
    // at 0, so the next call tries again.
    if (temp_index.used <= 0) {
        const DSStackedInputs in = ds_stacked_inputs(this);
        std::vector<double> merged;
        for (DSColumn *source : in.accepted) {
            auto *numeric = dynamic_cast<DSNumericColumn *>(source);
            if (!numeric || records_in(numeric) == 0)
                continue;
            const double *v = nullptr;
            const int64_t k = numeric->getIndex(&v);
            // Turning -0 into 0 fixes which of the two equal values survives the merge. Inputs
            // with the indexes -0, 2, NaN and 0, 5 give 0, 2, 5, NaN.
            for (int64_t j = 0; v && j < k; ++j)
                merged.push_back(v[j] == 0 ? 0.0 : v[j]);
        }
        // The records of a table without an input are missing; and the
        // index is never empty.
        if (in.uncoveredRecords > 0 || merged.empty())
            merged.push_back(kNaN);
        std::sort(merged.begin(), merged.end(), number_before);
        merged.erase(std::unique(merged.begin(), merged.end(), same_number), merged.end());
        if (!grow_index(temp_index, int64_t(merged.size()))) {
            if (index)
                *index = nullptr;
            return 0;
        }
        std::copy(merged.begin(), merged.end(), temp_index.entries);
        temp_index.used = int64_t(merged.size());
    }
    if (index)
        *index = temp_index.entries;
    return temp_index.used;
}

int64_t DSNumericStackedColumn::getCounts(const ds_num_counts_s **counts, const uint8_t *mask, int64_t length)
{
    // With a row mask the inputs' totals are of no use, since they cover whole tables, so the base
    // class counts from the values.
    if (mask)
        return DSNumericColumn::getCounts(counts, mask, length);
    const DSStackedInputs in = ds_stacked_inputs(this);
    if (!in.usable)
        return DSNumericColumn::getCounts(counts, mask, length);
    // The entry for uncovered records is NaN, missing, with their total weight. The final true
    // makes a merged number missing only if each input calls it missing.
    const std::vector<ds_num_counts_s> merged = merged_counts<DSNumericColumn>(
        in, ds_num_counts_s{kNaN, in.uncoveredWeight, 1},
        [](const ds_num_counts_s &c) { return ds_num_counts_s{c.value == 0 ? 0.0 : c.value, c.count, c.is_missing}; },
        [](const ds_num_counts_s &a, const ds_num_counts_s &b) { return number_before(a.value, b.value); },
        [](const ds_num_counts_s &a, const ds_num_counts_s &b) { return same_number(a.value, b.value); }, true);
    // The entries must be those of the index, one for one.
    const double *index = nullptr;
    const int64_t n = getIndex(&index);
    // Callers can pair counts with index entries by position, so any mismatch sends the work to
    // the base class. A stack without records is such a case: its index is a single NaN while the
    // merged counts are empty.
    bool aligned = index && n == int64_t(merged.size());
    for (int64_t j = 0; aligned && j < n; ++j)
        aligned = same_number(index[j], merged[size_t(j)].value);
    if (!aligned || !temp_counts.reserve(n))
        return DSNumericColumn::getCounts(counts, mask, length);
    std::copy(merged.begin(), merged.end(), temp_counts.entries);
    temp_counts.used = n;
    if (counts)
        *counts = temp_counts.entries;
    return n;
}

std::vector<DSBinInfo> DSNumericStackedColumn::binsForMask(const uint8_t *mask, int64_t length, int64_t binCount,
                                                           double resolution, double min, double max, bool empty)
{
    auto inherited = [&] { return DSNumericColumn::binsForMask(mask, length, binCount, resolution, min, max, empty); };
    // Inputs can be added bin by bin only if they all cut the same bins, so both limits must be
    // given; left open, each input could choose its own. Empty bins must be wanted too, as each
    // slot has to be filled.
    if (mask || !empty || std::isnan(min) || std::isnan(max) || binCount <= 0)
        return inherited();
    const DSStackedInputs in = ds_stacked_inputs(this);
    if (!in.usable)
        return inherited();
    std::vector<std::optional<DSBinInfo>> slots(static_cast<size_t>(binCount), std::nullopt);
    for (DSColumn *source : in.accepted) {
        auto *numeric = dynamic_cast<DSNumericColumn *>(source);
        if (!numeric || records_in(numeric) == 0)
            continue;
        // With 3 bins, inputs counting 2, 0, 1 and 0, 4, 1 add up to 2, 4, 2. Records without an
        // accepted input add nothing.
        for (const DSBinInfo &bin : numeric->binsForMask(nullptr, 0, binCount, resolution, min, max, true)) {
            const int64_t i = bin.index();
            if (i < 0 || i >= binCount)
                continue;
            // The first input to report a bin supplies its bounds, with a count of 0 so that its
            // own count is added once below.
            if (!slots[size_t(i)])
                slots[size_t(i)] = DSBinInfo::binInfoWithCount(0, bin.lower(), bin.upper(), i);
            slots[size_t(i)]->count += bin.count;
        }
    }
    std::vector<DSBinInfo> bins;
    for (const auto &slot : slots) {
        // A slot that no input filled has no known bounds, so the whole result is computed by the
        // base class instead of returned with a gap. This also covers a stack with no numeric
        // input that has records.
        if (!slot)
            return inherited();
        bins.push_back(*slot);
    }
    return bins;
}

// Combines per-input statistics, fetched through inputStats, without reading the stacked values.
// Bit 1 of options asks for minimum and maximum, bit 2 for mean and variances; what is not asked
// for stays NaN. No result means that the caller must compute from the values.
std::optional<ds_stats_s> DSNumericStackedColumn::pooledStatistics(
    unsigned options, const std::function<ds_stats_s(DSNumericColumn *)> &inputStats)
{
    // Quartiles and the median absolute deviation need the values.
    if (options & 0xF0u)
        return std::nullopt;
    const DSStackedInputs in = ds_stacked_inputs(this);
    if (!in.usable)
        return std::nullopt;
    // Records without an accepted input open the missing total, by weight; the count starts at 0.
    ds_stats_s result{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, in.uncoveredWeight};
    double mean = 0, m2 = 0;
    for (DSColumn *source : in.accepted) {
        auto *numeric = dynamic_cast<DSNumericColumn *>(source);
        if (!numeric)
            continue;
        const ds_stats_s s = inputStats(numeric);
        // Added before the test on count, so an input whose values are all missing still counts
        // here. Skipping it afterwards keeps its mean out of the pool and avoids dividing by a
        // total of 0.
        result.missing += s.missing;
        if (s.count <= 0)
            continue;
        if (options & 1u) {
            if (std::isnan(result.min) || s.min < result.min)
                result.min = s.min;
            if (std::isnan(result.max) || s.max > result.max)
                result.max = s.max;
        }
        if (options & 2u) {
            // The pairwise update of the mean and the sum of squared
            // deviations: no digits lost to a large mean.
            const double n = double(s.count), total = double(result.count), t = total + n;
            const double delta = s.avg - mean;
            // For the values 1, 3 and then 6: the first input has mean 2 and biased variance 1,
            // giving mean 2 and m2 = 2. The second has delta 4, so the mean becomes 2 + 4 * 1 / 3
            // = 3.33 and m2 becomes 2 + 16 * 2 * 1 / 3 = 12.67. The biased variance is then 4.22
            // and the unbiased 6.33.
            mean += delta * n / t;
            m2 += s.var_biased * n + delta * delta * total * n / t;
        }
        // Must follow the update above, which needs the count of the earlier inputs alone.
        result.count += s.count;
    }
    if ((options & 2u) && result.count > 0) {
        result.avg = mean;
        result.var_biased = m2 / double(result.count);
        // With a count of 1 the unbiased variance would divide by 0, so it stays NaN.
        if (result.count > 1)
            result.var_unbiased = m2 / double(result.count - 1);
    }
    return result;
}

// --- Texts

bool DSTextStackedColumn::canStackColumn(const DSColumn *column) const
{
    return dynamic_cast<const DSTextColumn *>(column) != nullptr;
}

int64_t DSTextStackedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        mark_pieces_missing(this, bits, offset, limit);
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSTextStackedColumn::getTextValues(const char *const **values)
{
    return getTextValues(values, 0, table() ? table()->numberOfRecords() : 0);
}

// The array belongs to temp_pointers, but the texts it points to belong to the inputs. Null stands
// for records without a text input.
int64_t DSTextStackedColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = ds_stacked_pieces(this, offset, limit, pieces);
    if (c < 1 || !temp_pointers.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    const char **out = temp_pointers.entries;
    std::fill(out, out + c, nullptr);
    // The pointers of each input stay valid: each input is read once here.
    for (const DSStackedPiece &p : pieces) {
        auto *source = dynamic_cast<DSTextColumn *>(inputColumnForTable(p.table));
        const char *const *v = nullptr;
        const int64_t n = source ? source->getTextValues(&v, p.localOffset, p.count) : 0;
        if (v)
            std::copy(v, v + std::min(n, p.count), out + p.destination);
    }
    temp_pointers.used = c;
    if (values)
        *values = out;
    return c;
}

int64_t DSTextStackedColumn::getIndex(const char *const **index)
{
    // A flag rather than used > 0, because a text index can be empty: without records there is
    // neither a text nor a missing entry, and that result is cached as well.
    if (!has_index_) {
        const DSStackedInputs in = ds_stacked_inputs(this);
        std::vector<const char *> merged;
        bool missing = in.uncoveredRecords > 0;
        for (DSColumn *source : in.accepted) {
            auto *text = dynamic_cast<DSTextColumn *>(source);
            if (!text || records_in(text) == 0)
                continue;
            const char *const *v = nullptr;
            const int64_t k = text->getIndex(&v);
            for (int64_t j = 0; v && j < k; ++j) {
                // Empty and null texts are both treated as missing and share one null entry at the
                // end. Indexes b, c, null and a, b merge to a, b, c, null.
                if (v[j] && *v[j])
                    merged.push_back(v[j]);
                else
                    missing = true;
            }
        }
        std::sort(merged.begin(), merged.end(), [](const char *a, const char *b) { return ds_collate_strings(a, b) < 0; });
        merged.erase(std::unique(merged.begin(), merged.end(), same_text), merged.end());
        const int64_t n = int64_t(merged.size()) + (missing ? 1 : 0);
        if (!grow_index(temp_index, n)) {
            if (index)
                *index = nullptr;
            return 0;
        }
        // Copies: the inputs' texts live in their buffers.
        index_texts_.assign(merged.begin(), merged.end());
        // Pointers are taken only after all copies are in place, since filling the vector could
        // move the strings. They stay good until index_texts_ is next changed.
        for (size_t j = 0; j < index_texts_.size(); ++j)
            temp_index.entries[j] = index_texts_[j].c_str();
        if (missing)
            temp_index.entries[n - 1] = nullptr;
        temp_index.used = n;
        has_index_ = true;
    }
    if (index)
        *index = temp_index.entries;
    return temp_index.used;
}

int64_t DSTextStackedColumn::getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length)
{
    if (mask)
        return DSTextColumn::getCounts(counts, mask, length);
    const DSStackedInputs in = ds_stacked_inputs(this);
    if (!in.usable)
        return DSTextColumn::getCounts(counts, mask, length);
    // Empty texts are made null first, so they join the entry of the missing records. The final
    // false makes a merged text missing as soon as one input calls it missing.
    const std::vector<ds_txt_counts_s> merged = merged_counts<DSTextColumn>(
        in, ds_txt_counts_s{nullptr, in.uncoveredWeight, 1},
        [](const ds_txt_counts_s &c) {
            return ds_txt_counts_s{c.text && *c.text ? c.text : nullptr, c.count, c.is_missing};
        },
        [](const ds_txt_counts_s &a, const ds_txt_counts_s &b) { return ds_collate_strings(a.text, b.text) < 0; },
        [](const ds_txt_counts_s &a, const ds_txt_counts_s &b) { return same_text(a.text, b.text); }, false);
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    // The same check against the index as for numbers, but an empty index also goes to the base
    // class.
    bool aligned = index && n == int64_t(merged.size()) && n > 0;
    for (int64_t j = 0; aligned && j < n; ++j)
        aligned = same_text(index[j], merged[size_t(j)].text);
    if (!aligned || !temp_counts.reserve(n))
        return DSTextColumn::getCounts(counts, mask, length);
    // The text pointers come from the index, whose copies this column owns, and not from the
    // merged entries, which point into the inputs' buffers.
    for (int64_t j = 0; j < n; ++j)
        temp_counts.entries[j] = {index[j], merged[size_t(j)].count, merged[size_t(j)].is_missing};
    temp_counts.used = n;
    if (counts)
        *counts = temp_counts.entries;
    return n;
}

// --- Times

bool DSTimeStackedColumn::canStackColumn(const DSColumn *column) const
{
    const auto *time = dynamic_cast<const DSTimeColumn *>(column);
    // Columns with different relative units are not stacked, because their plain numbers would not
    // be comparable.
    return time && time->relativeTimeUnit() == relativeTimeUnit();
}

int64_t DSTimeStackedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (uint8_t *bits = missingMaskBytes())
        mark_pieces_missing(this, bits, offset, limit);
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

int64_t DSTimeStackedColumn::getTimeValues(const double **values, const double **intervals)
{
    return getTimeValues(values, intervals, 0, table() ? table()->numberOfRecords() : 0);
}

int64_t DSTimeStackedColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                           int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = ds_stacked_pieces(this, offset, limit, pieces);
    if (c <= 0 || !temp_time_values.reserve(c) || !temp_time_intervals.reserve(c)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    // Values and intervals are filled and copied separately, so an input that returns only one of
    // the two leaves NaN in the other.
    std::fill(temp_time_values.entries, temp_time_values.entries + c, kNaN);
    std::fill(temp_time_intervals.entries, temp_time_intervals.entries + c, kNaN);
    for (const DSStackedPiece &p : pieces) {
        auto *source = dynamic_cast<DSTimeColumn *>(inputColumnForTable(p.table));
        const double *v = nullptr, *d = nullptr;
        const int64_t n = source ? source->getTimeValues(&v, &d, p.localOffset, p.count) : 0;
        if (v)
            std::copy(v, v + std::min(n, p.count), temp_time_values.entries + p.destination);
        if (d)
            std::copy(d, d + std::min(n, p.count), temp_time_intervals.entries + p.destination);
    }
    temp_time_values.used = temp_time_intervals.used = c;
    if (values)
        *values = temp_time_values.entries;
    if (intervals)
        *intervals = temp_time_intervals.entries;
    return c;
}

// --- Indicators

bool DSIndicatorStackedColumn::canStackColumn(const DSColumn *column) const
{
    return dynamic_cast<const DSIndicatorColumn *>(column) != nullptr;
}

// Both results are bit masks addressed by stacked record number, so the caller looks up a record
// directly without subtracting offset. The return value is their length in bytes, and 0 with null
// pointers on failure.
int64_t DSIndicatorStackedColumn::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset,
                                           int64_t limit)
{
    // S sizes the value bits as well, so a record has the same byte and bit in both buffers.
    const int64_t S = setupMissingMaskAtOffset(offset, limit);
    uint8_t *own_missing = missingMaskBytes();
    if (S <= 0 || !own_missing || !temp_bytes.reserve(S)) {
        if (bytes)
            *bytes = nullptr;
        if (missing)
            *missing = nullptr;
        return 0;
    }
    // Cleared first because bits are only set below; a record that is neither missing nor set
    // reads as 0.
    std::memset(temp_bytes.entries, 0, size_t(S));
    temp_bytes.used = S;
    std::vector<DSStackedPiece> pieces;
    ds_stacked_pieces(this, offset, limit, pieces);
    for (const DSStackedPiece &p : pieces) {
        DSColumn *source = inputColumnForTable(p.table);
        auto *indicator = source && canStackColumn(source) ? dynamic_cast<DSIndicatorColumn *>(source) : nullptr;
        if (!indicator) {
            for (int64_t i = 0; i < p.count; ++i)
                set_bit(own_missing, offset + p.destination + i);
            continue;
        }
        const uint8_t *v = nullptr, *m = nullptr;
        const int64_t n = indicator->getBytes(&v, &m, p.localOffset, p.count);
        for (int64_t i = 0; n > 0 && i < p.count; ++i) {
            const int64_t at = offset + p.destination + i, from = p.localOffset + i;
            // Missing wins: the value bit of a record missing in its input is not copied and stays
            // 0, whatever the input holds there.
            if (bit(m, n, from))
                set_bit(own_missing, at);
            else if (bit(v, n, from))
                set_bit(temp_bytes.entries, at);
        }
    }
    if (bytes)
        *bytes = temp_bytes.entries;
    if (missing)
        *missing = own_missing;
    return S;
}

// --- Origin columns

int64_t DSNumericSourceIndexColumn::getMissingMask(const uint8_t **mask)
{
    // No record lacks an origin, so there is no mask; null with length 0 reads as nothing missing.
    if (mask)
        *mask = nullptr;
    return 0;
}

int64_t DSNumericSourceIndexColumn::getValues(const double **values)
{
    return getValues(values, 0, table() ? table()->numberOfRecords() : 0);
}

int64_t DSNumericSourceIndexColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = ds_stacked_pieces(this, offset, limit, pieces);
    if (c <= 0 || !temp_values.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    // Numbers each record within its own table, from 1: tables of 2 and 3 records give 1, 2, 1, 2,
    // 3. The pieces fill all c places, so no prior fill is needed.
    for (const DSStackedPiece &p : pieces)
        for (int64_t i = 0; i < p.count; ++i)
            temp_values.entries[p.destination + i] = double(p.localOffset + i + 1);
    temp_values.used = c;
    if (values)
        *values = temp_values.entries;
    return c;
}

int64_t DSNumericSourceIndexColumn::getIndex(const double **index)
{
    // The values are 1 up to the record count of the longest input, so the index follows without
    // reading any records. It is rebuilt on each call and thus keeps up with changes in the
    // inputs.
    int64_t largest = 0;
    if (const auto *stacked = stacked_of(this))
        for (DSTable *t : stacked->sortedInputTables())
            largest = std::max(largest, t->numberOfRecords());
    // Never empty: without records the one entry is NaN.
    const int64_t n = std::max<int64_t>(largest, 1);
    if (!grow_index(temp_index, n)) {
        if (index)
            *index = nullptr;
        return 0;
    }
    for (int64_t j = 0; j < n; ++j)
        temp_index.entries[j] = largest > 0 ? double(j + 1) : kNaN;
    temp_index.used = n;
    if (index)
        *index = temp_index.entries;
    return n;
}

namespace {

// The records' indexed values, value(piece, i) for the i-th record of each
// piece; 0 without records or memory.
template <typename Value>
int64_t stacked_indexed_values(const DSColumn *column, ds_cache_buffer<int32_t> &out,
                               std::vector<DSStackedPiece> &pieces, const int32_t **values, Value value)
{
    // The limit of INT64_MAX is clamped to the records there are, so the pieces are whole tables
    // with localOffset 0. They are left in pieces for the caller.
    const int64_t c = ds_stacked_pieces(column, 0, INT64_MAX, pieces);
    if (c <= 0 || !out.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    for (const DSStackedPiece &p : pieces)
        for (int64_t i = 0; i < p.count; ++i)
            out.entries[p.destination + i] = value(p, i);
    out.used = c;
    if (values)
        *values = out.entries;
    return c;
}

} // namespace

// Codes are positions in getIndex, which holds j + 1 at position j, hence no + 1 here. As the
// pieces are whole tables, the largest piece is also the length of that index.
int64_t DSNumericSourceIndexColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = stacked_indexed_values(this, caches_->temp_indexed_values, pieces, values,
                                             [](const DSStackedPiece &p, int64_t i) { return int32_t(p.localOffset + i); });
    if (bins) {
        int64_t largest = 0;
        for (const DSStackedPiece &p : pieces)
            largest = std::max(largest, p.count);
        *bins = c > 0 ? largest : 0;
    }
    return c;
}

// One entry per input table in stack order, neither sorted by text nor merged: two tables of the
// same name keep two entries. The codes of getIndexedValues rely on this, being table positions.
int64_t DSTextSourceNameColumn::getIndex(const char *const **index)
{
    std::vector<std::string> names;
    if (const auto *stacked = stacked_of(this))
        for (DSTable *t : stacked->sortedInputTables())
            names.push_back(t->name());
    const int64_t n = int64_t(names.size());
    // Pointers handed out before stay valid while the names are the same.
    if (names != index_names_ || temp_index.used != n || !temp_index.entries) {
        if (!grow_index(temp_index, n)) {
            if (index)
                *index = nullptr;
            return 0;
        }
        // The names are moved in before the pointers are taken, so that these lead into the member
        // and not into the local vector.
        index_names_ = std::move(names);
        for (int64_t j = 0; j < n; ++j)
            temp_index.entries[j] = index_names_[size_t(j)].c_str();
        temp_index.used = n;
    }
    if (index)
        *index = temp_index.entries;
    return n;
}

// Each record's code is the position of its table. Tables of 2, 0 and 1 records give the codes 0,
// 0, 2 and 3 bins, the empty table keeping its place.
int64_t DSTextSourceNameColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = stacked_indexed_values(this, caches_->temp_indexed_values, pieces, values,
                                             [](const DSStackedPiece &p, int64_t) { return int32_t(p.tableIndex); });
    const auto *stacked = stacked_of(this);
    if (bins)
        *bins = c > 0 && stacked ? int64_t(stacked->sortedInputTables().size()) : 0;
    return c;
}

int64_t DSTextSourceNameColumn::getMissingMask(const uint8_t **mask)
{
    if (mask)
        *mask = nullptr;
    return 0;
}

int64_t DSTextSourceNameColumn::getTextValues(const char *const **values)
{
    return getTextValues(values, 0, table() ? table()->numberOfRecords() : 0);
}

int64_t DSTextSourceNameColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    const int64_t c = ds_stacked_pieces(this, offset, limit, pieces);
    if (c < 1 || !temp_pointers.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    // Kept apart from index_names_, so refilling it leaves the pointers handed out by getIndex
    // alone. The list is completed before any pointer is taken, since growing it could move the
    // strings. Records of one table share one pointer, and the next call replaces the texts.
    names_.clear();
    if (const auto *stacked = stacked_of(this))
        for (DSTable *t : stacked->sortedInputTables())
            names_.push_back(t->name());
    for (const DSStackedPiece &p : pieces)
        for (int64_t i = 0; i < p.count; ++i)
            temp_pointers.entries[p.destination + i] = names_[size_t(p.tableIndex)].c_str();
    temp_pointers.used = c;
    if (values)
        *values = temp_pointers.entries;
    return c;
}
