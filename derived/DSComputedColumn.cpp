/*
 * Shared groundwork for columns worked out from other columns: it clips a requested range to the
 * table, grows the value buffer and merges missing masks. Values go from clippedCount through
 * valueBuffer to handOut, or to fail when no result can be given. They share temp_values, so an
 * array handed out earlier does not outlast the next request. Masks take their own path through
 * setupMissingMaskAtOffset, which asks the inputs and never looks at computed values.
 */
#include "DSComputedColumn.h"

#include <algorithm>
#include <cstdio>
#include <syslog.h>

#include "DSArithmeticColumns.h"
#include "DSColumnInput.h"
#include "DSTable.h"

bool DSComputedColumn::needsDeletion() const
{
    return inputs().empty();
}

// With 10 records, offset 8 and limit 5 give 2. Without a table there are no records, so the
// result is 0.
int64_t DSComputedColumn::clippedCount(int64_t offset, int64_t limit) const
{
    const DSTable *t = table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    if (offset < 0 || offset >= records || limit <= 0)
        return 0;
    return std::min(limit, records - offset);
}

double *DSComputedColumn::valueBuffer(int64_t count)
{
    if (!temp_values.reserve(count)) {
        syslog(LOG_ERR, "Error in realloc for temp_observations");
        temp_values.release();
        return nullptr;
    }
    temp_values.used = count;
    return temp_values.entries;
}

int64_t DSComputedColumn::handOut(const double **values, int64_t count)
{
    if (values)
        *values = temp_values.entries;
    return count;
}

int64_t DSComputedColumn::fail(const double **values)
{
    if (values)
        *values = nullptr;
    return 0;
}

int64_t DSComputedColumn::getValues(const double **values)
{
    const DSTable *t = table();
    return getValues(values, 0, t ? t->numberOfRecords() : 0);
}

// The base class must set up the column's own mask first, because the inputs' bits are ORed on top
// of it. The returned length is used as a count of bytes, not of records.
int64_t DSComputedColumn::setupMissingMaskAtOffset(int64_t offset, int64_t limit)
{
    const int64_t length = DSNumericColumn::setupMissingMaskAtOffset(offset, limit);
    uint8_t *own = missingMaskBytes();
    if (!own || length <= 0 || offset < 0)
        return length;
    const DSTable *t = table();
    const int64_t records = t ? t->numberOfRecords() : 0;
    // Comparing limit with the records left keeps offset + limit from overflowing. For 100
    // records, offset 16 and limit 10 give end 26, so bytes 2 to 3 are merged if the mask reaches
    // that far.
    const int64_t end = limit > records - offset ? records : offset + limit;
    const int64_t first = offset / 8;
    const int64_t last = std::min(end / 8, length - 1);
    for (DSManagedObject *object : inputs()) {
        auto *link = static_cast<DSColumnInput *>(object);
        DSColumn *input = link->column();
        if (!input)
            continue;
        const uint8_t *theirs = nullptr;
        const int64_t valid = input->getMissingMask(&theirs, offset, limit);
        if (!theirs)
            continue;
        // Whole bytes: bits just outside the range may come along; only the
        // bits of the range are meaningful.
        const int64_t stop = std::min(last, valid - 1);
        for (int64_t b = first; b <= stop; ++b)
            own[b] |= theirs[b];
    }
    return length;
}

int64_t DSComputedColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    if (mask)
        *mask = missingMaskBytes();
    return length;
}

std::string DSComputedColumn::operandName(const DSColumn *column)
{
    if (!column)
        return std::string();
    // The parentheses keep a sum or difference together as one operand: a sum named a + b is
    // returned as (a + b).
    if (dynamic_cast<const DSComputeSumColumn *>(column) || dynamic_cast<const DSComputeDifferenceColumn *>(column))
        return "(" + column->name() + ")";
    return column->name();
}
