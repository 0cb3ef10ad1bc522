/*
 * Groups a table's records by the labels of its active inputs, has the table's aggregations
 * computed for each group and can store the result as a new table. recomputePivot gives each
 * record one mixed-radix label index, recomputeNonEmptyRowsWithMask numbers the label indexes that
 * occur among kept records, and recomputeFunctionsWithMask passes those rows to the aggregations
 * and ranks them. The stages share the engine and must run in that order, since each reads what
 * the previous one left there. Readers turn a shown row into a value index or label index through
 * the ranking, and the stored columns are filled through the same readers.
 */
#include "DSPivot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSColumnAggregators.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSIndexedObjects.h"
#include "DSModelError.h"
#include "DSNumericColumn.h"
#include "DSNumericDataColumn.h"
#include "DSPivotCalculators.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextDataColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_parallel.h"
#include "ds_sort.h"
#include "ds_thread_pool.h"
#include "ds_uncleared.h"
#include "store/DSManagedObjectContext.h"

namespace {

// Inputs with an index of 6 or more get no labels and do not enter the label index.
constexpr int64_t slot_count = 6;
constexpr int64_t width_count = 20;
// Label indexes are compared as doubles on the sorting path: exact below 2^53.
constexpr int64_t label_space_limit = int64_t(1) << 53;
// Label spaces up to this size find rows through a direct table.
constexpr int64_t direct_space_limit = int64_t(1) << 24;

// Below 65536 records the work stays in a single chunk; from there on there is one chunk per pool
// thread, at most 24.
unsigned chunks_for(int64_t count)
{
    return count < (int64_t(1) << 16) ? 1u : unsigned(std::min<size_t>(ds_thread_pool_size(), 24));
}

} // namespace

// Everything the pivot derives from its table. None of it is stored with the managed object: it
// goes when the object turns into a fault and must be recomputed afterwards.
struct DSPivot::Engine {
    std::array<std::vector<std::string>, slot_count> labels;
    // Parallel to labels: the readers check an index against the label count alone and then use it
    // here, so a calculator has to fill both to the same length.
    std::array<std::vector<DSPivotValue>, slot_count> values;
    std::vector<std::unique_ptr<DSPivotCalculator>> calculators = ds_make_pivot_calculators();
    ds_uncleared_vector<int64_t> record2labelIndex;
    // The row of each record, in label order and not in ranked order; -1 for a record in no row.
    ds_uncleared_vector<int32_t> record2valueIndex;
    // Strictly ascending, one entry per row, which is what lets the sorting path bisect it.
    std::vector<int64_t> valueIndex2labelIndex;
    int64_t nonempty_count = 0;
    // How far the label index moves when a slot's label moves by one: the product of the label
    // counts of the active inputs in higher slots.
    std::array<int64_t, width_count> widths{};
    // Product of the label counts of every active input: the label space.
    int64_t label_space = 1;
    bool too_large = false;
    std::vector<ds_sortable_entry_s> sorted_entries;
    bool ranked = false;
};

DSPivot::DSPivot() = default;
DSPivot::~DSPivot() = default;

// Built on first use, also by the const readers, so a pivot that was never computed answers with 0
// rows and not with a null engine.
DSPivot::Engine &DSPivot::engine() const
{
    if (!engine_) {
        engine_ = std::make_unique<Engine>();
        // 1 is the neutral width; with the zeros of the initialiser labelOfSlot would have nothing
        // to divide by and the products in recomputePivot would stay 0.
        engine_->widths.fill(1);
    }
    return *engine_;
}

DSTable *DSPivot::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSPivot::setOwner(DSTable *table) { setObjectForKey("owner", table); }
DSAggregation *DSPivot::sort_by_aggregation() const { return objectForKeyAs<DSAggregation>("sort_by_aggregation"); }
void DSPivot::setSort_by_aggregation(DSAggregation *a) { setObjectForKey("sort_by_aggregation", a); }

void DSPivot::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *input : sortedIndexedObjects(inputs()))
        appendDependencies(list, input);
}

