#include "DSDataImporterCSV.h"
#include "DSImportError.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <csv.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf8.h>

#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSColumnLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_parse_number.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

DSTextEncoding skipByteOrderMark(std::FILE *file)
{
    const long start = std::ftell(file);
    unsigned char mark[3];
    const size_t n = std::fread(mark, 1, 3, file);
    if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return DSTextEncoding::UTF8;
    if (n == 3 && mark[0] == 0xFF && mark[1] == 0xFE) {
        std::fseek(file, start + 2, SEEK_SET);
        return DSTextEncoding::UTF16LittleEndian;
    }
    if (n == 3 && mark[0] == 0xFE && mark[1] == 0xFF) {
        std::fseek(file, start + 2, SEEK_SET);
        return DSTextEncoding::UTF16BigEndian;
    }
    std::fseek(file, start, SEEK_SET);
    return DSTextEncoding::UTF8;
}

namespace {

const char kNoEncoding[] = "Unable to determine the file encoding";
const char kNoData[] = "No data found in CSV file";

bool is_valid_utf8(const std::string &s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    if (s.size() > INT32_MAX) {
        // U8_NEXT counts in 32 bits; check large texts in pieces that end on
        // a character boundary.
        size_t at = 0;
        while (at < s.size()) {
            size_t len = std::min<size_t>(s.size() - at, 1u << 30);
            while (at + len < s.size() && (p[at + len] & 0xC0) == 0x80)
                --len;
            if (!is_valid_utf8(s.substr(at, len)))
                return false;
            at += len;
        }
        return true;
    }
    int32_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Converts with ICU, failing on any byte sequence that is not valid in the
// source encoding.
std::optional<std::string> convert_to_utf8(const std::string &bytes, const char *encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *source = ucnv_open(encoding, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UConverter *target = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        ucnv_close(source);
        return std::nullopt;
    }
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char *o = out.data();
    const char *in = bytes.data();
    status = U_ZERO_ERROR;
    for (;;) {
        char *limit = out.data() + out.size();
        ucnv_convertEx(target, source, &o, limit, &in, bytes.data() + bytes.size(), nullptr, nullptr, nullptr,
                       nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            const size_t used = o - out.data();
            out.resize(out.size() * 2);
            o = out.data() + used;
            status = U_ZERO_ERROR;
            continue;
        }
        break;
    }
    ucnv_close(source);
    ucnv_close(target);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(o - out.data());
    return out;
}

// Cuts the text after its rowLimit-th record. A quote opens a quoted field
// only at the start of a field (after spaces, as libcsv reads it); inside
// one, a doubled quote is a quote and a single one closes it.
std::string cut_after_records(const std::string &text, int64_t rowLimit, unsigned char delimiter)
{
    bool in_quotes = false, field_start = true;
    int64_t records = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 < n && text[i + 1] == '"')
                    ++i;
                else
                    in_quotes = false;
            }
            continue;
        }
        if (c == delimiter) {
            field_start = true;
        } else if (c == '\n') {
            field_start = true;
            if (++records == rowLimit)
                return text.substr(0, i + 1);
        } else if (c == '\r') {
            field_start = true;
        } else if (field_start && c == '"') {
            in_quotes = true;
            field_start = false;
        } else if (field_start && (c == ' ' || c == '\t')) {
            // still before the field's first character
        } else {
            field_start = false;
        }
    }
    return text;
}

// What a slot of the parse state holds: a count of empty values while the
// column's kind is undecided, then the column made for the field.
struct Slot {
    int64_t empties = 0;
    DSColumn *column = nullptr;
    DSNumericDataColumn *numeric = nullptr;
    DSTextDataColumn *text = nullptr;
    DSTimeDataColumn *time = nullptr;
    bool time_of_day = false;
    std::string date_order; // empty: ISO dates
};

