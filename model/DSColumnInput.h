#pragma once

#include <cstdint>

#include "store/DSManagedObject.h"

class DSColumn;

// Links a derived column (owner) to one of the columns it is computed from,
// at a position. The inputs of a column are ordered by index; removals may
// leave gaps.
class DSColumnInput : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    DSColumn *owner() const;
    void setOwner(DSColumn *column);
    DSColumn *column() const;
    void setColumn(DSColumn *column);
};