void DSPivot::prepareForDeletion()
{
    // The pivot leaves its table while owner and index can still be read, ahead of the base
    // class's own preparation.
    if (DSTable *table = owner()) {
        table->removePivotFromIndex(index());
        table->removeObjectForKey("pivots", this);
    }
    DSManagedObject::prepareForDeletion();
}

void DSPivot::didTurnIntoFault()
{
    engine_.reset();
    DSManagedObject::didTurnIntoFault();
}

// --- Inputs

std::vector<DSPivotInput *> DSPivot::sortedInputs() const
{
    DSTable *table = owner();
    // Inputs at or past the table's pivot_input_count are left out, even enabled ones: with a
    // count of 2 only indexes 0 and 1 take part. A pivot without a table has no inputs here,
    // whereas inputAtIndex searches the whole set.
    const int64_t shown = table ? table->pivot_input_count() : 0;
    std::vector<DSPivotInput *> out;
    for (DSManagedObject *o : sortedIndexedObjects(inputs()))
        if (auto *input = dynamic_cast<DSPivotInput *>(o); input && input->index() < shown)
            out.push_back(input);
    return out;
}

// The first enabled input is the most significant digit of the label index, so its labels change
// slowest from row to row; the ranking relies on this for its groups.
DSPivotInput *DSPivot::firstEnabledInput() const
{
    for (DSPivotInput *input : sortedInputs())
        if (input->isActive())
            return input;
    return nullptr;
}

int64_t DSPivot::numberOfEnabledInputs() const
{
    int64_t n = 0;
    for (DSPivotInput *input : sortedInputs())
        n += input->isActive();
    return n;
}

DSPivotInput *DSPivot::inputAtIndex(int64_t index) const
{
    return dynamic_cast<DSPivotInput *>(indexedObjectInSet(inputs(), index));
}

void DSPivot::moveInputAtIndex(int64_t from, int64_t to) { moveIndexedObjectInSet(inputs(), from, to); }

// --- Label index

void DSPivot::recomputePivot()
{
    Engine &e = engine();
    DSTable *table = owner();
    const int64_t N = table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
    // Written by the first digit, or filled with 0 after the inputs.
    e.record2labelIndex.resize(size_t(N));
    DSPivotLabelIndex labelIndex{e.record2labelIndex.data(), N};
    e.widths.fill(1);
    e.label_space = 1;
    e.too_large = false;
    // The stored texts of every active input are expanded at once, ahead of
    // the label indexes that read them one input at a time.
    std::vector<DSTextDataColumn *> texts;
    for (DSPivotInput *input : sortedInputs())
        if (auto *text = input->isActive() ? dynamic_cast<DSTextDataColumn *>(input->column()) : nullptr)
            texts.push_back(text);
    DSTextDataColumn::setUpColumns(texts);
    for (DSPivotInput *input : sortedInputs()) {
        // Past the exact range the pivot has no rows; the label indexes
        // would only overflow.
        if (!input->isActive() || e.too_large)
            continue;
        const int64_t k = input->index();
        if (k < 0 || k >= slot_count)
            continue;
        e.labels[size_t(k)].clear();
        e.values[size_t(k)].clear();
        int64_t n = 0;
        // The first calculator that accepts the column decides its labels, so the order of the
        // list matters. It folds the input's digit into labelIndex and returns the label count.
        for (const auto &calculator : e.calculators)
            if (calculator->willCalculatePivotIndexForColumn(input->column())) {
                n = calculator->calculatePivotIndex(labelIndex, input->column(), e.labels[size_t(k)],
                                                    e.values[size_t(k)]);
                break;
            }
        // An input without any label counts as one with a single label; a factor of 0 would wipe
        // out the widths and divide by zero in the limit check below.
        n = std::max<int64_t>(n, 1);
        // Every lower slot now steps over all n labels of this one. With 3 labels in slot 0 and 4
        // in slot 1 the widths become 4 and 1, and the labels (1, 3) have the index 1 x 4 + 3 = 7.
        for (int64_t j = 0; j < k; ++j)
            e.widths[size_t(j)] *= n;
        // Dividing the limit avoids forming a product that could overflow. At a label space of
        // 2^50, n = 8 just fits (2^53 / 8 = 2^50), while n = 16 is too large.
        if (e.label_space > label_space_limit / n)
            e.too_large = true;
        else
            e.label_space *= n;
    }
    // When no input wrote a digit, all records share label index 0 and the label space is 1, so
    // the pivot has one row as soon as a record is kept.
    if (labelIndex.zero)
        ds_parallel_assign<int64_t>(e.record2labelIndex, size_t(N), 0);
}