struct ParseState {
    bool header_done = false;
    int64_t field_index = 0;
    int64_t record_count = 0;
    std::vector<std::string> names;
    std::vector<Slot> slots;
    const DSEntityDescription *text_entity = nullptr;
    const DSEntityDescription *numeric_entity = nullptr;
    const DSEntityDescription *time_entity = nullptr;
    const DSEntityDescription *column_link_entity = nullptr;
    DSManagedObjectContext *context = nullptr;
    DSDataTable *table = nullptr;
    DSExternalTableLink *link = nullptr;
    DSDataImporterCSV *importer = nullptr;
    bool detect_dates = false;
    std::string date_order;
    uint64_t total_size = 0;
    uint64_t consumed_size = 0;
    bool out_of_memory = false;
};

void append_time(ParseState &s, Slot &slot, const char *text)
{
    double resolution = 1;
    double v;
    if (slot.time_of_day)
        v = ds_parse_time_of_day(text, &resolution);
    else if (!slot.date_order.empty())
        v = ds_parse_date_with_format(text, &resolution, slot.date_order.c_str());
    else
        v = ds_parse_iso_date_time(text, &resolution);
    if (std::isnan(v))
        resolution = 0;
    if (!slot.time->appendTimeValue(v, resolution))
        s.out_of_memory = true;
}

// Decides the kind of a column from its first non-empty value and makes it.
void make_column(ParseState &s, Slot &slot, const char *text)
{
    double resolution = 1;
    int kind = 0; // 0 text, 1 number, 2 time of day, 3 date, 4 duration
    std::string order;
    if (!std::isnan(ds_parse_number(text, "$,", nullptr))) {
        kind = 1;
    } else if (!std::isnan(ds_parse_time_of_day(text, &resolution))) {
        kind = 2;
    } else if (s.detect_dates && !std::isnan(ds_parse_iso_date_time(text, &resolution))) {
        kind = 3;
    } else if (s.detect_dates && !s.date_order.empty() &&
               !std::isnan(ds_parse_date_with_format(text, &resolution, s.date_order.c_str()))) {
        kind = 3;
        order = s.date_order;
    } else if (!std::isnan(ds_parse_duration(text))) {
        kind = 4;
    }

    DSColumn *column = nullptr;
    if (kind == 1 || kind == 4) {
        auto *numeric = dynamic_cast<DSNumericDataColumn *>(s.context->insertNewObject(s.numeric_entity));
        numeric->setDefaultValues();
        numeric->makeDependencies();
        if (auto *format = dynamic_cast<DSNumberFormatter *>(numeric->number_formatter())) {
            if (kind == 4)
                format->setNumber_style(DSNumberFormatter::kDurationStyle);
            else if (std::strchr(text, '%'))
                format->setNumber_style(3);
            else if (std::strchr(text, '$'))
                format->setNumber_style(2);
        }
        slot.numeric = numeric;
        column = numeric;
    } else if (kind == 2 || kind == 3) {
        auto *time = dynamic_cast<DSTimeDataColumn *>(s.context->insertNewObject(s.time_entity));
        time->setDefaultValues();
        if (kind == 2)
            time->setRelative_time_unit(1);
        slot.time = time;
        slot.time_of_day = kind == 2;
        slot.date_order = order;
        column = time;
    } else {
        auto *textColumn = dynamic_cast<DSTextDataColumn *>(s.context->insertNewObject(s.text_entity));
        textColumn->setDefaultValues();
        slot.text = textColumn;
        column = textColumn;
    }
    const int64_t index = s.field_index;
    column->setName(index < static_cast<int64_t>(s.names.size()) ? s.names[index] : std::string());
    column->setIndex(index);
    column->makeDataLink(s.column_link_entity, index);
    if (auto *link = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
        link->setSource_column_date_format(order.empty() ? DSValue() : DSValue::string(order));
    if (!dynamic_cast<DSDataColumn *>(column)->fillWithEmptyValuesUpTo(slot.empties))
        s.out_of_memory = true;
    column->setTable(s.table);
    slot.column = column;
}

void field_callback(void *bytes, size_t length, void *context)
{
    ParseState &s = *static_cast<ParseState *>(context);
    if (s.importer->asyncAbort())
        return;
    s.consumed_size += length;
    const char *text = static_cast<const char *>(bytes);
    if (!s.header_done) {
        s.names.emplace_back(text ? text : "", text ? length : 0);
    } else if (s.field_index < static_cast<int64_t>(s.slots.size())) {
        if (!text || std::strcmp(text, "NULL") == 0) {
            text = "";
            length = 0;
        }
        Slot &slot = s.slots[s.field_index];
        if (!slot.column) {
            if (length == 0)
                ++slot.empties;
            else
                make_column(s, slot, text);
        }
        // The value that decided the kind is appended like every later one.
        if (slot.column) {
            bool ok = true;
            if (slot.time)
                append_time(s, slot, text);
            else if (slot.numeric)
                ok = slot.numeric->appendTextValue(text);
            else
                ok = slot.text->appendTextValue(text, static_cast<int64_t>(length));
            if (!ok)
                s.out_of_memory = true;
        }
    }
    if (s.header_done && s.field_index == 0)
        ++s.record_count;
    ++s.field_index;
}

void row_callback(int, void *context)
{
    ParseState &s = *static_cast<ParseState *>(context);
    if (s.importer->asyncAbort())
        return;
    if (!s.header_done) {
        s.header_done = true;
        s.slots.assign(s.names.size(), Slot());
    } else {
        // A short row leaves the rest of its record missing, so that value i
        // of every column stays record i.
        for (int64_t i = s.field_index; i < static_cast<int64_t>(s.slots.size()); ++i) {
            Slot &slot = s.slots[i];
            if (slot.column) {
                if (!dynamic_cast<DSDataColumn *>(slot.column)->appendEmptyValue())
                    s.out_of_memory = true;
            } else {
                ++slot.empties;
            }
        }
    }
    s.field_index = 0;
    if (s.total_size)
        s.importer->updateTableDataProgress(static_cast<double>(s.consumed_size) / static_cast<double>(s.total_size));
}

void names_callback(void *bytes, size_t length, void *context)
{
    auto *names = static_cast<std::vector<std::string> *>(context);
    names->emplace_back(static_cast<const char *>(bytes), length);
}

std::string file_stem(const std::string &path)
{
    return std::filesystem::path(path).stem().string();
}

} // namespace

