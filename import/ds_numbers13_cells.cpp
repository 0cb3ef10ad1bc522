/*
 * Turns the data lists and cell records of a Numbers '13 table into cells with plain values. Lists
 * are read in two passes into one shared DSNumbers13Lists: pass 0 gathers texts and pop-up menus,
 * the later pass resolves formats, which copy their choices from those menus and so depend on that
 * order. A cell's bytes are decoded into a record of number and keys, which is then joined with
 * the lists. A key whose text is unusable stays listed, so that its cell comes out empty, while a
 * key no list holds is an error.
 */
#include "ds_numbers13_cells.h"

#include <cmath>
#include <cstring>

#include "DSImportError.h"
#include "DSNumbers13TSCE.pb.h"
#include "DSNumbers13TST.pb.h"
#include "DSNumbers13TSWP.pb.h"
#include "ds_numbers13_archive.h"

namespace {

constexpr uint32_t kStorage = 2001;
constexpr uint32_t kDataList = 6005;
constexpr uint32_t kPopUpMenu = 6206;
constexpr uint32_t kRichTextPayload = 6218;

constexpr uint32_t kCurrency = 257, kPercentage = 258, kScientific = 259, kDateTime = 261, kPopUp = 266,
                   kDuration = 268;

// Strict check: besides broken sequences it refuses overlong forms, surrogates and values past
// 0x10ffff. The bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, and so fail.
bool is_utf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t more = 0;
        uint32_t min = 0, cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            more = 1, min = 0x80, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2, min = 0x800, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its followers must all be there: a three-byte lead with two bytes left
        // gives 2 <= 2 and fails before anything past the end is read.
        if (n - i <= more)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}


// A value that is absent, of another type or not valid UTF-8 gives a default choice instead of an
// error, so the menu keeps its length.
DSNumbers13Choice choice_of(const TSCE::CellValueArchive &v)
{
    DSNumbers13Choice c;
    switch (v.cell_type()) {
    case TSCE::BOOLEAN_VALUE:
        if (v.has_boolean_value())
            c = {DSNumbers13Choice::Kind::Boolean, v.boolean_value().value() ? 1.0 : 0.0, {}};
        break;
    case TSCE::DATE_VALUE:
        if (v.has_date_value())
            c = {DSNumbers13Choice::Kind::Date, v.date_value().value(), {}};
        break;
    case TSCE::NUMBER_VALUE:
        if (v.has_number_value())
            c = {DSNumbers13Choice::Kind::Number, v.number_value().value(), {}};
        break;
    case TSCE::STRING_VALUE:
        if (v.has_string_value() && is_utf8(v.string_value().value()))
            c = {DSNumbers13Choice::Kind::Text, 0, v.string_value().value()};
        break;
    default:
        break;
    }
    return c;
}

// Copies only fields that are present, because the format rules treat an absent field differently
// from a zero or false one. Of the currency only its presence is kept, not the code.
DSNumbers13FormatFields fields_of(const TSK::FormatStructArchive &f)
{
    DSNumbers13FormatFields out;
    out.type = f.format_type();
    if (f.has_decimal_places())
        out.decimalPlaces = f.decimal_places();
    if (f.has_duration_style())
        out.durationStyle = f.duration_style();
    if (f.has_duration_largest_unit())
        out.largestUnit = f.duration_largest_unit();
    if (f.has_duration_smallest_unit())
        out.smallestUnit = f.duration_smallest_unit();
    if (f.has_choice_list_key())
        out.choiceListKey = f.choice_list_key();
    if (f.has_show_thousands_separator())
        out.thousands = f.show_thousands_separator();
    if (f.has_automatic_duration_units())
        out.automaticUnits = f.automatic_duration_units();
    out.currency = f.has_currency_code();
    if (f.has_date_time_format())
        out.dateTimeFormat = f.date_time_format();
    return out;
}

// One pass over a data-list file.
struct ListsVisitor : DSNumbers13Visitor {
    // Borrowed from the caller and filled while the walk runs.
    DSNumbers13Lists *lists = nullptr;
    int pass = 0;
    bool failed = false;
    // When empty, ds_numbers13_read_lists reports its general message about a damaged list.
    std::string failure;

    // This file's rich texts: payload object → list key, storage object →
    // payload object, and the list they belong to.
    std::map<uint64_t, uint32_t> payload_keys;
    // Texts are found by following storage to payload to key, so these maps must be filled before
    // the storage object turns up in the stream.
    std::map<uint64_t, uint64_t> storage_payloads;
    DSNumbers13TextList rich_texts;
    std::optional<uint64_t> rich_list;
    // Pop-up menu object → the key of the list entry that refers to it.
    std::map<uint64_t, uint32_t> menu_keys;

