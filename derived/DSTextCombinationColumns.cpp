/*
 * Computes the texts, missing mask and categories of columns combined from other columns. Range
 * requests gather each input's values, write the combined texts into a buffer the column owns and
 * hand out pointers into it, which a later request may overwrite. For categories the tuple first
 * asks combinationCount: a usable count lets it number combinations arithmetically, while -1 sends
 * it to the base class and the distinct texts. getIndex and getIndexedValues both rely on
 * widthForInput for that numbering, so a change to the order of combinations must reach both.
 */
#include "DSTextCombinationColumns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"

namespace {

// The number of records a range really covers: with 10 records, offset 8 and limit 5 give 2. A
// column without a table has none. The limit is compared with what remains rather than added to
// the offset, so INT64_MAX can ask for everything without overflow.
int64_t clipped(const DSColumn *column, int64_t offset, int64_t limit)
{
    const DSTable *t = column->table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    return offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
}

std::string joined(const std::vector<DSColumn *> &columns, const std::string &separator)
{
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i)
        out += (i ? separator : std::string()) + columns[i]->name();
    return out;
}

// Lays the texts out back to back, each with its NUL, and hands out one
// pointer per record.
int64_t hand_out(const std::vector<std::string> &texts, std::vector<char> &buffer,
                 ds_cache_buffer<const char *> &pointers, const char *const **values)
{
    // Each text counts its NUL, so "ab" and "" need 4 bytes and the total is 0 only when there are
    // no texts at all.
    size_t total = 0;
    for (const std::string &t : texts)
        total += t.size() + 1;
    const int64_t c = int64_t(texts.size());
    if (total == 0 || !pointers.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    // The buffer gets its full size before any pointer into it is taken, since resizing could move
    // the bytes.
    buffer.resize(total);
    size_t at = 0;
    for (int64_t i = 0; i < c; ++i) {
        const std::string &t = texts[size_t(i)];
        std::memcpy(buffer.data() + at, t.data(), t.size());
        buffer[at + t.size()] = '\0';
        pointers.entries[i] = buffer.data() + at;
        at += t.size() + 1;
    }
    pointers.used = c;
    if (values)
        *values = pointers.entries;
    return c;
}

} // namespace

// --- Concatenation

std::string DSTextConcatenationColumn::suggestedName() const
{
    const std::string s = separator();
    return joined(sortedInputColumns(), s.empty() ? " + " : s);
}

void DSTextConcatenationColumn::setDefaultValues()
{
    DSTextColumn::setDefaultValues();
    // One input that is not treated as categories is enough. The base defaults are set first, so
    // they cannot overwrite this choice.
    for (DSColumn *input : sortedInputColumns())
        if (!input->treat_as_categories())
            setTreat_as_categories(false);
}

int64_t DSTextConcatenationColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    const int64_t c = clipped(this, offset, limit);
    std::vector<std::string> texts(static_cast<size_t>(c));
    const std::string s = separator();
    const std::vector<DSColumn *> inputs = sortedInputColumns();
    for (size_t j = 0; j < inputs.size(); ++j) {
        // An input that is not a text column adds no text, but its separator still appears.
        auto *text = dynamic_cast<DSTextColumn *>(inputs[j]);
        const char *const *v = nullptr;
        const int64_t n = text && c > 0 ? text->getTextValues(&v, offset, c) : 0;
        for (int64_t i = 0; i < c; ++i) {
            if (v && i < n && v[i])
                texts[size_t(i)] += v[i];
            // The separator depends on the input's position and not on its text: "a", a missing
            // text and "c" joined by "-" give "a--c".
            if (j + 1 < inputs.size())
                texts[size_t(i)] += s;
        }
    }
    // The strings end with this call, so their bytes are copied into temp_text, which outlives it.
    return hand_out(texts, temp_text, temp_pointers, values);
}

// --- Tuple

std::string DSTextTupleColumn::suggestedName() const
{
    return "(" + joined(sortedInputColumns(), ", ") + ")";
}

