#include "DSTextCombinationColumns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"

namespace {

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
    size_t total = 0;
    for (const std::string &t : texts)
        total += t.size() + 1;
    const int64_t c = int64_t(texts.size());
    if (total == 0 || !pointers.reserve(c)) {
        if (values)
            *values = nullptr;
        return 0;
    }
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
        auto *text = dynamic_cast<DSTextColumn *>(inputs[j]);
        const char *const *v = nullptr;
        const int64_t n = text && c > 0 ? text->getTextValues(&v, offset, c) : 0;
        for (int64_t i = 0; i < c; ++i) {
            if (v && i < n && v[i])
                texts[size_t(i)] += v[i];
            if (j + 1 < inputs.size())
                texts[size_t(i)] += s;
        }
    }
    return hand_out(texts, temp_text, temp_pointers, values);
}

// --- Tuple

std::string DSTextTupleColumn::suggestedName() const
{
    return "(" + joined(sortedInputColumns(), ", ") + ")";
}

int64_t DSTextTupleColumn::widthForInput(const DSColumn *column)
{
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
        for (DSColumn *input : sortedInputColumns()) {
            const uint8_t *theirs = nullptr;
            const int64_t valid = input->getMissingMask(&theirs, offset, limit);
            if (!theirs)
                continue;
            const int64_t stop = std::min({(offset + c) / 8, length - 1, valid - 1});
            for (int64_t b = offset / 8; b <= stop; ++b)
                own[b] |= theirs[b];
        }
    }
    if (mask)
        *mask = own;
    return length;
}

int64_t DSTextTupleColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    const int64_t c = clipped(this, offset, limit);
    std::vector<std::string> texts(static_cast<size_t>(c), "(");
    const std::vector<DSColumn *> inputs = sortedInputColumns();
    for (size_t j = 0; j < inputs.size(); ++j) {
        DSColumn *input = inputs[j];
        if (auto *text = dynamic_cast<DSTextColumn *>(input)) {
            const char *const *v = nullptr;
            const int64_t n = c > 0 ? text->getTextValues(&v, offset, c) : 0;
            for (int64_t i = 0; i < c; ++i)
                texts[size_t(i)] += v && i < n && v[i] ? v[i] : "Missing";
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(input)) {
            const DSValue::Dictionary labels = numeric->category_labels().dictionaryValue();
            const double *v = nullptr;
            const int64_t n = c > 0 ? numeric->getValues(&v, offset, c) : 0;
            for (int64_t i = 0; i < c; ++i) {
                const double x = v && i < n ? v[i] : std::nan("");
                auto label = labels.find(DSNumericColumn::labelKey(x));
                if (!std::isnan(x) && label != labels.end() && !label->second.stringValue().empty()) {
                    texts[size_t(i)] += label->second.stringValue();
                } else if (std::isnan(x)) {
                    texts[size_t(i)] += "Missing";
                } else {
                    char scratch[100];
                    std::snprintf(scratch, sizeof scratch, "%g", x);
                    texts[size_t(i)] += scratch;
                }
            }
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(input)) {
            const uint8_t *bits = nullptr, *missing = nullptr;
            const int64_t bytes = indicator->getBytes(&bits, &missing);
            for (int64_t i = 0; i < c; ++i) {
                const int64_t r = offset + i;
                if (!bits || (r >> 3) >= bytes || (missing && ((missing[r >> 3] >> (r & 7)) & 1)))
                    texts[size_t(i)] += "?";
                else
                    texts[size_t(i)] += ((bits[r >> 3] >> (r & 7)) & 1) ? "1" : "0";
            }
        }
        if (j + 1 < inputs.size())
            for (std::string &t : texts)
                t += ", ";
    }
    for (std::string &t : texts)
        t += ")";
    return hand_out(texts, temp_text, temp_pointers, values);
}