// --- Rows

void DSPivot::recomputeNonEmptyRowsWithMask(const uint8_t *mask, int64_t length)
{
    Engine &e = engine();
    DSTable *table = owner();
    const int64_t N = table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
    // The table may have grown since the pivot last ran: one row entry per
    // record of the table as it is now, -1 for a record in no row.
    e.valueIndex2labelIndex.clear();
    e.nonempty_count = 0;
    e.sorted_entries.clear();
    e.ranked = false;
    // The row entries are still sized to the table, so that the aggregations and recordRows see
    // one entry per record, each in no row.
    if (e.too_large) {
        ds_parallel_assign<int32_t>(e.record2valueIndex, size_t(N), -1);
        return;
    }
    // Records past the label index (added after recomputePivot) have none yet.
    const int64_t n = std::min<int64_t>(N, int64_t(e.record2labelIndex.size()));
    const int64_t *L = e.record2labelIndex.data();
    // The mask holds one bit per record, lowest bit first, and length counts bytes: record 10 is
    // bit 2 of byte 1. Records beyond the mask are dropped, as in DSAggregationRecords::kept.
    auto counts = [&](int64_t i) { return !mask || ((i >> 3) < length && ((mask[i >> 3] >> (i & 7)) & 1)); };
    const unsigned chunks = chunks_for(n);
    // The second bound keeps a few records from paying for a large table: 1000 records allow at
    // most 5024 label indexes here, and anything wider is sorted.
    if (e.label_space <= std::max<int64_t>(direct_space_limit, 0) && e.label_space <= 4 * n + 1024) {
        // A table over the label space marks the occupied label indexes;
        // their ranks are the rows.
        std::vector<int32_t> row_of(size_t(e.label_space), 0);
        // Read before writing: an entry already marked is left alone, so the
        // shared cache lines stay clean after the first few records.
        ds_parallel_for(chunks, uint64_t(n), [&](unsigned, int64_t s, int64_t t) {
            for (int64_t i = s; i < t; ++i)
                if (counts(i) && L[i] >= 0 && L[i] < e.label_space) {
                    // Several chunks may meet the same label index. They all store the same 1, so
                    // relaxed order is enough, but the access must be atomic to avoid a data race.
                    std::atomic_ref<int32_t> mark(row_of[size_t(L[i])]);
                    if (!mark.load(std::memory_order_relaxed))
                        mark.store(1, std::memory_order_relaxed);
                }
        });
        // The marks are replaced by ranks in place: with label indexes 1 and 4 occupied, the rows
        // are {1, 4} and row_of[4] becomes 1. Going upwards keeps the rows in label order.
        int32_t rows = 0;
        for (int64_t l = 0; l < e.label_space; ++l)
            if (row_of[size_t(l)]) {
                e.valueIndex2labelIndex.push_back(l);
                row_of[size_t(l)] = rows++;
            }
        e.nonempty_count = rows;
        // Every entry is written here, those of records past the label index -1.
        e.record2valueIndex.resize(size_t(N));
        int32_t *R = e.record2valueIndex.data();
        ds_parallel_for(chunks_for(N), uint64_t(N), [&](unsigned, int64_t s, int64_t t) {
            const int64_t indexed = std::min(t, n);
            // An unoccupied entry also holds 0, the same as the first rank, so this test has to
            // match the one of the marking pass; a record that was not marked there would
            // otherwise land in row 0.
            for (int64_t i = s; i < indexed; ++i)
                R[i] = counts(i) && L[i] >= 0 && L[i] < e.label_space ? row_of[size_t(L[i])] : -1;
            // A chunk that lies wholly past the label index skips the loop above and starts at s.
            for (int64_t i = std::max(s, indexed); i < t; ++i)
                R[i] = -1;
        });
        return;
    }
    // The pass at the end writes only the counted records, and the early return for too many rows
    // writes none, so the -1 has to be in place beforehand.
    ds_parallel_assign<int32_t>(e.record2valueIndex, size_t(N), -1);
    // Otherwise the counted label indexes, sorted, give the rows, and each
    // record finds its row by bisection.
    std::vector<double> sorted;
    sorted.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i)
        if (counts(i))
            sorted.push_back(double(L[i]));
    ds_parallel_sort(sorted.data(), nullptr, int64_t(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i] != sorted[i - 1])
            e.valueIndex2labelIndex.push_back(int64_t(sorted[i]));
    // Swapping gives the buffer back before the parallel pass; clear() would keep its capacity.
    std::vector<double>().swap(sorted);
    // Row numbers are stored as int32_t. With more rows than that can number, the pivot has none,
    // just as for a label space that is too large.
    if (e.valueIndex2labelIndex.size() > size_t(std::numeric_limits<int32_t>::max())) {
        e.valueIndex2labelIndex.clear();
        return;
    }
    e.nonempty_count = int64_t(e.valueIndex2labelIndex.size());
    const auto &rows = e.valueIndex2labelIndex;
    // Each counted label index is among the rows, so lower_bound finds an exact match: with rows
    // {3, 90, 500}, label index 90 gives row 1.
    ds_parallel_for(chunks, uint64_t(n), [&](unsigned, int64_t s, int64_t t) {
        for (int64_t i = s; i < t; ++i)
            if (counts(i))
                e.record2valueIndex[size_t(i)] =
                    int32_t(std::lower_bound(rows.begin(), rows.end(), L[i]) - rows.begin());
    });
}