    bool wants(uint32_t type) const override
    {
        // The later pass needs only the lists; menus and rich texts were taken in pass 0 and would
        // be parsed for nothing.
        if (pass == 1)
            return type == kDataList;
        return type == kDataList || type == kPopUpMenu || type == kRichTextPayload || type == kStorage;
    }

    // Returns false so that a handler can record the failure and stop the walk in one statement.
    bool fail(std::string why = {})
    {
        failed = true;
        failure = std::move(why);
        return false;
    }

    bool payload(uint64_t object, uint32_t type, std::string_view bytes) override
    {
        switch (type) {
        case kDataList: {
            TST::TableDataList list;
            if (!ds_numbers13_parse(list, bytes))
                return fail();
            return pass == 0 ? firstPassList(object, list) : formatList(object, list);
        }
        case kPopUpMenu: {
            TST::PopUpMenuModel menu;
            if (!ds_numbers13_parse(menu, bytes))
                return fail();
            const auto key = menu_keys.find(object);
            // The menu's key is known only from the list, so the list has to come earlier in the
            // same stream; a menu met first fails here too.
            if (key == menu_keys.end())
                return fail("A pop-up menu of the Numbers '13 archive belongs to no list.");
            std::vector<DSNumbers13Choice> choices;
            // Unusable choices are added as well, because a cell picks its choice by position and
            // dropping one would shift all that follow.
            for (const TSCE::CellValueArchive &v : menu.choices())
                choices.push_back(choice_of(v));
            // An empty menu is not stored, so a format that names it finds no choices and keeps
            // its default kind.
            if (!choices.empty())
                lists->choices[key->second] = std::move(choices);
            return true;
        }
        case kRichTextPayload: {
            TST::RichTextPayloadArchive payload;
            // The extra flag in the shared lists lets the caller see that the failure came from a
            // rich text and not from another kind of list.
            if (!ds_numbers13_parse(payload, bytes))
                return lists->rich_text_failed = true, fail();
            storage_payloads[payload.storage().identifier()] = object;
            return true;
        }
        case kStorage: {
            TSWP::StorageArchive storage;
            if (!ds_numbers13_parse(storage, bytes))
                return lists->rich_text_failed = true, fail();
            std::string text;
            for (const std::string &piece : storage.text())
                text += piece;
            const auto payload = storage_payloads.find(object);
            // Storage that no payload has claimed so far is passed over without an error.
            if (payload == storage_payloads.end())
                return true;
            const auto key = payload_keys.find(payload->second);
            // Empty or invalid text leaves the key as firstPassList put it, present without a
            // text, so the cell reads as empty.
            if (key != payload_keys.end() && !text.empty() && is_utf8(text))
                rich_texts[key->second] = std::move(text);
            return true;
        }
        default:
            return true;
        }
    }

    // Records every list's object, even one without a type, then takes what pass 0 needs. Format
    // lists are left for formatList, since menus may still be unread.
    bool firstPassList(uint64_t object, const TST::TableDataList &list)
    {
        lists->lists.insert(object);
        if (!list.has_listtype())
            return true;
        switch (list.listtype()) {
        case TST::TableDataList::STRING: {
            DSNumbers13TextList &texts = lists->strings[object];
            for (const auto &e : list.entries()) {
                if (e.has_string() && is_utf8(e.string()))
                    texts[e.key()] = e.string();
                else
                    texts[e.key()] = std::nullopt;
            }
            break;
        }
        case TST::TableDataList::RICH_TEXT_PAYLOAD:
            rich_list = object;
            for (const auto &e : list.entries()) {
                // Listed without a text first; the storage object fills it in later if its text is
                // usable.
                rich_texts.emplace(e.key(), std::nullopt);
                if (e.has_richtextpayload())
                    payload_keys[e.richtextpayload().identifier()] = e.key();
            }
            break;
        case TST::TableDataList::MULTIPLE_CHOICE_LIST_FORMAT:
            // Entries without a reference are filed under object 0, where a later one replaces an
            // earlier one.
            for (const auto &e : list.entries())
                menu_keys[e.has_reference() ? e.reference().identifier() : 0] = e.key();
            break;
        default:
            break;
        }
        return true;
    }

    // Resolves each entry at once against the shared lists, copying menu choices into the format,
    // so menus added later do not reach it. An entry without a format still gets a default one,
    // which keeps its key known to format_of.
    bool formatList(uint64_t object, const TST::TableDataList &list)
    {
        if (!list.has_listtype() || list.listtype() != TST::TableDataList::FORMAT)
            return true;
        DSNumbers13FormatList &formats = lists->formats[object];
        for (const auto &e : list.entries())
            formats[e.key()] = e.has_format() ? ds_numbers13_format(fields_of(e.format()), *lists) : DSNumbers13Format{};
        return true;
    }
};