std::optional<std::string> DSDataImporterCSV::decodeText(std::string bytes, DSTextEncoding preferred, bool announced,
                                                         DSError *error)
{
    if (preferred == DSTextEncoding::UTF8 && is_valid_utf8(bytes))
        return bytes;
    if (preferred != DSTextEncoding::UTF8) {
        const char *name = preferred == DSTextEncoding::UTF16LittleEndian ? "UTF-16LE" : "UTF-16BE";
        if (std::optional<std::string> text = convert_to_utf8(bytes, name))
            return text;
    }
    // A byte-order mark says what the text is: bytes that are not valid in
    // it are a broken file, not a hint to guess another encoding.
    if (announced) {
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
        return std::nullopt;
    }
    // Not valid in the announced encoding: ask the detector, best match first.
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status)) {
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
        return std::nullopt;
    }
    const int32_t sample = static_cast<int32_t>(std::min<size_t>(bytes.size(), 1u << 20));
    ucsdet_setText(detector, bytes.data(), sample, &status);
    int32_t found = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector, &found, &status);
    std::optional<std::string> text;
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < found && !text; ++i) {
        UErrorCode name_status = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &name_status);
        if (U_SUCCESS(name_status) && name)
            text = convert_to_utf8(bytes, name);
    }
    ucsdet_close(detector);
    if (!text)
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
    return text;
}