// The rows come first, because the functions read the row of each record and the row count. Both
// steps need the same mask.
void DSPivot::recomputeValuesWithMask(const uint8_t *mask, int64_t length)
{
    recomputeNonEmptyRowsWithMask(mask, length);
    recomputeFunctionsWithMask(mask, length);
}

// Works on the rows of the last recomputeNonEmptyRowsWithMask, so it can run again alone as long
// as the mask and the records are unchanged.
void DSPivot::recomputeFunctionsWithMask(const uint8_t *mask, int64_t length)
{
    Engine &e = engine();
    DSTable *table = owner();
    const int32_t *weights = nullptr;
    const int64_t weight_count = table ? table->getFrequencyWeights(&weights) : 0;
    DSAggregationRecords records;
    records.rows = e.record2valueIndex.data();
    records.count = int64_t(e.record2valueIndex.size());
    records.row_count = e.nonempty_count;
    records.weights = weights;
    records.weight_count = weights ? weight_count : 0;
    records.mask = mask;
    records.length = length;
    if (table) {
        // Column aggregations are recomputed before the computed ones, and the ranking comes last
        // since it reads the fresh values.
        for (DSManagedObject *o : table->sortedColumnAggregations())
            if (auto *a = dynamic_cast<DSAggregation *>(o))
                a->recomputeValues(records);
        for (DSManagedObject *o : table->sortedComputedAggregations())
            if (auto *a = dynamic_cast<DSAggregation *>(o))
                a->recomputeValues(records);
    }
    recomputeRanking();
}

