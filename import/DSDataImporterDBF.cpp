/*
 * Reads dBASE tables through shapelib, either as a list of column links describing the fields or
 * as a full table with one typed column per usable field. Both entry points open the file with
 * Reader, check it with open_reader and settle the text encoding before touching any field. The
 * table import then fixes one Kind per field, builds the matching columns, and walks the records
 * once, appending one value to each column for every record kept. Values go from raw bytes through
 * trimmed to a converter picked by that Kind. Missing numbers and times travel as NAN, and
 * failures are reported through the DSError argument.
 */
#include "DSDataImporterDBF.h"
#include "DSImportError.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <shapefil.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Each byte is its own code point, so those from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x29 = 0xA9. Reading stops at the first zero byte.
std::string latin1_to_utf8(const char *text)
{
    std::string out;
    // The bytes must be unsigned: as a signed char, 0xE9 would be negative, pass the test below
    // 0x80 and be copied unconverted.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        int extra = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++p;
            // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2
            // and need no later check for length.
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The lead and its followers must all fit: E2 with a single byte after it leaves end - p
        // at 2, not above extra, and is refused before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        // The lead byte alone can't rule these out. E0 80 AF decodes to 0x2F, which is below 0x800
        // and thus overlong; ED A0 80 decodes to the surrogate 0xD800.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// How the file's text bytes are read. The file names its code page in its
// header byte or a .cpg file beside it; a file that names none is read as
// UTF-8 where its text is valid UTF-8 (as writers in a UTF-8 session leave
// it), else as ISO Latin-1.
enum class TextEncoding { Latin1, UTF8, UTF8WhereValid };

// A missing or empty page name leaves the choice to each string. Any named page other than UTF-8
// is read as Latin-1.
TextEncoding text_encoding(DBFHandle handle)
{
    const char *page = DBFGetCodePage(handle);
    if (!page || !*page)
        return TextEncoding::UTF8WhereValid;
    std::string name;
    // Case and separators are dropped first, so "utf-8", "UTF_8" and "Utf 8" all compare equal to
    // "UTF8".
    for (const char *c = page; *c; ++c)
        if (*c != '-' && *c != '_' && *c != ' ')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return name == "UTF8" || name == "65001" ? TextEncoding::UTF8 : TextEncoding::Latin1;
}

// With UTF8WhereValid the test is made per string, so one file may yield some values read as UTF-8
// and others as Latin-1. Text declared as UTF-8 is passed on without a check.
std::string decoded_text(const std::string &bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::UTF8 || (encoding == TextEncoding::UTF8WhereValid && is_valid_utf8(bytes)))
        return bytes;
    return latin1_to_utf8(bytes.c_str());
}

// Strips the spaces that pad fixed-width fields, and no other white space. Null or all-space input
// gives an empty string, which the callers take as a blank value.
std::string trimmed(const char *text)
{
    if (!text)
        return {};
    const char *b = text;
    while (*b == ' ')
        ++b;
    const char *e = b + std::strlen(b);
    while (e > b && e[-1] == ' ')
        --e;
    return std::string(b, e);
}

// The reader's handle, closed when it goes.
struct Reader {
    DBFHandle h = nullptr;
    explicit Reader(const std::string &path) : h(DBFOpen(path.c_str(), "rb")) {}
    ~Reader()
    {
        if (h)
            DBFClose(h);
    }
    // A copy would close the same handle a second time.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

// The null test must come first, since the field count is read through the handle.
bool open_reader(Reader &reader, DSError *error)
{
    if (!reader.h) {
        ds_set_error(error, DSImportError::ReadFailed, "Failed to open DBF file");
        return false;
    }
    if (DBFGetFieldCount(reader.h) < 0) {
        ds_set_error(error, DSImportError::ReadFailed, "Failed to read field count in DBF file");
        return false;
    }
    return true;
}

// How a field's values are converted, settled once before the records are read. Invalid fields get
// no column and are skipped in each record.
enum class Kind { Invalid, Number, Logical, Text, Time };

// 1 or 0 for the letters of a logical field; missing for "?" and blanks.
double logical_value(const std::string &text)
{
    // The text arrives trimmed, so a blank field is empty here and counts as missing, as does
    // anything longer than one letter.
    if (text.size() != 1)
        return NAN;
    switch (text[0]) {
    case 'T': case 't': case 'Y': case 'y':
        return 1;
    case 'F': case 'f': case 'N': case 'n':
        return 0;
    default:
        return NAN;
    }
}

// A date field's YYYYMMDD; blanks, zeros and other text are missing.
double date_value(const std::string &text, double *resolution)
{
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return NAN;
    // 20240305 becomes 2024-03-05. Only digits have been checked so far; whether month and day
    // make sense is left to the parser.
    const std::string iso = text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
    return ds_parse_iso_date_time(iso.c_str(), resolution);
}

// What the record loop needs to know about one field. Of numeric, text and time, only the pointer
// that fits kind is set; Logical shares numeric with Number.
struct Field {
    Kind kind = Kind::Invalid;
    DSColumn *column = nullptr;
    DSNumericDataColumn *numeric = nullptr;
    DSTextDataColumn *text = nullptr;
    DSTimeDataColumn *time = nullptr;
    // Empty means that values are parsed as ISO dates, otherwise this format is used for every
    // value of the field.
    std::string date_format;
    bool date_field = false; // a D field
};

} // namespace