int64_t DSTextTupleColumn::widthForInput(const DSColumn *column)
{
    // With inputs of 3, 4 and 2 categories the widths are 8, 2 and 1; the last input has nothing
    // after it and gets 1. A column that is not an input gets the product of all of them, here 24.
    const std::vector<DSColumn *> inputs = sortedInputColumns();
    auto it = std::find(inputs.begin(), inputs.end(), column);
    int64_t width = 1;
    for (auto j = it == inputs.end() ? inputs.begin() : it + 1; j != inputs.end(); ++j)
        width *= (*j)->numberOfBins();
    return width;
}

int64_t DSTextTupleColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *own = missingMaskBytes();
    if (own && length > 0 && offset >= 0) {
        const int64_t c = clipped(this, offset, limit);
        // A set bit means missing, so OR-ing the inputs' masks marks a record as soon as one input
        // lacks it. An input that hands out no mask adds nothing.
        for (DSColumn *input : sortedInputColumns()) {
            const uint8_t *theirs = nullptr;
            const int64_t valid = input->getMissingMask(&theirs, offset, limit);
            if (!theirs)
                continue;
            // Bytes count from the start of the table, not from offset. The first bound is the
            // byte of the record just past the range, which may lie beyond the masks: for offset 8
            // and 8 records it is byte 2, though masks of 2 bytes end at byte 1. The other two
            // bounds hold the loop within both masks.
            const int64_t stop = std::min({(offset + c) / 8, length - 1, valid - 1});
            for (int64_t b = offset / 8; b <= stop; ++b)
                own[b] |= theirs[b];
        }
    }
    if (mask)
        *mask = own;
    return length;
}

namespace {

// The "%g" text of a number, the same in every locale; 0 and -0 alike.
size_t format_number(double x, char (&scratch)[100])
{
    // Six significant digits: 1234567 becomes "1.23457e+06", and numbers that differ only beyond
    // them read alike. One byte of scratch is held back for the NUL.
    auto r = std::to_chars(scratch, scratch + sizeof scratch - 1, x == 0 ? 0.0 : x, std::chars_format::general, 6);
    *r.ptr = '\0';
    return size_t(r.ptr - scratch);
}

// A tuple component: a numeric value's label when it has a non-empty one,
// "Missing" for NaN, else its number.
std::string numeric_component(double x, const DSValue::Dictionary &labels)
{
    // NaN is settled before the labels are searched, so no label can replace "Missing".
    if (std::isnan(x))
        return "Missing";
    auto label = labels.find(DSNumericColumn::labelKey(x));
    if (label != labels.end() && label->second.kind() == DSValue::Kind::String && !label->second.stringValue().empty())
        return label->second.stringValue();
    char scratch[100];
    return std::string(scratch, format_number(x, scratch));
}

// The components of one input over a range, as spans into storage that
// lives as long as this object.
struct TupleComponents {
    // Pointer and length of each record's component. They point into a text input's own buffer,
    // into literals or into arena, so the tuples must be laid out before those buffers change.
    std::vector<std::pair<const char *, size_t>> spans;
    std::vector<char> arena;
    // Start and length within arena, kept as offsets because arena may move while it grows.
    std::vector<std::pair<size_t, size_t>> arena_spans;

