// Cells of Numbers '13 tables: the lists that cells refer to by key (texts,
// rich texts, pop-up menu choices, formats), gathered from the data-list
// object files, and the byte records of a tile's rows decoded against them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DSError.h"

struct DSNumbers13Choice {
    enum class Kind { None, Boolean, Date, Number, Text } kind = Kind::None;
    double number = 0; // the number, 0 or 1, or seconds since 1 January 2001
    std::string text;
};

struct DSNumbers13Format {
    enum class Kind { None, NumberPattern, DatePattern, Duration, Choices } kind = Kind::None;
    // A spreadsheet number format, or a UTS #35 date pattern.
    std::string pattern;
    int64_t durationStyle = 0, smallestUnit = 0, largestUnit = 0;
    std::vector<DSNumbers13Choice> choices;
};

// Every key an entry of a list declares is present; a value of none (an
// entry without text, or with text that is not UTF-8) leaves its cells empty.
using DSNumbers13TextList = std::unordered_map<uint32_t, std::optional<std::string>>;
using DSNumbers13FormatList = std::unordered_map<uint32_t, DSNumbers13Format>;

struct DSNumbers13Lists {
    // By the identifier of the list's object.
    std::map<uint64_t, DSNumbers13TextList> strings, richTexts;
    std::map<uint64_t, DSNumbers13FormatList> formats;
    // By the key of the list entry that refers to the pop-up menu.
    std::map<uint32_t, std::vector<DSNumbers13Choice>> choices;
    // Identifiers of every data list met, whatever it holds.
    std::set<uint64_t> lists;
    // Whether what failed to read was a rich text (its payload or storage).
    bool rich_text_failed = false;
};

// One decompressed data-list file into the lists. The first pass gathers
// texts, rich texts and pop-up menus; the second, once every file has had
// its first, the formats (which refer to the menus). A list that does not
// parse, a pop-up menu no list entry refers to, or a broken stream fails.
[[nodiscard]] bool ds_numbers13_read_lists(std::string_view stream, int pass, DSNumbers13Lists &lists, DSError *error);

// The number pattern, date pattern, duration or pop-up menu of one format
// entry; Kind::None when it gives nothing.
struct DSNumbers13FormatFields {
    uint32_t type = 0;
    std::optional<uint32_t> decimalPlaces, durationStyle, largestUnit, smallestUnit, choiceListKey;
    std::optional<bool> thousands, automaticUnits;
    bool currency = false;
    std::optional<std::string> dateTimeFormat;
};
DSNumbers13Format ds_numbers13_format(const DSNumbers13FormatFields &f, const DSNumbers13Lists &lists);

// The raw fields of one cell record.
struct DSNumbers13Record {
    int version = 0;
    int type = 0;
    uint32_t formatKey = 0; // 0: no format
    std::optional<double> number;
    std::optional<uint32_t> textKey;
};

// Lengths of the parts of a record announced by its flags.
size_t ds_numbers13_fields_length(uint16_t flags, int version);
size_t ds_numbers13_tail_length(uint32_t extra, int version);

// Decodes the record at data with available bytes (at least 12). A record
// announcing more bytes than are available is read from the shorter length.
[[nodiscard]] bool ds_numbers13_decode_record(const uint8_t *data, size_t available, DSNumbers13Record &record, DSError *error);

struct DSNumbers13Cell {
    enum class Kind { Empty, Number, Text, Date, Boolean, Duration } kind = Kind::Empty;
    double number = 0; // a number, a duration in seconds, 0 or 1, or a date's seconds since 2001
    std::string text;
    std::string numberFormat; // a spreadsheet number format, or empty
    std::string dateFormat;   // a UTS #35 date pattern, or empty
    int64_t durationStyle = 0, smallestUnit = 0, largestUnit = 0;
};

// The value of a record, its keys looked up in its table's lists (none when
// the table has no such list). A key its list does not hold, or a pop-up
// index outside its menu, fails.
[[nodiscard]] bool ds_numbers13_cell(const DSNumbers13Record &record, const DSNumbers13TextList *strings,
                       const DSNumbers13TextList *richTexts, const DSNumbers13FormatList *formats,
                       DSNumbers13Cell &cell, DSError *error);