// Describes the fields from the header alone. No record is read, so a character field is listed as
// text even where tableForLink would detect dates in it.
std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterDBF::columnLinksForTableLink(DSExternalTableLink *, const std::string &path,
                                           const DSManagedObjectModel *model, DSError *error)
{
    Reader reader(path);
    if (!open_reader(reader, error))
        return std::nullopt;
    std::vector<DSExternalColumnLink *> links;
    DSManagedObjectContext *context = scratchContext(model);
    const TextEncoding encoding = text_encoding(reader.h);
    const int count = DBFGetFieldCount(reader.h);
    for (int i = 0; i < count; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
        const DBFFieldType type = DBFGetFieldInfo(reader.h, i, name, nullptr, nullptr);
        // Skipped fields still use up their number: if field 1 of three is invalid, the two links
        // returned carry the source indexes 0 and 2.
        if (type == FTInvalid)
            continue;
        auto *link = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no column links.");
            return std::nullopt;
        }
        link->setSource_column_name(decoded_text(name, encoding));
        link->setSource_column_index(i);
        const bool date = DBFGetNativeFieldType(reader.h, i) == 'D';
        link->setSource_column_type(type == FTInteger || type == FTDouble ? 1
                                    : type == FTLogical                   ? 2
                                    : date                                ? 6
                                                                          : 4);
        links.push_back(link);
    }
    return links;
}