    void fill(DSColumn *input, int64_t offset, int64_t c)
    {
        static const char kMissing[] = "Missing";
        // Starts as empty components, which is what an input of a kind not handled below keeps.
        spans.assign(size_t(c), {"", 0});
        if (auto *text = dynamic_cast<DSTextColumn *>(input)) {
            const char *const *v = nullptr;
            const int64_t n = c > 0 ? text->getTextValues(&v, offset, c) : 0;
            for (int64_t i = 0; i < c; ++i) {
                const char *t = v && i < n ? v[i] : nullptr;
                // An empty text is a missing one.
                spans[size_t(i)] = t && *t ? std::pair{t, std::strlen(t)} : std::pair{kMissing, size_t(7)};
            }
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(input)) {
            const DSValue labels_value = numeric->category_labels();
            const DSValue::Dictionary &labels = labels_value.dictionaryValue();
            const double *v = nullptr;
            const int64_t n = c > 0 ? numeric->getValues(&v, offset, c) : 0;
            arena.clear();
            arena_spans.assign(size_t(c), {0, 0});
            for (int64_t i = 0; i < c; ++i) {
                const double x = v && i < n ? v[i] : std::nan("");
                const size_t at = arena.size();
                // Without labels the number goes straight into the arena, sparing a lookup and a
                // temporary string per record.
                if (labels.empty() && !std::isnan(x)) {
                    char scratch[100];
                    const size_t len = format_number(x, scratch);
                    arena.insert(arena.end(), scratch, scratch + len);
                } else {
                    const std::string component = numeric_component(x, labels);
                    arena.insert(arena.end(), component.begin(), component.end());
                }
                arena_spans[size_t(i)] = {at, arena.size() - at};
            }
            // Pointers are formed only now that arena has stopped growing.
            for (int64_t i = 0; i < c; ++i)
                spans[size_t(i)] = {arena.data() + arena_spans[size_t(i)].first, arena_spans[size_t(i)].second};
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(input)) {
            // Bits are packed from the lowest up, counted from the start of the table: record 10
            // is bit 2 of byte 1. A record that is missing or beyond the bytes reads "?", not
            // "Missing" as for the other kinds.
            const uint8_t *bits = nullptr, *missing = nullptr;
            const int64_t bytes = indicator->getBytes(&bits, &missing);
            for (int64_t i = 0; i < c; ++i) {
                const int64_t r = offset + i;
                if (!bits || (r >> 3) >= bytes || (missing && ((missing[r >> 3] >> (r & 7)) & 1)))
                    spans[size_t(i)] = {"?", 1};
                else
                    spans[size_t(i)] = ((bits[r >> 3] >> (r & 7)) & 1) ? std::pair{"1", size_t(1)} : std::pair{"0", size_t(1)};
            }
        }
        // Any other kind (time) gives nothing.
    }
};

// The component of each category of an input, in the order of its index.
std::vector<std::string> category_components(DSColumn *input)
{
    // Spells each category the way TupleComponents::fill spells a record's value, so an index
    // entry reads the same as the tuple text of its records. A change to one spelling must be made
    // in both.
    std::vector<std::string> out;
    if (auto *text = dynamic_cast<DSTextColumn *>(input)) {
        const char *const *index = nullptr;
        const int64_t n = text->getIndex(&index);
        for (int64_t j = 0; index && j < n; ++j)
            out.push_back(index[j] && *index[j] ? index[j] : "Missing");
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(input)) {
        const DSValue labels_value = numeric->category_labels();
        const double *index = nullptr;
        const int64_t n = numeric->getIndex(&index);
        for (int64_t j = 0; index && j < n; ++j)
            out.push_back(numeric_component(index[j], labels_value.dictionaryValue()));
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(input)) {
        const float *index = nullptr;
        const int64_t n = indicator->getIndex(&index);
        // Index values other than 0 and 1 stand for the missing category, hence the "?" that fill
        // also uses.
        for (int64_t j = 0; index && j < n; ++j)
            out.push_back(index[j] == 0 ? "0" : index[j] == 1 ? "1" : "?");
    }
    return out;
}

// Lays k components per text out as "(a, b, c)" back to back, each with its
// NUL: measured first, so the buffer grows once.
template <class Component>
void lay_out_tuples(int64_t count, size_t k, Component component, std::vector<char> &buffer,
                    std::vector<size_t> &starts)
{
    // Per tuple: 2 for the parentheses, 2 for each ", " and 1 for the NUL. "(a, bc, d)" takes 2 +
    // 4 + 1 plus 4 letters, 11 bytes. The test on k keeps k - 1 from wrapping around when there
    // are no inputs. The second pass writes without checking the size, so component must answer
    // the same lengths both times.
    size_t total = 0;
    for (int64_t i = 0; i < count; ++i) {
        total += 2 + (k > 1 ? 2 * (k - 1) : 0) + 1;
        for (size_t j = 0; j < k; ++j)
            total += component(i, j).second;
    }
    buffer.resize(total);
    starts.resize(size_t(count));
    char *at = buffer.data();
    for (int64_t i = 0; i < count; ++i) {
        // Offsets stay right when the caller moves the buffer or forms its pointers later.
        starts[size_t(i)] = size_t(at - buffer.data());
        *at++ = '(';
        for (size_t j = 0; j < k; ++j) {
            if (j) {
                *at++ = ',';
                *at++ = ' ';
            }
            const auto [p, n] = component(i, j);
            std::memcpy(at, p, n);
            at += n;
        }
        *at++ = ')';
        *at++ = '\0';
    }
}

} // namespace

