#pragma once

#include <cstdint>

class DSColumn;
class DSStyle;

// Draws the small picture of a column. The pictures subsystem supplies the
// five generators (category, numeric, time, survival, text), asked in that
// order; the first that takes a column draws it (document/DSColumnImages.h).
class DSColumnImageGenerator {
public:
    virtual ~DSColumnImageGenerator() = default;
    virtual bool willGenerateImageForColumn(DSColumn *column) = 0;
    // Makes the column's picture and stores it on the column.
    virtual bool generateImageForColumn(DSColumn *column, DSStyle *style, const uint8_t *include,
                                        uint64_t include_length, const uint8_t *zoom, uint64_t zoom_length) = 0;
};
