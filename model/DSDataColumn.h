// What the importers need of a stored column: appending the values of one
// field record by record, and finishing the column when the import is done.
#pragma once

#include <cstdint>

#include "DSError.h"

class DSColumn;
class DSManagedObject;

class DSDataColumn {
public:
    virtual ~DSDataColumn() = default;

    // Appends the value a text stands for; false when the buffer cannot grow.
    [[nodiscard]] virtual bool appendTextValue(const char *text) = 0;
    // Appends a missing value.
    [[nodiscard]] virtual bool appendEmptyValue() = 0;
    // Appends missing values until the column holds count records.
    [[nodiscard]] virtual bool fillWithEmptyValuesUpTo(int64_t count) = 0;
    // Finishes an imported column: fills it to the table's records, links
    // it to its source field, decides whether it is treated as categories
    // and saves it.
    [[nodiscard]] virtual bool saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error = nullptr) = 0;
    // Compresses the appended values into the stored attributes. On
    // failure the stored values stay as they were and the error says why.
    [[nodiscard]] virtual bool save(DSError *error = nullptr) = 0;
    // The same without compressing: the buffers stay unpacked in the
    // attributes until the document is written (the store compresses them
    // then). An import finishes its columns this way.
    [[nodiscard]] virtual bool saveUnpacked(DSError *error = nullptr) { return save(error); }
    // Drops the expanded values, so the next read expands the stored
    // attributes again (after an undo put other ones back).
    virtual void teardown() = 0;
};

// The steps every stored kind takes when its import is done: fill the
// column to the table's records, link it to its source field, mark it
// unedited and save it.
[[nodiscard]] bool ds_finish_imported_column(DSColumn *column, DSDataColumn *stored, int64_t sourceIndex,
                               DSManagedObject *tableLink, DSError *error);
