// The columns of one spreadsheet table as its cells arrive row by row: the
// header names, then per source column a count of the blank values met
// before its first non-blank value, and the column that value's kind calls
// for. Shared by the workbook importers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DSCalendar.h"

class DSColumn;
class DSDataTable;
class DSEntityDescription;
class DSExternalColumnLink;
class DSExternalTableLink;
class DSManagedObjectContext;
class DSManagedObjectModel;
class DSNumericDataColumn;
class DSTextDataColumn;
class DSTimeDataColumn;

enum class DSSheetCellKind {
    Blank,   // no value
    Missing, // an error value: missing, never the start of a column
    Number,  // `number`; with a date format a serial date
    Boolean, // `number` 0 or 1
    Text,    // `text`; a date when date detection reads it so
    Date,    // `text` an ISO 8601 date or date and time
    Duration // `number` in seconds
};

struct DSSheetCell {
    DSSheetCellKind kind = DSSheetCellKind::Blank;
    double number = 0;
    // The value as the file writes it: the text of a text cell, a number as
    // written for the others.
    const char *text = "";
    size_t length = 0;
    // The cell's Excel number format; null without one.
    const char *format = nullptr;
    // A date pattern in UTS #35 notation in place of an Excel format.
    const char *datePattern = nullptr;
    // An absolute time (Date cells read elsewhere); NaN when not given.
    double time = NAN;
    // Whether a text is tried as a date when the link asks for it.
    bool detectDates = true;
    // What a Duration cell's format shows, for its column's formatter:
    // the units style (-1: the default), the calendar units allowed (0:
    // any) and whether fractions of a second show.
    int64_t durationUnitsStyle = -1;
    int64_t durationAllowedUnits = 0;
    bool durationFractions = false;
};

class DSSheetTableBuilder {
public:
    DSSheetTableBuilder(DSManagedObjectContext *context, const DSManagedObjectModel *model, DSDataTable *table,
                        DSExternalTableLink *link, bool is1904);
    // False when the model lacks the entities of stored columns.
    bool isReady() const { return ready_; }

    // The header: one name per source column, in order.
    void addName(std::string name);
    size_t columnCount() const { return slots_.size(); }
    const std::vector<std::string> &names() const { return names_; }

    // One value of the current record for source column i (below
    // columnCount()).
    void appendCell(size_t i, const DSSheetCell &cell);
    void appendEmpty(size_t i);
    bool outOfMemory() const { return out_of_memory_; }

    // How a format stores what its columns cannot hold: a boolean in a text
    // column as "0" or "1" (else "FALSE" or "TRUE"); a text in a numeric
    // column as an empty value (else the number it reads as).
    void setBooleanTextAsDigit(bool digit) { boolean_digit_ = digit; }
    void setTextInNumbersEmpty(bool empty) { text_in_numbers_empty_ = empty; }

private:
    struct Slot {
        int64_t empties = 0;
        DSColumn *column = nullptr;
        DSNumericDataColumn *numeric = nullptr;
        DSTextDataColumn *text = nullptr;
        DSTimeDataColumn *time = nullptr;
        bool time_of_day = false;
        bool duration = false;
        std::string date_order;
        // The flooring of the last format seen, found once per format.
        const char *floor_format = nullptr;
        int floor_notation = -1;
        int32_t floor_unit = 0;
        int floor_decimals = 0;
    };

    void makeColumn(size_t i, Slot &slot, const DSSheetCell &cell);
    void appendTime(Slot &slot, const DSSheetCell &cell);
    void finishColumn(size_t i, Slot &slot, DSColumn *column, const DSSheetCell &cell);

    DSManagedObjectContext *context_;
    DSDataTable *table_;
    DSExternalTableLink *link_;
    const DSEntityDescription *text_entity_ = nullptr;
    const DSEntityDescription *numeric_entity_ = nullptr;
    const DSEntityDescription *time_entity_ = nullptr;
    const DSEntityDescription *column_link_entity_ = nullptr;
    DSCalendar calendar_;
    bool is1904_;
    bool detect_dates_ = false;
    std::string date_order_;
    bool ready_ = false;
    bool out_of_memory_ = false;
    bool boolean_digit_ = false;
    bool text_in_numbers_empty_ = false;
    std::vector<std::string> names_;
    std::vector<Slot> slots_;
};

// One column link per header name, its index the name's position.
std::vector<DSExternalColumnLink *> ds_sheet_column_links(const std::vector<std::string> &names,
                                                          DSManagedObjectContext *context);

// Reads a whole text as a number in the C locale, spaces around it allowed;
// NaN for anything else.
double ds_sheet_number_from_text(const char *text, size_t length);
