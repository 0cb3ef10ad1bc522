#include "DSStackedTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSColumnInput.h"
#include "DSTableInput.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void set_bit(uint8_t *bits, int64_t i)
{
    bits[i >> 3] = uint8_t(bits[i >> 3] | (1u << (i & 7)));
}

bool bit(const uint8_t *bits, int64_t length, int64_t i)
{
    return bits && length > 0 && (i >> 3) < length && ((bits[i >> 3] >> (i & 7)) & 1);
}

const DSStackedTable *stacked_of(const DSColumn *column)
{
    return dynamic_cast<const DSStackedTable *>(column->table());
}

// The stacked missing mask: the column's own rules, then for each piece the
// input's missing bits, or every bit where no accepted input exists.
void mark_pieces_missing(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit)
{
    std::vector<DSStackedPiece> pieces;
    ds_stacked_pieces(column, offset, limit, pieces);
    for (const DSStackedPiece &p : pieces) {
        DSColumn *source = column->inputColumnForTable(p.table);
        const bool accepted = source && column->canStackColumn(source);
        const uint8_t *missing = nullptr;
        const int64_t length = accepted ? source->getMissingMask(&missing, p.localOffset, p.count) : 0;
        for (int64_t i = 0; i < p.count; ++i)
            if (!accepted || bit(missing, length, p.localOffset + i))
                set_bit(mask, offset + p.destination + i);
    }
}

} // namespace

std::vector<DSColumn *> ds_stacked_input_columns(const DSColumn *column)
{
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
    DSManagedObjectContext *context = managedObjectContext();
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

std::vector<DSTable *> DSStackedTable::sortedInputTables() const
{
    std::vector<DSTable *> out;
    for (DSManagedObject *input : inputs())
        if (auto *t = input->objectForKeyAs<DSTable>("table"))
            out.push_back(t);
    std::stable_sort(out.begin(), out.end(), [](const DSTable *a, const DSTable *b) { return a->index() < b->index(); });
    return out;
}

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
        if (t->getFrequencyWeights(&w) == m && w)
            std::copy(w, w + m, temp_weights_.begin() + at);
        at += m;
    }
    if (weights)
        *weights = n > 0 ? temp_weights_.data() : nullptr;
    return n;
}

int64_t ds_stacked_pieces(const DSColumn *column, int64_t offset, int64_t limit, std::vector<DSStackedPiece> &pieces)
{
    pieces.clear();
    const DSStackedTable *table = stacked_of(column);
    if (!table || offset < 0)
        return 0;
    const int64_t total = table->numberOfRecords();
    const int64_t c = std::max<int64_t>(0, std::min(limit, total - offset));
    int64_t e = 0, k = 0;
    for (DSTable *t : table->sortedInputTables()) {
        const int64_t m = t->numberOfRecords();
        const int64_t lo = std::max<int64_t>(0, offset - e);
        const int64_t d = std::max<int64_t>(0, e - offset);
        const int64_t n = std::min(m - lo, c - d);
        if (n > 0)
            pieces.push_back({t, k, lo, d, n});
        e += m;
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

// --- Times

bool DSTimeStackedColumn::canStackColumn(const DSColumn *column) const
{
    const auto *time = dynamic_cast<const DSTimeColumn *>(column);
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

int64_t DSIndicatorStackedColumn::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset,
                                           int64_t limit)
{
    const int64_t S = setupMissingMaskAtOffset(offset, limit);
    uint8_t *own_missing = missingMaskBytes();
    if (S <= 0 || !own_missing || !temp_bytes.reserve(S)) {
        if (bytes)
            *bytes = nullptr;
        if (missing)
            *missing = nullptr;
        return 0;
    }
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
    for (const DSStackedPiece &p : pieces)
        for (int64_t i = 0; i < p.count; ++i)
            temp_values.entries[p.destination + i] = double(p.localOffset + i + 1);
    temp_values.used = c;
    if (values)
        *values = temp_values.entries;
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