uint32_t u32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

// Links between lists, menus and rich texts live in a visitor made for this call, so they are
// followed only within one stream. Strings, choices and formats go straight into lists, and a
// failed call can leave some of them there; rich texts are added only at the end, on success.
bool ds_numbers13_read_lists(std::string_view stream, int pass, DSNumbers13Lists &lists, DSError *error)
{
    ListsVisitor v;
    v.lists = &lists;
    v.pass = pass;
    const DSNumbers13Walk walk = ds_numbers13_walk(stream, v, error);
    // Looked at before the walk's result, because a visitor that failed merely stopped the walk
    // and set no error.
    if (v.failed) {
        ds_set_error(error, DSImportError::ParserFailed,
                     v.failure.empty() ? "A data list of the Numbers '13 archive is damaged." : v.failure);
        return false;
    }
    if (walk == DSNumbers13Walk::Failed)
        return false;
    if (v.rich_list && !v.rich_texts.empty()) {
        DSNumbers13TextList &texts = lists.richTexts[*v.rich_list];
        // Replaces texts already held under the same list and key.
        for (auto &[key, text] : v.rich_texts)
            texts[key] = std::move(text);
    }
    return true;
}

DSNumbers13Format ds_numbers13_format(const DSNumbers13FormatFields &f, const DSNumbers13Lists &lists)
{
    DSNumbers13Format out;
    switch (f.type) {
    case kDuration:
        if (!f.durationStyle)
            break;
        // With automatic units only the style is taken, and the units keep their defaults.
        // Otherwise both units must be given, or the duration has no format.
        if (f.automaticUnits.value_or(false)) {
            out.kind = DSNumbers13Format::Kind::Duration;
            out.durationStyle = *f.durationStyle;
        } else if (f.largestUnit && f.smallestUnit) {
            out.kind = DSNumbers13Format::Kind::Duration;
            out.durationStyle = *f.durationStyle;
            out.smallestUnit = *f.smallestUnit;
            out.largestUnit = *f.largestUnit;
        }
        break;
    case kPopUp:
        if (f.choiceListKey) {
            const auto found = lists.choices.find(*f.choiceListKey);
            if (found != lists.choices.end()) {
                out.kind = DSNumbers13Format::Kind::Choices;
                out.choices = found->second;
            }
        }
        break;
    case kDateTime:
        if (f.dateTimeFormat && !f.dateTimeFormat->empty()) {
            out.kind = DSNumbers13Format::Kind::DatePattern;
            out.pattern = *f.dateTimeFormat;
        }
        break;
    // Builds a number pattern from left to right: a currency with separators and two places gives
    // "$#,##0.00", a percentage with no separator field and one place gives ".0%".
    default: {
        std::string p;
        // The sign is a dollar for every currency, since the fields tell only that a code is
        // present.
        if (f.type == kCurrency && f.currency)
            p += "$";
        // Three cases: true groups the digits, false gives a plain "0", and an absent field adds
        // no integer part at all.
        if (f.thousands)
            p += *f.thousands ? "#,##0" : "0";
        // A decimal point whenever the places are given, none of them too.
        if (f.decimalPlaces)
            p += "." + (*f.decimalPlaces > 100 ? std::string(8, '#') : std::string(*f.decimalPlaces, '0'));
        if (f.type == kPercentage)
            p += "%";
        if (f.type == kScientific)
            p += "E+0";
        // With nothing to show, the default kind stays and the cell gets no pattern.
        if (!p.empty()) {
            out.kind = DSNumbers13Format::Kind::NumberPattern;
            out.pattern = std::move(p);
        }
        break;
    }
    }
    return out;
}

// Adds up the bytes of the fields whose flag bits are set; the same bit can stand for different
// sizes in the two versions. Flags 0x0022, bits 1 and 5, take 4 + 8 = 12 bytes in version 4 but 4
// + 4 = 8 in version 3.
size_t ds_numbers13_fields_length(uint16_t flags, int version)
{
    auto bit = [flags](int n) { return (flags >> n) & 1u; };
    size_t f = 0;
    if (version == 3) {
        for (int n : {1, 3, 5, 6, 7})
            f += 4 * bit(n);
        f += 8 * bit(2);
    } else {
        for (int n : {1, 2, 3, 4, 7, 9})
            f += 4 * bit(n);
        for (int n : {5, 6})
            f += 8 * bit(n);
    }
    // These eight bytes are counted only when both bits are set, in either version.
    if (bit(10) && bit(11))
        f += 8;
    return f;
}