std::optional<std::string> DSDataImporterCSV::stringForCSVAtURL(const std::string &path, int64_t maximumLength,
                                                                DSError *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int code = errno;
        ds_set_error(error, ds_make_posix_error(code, "The file “" + file_stem(path) +
                                                          std::filesystem::path(path).extension().string() +
                                                          "” couldn’t be opened: " + std::strerror(code) + "."));
        return std::nullopt;
    }
    const DSTextEncoding encoding = skipByteOrderMark(file);
    std::string bytes;
    const long start = std::ftell(file);
    const bool announced = start > 0;
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    std::fseek(file, start, SEEK_SET);
    size_t want = end > start ? static_cast<size_t>(end - start) : 0;
    if (maximumLength >= 0 && want > static_cast<size_t>(maximumLength))
        want = static_cast<size_t>(maximumLength);
    bytes.resize(want);
    const size_t got = want ? std::fread(bytes.data(), 1, want, file) : 0;
    const bool failed = std::ferror(file);
    const int code = errno;
    std::fclose(file);
    if (failed) {
        std::string message = "The file “" + std::filesystem::path(path).filename().string() + "” couldn’t be read: " +
                              std::strerror(code) + ".";
        ds_set_error(error, code ? ds_make_posix_error(code, std::move(message))
                                 : ds_make_error(DSImportError::ReadFailed, std::move(message)));
        return std::nullopt;
    }
    bytes.resize(got);
    // A byte limit may cut a character in two: drop the incomplete tail.
    if (maximumLength >= 0 && got == want && encoding == DSTextEncoding::UTF8) {
        size_t keep = bytes.size();
        size_t back = 0;
        while (back < 4 && keep > 0 && (static_cast<unsigned char>(bytes[keep - 1]) & 0xC0) == 0x80) {
            --keep;
            ++back;
        }
        if (keep > 0 && static_cast<unsigned char>(bytes[keep - 1]) >= 0xC0)
            bytes.resize(keep - 1);
    } else if (maximumLength >= 0 && encoding != DSTextEncoding::UTF8 && (bytes.size() & 1)) {
        bytes.pop_back();
    }
    std::optional<std::string> text = decodeText(std::move(bytes), encoding, announced, error);
    if (!text)
        return std::nullopt;
    return stripEmptyCSVLines(*text, error);
}

std::optional<std::string> DSDataImporterCSV::stringForCSVAtURL(const std::string &path, int64_t byteLimit,
                                                                int64_t rowLimit, DSError *error,
                                                                unsigned char delimiter)
{
    std::optional<std::string> text = stringForCSVAtURL(path, byteLimit, error);
    if (!text || rowLimit <= 0)
        return text;
    return cut_after_records(*text, rowLimit, delimiter);
}

std::optional<std::string> DSDataImporterCSV::headerStringForCSVAtURL(const std::string &path, DSError *error)
{
    return stringForCSVAtURL(path, 1048576, 1, error);
}

std::optional<std::string> DSDataImporterCSV::stripEmptyCSVLines(const std::string &text, DSError *error)
{
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && (text[p] == '#' || text[p] == '\r' || text[p] == '\n')) {
        p = text.find('\n', p);
        if (p == std::string::npos) {
            p = n;
            break;
        }
        while (p < n && (text[p] == '\r' || text[p] == '\n'))
            ++p;
    }
    if (p >= n) {
        ds_set_error(error, DSImportError::NoData, kNoData);
        return std::nullopt;
    }
    return p == 0 ? text : text.substr(p);
}