int64_t DSTextTupleColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    const int64_t c = clipped(this, offset, limit);
    const std::vector<DSColumn *> inputs = sortedInputColumns();
    // One set of components per input, all alive together, because each tuple takes one component
    // from every input.
    std::vector<TupleComponents> components(inputs.size());
    for (size_t j = 0; j < inputs.size(); ++j)
        components[j].fill(inputs[j], offset, c);
    std::vector<size_t> starts;
    lay_out_tuples(
        c, inputs.size(), [&](int64_t i, size_t j) { return components[j].spans[size_t(i)]; }, temp_text, starts);
    if (c == 0 || !temp_pointers.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    // The layout is finished, so temp_text no longer moves and the offsets can become pointers.
    for (int64_t i = 0; i < c; ++i)
        temp_pointers.entries[i] = temp_text.data() + starts[size_t(i)];
    temp_pointers.used = c;
    if (values)
        *values = temp_pointers.entries;
    return c;
}

int64_t DSTextTupleColumn::combinationCount()
{
    // Without records the inputs are not asked, and the tuple uses its texts.
    const int64_t records = clipped(this, 0, INT64_MAX);
    if (records == 0)
        return -1;
    int64_t n = 1;
    for (DSColumn *input : sortedInputColumns()) {
        // A time input has no categories of its own to combine.
        if (!dynamic_cast<DSTextColumn *>(input) && !dynamic_cast<DSNumericColumn *>(input) &&
            !dynamic_cast<DSIndicatorColumn *>(input))
            return -1;
        const int64_t bins = input->numberOfBins();
        // Dividing the limit first keeps the product from exceeding it or overflowing. With a
        // limit of 4194304, inputs of 3000 and 2000 categories fail, as 3000 is above 4194304 /
        // 2000 = 2097. An input without categories also ends the count.
        if (bins <= 0 || n > kMaximumCombinations / bins)
            return -1;
        n *= bins;
    }
    return n;
}