// Gives 0, 4 or 8, the bytes after the value fields, where the format key comes first. With extra
// 0x200001 bit 0 selects the first rule, and bit 21 makes it 8 in version 4, while version 3 looks
// at bit 18 and gets 4. With 0x010000 only the last rule applies and gives 4.
size_t ds_numbers13_tail_length(uint32_t extra, int version)
{
    auto bit = [extra](int n) { return (extra >> n) & 1u; };
    if (bit(0) || (bit(2) && bit(4)) || (bit(3) && bit(4)))
        return 4 + 4 * bit(version == 4 ? 21 : 18);
    if ((extra & 0xff0000u) == 0)
        return 0;
    return 4 + 4 * bit(18);
}

// Finds values by measuring the record and counting back from its end, without decoding the fields
// in between. A version 4 record with flags 0x20 and a tail of 4 is 12 + 8 + 4 = 24 bytes long:
// the number lies at 12 to 19, the format key at 20 to 23.
bool ds_numbers13_decode_record(const uint8_t *data, size_t available, DSNumbers13Record &record, DSError *error)
{
    record = DSNumbers13Record{};
    // Everything up to the length calculation reads from these 12 header bytes, so this has to
    // come first.
    if (available < 12) {
        ds_set_error(error, DSImportError::IndexOutOfRange, "A cell of the Numbers '13 archive lies past its row.");
        return false;
    }
    const int version = data[0];
    if (version != 3 && version != 4) {
        ds_set_error(error, DSImportError::ParserFailed, "Unrecognized version of Numbers");
        return false;
    }
    if (version == 3 && data[3] != 0x00 && data[3] != 0xff) {
        ds_set_error(error, DSImportError::ParserFailed, "Mal-formed cell in Numbers '13 archive");
        return false;
    }
    record.version = version;
    // The type sits in a different header byte in each version.
    record.type = version == 4 ? data[1] : data[2];
    const uint16_t flags = static_cast<uint16_t>(data[4] | data[5] << 8);
    // Only three bytes are read, which covers the highest bit the tail rules test, 23.
    const uint32_t extra = uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16;
    const size_t tail = ds_numbers13_tail_length(extra, version);
    // Cut to the bytes available, so that nothing past the row is read; the values are then
    // counted back from the cut end.
    const size_t length = std::min(12 + ds_numbers13_fields_length(flags, version) + tail, available);
    // Values are counted back from the end; whatever would reach into the
    // 12 bytes of the record's header is absent.
    if (tail + 4 > length)
        return true;
    const size_t tail_at = length - tail;
    if (tail >= 4)
        record.formatKey = u32(data + tail_at);
    // Needs the 12-byte header and 8 more before the tail; a shorter record leaves the number
    // absent, and ds_numbers13_cell then gives an empty cell.
    if (tail_at >= 12 + 8 && (record.type == 2 || record.type == 5 || record.type == 6 || record.type == 7)) {
        double v;
        // Copied because the value may lie at an unaligned address; its bytes are taken in the
        // machine's own order.
        std::memcpy(&v, data + tail_at - 8, 8);
        record.number = v;
    }
    // Set for every type with enough bytes, even where they are half of a number; only types 3 and
    // 9 make use of it.
    if (tail_at >= 12 + 4)
        record.textKey = u32(data + tail_at - 4);
    return true;
}

namespace {

// Null means either no format, when key is 0, or a failure with the error set, so the caller must
// look at the key to tell them apart. The result points into formats and lives no longer than that
// list.
const DSNumbers13Format *format_of(uint32_t key, const DSNumbers13FormatList *formats, DSError *error)
{
    if (key == 0)
        return nullptr;
    // The empty iterator only gives the expression a value when there is no list; the next test
    // checks formats first and so does not compare it.
    const auto found = formats ? formats->find(key) : DSNumbers13FormatList::const_iterator{};
    if (!formats || found == formats->end()) {
        ds_set_error(error, DSImportError::IndexOutOfRange,
                     "A cell refers to format " + std::to_string(key) + ", which its table does not hold.");
        return nullptr;
    }
    return &found->second;
}

// No key, or a key listed without a text, is a success that leaves the cell as it was. A key that
// the list does not hold fails, as does any key when there is no list; what names the kind of text
// in the message.
bool text_of(std::optional<uint32_t> key, const DSNumbers13TextList *list, const char *what, DSNumbers13Cell &cell,
             DSError *error)
{
    if (!key)
        return true;
    const auto found = list ? list->find(*key) : DSNumbers13TextList::const_iterator{};
    if (!list || found == list->end()) {
        ds_set_error(error, DSImportError::IndexOutOfRange,
                     std::string("A cell refers to ") + what + " " + std::to_string(*key) +
                         ", which its table does not hold.");
        return false;
    }
    if (found->second) {
        cell.kind = DSNumbers13Cell::Kind::Text;
        cell.text = *found->second;
    }
    return true;
}

} // namespace