// Orders the shown rows by one aggregation without touching the value indexes: the aggregations
// and recordRows keep the label order, and only sorted_entries is rearranged.
void DSPivot::recomputeRanking()
{
    Engine &e = engine();
    e.sorted_entries.clear();
    e.ranked = false;
    DSAggregation *by = sort_by_aggregation();
    // Without a sorting aggregation there are no entries and ranked stays false, so the readers
    // fall back to label order.
    if (!by)
        return;
    const int64_t c = sort_aggregation_category();
    DSPivotInput *first = firstEnabledInput();
    // At least 1, since widthForPivot answers 0 for a slot out of range and w is a divisor below.
    const int64_t w = first ? std::max<int64_t>(widthForPivot(first->index()), 1) : 1;
    const bool grouping = numberOfEnabledInputs() >= 2 && fixed_input_count() > 0;
    e.sorted_entries.resize(size_t(e.nonempty_count));
    for (int64_t r = 0; r < e.nonempty_count; ++r) {
        ds_sortable_entry_s &entry = e.sorted_entries[size_t(r)];
        entry.label_index = e.valueIndex2labelIndex[size_t(r)];
        entry.value_index = r;
        const double v = by->doubleValueAtIndex(r, c);
        // NaN compares false with everything and would break the strict ordering that std::sort
        // requires. As minus infinity, rows without a value come first in ascending order and last
        // in descending order.
        entry.value = std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
        // Dividing by the first input's width leaves that input's label: with a width of 4, label
        // indexes 4 to 7 form group 1. Groups keep their label order in either direction, and the
        // values only order rows inside a group.
        entry.group = grouping ? entry.label_index / w : 0;
    }
    const bool ascending = sort_aggregation_ascending();
    std::sort(e.sorted_entries.begin(), e.sorted_entries.end(),
              [ascending](const ds_sortable_entry_s &a, const ds_sortable_entry_s &b) {
                  if (a.group != b.group)
                      return a.group < b.group;
                  return ascending ? a.value < b.value : a.value > b.value;
              });
    e.ranked = true;
}

// --- Reading the results

int64_t DSPivot::numberOfRows() const { return engine().nonempty_count; }

// Turns a shown row into the index under which the aggregations hold its values, or -1 out of
// range. Both converters must use the same ranking, or a row's labels and numbers would come from
// different groups.
int64_t DSPivot::convertRowToValueIndex(int64_t row) const
{
    const Engine &e = engine();
    if (row < 0 || row >= e.nonempty_count)
        return -1;
    // The ranking counts only while a sorting aggregation is set; once it is cleared, rows read in
    // label order even before recomputeRanking runs again.
    if (e.ranked && sort_by_aggregation() && size_t(row) < e.sorted_entries.size())
        return e.sorted_entries[size_t(row)].value_index;
    return row;
}

int64_t DSPivot::convertRowToLabelIndex(int64_t row) const
{
    const Engine &e = engine();
    if (row < 0 || row >= e.nonempty_count)
        return -1;
    if (e.ranked && sort_by_aggregation() && size_t(row) < e.sorted_entries.size())
        return e.sorted_entries[size_t(row)].label_index;
    return e.valueIndex2labelIndex[size_t(row)];
}

int64_t DSPivot::widthForPivot(int64_t slot) const
{
    return slot >= 0 && slot < width_count ? engine().widths[size_t(slot)] : 0;
}

int64_t DSPivot::labelCountForPivot(int64_t slot) const
{
    return slot >= 0 && slot < slot_count ? int64_t(engine().labels[size_t(slot)].size()) : 0;
}

int64_t DSPivot::strideForPivot(int64_t slot) const { return labelCountForPivot(slot) * widthForPivot(slot); }

// Takes one digit out of a label index: the remainder drops the lower slots, the division drops
// the higher ones. With 3 and 4 labels, index 7 gives 7 % 12 / 4 = 1 for slot 0 and 7 % 4 / 1 = 3
// for slot 1. A slot without labels or a negative index gives -1, which the value readers answer
// with their empty value.
int64_t DSPivot::labelOfSlot(int64_t slot, int64_t labelIndex) const
{
    const int64_t stride = strideForPivot(slot), width = widthForPivot(slot);
    if (stride < 1 || width < 1 || labelIndex < 0)
        return -1;
    return (labelIndex % stride) / width;
}