bool DSDataImporterCSV::parseCSVString(const std::string &text, unsigned char delimiter,
                                       FieldHandler observationHandler, RowHandler rowHandler, void *context,
                                       DSError *error)
{
    struct csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) {
        ds_set_error(error, DSImportError::ParserFailed, "Failed to initialize CSV parser");
        return false;
    }
    csv_set_delim(&parser, delimiter);
    const size_t parsed = csv_parse(&parser, text.data(), text.size(), observationHandler, rowHandler, context);
    if (parsed != text.size()) {
        const int code = csv_error(&parser);
        ds_set_error(error, DSImportError::ParserFailed, std::string("CSV error: ") + csv_strerror(code));
        csv_free(&parser);
        return false;
    }
    csv_fini(&parser, observationHandler, rowHandler, context);
    csv_free(&parser);
    return true;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterCSV::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    int64_t delimiter = delimiter_;
    if (delimiter == 0) {
        std::optional<std::string> header = headerStringForCSVAtURL(path, error);
        if (!header)
            return std::nullopt;
        const size_t lf = header->find('\n');
        const size_t tab = header->find('\t');
        delimiter = tab != std::string::npos && (lf == std::string::npos || tab < lf) ? 9 : 44;
    }
    DSError length_error;
    const uint64_t size = lengthOfURL(path, &length_error);
    if (size == 0) {
        // An empty file is an error of its own, so that an import of several
        // files says which one had nothing to read.
        if (length_error.code != 0) {
            if (error)
                *error = length_error;
        } else {
            ds_set_error(error, DSImportError::NoData, kNoData);
        }
        return std::nullopt;
    }
    DSExternalTableLink *link = makeTableLink(path, model);
    if (!link) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
        return std::nullopt;
    }
    link->setField_delimiter(delimiter);
    link->setRelative_size(static_cast<int64_t>(size));
    return std::vector<DSExternalTableLink *>{link};
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterCSV::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                           const DSManagedObjectModel *model, DSError *error)
{
    std::optional<std::string> header = headerStringForCSVAtURL(path, error);
    if (!header)
        return std::nullopt;
    std::vector<std::string> names;
    const unsigned char delimiter = static_cast<unsigned char>(link->field_delimiter() & 0xFF);
    if (!parseCSVString(*header, delimiter, names_callback, nullptr, &names, error))
        return std::nullopt;
    std::vector<DSExternalColumnLink *> links;
    DSManagedObjectContext *context = scratchContext(model);
    for (const std::string &name : names) {
        if (!is_valid_utf8(name))
            continue;
        auto *columnLink = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!columnLink)
            break;
        columnLink->setSource_column_name(name);
        columnLink->setSource_column_index(static_cast<int64_t>(links.size()));
        links.push_back(columnLink);
    }
    return links;
}

DSDataTable *DSDataImporterCSV::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                             const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const unsigned char delimiter = static_cast<unsigned char>(link->field_delimiter() & 0xFF);
    const int64_t limit = ds_effective_row_limit(link);
    std::optional<std::string> text = stringForCSVAtURL(path, -1, limit == 0 ? 0 : limit + 1, error, delimiter);
    if (!text)
        return nullptr;

    DSManagedObjectContext *context = scratchContext(model);
    ParseState s;
    s.context = context;
    s.table = context->insertNewObject<DSDataTable>("DSDataTable");
    s.text_entity = model->entityNamed("DSTextDataColumn");
    s.numeric_entity = model->entityNamed("DSNumericDataColumn");
    s.time_entity = model->entityNamed("DSTimeDataColumn");
    s.column_link_entity = model->entityNamed("DSExternalColumnLink");
    if (!s.table || !s.text_entity || !s.numeric_entity || !s.time_entity || !s.column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    s.link = link;
    s.importer = this;
    s.detect_dates = link->detect_dates();
    s.date_order = link->detect_dates_format().stringValue();
    s.total_size = text->size();

    DSError parse_error;
    const bool parsed = parseCSVString(*text, delimiter, field_callback, row_callback, &s, &parse_error);
    text.reset();
    if (!parsed) {
        if (error)
            *error = parse_error;
        return nullptr;
    }
    if (asyncAbort())
        return nullptr;
    if (s.out_of_memory) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_stem(path) + "”.");
        return nullptr;
    }
    s.table->setName(file_stem(path));
    if (!saveTable(s.table, s.record_count, link, error))
        return nullptr;
    return s.table;
}
