/*
 * Turns spreadsheet cells arriving one at a time into typed table columns. A caller checks
 * isReady(), adds the names, then passes cells by column index. The first cell that is neither
 * blank nor an error fixes the column's type through makeColumn and finishColumn, and later cells
 * are converted to that type or stored as empty values. A Slot carries a column's state from its
 * count of leading blanks to the column object itself. A failed append sets one flag for the whole
 * builder, which stays set and does not stop later appends. The two free functions work without a
 * builder.
 */
#include "DSSheetTableBuilder.h"

#include <charconv>
#include <cmath>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_excel_builtin_formats.h"
#include "ds_excel_format.h"
#include "ds_time_scanners.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Date-format notations of the format library.
constexpr int kExcelNotation = 0;
constexpr int kUTS35Notation = 2;

// An empty text counts as blank too, since the loop then finds nothing to object to. Only the
// space is passed over, so a text holding a tab is a value.
bool is_blank_text(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ')
            return false;
    return true;
}

std::string number_text(double value)
{
    char buffer[32];
    // to_chars writes the shortest digits that read back as the same double, whatever the locale,
    // and adds no terminating null, so the string is built from the two pointers.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::vector<DSExternalColumnLink *> ds_sheet_column_links(const std::vector<std::string> &names,
                                                          DSManagedObjectContext *context)
{
    std::vector<DSExternalColumnLink *> links;
    for (const std::string &name : names) {
        auto *columnLink = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        // A failed insert ends the loop, so the result may be shorter than names; the links made
        // so far still have indexes that match their names.
        if (!columnLink)
            break;
        columnLink->setSource_column_name(name);
        columnLink->setSource_column_index(static_cast<int64_t>(links.size()));
        links.push_back(columnLink);
    }
    return links;
}

double ds_sheet_number_from_text(const char *text, size_t length)
{
    size_t start = 0, end = length;
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // from_chars takes a minus sign but no plus, so +5 is read from the 5 on.
    if (start < end && text[start] == '+')
        ++start;
    double value = NAN;
    const auto result = std::from_chars(text + start, text + end, value);
    // The number must use up the whole trimmed text: 12 kg stops at the space and gives NaN, as do
    // an empty text and one outside a double's range such as 1e999.
    if (result.ec != std::errc() || result.ptr != text + end || start == end)
        return NAN;
    return value;
}

DSSheetTableBuilder::DSSheetTableBuilder(DSManagedObjectContext *context, const DSManagedObjectModel *model,
                                         DSDataTable *table, DSExternalTableLink *link, bool is1904)
    : context_(context), table_(table), link_(link), is1904_(is1904)
{
    text_entity_ = model->entityNamed("DSTextDataColumn");
    numeric_entity_ = model->entityNamed("DSNumericDataColumn");
    time_entity_ = model->entityNamed("DSTimeDataColumn");
    column_link_entity_ = model->entityNamed("DSExternalColumnLink");
    // The link is not needed for readiness: without one, date detection stays off and a text cell
    // starts a text column.
    ready_ = context_ && table_ && text_entity_ && numeric_entity_ && time_entity_ && column_link_entity_;
    if (link_) {
        detect_dates_ = link_->detect_dates();
        date_order_ = link_->detect_dates_format().stringValue();
    }
}

void DSSheetTableBuilder::addName(std::string name)
{
    names_.push_back(std::move(name));
    slots_.emplace_back();
}

void DSSheetTableBuilder::appendEmpty(size_t i)
{
    Slot &slot = slots_[i];
    // Blanks before the column exists are only counted; finishColumn turns the count into empty
    // values once the type is known.
    if (!slot.column)
        ++slot.empties;
    else if (!dynamic_cast<DSDataColumn *>(slot.column)->appendEmptyValue())
        out_of_memory_ = true;
}