std::string DSPivot::labelForPivot(int64_t slot, int64_t label) const
{
    if (label < 0 || label >= labelCountForPivot(slot))
        return {};
    return engine().labels[size_t(slot)][size_t(label)];
}

std::string DSPivot::stringValueForPivot(int64_t slot, int64_t label) const
{
    if (label < 0 || label >= labelCountForPivot(slot))
        return {};
    const DSPivotValue &v = engine().values[size_t(slot)][size_t(label)];
    if (const auto *s = std::get_if<std::string>(&v))
        return *s;
    // Numbers and dates have no text of their own here and answer with the label.
    return labelForPivot(slot, label);
}

double DSPivot::doubleValueForPivot(int64_t slot, int64_t label) const
{
    if (label < 0 || label >= labelCountForPivot(slot))
        return std::nan("");
    const DSPivotValue &v = engine().values[size_t(slot)][size_t(label)];
    if (const auto *d = std::get_if<double>(&v))
        return *d;
    // Dates read as seconds from the reference date; text has no number and gives NaN.
    if (const auto *t = std::get_if<DSDate>(&v))
        return t->timeIntervalSinceReferenceDate();
    return std::nan("");
}

DSDate DSPivot::dateValueForPivot(int64_t slot, int64_t label) const
{
    if (label >= 0 && label < labelCountForPivot(slot))
        if (const auto *t = std::get_if<DSDate>(&engine().values[size_t(slot)][size_t(label)]))
            return *t;
    // A NaN time with a duration of 0 stands for a label that is out of range or has no date.
    return DSDate::dateWithTimeIntervalSinceReferenceDate(std::nan(""), 0);
}

// In label order, repeated labels of an outer input stand on neighbouring rows. A ranking scatters
// them, except those of the first enabled input when fixed inputs make recomputeRanking keep its
// groups together.
bool DSPivot::wantsDittoMarksForPivot(int64_t slot) const
{
    if (!sort_by_aggregation())
        return true;
    DSPivotInput *first = firstEnabledInput();
    return fixed_input_count() > 0 && first && first->index() == slot;
}

std::span<const int32_t> DSPivot::recordRows() const { return engine().record2valueIndex; }

// --- Materialising

namespace {

// The encoded attributes of a column without its stored values.
DSEncodedObject attributes_without_values(const DSManagedObject *source)
{
    DSEncodedObject encoded = source->encodedManagedObject();
    // The new column holds one value per pivot row, so the source's per-record values must not be
    // decoded into it, nor its position among the source's columns.
    for (const char *key : {"values", "text_values", "text_offsets", "time_values", "time_intervals", "index"})
        encoded.erase(key);
    return encoded;
}

} // namespace

// Builds a table with one record per shown row: a column for each active input, then what the
// enabled aggregations add. The context owns the result; on failure the table and the collected
// columns are deleted again and null is returned.
DSDataTable *DSPivot::insertDataTableInManagedObjectContext(DSManagedObjectContext *context, DSError *error)
{
    DSTable *source = owner();
    if (!context || !source)
        return nullptr;
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    if (!table)
        return nullptr;
    // The source's attributes are copied first, so that the index, name and record count set below
    // replace the copied ones.
    table->decodeAttributes(source->encodedManagedObject());
    DSDataRoot *root = source->data_root();
    table->setIndex(root ? int64_t(root->tables().size()) : 0);
    table->setName(source->name() + " Pivot");
    table->setNum_records(numberOfRows());
    table->setData_root(root);
    if (DSTableWorkingState *state = table->workingState())
        state->setShowRecords(true);
    table->makeDependencies();
    context->processPendingChanges();

    std::vector<DSColumn *> columns;
    // After the first failure the remaining steps are skipped, which leaves the error of that step
    // in place for the caller.
    bool ok = true;
    for (DSPivotInput *input : sortedInputs()) {
        if (!ok || !input->isActive())
            continue;
        DSColumn *c = input->insertDataColumnInManagedObjectContext(context, error);
        ok = c != nullptr;
        if (ok)
            columns.push_back(c);
    }
    for (DSManagedObject *o : source->sortedAggregations())
        if (auto *a = dynamic_cast<DSAggregation *>(o); ok && a && a->is_enabled())
            ok = a->insertDataTablesForPivot(this, context, columns, error);
    if (ok)
        table->insertNewColumns(columns, 0);
    for (DSColumn *c : columns)
        if (auto *stored = dynamic_cast<DSDataColumn *>(c); ok && stored)
            ok = stored->save(error);
    if (!ok) {
        // Nothing of a table that could not be made stays behind.
        for (DSColumn *c : columns)
            context->deleteObject(c);
        context->deleteObject(table);
        context->processPendingChanges();
        return nullptr;
    }
    context->processPendingChanges();
    return table;
}