// Checks the file and the model first, then creates the columns, then fills them, and saves the
// table last. A null answer without an error set can mean that the import was aborted.
DSDataTable *DSDataImporterDBF::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                             const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    Reader reader(path);
    if (!open_reader(reader, error))
        return nullptr;
    const TextEncoding encoding = text_encoding(reader.h);
    const int field_count = DBFGetFieldCount(reader.h);
    const int record_count = DBFGetRecordCount(reader.h);
    if (record_count < 0) {
        ds_set_error(error, DSImportError::ReadFailed, "Failed to read record count in DBF file");
        return nullptr;
    }
    // The header's count must fit in the file: a damaged or cut file would
    // otherwise give records the reader cannot load.
    DSError length_error;
    const uint64_t length = lengthOfURL(path, &length_error);
    // Widened before multiplying: 3,000,000 records of 1,000 bytes would overflow a 32-bit int. A
    // file longer than needed is accepted.
    const uint64_t needed = static_cast<uint64_t>(reader.h->nHeaderLength) +
                            static_cast<uint64_t>(record_count) * static_cast<uint64_t>(reader.h->nRecordLength);
    if (length < needed) {
        ds_set_error(error, DSImportError::ReadFailed,
                     "The dBASE file “" + std::filesystem::path(path).filename().string() + "” is shorter than the " +
                         std::to_string(record_count) + " records its header announces.");
        return nullptr;
    }
    // Zero or less means no limit. It counts the records kept, not positions in the file.
    const int64_t limit = ds_effective_row_limit(link);

    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    const DSEntityDescription *text_entity = model->entityNamed("DSTextDataColumn");
    const DSEntityDescription *numeric_entity = model->entityNamed("DSNumericDataColumn");
    const DSEntityDescription *time_entity = model->entityNamed("DSTimeDataColumn");
    const DSEntityDescription *column_link_entity = model->entityNamed("DSExternalColumnLink");
    if (!table || !text_entity || !numeric_entity || !time_entity || !column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    table->setName(std::filesystem::path(path).stem().string());

    // The kind of a character field comes from its first record that is not
    // deleted.
    int first_record = 0;
    // When no record is left, first_record ends equal to record_count, and the test before date
    // detection then keeps character fields as text.
    while (first_record < record_count && DBFIsRecordDeleted(reader.h, first_record))
        ++first_record;
    const bool detect_dates = link->detect_dates();
    const std::string date_format = link->detect_dates_format().stringValue();
    std::vector<Field> fields(static_cast<size_t>(field_count));
    for (int i = 0; i < field_count; ++i) {
        Field &f = fields[static_cast<size_t>(i)];
        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
        const DBFFieldType type = DBFGetFieldInfo(reader.h, i, name, nullptr, nullptr);
        if (type == FTInvalid)
            continue;
        std::string format;
        if (type == FTInteger || type == FTDouble) {
            f.kind = Kind::Number;
        } else if (type == FTLogical) {
            f.kind = Kind::Logical;
        } else if (DBFGetNativeFieldType(reader.h, i) == 'D') {
            // The format spells every date field YYYYMMDD.
            f.kind = Kind::Time;
            f.date_field = true;
        } else {
            f.kind = Kind::Text;
            if (detect_dates && first_record < record_count) {
                // Only this one value decides. If it is blank the field stays text, whatever later
                // records hold; if it parses as a date, later values that don't parse become
                // missing times.
                const std::string first = trimmed(DBFReadStringAttribute(reader.h, first_record, i));
                double resolution = 1;
                if (!first.empty() && !std::isnan(ds_parse_iso_date_time(first.c_str(), &resolution))) {
                    f.kind = Kind::Time;
                } else if (!first.empty() && !date_format.empty() &&
                           !std::isnan(ds_parse_date_with_format(first.c_str(), &resolution, date_format.c_str()))) {
                    // The format is remembered only when ISO parsing has failed and this format
                    // worked, so an empty format later tells the record loop to parse as ISO.
                    f.kind = Kind::Time;
                    format = date_format;
                }
            }
        }
        DSColumn *column = nullptr;
        if (f.kind == Kind::Number || f.kind == Kind::Logical) {
            auto *n = dynamic_cast<DSNumericDataColumn *>(context->insertNewObject(numeric_entity));
            n->setDefaultValues();
            if (f.kind == Kind::Logical) {
                // The keys match the 0 and 1 that logical_value returns, so the stored numbers
                // show as FALSE and TRUE.
                n->setCategory_labels(
                    DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
                n->setTreat_as_categories(true);
            }
            n->makeDependencies();
            f.numeric = n;
            column = n;
        } else if (f.kind == Kind::Time) {
            auto *t = dynamic_cast<DSTimeDataColumn *>(context->insertNewObject(time_entity));
            t->setDefaultValues();
            t->makeDependencies();
            f.time = t;
            f.date_format = format;
            column = t;
        } else {
            auto *t = dynamic_cast<DSTextDataColumn *>(context->insertNewObject(text_entity));
            t->setDefaultValues();
            t->makeDependencies();
            f.text = t;
            column = t;
        }
        column->setName(decoded_text(name, encoding));
        column->setIndex(i);
        column->makeDataLink(column_link_entity, i);
        // The link exists only after makeDataLink, so the detected format is stored here. ISO
        // dates and other kinds get an empty DSValue instead of an empty string.
        if (auto *cl = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
            cl->setSource_column_date_format(format.empty() ? DSValue() : DSValue::string(format));
        column->setTable(table);
        f.column = column;
    }

    int64_t read = 0;
    // With a limit of 100 and 5 deleted records among the first 105, the loop ends after r = 104
    // with read at 100.
    for (int r = 0; r < record_count && (limit <= 0 || read < limit); ++r) {
        if (asyncAbort())
            return nullptr;
        // Skipped before any column is touched, so that all columns keep the same number of rows.
        if (DBFIsRecordDeleted(reader.h, r))
            continue;
        bool ok = true;
        for (int i = 0; i < field_count && ok; ++i) {
            Field &f = fields[static_cast<size_t>(i)];
            if (f.kind == Kind::Invalid)
                continue;
            const char *raw = DBFReadStringAttribute(reader.h, r, i);
            // Null is a failed read, unlike a blank value, and ends the import. The number
            // reported counts from 1 and includes deleted records.
            if (!raw) {
                ds_set_error(error, DSImportError::ReadFailed,
                             "Record " + std::to_string(r + 1) + " of the dBASE file could not be read.");
                return nullptr;
            }
            // Copied at once, because the library reuses its buffer for the next attribute read.
            const std::string text = trimmed(raw);
            if (f.kind == Kind::Logical) {
                ok = f.numeric->appendValue(logical_value(text));
            } else if (f.kind == Kind::Number) {
                ok = f.numeric->appendTextValue(text.c_str());
            } else if (f.kind == Kind::Time) {
                double resolution = 1;
                // Must follow the same choice as the detection above: D fields as eight digits,
                // then ISO, then the link's format. A missing time is stored with resolution 0.
                const double v =
                    f.date_field            ? date_value(text, &resolution)
                    : f.date_format.empty() ? ds_parse_iso_date_time(text.c_str(), &resolution)
                                            : ds_parse_date_with_format(text.c_str(), &resolution, f.date_format.c_str());
                ok = f.time->appendTimeValue(v, std::isnan(v) ? 0 : resolution);
            } else {
                // Decoding after trimming is harmless, since a space byte never occurs inside a
                // multibyte UTF-8 character.
                const std::string utf8 = decoded_text(text, encoding);
                ok = f.text->appendTextValue(utf8.data(), static_cast<int64_t>(utf8.size()));
            }
        }
        if (!ok) {
            ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import the dBASE file.");
            return nullptr;
        }
        ++read;
        // Measured by position in the file, so a row limit ends the loop early: 100 of 1,000
        // records with none deleted stops at 0.099.
        updateTableDataProgress(static_cast<double>(r) / static_cast<double>(record_count));
    }
    // Catches an abort raised during the last record, before anything is saved.
    if (asyncAbort())
        return nullptr;
    if (!saveTable(table, read, link, error))
        return nullptr;
    return table;
}