int64_t DSTextTupleColumn::getIndex(const char *const **index)
{
    const int64_t n = combinationCount();
    if (n < 0) {
        // Too many combinations, or an input without categories: the
        // distinct texts of the records.
        has_index_ = false;
        // Dropping the flag makes a later return to combinations rewrite the pointers, even if the
        // texts then equal those still in index_buffer_.
        index_holds_combinations_ = false;
        // The distinct texts are kept apart from the range buffer.
        return DSTextColumn::getIndex(index);
    }
    const std::vector<DSColumn *> inputs = sortedInputColumns();
    std::vector<std::vector<std::string>> categories;
    std::vector<int64_t> widths;
    for (DSColumn *input : inputs) {
        categories.push_back(category_components(input));
        widths.push_back(widthForInput(input));
    }
    // Built in a local buffer first, so it can be compared with index_buffer_ before anything
    // handed out earlier is touched.
    std::vector<char> texts;
    std::vector<size_t> starts;
    lay_out_tuples(
        n, inputs.size(),
        [&](int64_t e, size_t j) {
            const std::vector<std::string> &own = categories[j];
            const int64_t bins = int64_t(own.size());
            // Recovers this input's category from the entry number. With 3, 4 and 2 categories
            // (widths 8, 2, 1), entry 13 gives 13 % 24 / 8 = 1, 13 % 8 / 2 = 2 and 13 % 2 / 1 = 1.
            // An input that lists no categories gives an empty component.
            const int64_t at = bins > 0 ? (e % (bins * widths[j])) / widths[j] : -1;
            return at >= 0 && at < bins ? std::pair{own[size_t(at)].data(), own[size_t(at)].size()}
                                        : std::pair{"", size_t(0)};
        },
        texts, starts);
    // Rebuilt on every request, as labels of the inputs may change; the
    // pointers handed out before stay valid while the texts are the same.
    if (!index_holds_combinations_ || texts != index_buffer_ || temp_index.used != n) {
        if (temp_index.capacity < n) {
            // The result goes to a local first: when realloc fails, the old block remains valid
            // and temp_index still holds it.
            void *grown = std::realloc(temp_index.entries, size_t(n) * sizeof(const char *));
            if (!grown) {
                if (index)
                    *index = nullptr;
                return 0;
            }
            temp_index.entries = static_cast<const char **>(grown);
            temp_index.capacity = n;
        }
        // The texts move into the member before the pointers are formed, so these refer to storage
        // that outlives the call.
        index_buffer_ = std::move(texts);
        for (int64_t e = 0; e < n; ++e)
            temp_index.entries[e] = index_buffer_.data() + starts[size_t(e)];
        temp_index.used = n;
        index_holds_combinations_ = true;
    }
    has_index_ = false;
    if (index)
        *index = temp_index.entries;
    return n;
}

int64_t DSTextTupleColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    auto none = [&] {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return int64_t(0);
    };
    const int64_t n = combinationCount();
    if (n < 0) {
        has_index_ = false;
        index_holds_combinations_ = false;
        return getUncachedIndexedValues(values, bins);
    }
    const int64_t records = clipped(this, 0, INT64_MAX);
    ds_cache_buffer<int32_t> &out = caches_->temp_indexed_values;
    if (!out.reserve(records))
        return none();
    // Zeroed because each input adds its share to the sum.
    std::fill(out.entries, out.entries + records, 0);
    for (DSColumn *input : sortedInputColumns()) {
        const int64_t width = widthForInput(input);
        const int32_t *own = nullptr;
        int64_t own_bins = 0;
        // An input that covers fewer records than the table has would leave sums incomplete, so
        // the whole request then answers none.
        if (input->getIndexedValues(&own, &own_bins) < records || !own)
            return none();
        // Categories 1, 2 and 1 with widths 8, 2 and 1 add up to 13, the entry getIndex lays out
        // for them. The widths fit in 32 bits, as none exceeds the number of combinations, at most
        // 4194304.
        for (int64_t i = 0; i < records; ++i)
            out.entries[i] += int32_t(width) * own[i];
    }
    out.used = records;
    caches_->temp_indexed_values_bins = n;
    if (values)
        *values = out.entries;
    if (bins)
        *bins = n;
    return records;
}

int64_t DSTextTupleColumn::getTextValues(const char *const **values)
{
    const int64_t records = clipped(this, 0, INT64_MAX);
    if (combinationCount() >= 0) {
        const char *const *index = nullptr;
        const int64_t n = getIndex(&index);
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        // The codes can pick texts only if they cover all records and were numbered over as many
        // bins as the index has entries. Otherwise the texts are built record by record below.
        if (getIndexedValues(&indexed, &bins) == records && bins == n && index && temp_pointers.reserve(records)) {
            // Records of the same combination share one pointer into the index's texts, so no text
            // is written per record. A code outside the index gives a null text.
            for (int64_t i = 0; i < records; ++i)
                temp_pointers.entries[i] = indexed[i] >= 0 && indexed[i] < n ? index[indexed[i]] : nullptr;
            temp_pointers.used = records;
            if (values)
                *values = temp_pointers.entries;
            return records;
        }
    }
    // Also the route when the tuple has no usable combinations. Both routes fill temp_pointers, so
    // the pointer array from an earlier request is overwritten.
    return getTextValues(values, 0, records);
}