void DSSheetTableBuilder::makeColumn(size_t i, Slot &slot, const DSSheetCell &cell)
{
    const char *format = cell.format && *cell.format ? cell.format : nullptr;
    DSColumn *column = nullptr;
    bool time = false;
    std::string order;
    int32_t coarsest = -1;
    switch (cell.kind) {
    case DSSheetCellKind::Number:
        if (format && !ds_excel_format_is_numeric(format)) {
            time = true;
            coarsest = ds_coarsest_time_unit_in_format(format, kExcelNotation);
        }
        break;
    case DSSheetCellKind::Text: {
        double resolution = 0;
        const std::string text(cell.text, cell.length);
        const bool detect = detect_dates_ && cell.detectDates;
        // ISO 8601 is tried before the link's own date order. Only a match by the latter sets
        // order, which goes into the slot and decides how appendTime reads the column's other
        // texts.
        if (detect && !std::isnan(ds_parse_iso_date_time(text.c_str(), &resolution))) {
            time = true;
        } else if (detect && !date_order_.empty() &&
                   !std::isnan(ds_parse_date_with_format(text.c_str(), &resolution, date_order_.c_str()))) {
            time = true;
            order = date_order_;
        }
        break;
    }
    case DSSheetCellKind::Date:
        // A UTS #35 pattern wins over an Excel format here, where the column's format is set
        // below, and in appendTime; the three places have to agree.
        time = true;
        if (cell.datePattern)
            coarsest = ds_coarsest_time_unit_in_format(cell.datePattern, kUTS35Notation);
        else if (format)
            coarsest = ds_coarsest_time_unit_in_format(format, kExcelNotation);
        break;
    default:
        break;
    }

    if (time) {
        auto *t = dynamic_cast<DSTimeDataColumn *>(context_->insertNewObject(time_entity_));
        t->setDefaultValues();
        // Units run from fine to coarse, so a format whose coarsest unit lies below the day, as in
        // h:mm, makes a time-of-day column. With yyyy-mm-dd hh:mm the coarsest is the year, and
        // -1, no unit found, also leaves an ordinary date column.
        slot.time_of_day = coarsest >= 0 && coarsest < ds_unit_day;
        t->setRelative_time_unit(slot.time_of_day ? 1 : 0);
        t->makeDependencies();
        if (cell.datePattern)
            t->setUTS35FormatString(cell.datePattern);
        else if (format)
            t->setExcelFormatString(format);
        slot.time = t;
        column = t;
    } else if (cell.kind == DSSheetCellKind::Text) {
        auto *t = dynamic_cast<DSTextDataColumn *>(context_->insertNewObject(text_entity_));
        t->setDefaultValues();
        slot.text = t;
        column = t;
    } else {
        auto *n = dynamic_cast<DSNumericDataColumn *>(context_->insertNewObject(numeric_entity_));
        n->setDefaultValues();
        if (cell.kind == DSSheetCellKind::Boolean) {
            n->setCategory_labels(
                DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
            n->setTreat_as_categories(true);
        }
        n->makeDependencies();
        if (auto *f = dynamic_cast<DSNumberFormatter *>(n->number_formatter())) {
            if (cell.kind == DSSheetCellKind::Duration) {
                f->setNumber_style(DSNumberFormatter::kDurationStyle);
                if (cell.durationUnitsStyle >= 0)
                    f->setDuration_units_style(cell.durationUnitsStyle);
                if (cell.durationAllowedUnits != 0)
                    f->setDuration_allowed_units(cell.durationAllowedUnits);
                if (cell.durationFractions)
                    f->setShow_fractional_digits(true);
            } else if (format && cell.kind == DSSheetCellKind::Number) {
                ds_number_format_set_excel_string(f, format);
                n->setExcelFormatString(format);
            }
        }
        // Asked once the format is set, because the answer may hang on it. An Excel duration
        // counts days while Duration cells come in seconds, so appendCell multiplies the former by
        // 86400: 0.5 becomes 43200.
        slot.duration = cell.kind == DSSheetCellKind::Number && n->isDuration();
        slot.numeric = n;
        column = n;
    }
    slot.date_order = order;
    finishColumn(i, slot, column, cell);
}

void DSSheetTableBuilder::finishColumn(size_t i, Slot &slot, DSColumn *column, const DSSheetCell &)
{
    column->setName(names_[i]);
    column->setIndex(static_cast<int64_t>(i));
    // Catches up with the rows already passed: after three leading blanks the column gets three
    // empty values, and the cell about to be appended falls in the fourth row.
    if (!dynamic_cast<DSDataColumn *>(column)->fillWithEmptyValuesUpTo(slot.empties))
        out_of_memory_ = true;
    // The link has to be made before data_link() is asked for it below.
    column->makeDataLink(column_link_entity_, static_cast<int64_t>(i));
    if (auto *link = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
        link->setSource_column_date_format(slot.date_order.empty() ? DSValue() : DSValue::string(slot.date_order));
    column->setTable(table_);
    // Set last: from here on appendEmpty appends instead of counting.
    slot.column = column;
}

// Stores one cell as a time with its resolution, the interval. Serial numbers and ready-made times
// are cut down to the finest unit their format shows; texts take the interval their parser
// reports. Kinds with no time in them, such as a boolean, stay NaN.
void DSSheetTableBuilder::appendTime(Slot &slot, const DSSheetCell &cell)
{
    double value = NAN, interval = 0;
    const char *pattern = nullptr;
    int notation = kExcelNotation;
    bool floor = false;
    switch (cell.kind) {
    case DSSheetCellKind::Number:
        value = ds_excel_serial_to_time(cell.number, is1904_);
        pattern = cell.format;
        floor = true;
        break;
    case DSSheetCellKind::Text:
    case DSSheetCellKind::Date: {
        if (cell.kind == DSSheetCellKind::Date && !std::isnan(cell.time)) {
            value = cell.time;
            pattern = cell.datePattern ? cell.datePattern : cell.format;
            notation = cell.datePattern ? kUTS35Notation : kExcelNotation;
            floor = true;
            break;
        }
        const std::string text(cell.text, cell.length);
        if (slot.time_of_day && cell.kind == DSSheetCellKind::Text)
            value = ds_parse_time_of_day(text.c_str(), &interval);
        else if (!slot.date_order.empty() && cell.kind == DSSheetCellKind::Text)
            value = ds_parse_date_with_format(text.c_str(), &interval, slot.date_order.c_str());
        else
            value = ds_parse_iso_date_time(text.c_str(), &interval);
        if (std::isnan(value))
            interval = 0;
        break;
    }
    default:
        break;
    }
    if (floor && !std::isnan(value)) {
        // Leaves the time since midnight: a serial of 1.75 keeps its 18 hours and loses its date.
        if (slot.time_of_day)
            value -= ds_time_floor_day(nullptr, value);
        const char *p = pattern && *pattern ? pattern : nullptr;
        // Formats are compared by address, so the text behind a pointer has to stay the same from
        // one cell to the next.
        if (p != slot.floor_format || notation != slot.floor_notation || !p) {
            int32_t unit = p ? ds_finest_time_unit_in_format(p, notation) : -1;
            // A missing pattern, or one without a time unit, cuts to the whole day.
            slot.floor_unit = unit < 0 ? ds_unit_day : unit;
            slot.floor_decimals = p && notation == kExcelNotation ? ds_excel_format_second_decimals(p) : 0;
            slot.floor_format = p;
            slot.floor_notation = notation;
        }
        const int32_t unit = slot.floor_unit;
        const int decimals = slot.floor_decimals;
        if (unit == ds_unit_second && decimals > 0) {
            // Fractions of a second the format shows are kept, to its digits.
            const double step = std::pow(10.0, -std::min(decimals, 3));
            // With two decimals step is 0.01, and 12.349 gives floor(1234.9) and so 12.34. The
            // added 1e-6 keeps an exact 12.34 whose quotient comes out a hair under 1234 from
            // dropping to 12.33.
            value = std::floor(value / step + 1e-6) * step;
            interval = step;
        } else {
            value = ds_time_floor(unit, &calendar_, &interval, value);
        }
    }
    if (std::isnan(value))
        interval = 0;
    if (!slot.time->appendTimeValue(value, interval))
        out_of_memory_ = true;
}

void DSSheetTableBuilder::appendCell(size_t i, const DSSheetCell &cell)
{
    Slot &slot = slots_[i];
    DSSheetCellKind kind = cell.kind;
    // Spaces alone must not start a text column, so the kind is changed before the tests below
    // look at it.
    if (kind == DSSheetCellKind::Text && is_blank_text(cell.text, cell.length))
        kind = DSSheetCellKind::Blank;
    // An error value arriving first is counted like a blank, as it says nothing about the type; a
    // later one goes on and is stored as empty.
    if (kind == DSSheetCellKind::Blank || (kind == DSSheetCellKind::Missing && !slot.column)) {
        appendEmpty(i);
        return;
    }
    if (!slot.column)
        makeColumn(i, slot, cell);
    bool ok = true;
    if (slot.time) {
        appendTime(slot, cell);
    } else if (slot.numeric) {
        double value = NAN;
        switch (kind) {
        case DSSheetCellKind::Number:
            value = slot.duration ? cell.number * 86400.0 : cell.number;
            break;
        case DSSheetCellKind::Boolean:
        case DSSheetCellKind::Duration:
            value = cell.number;
            break;
        case DSSheetCellKind::Text:
            if (!text_in_numbers_empty_)
                value = ds_sheet_number_from_text(cell.text, cell.length);
            break;
        default:
            break;
        }
        // An error value, a date in a numeric column and a text that is no number all arrive here
        // as NaN. They still append an empty value, which keeps the column's rows in step with the
        // others.
        ok = std::isnan(value) ? slot.numeric->appendEmptyValue() : slot.numeric->appendValue(value);
    } else if (kind == DSSheetCellKind::Missing) {
        ok = slot.text->appendEmptyValue();
    } else if (kind == DSSheetCellKind::Boolean) {
        ok = slot.text->appendTextValue(boolean_digit_ ? (cell.number != 0 ? "1" : "0")
                                                       : (cell.number != 0 ? "TRUE" : "FALSE"));
    } else if (cell.length == 0 && kind != DSSheetCellKind::Text) {
        // Without the file's own text the number is written out afresh; where there is one, the
        // branch below keeps it as written, so 1.50 stays 1.50.
        ok = slot.text->appendTextValue(number_text(cell.number).c_str());
    } else {
        ok = slot.text->appendTextValue(cell.text, static_cast<int64_t>(cell.length));
    }
    if (!ok)
        out_of_memory_ = true;
}