// Joins a decoded record with its table's lists. The cell is reset first, so each success that
// assigns nothing means an empty cell. A format is applied only when its kind suits the cell's
// type; one of another kind is ignored without an error.
bool ds_numbers13_cell(const DSNumbers13Record &record, const DSNumbers13TextList *strings,
                       const DSNumbers13TextList *richTexts, const DSNumbers13FormatList *formats,
                       DSNumbers13Cell &cell, DSError *error)
{
    cell = DSNumbers13Cell{};
    const bool numeric = record.type == 2 || record.type == 5 || record.type == 6 || record.type == 7;
    if (numeric && !record.number)
        return true;
    const double number = record.number.value_or(NAN);
    const DSNumbers13Format *format = nullptr;
    // Type 6 uses no format, so an unknown format key does no harm there.
    if (numeric && record.type != 6) {
        // Caught locally because a null format may simply mean that the cell has none; the
        // caller's error is set only once the key proves it was a failure.
        DSError failure;
        format = format_of(record.formatKey, formats, &failure);
        if (!format && record.formatKey != 0) {
            ds_set_error(error, failure);
            return false;
        }
    }
    using K = DSNumbers13Format::Kind;
    switch (record.type) {
    case 2:
        cell.kind = DSNumbers13Cell::Kind::Number;
        cell.number = number;
        if (format && format->kind == K::NumberPattern)
            cell.numberFormat = format->pattern;
        // For a pop-up the stored number is a position in the menu, counted from 0, and the chosen
        // value replaces it.
        if (format && format->kind == K::Choices) {
            const double index = std::floor(number);
            // Written as a negated range test so that NaN fails as well, and done before the cast
            // to size_t. With three choices 2.7 picks the last one, while 3 and -0.5, which floors
            // to -1, are errors.
            if (!(index >= 0 && index < static_cast<double>(format->choices.size()))) {
                ds_set_error(error, DSImportError::IndexOutOfRange,
                             "A pop-up cell of the Numbers '13 archive chooses past its menu.");
                return false;
            }
            const DSNumbers13Choice &c = format->choices[static_cast<size_t>(index)];
            switch (c.kind) {
            case DSNumbers13Choice::Kind::None:
                // An unusable choice empties the cell again, which also drops the position stored
                // above.
                cell = DSNumbers13Cell{};
                break;
            case DSNumbers13Choice::Kind::Boolean:
                cell.kind = DSNumbers13Cell::Kind::Boolean;
                cell.number = c.number;
                break;
            case DSNumbers13Choice::Kind::Date:
                cell.kind = DSNumbers13Cell::Kind::Date;
                cell.number = c.number;
                break;
            // The kind is already Number, so only the value changes.
            case DSNumbers13Choice::Kind::Number:
                cell.number = c.number;
                break;
            case DSNumbers13Choice::Kind::Text:
                cell.kind = DSNumbers13Cell::Kind::Text;
                cell.text = c.text;
                break;
            }
        }
        return true;
    case 3:
        // The list passed here decides where the key is looked up: type 3 uses plain strings, type
        // 9 below uses rich texts, and their keys are separate.
        return text_of(record.textKey, strings, "text", cell, error);
    case 9:
        return text_of(record.textKey, richTexts, "rich text", cell, error);
    case 5:
        cell.kind = DSNumbers13Cell::Kind::Date;
        cell.number = number;
        if (format && format->kind == K::DatePattern)
            cell.dateFormat = format->pattern;
        return true;
    case 6:
        cell.kind = DSNumbers13Cell::Kind::Boolean;
        cell.number = number;
        return true;
    case 7:
        cell.kind = DSNumbers13Cell::Kind::Duration;
        cell.number = number;
        // Without a duration format the value stands alone, and style and units keep the cell's
        // defaults.
        if (format && format->kind == K::Duration) {
            cell.durationStyle = format->durationStyle;
            cell.smallestUnit = format->smallestUnit;
            cell.largestUnit = format->largestUnit;
        }
        return true;
    // Types not handled above give an empty cell and not an error, so one unknown cell does not
    // make the call fail.
    default:
        return true;
    }
}