DSColumn *DSPivotInput::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSPivotInput::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSPivot *DSPivotInput::owner() const { return objectForKeyAs<DSPivot>("owner"); }
void DSPivotInput::setOwner(DSPivot *pivot) { setObjectForKey("owner", pivot); }
// A column deleted in its context can still be referenced here, so the reference alone does not
// make the input active.
bool DSPivotInput::isActive() const { return is_enabled() && column() && !column()->isDeleted(); }

// Stores this input's label for each shown row as a new column. A numeric column treated as
// categories keeps its numbers, a time column its dates and durations, and everything else,
// including other numeric columns, is stored as text. The caller inserts the column into a table.
DSColumn *DSPivotInput::insertDataColumnInManagedObjectContext(DSManagedObjectContext *context, DSError *error)
{
    DSPivot *pivot = owner();
    DSColumn *source = column();
    if (!pivot || !source || !context)
        return nullptr;
    const int64_t slot = index();
    const int64_t rows = pivot->numberOfRows();
    // Goes from shown row to label index to this slot's digit, so the values follow the ranking
    // and line up with the other columns made from the same pivot.
    auto label_of = [&](int64_t r) { return pivot->labelOfSlot(slot, pivot->convertRowToLabelIndex(r)); };
    DSColumn *made = nullptr;
    bool ok = true;
    auto *numeric = dynamic_cast<DSNumericColumn *>(source);
    if (numeric && source->treat_as_categories()) {
        auto *column = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        if (!column)
            return nullptr;
        column->decodeAttributes(attributes_without_values(source));
        for (int64_t r = 0; r < rows && ok; ++r)
            ok = column->appendValue(pivot->doubleValueForPivot(slot, label_of(r)));
        column->makeDependencies();
        // Read after makeDependencies, and copied only when both columns have a formatter.
        if (numeric->number_formatter() && column->number_formatter())
            column->number_formatter()->decodeAttributes(numeric->number_formatter()->encodedManagedObject());
        made = column;
    } else if (dynamic_cast<DSTimeColumn *>(source)) {
        auto *column = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        if (!column)
            return nullptr;
        column->decodeAttributes(attributes_without_values(source));
        for (int64_t r = 0; r < rows && ok; ++r) {
            const DSDate date = pivot->dateValueForPivot(slot, label_of(r));
            ok = column->appendTimeValue(date.timeIntervalSinceReferenceDate(), date.duration());
        }
        made = column;
    } else {
        auto *column = context->insertNewObject<DSTextDataColumn>("DSTextDataColumn");
        if (!column)
            return nullptr;
        column->decodeAttributes(attributes_without_values(source));
        for (int64_t r = 0; r < rows && ok; ++r)
            ok = column->appendTextValue(pivot->stringValueForPivot(slot, label_of(r)).c_str());
        made = column;
    }
    if (!ok) {
        // Each branch sets made even after a failed append, so the partly filled column can be
        // removed here.
        context->deleteObject(made);
        ds_set_error(error, DSModelError::OutOfMemory,
                     "Not enough memory for the column \"" + source->name() + "\" of the pivot's table.");
        return nullptr;
    }
    made->setName(source->name());
    made->makeDependencies();
    if (source->text_formatter() && made->text_formatter())
        made->text_formatter()->decodeAttributes(source->text_formatter()->encodedManagedObject());
    return made;
}
