#include "DSDataTable.h"

#include <algorithm>

void DSDataTable::addRows(int64_t count)
{
    DSTable::addRows(count);
    setNum_records(num_records() + count);
}

void DSDataTable::dropRows(const std::vector<int64_t> &rows)
{
    DSTable::dropRows(rows);
    // An index set holds each record once; a repeated number drops one record.
    std::vector<int64_t> distinct(rows);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    setNum_records(num_records() - static_cast<int64_t>(distinct.size()));
}

bool DSDataTable::validateStoredValues(std::string *problem) const
{
    const int64_t n = num_records();
    if (n >= 0 && n <= kDSMaxRecords)
        return DSTable::validateStoredValues(problem);
    *problem = "the table \u201c" + name() + "\u201d claims " + std::to_string(n) + " records";
    return false;
}
