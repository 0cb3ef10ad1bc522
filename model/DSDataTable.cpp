#include "DSDataTable.h"

#include <algorithm>

bool DSDataTable::addRows(int64_t count, DSError *error)
{
    if (!DSTable::addRows(count, error))
        return false;
    setNum_records(num_records() + count);
    return true;
}

bool DSDataTable::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    if (!DSTable::dropRows(rows, error))
        return false;
    // An index set holds each record once; a repeated number drops one record.
    std::vector<int64_t> distinct(rows);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    setNum_records(num_records() - static_cast<int64_t>(distinct.size()));
    return true;
}

bool DSDataTable::validateStoredValues(std::string *problem) const
{
    const int64_t n = num_records();
    if (n >= 0 && n <= kDSMaxRecords)
        return DSTable::validateStoredValues(problem);
    *problem = "the table \u201c" + name() + "\u201d claims " + std::to_string(n) + " records";
    return false;
}
