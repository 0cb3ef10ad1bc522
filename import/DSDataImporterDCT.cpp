/*
 * Turns a plain text file into a table by following the schema in dct_, which must be set before
 * any links or tables are asked for. tableForLink makes one column per schema entry, then
 * ds_stata_dct_read hands the fields to value_callback, which appends each to the column at the
 * same index. A ReadContext carries the columns and limits into that callback and the record count
 * and failure flag back out. The layout is also written onto the table and column links, and
 * schemaForTableLink rebuilds a schema from them, so the two directions have to change together.
 */
#include "DSDataImporterDCT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "DSColumnLink.h"
#include "DSImportError.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "ds_parse_number.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// State shared between tableForLink and value_callback through the reader's void pointer. The
// numeric and text vectors run parallel to the schema's entries: at each index one holds the
// column and the other holds null, and that null tells the callback which kind of value to append.
struct ReadContext {
    DSDataImporterDCT *importer = nullptr;
    const ds_stata_dct_s *schema = nullptr;
    std::vector<DSNumericDataColumn *> numeric;
    std::vector<DSTextDataColumn *> text;
    int64_t record_count = 0;
    int64_t row_limit = 0;
    uint64_t bytes_seen = 0;
    int64_t file_size = -1;
    bool append_failed = false;
};

// Text made up of spaces and tabs alone gives an empty string; the early return keeps npos out of
// the substr arithmetic.
std::string trim_spaces_and_tabs(const char *text)
{
    std::string s = text;
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Converts one field, possibly rewriting its buffer in place. With a decimal comma, "1.234,5"
// becomes "1234.5" before parsing. A written point or comma wins over the implied decimals;
// without one, "12345" with two implied decimals gives 123.45. NaN passes through unscaled.
double read_number(char *value, const ds_stata_dct_entry_s &entry)
{
    bool has_point = false;
    double v = NAN;
    if (entry.decimal_char == ',') {
        // Periods group the thousands; the comma is the decimal point.
        char *out = value;
        // Writing into the buffer being read works because out advances at most one step for each
        // step of p, so it can't overtake it.
        for (char *p = value; *p; ++p) {
            if (*p == '.' || *p == ' ')
                continue;
            if (*p == ',') {
                has_point = true;
                *out++ = '.';
            } else {
                *out++ = *p;
            }
        }
        *out = 0;
        v = ds_parse_number(value, nullptr, nullptr);
    } else {
        has_point = std::strchr(value, '.') != nullptr;
        v = ds_parse_number(value, ", ", nullptr);
    }
    // A number written without its point carries the implied decimals.
    if (!has_point && entry.implied_decimals > 0 && !std::isnan(v))
        v /= std::pow(10.0, std::min(entry.implied_decimals, 300));
    return v;
}

// Receives one field from the reader. Returning 0 goes on to the next field and 1 stops the read;
// tableForLink then works out from the context and asyncAbort why it stopped.
int32_t value_callback(uint32_t observation, uint32_t entry, char *value, uint64_t length, void *ctx)
{
    ReadContext &s = *static_cast<ReadContext *>(ctx);
    // Abort is polled at the first field of an observation, so a cancelled import stops between
    // records and the check isn't repeated for every field.
    if (entry == 0 && s.importer->asyncAbort())
        return 1;
    // Observations count from zero, so a limit of 100 admits 0 to 99 and stops at 100, before
    // record_count is touched. A limit below 1 means no limit.
    if (s.row_limit >= 1 && observation >= s.row_limit)
        return 1;
    if (entry >= s.numeric.size())
        return 1;
    s.bytes_seen += length;
    s.record_count = std::max<int64_t>(s.record_count, static_cast<int64_t>(observation) + 1);
    bool ok = true;
    if (DSNumericDataColumn *numeric = s.numeric[entry]) {
        // Padding comes before the append so that the value lands in the row of its observation. A
        // column that got no field in earlier records would otherwise be shorter, and its later
        // values would slide up.
        ok = numeric->fillWithEmptyValuesUpTo(observation) &&
             numeric->appendValue(read_number(value, s.schema->entries[entry]));
    } else if (DSTextDataColumn *text = s.text[entry]) {
        uint64_t n = length;
        // Fixed-width text arrives padded, so trailing spaces are cut by overwriting them with
        // terminators. Leading spaces stay, and a field of nothing but spaces becomes an empty
        // string.
        while (n > 0 && value[n - 1] == ' ')
            value[--n] = 0;
        ok = text->fillWithEmptyValuesUpTo(observation) && text->appendTextValue(value);
    }
    // The flag separates a failed append from an abort or a reached row limit, since all three
    // stop the reader with the same return value.
    if (!ok) {
        s.append_failed = true;
        return 1;
    }
    if (s.bytes_seen > 0 && s.file_size > 0)
        s.importer->updateTableDataProgress(static_cast<double>(s.bytes_seen) / static_cast<double>(s.file_size));
    return 0;
}

} // namespace

DSDataImporterDCT::~DSDataImporterDCT() { ds_stata_dct_free(dct_); }

// Takes ownership and frees the schema held before. Passing the pointer already held must do
// nothing: it would otherwise be freed and then kept.
void DSDataImporterDCT::setDct(ds_stata_dct_s *schema)
{
    if (schema == dct_)
        return;
    ds_stata_dct_free(dct_);
    dct_ = schema;
}

// Rebuilds a schema from the stored links, the reverse of what tableLinksForURL and tableForLink
// record. The result belongs to the caller until it is given to setDct.
ds_stata_dct_s *DSDataImporterDCT::schemaForTableLink(const DSExternalTableLink *link)
{
    if (!link || !link->is_described_by_schema())
        return nullptr;
    std::vector<DSExternalColumnLink *> columns;
    for (DSManagedObject *object : link->column_links())
        if (auto *c = dynamic_cast<DSExternalColumnLink *>(object))
            columns.push_back(c);
    // Entry order decides column order, so the links are sorted by their source index and not
    // taken in the order the relationship yields them.
    std::sort(columns.begin(), columns.end(), [](DSExternalColumnLink *a, DSExternalColumnLink *b) {
        return a->source_column_index() < b->source_column_index();
    });
    ds_stata_dct_s *schema = ds_stata_dct_new();
    if (!schema)
        return nullptr;
    // The clamps make the stored 64-bit values fit the schema's 32-bit fields: a first line of -5
    // becomes 0, and 2,000,000 rows per observation become 1,048,576.
    schema->first_line = static_cast<int32_t>(std::clamp<int64_t>(link->first_line(), 0, INT32_MAX));
    schema->rows_per_observation = static_cast<int32_t>(std::clamp<int64_t>(link->rows_per_observation(), 0, 1 << 20));
    schema->cols_per_observation = static_cast<int32_t>(std::clamp<int64_t>(link->cols_per_observation(), 0, 1 << 30));
    // A zero delimiter is how the schema marks fixed width; tableLinksForURL relies on the same
    // convention in the other direction.
    schema->delimiter = link->is_fixed_width() ? 0 : static_cast<char>(link->field_delimiter() & 0xFF);
    for (DSExternalColumnLink *c : columns) {
        ds_stata_dct_entry_s *entry = ds_stata_dct_append_entry(schema);
        if (!entry) {
            ds_stata_dct_free(schema);
            return nullptr;
        }
        const std::string name = c->source_column_name();
        ds_stata_dct_copy_text(entry->name, sizeof entry->name, name.data(), static_cast<int64_t>(name.size()));
        // The link itself doesn't tell text from number here, so the type comes from the column it
        // belongs to. Anything but a text column, a missing column included, is read as a number.
        auto *column = dynamic_cast<DSColumn *>(c->objectForKey("column"));
        entry->type = dynamic_cast<DSTextColumn *>(column) ? DS_DCT_TYPE_STRING : DS_DCT_TYPE_DOUBLE;
        entry->decimal_char = c->decimal_char() == ',' ? ',' : '.';
        entry->implied_decimals = static_cast<int32_t>(std::clamp<int64_t>(c->implied_decimals(), 0, 300));
        if (auto *fixed = dynamic_cast<DSExternalFixedWidthColumnLink *>(c)) {
            entry->offset = static_cast<int32_t>(std::clamp<int64_t>(fixed->field_offset(), -1, INT32_MAX));
            entry->width = static_cast<int32_t>(std::clamp<int64_t>(fixed->field_width(), -1, INT32_MAX));
            entry->row = static_cast<int32_t>(std::clamp<int64_t>(fixed->row_within_observation(), -1, INT32_MAX));
        }
    }
    return schema;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterDCT::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    if (!dct_) {
        ds_set_error(error, DSImportError::NoLayout, "No dictionary describes the data file.");
        return std::nullopt;
    }
    DSExternalTableLink *link = makeTableLink(path, model);
    if (!link) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
        return std::nullopt;
    }
    // tableForLink makes just numeric and text columns from a schema, so there are no dates to
    // look for.
    link->setDetect_dates(false);
    DSError length_error;
    const uint64_t size = lengthOfURL(path, &length_error);
    link->setRelative_size(static_cast<int64_t>(size));
    if (size == 0) {
        if (length_error.code != 0 && error)
            *error = length_error;
        return std::nullopt;
    }
    link->setFirst_line(dct_->first_line);
    link->setCols_per_observation(dct_->cols_per_observation);
    link->setRows_per_observation(dct_->rows_per_observation);
    // The unsigned cast keeps a delimiter above 127 from being stored as a negative number: byte
    // 0xA7 is stored as 167, whatever the signedness of char.
    link->setField_delimiter(static_cast<unsigned char>(dct_->delimiter));
    link->setIs_fixed_width(dct_->delimiter == 0);
    link->setIs_described_by_schema(true);
    return std::vector<DSExternalTableLink *>{link};
}

// Describes the columns from the schema alone, without opening the data file. Type 4 stands for
// text and 1 for numbers.
std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterDCT::columnLinksForTableLink(DSExternalTableLink *, const std::string &, const DSManagedObjectModel *model,
                                           DSError *error)
{
    if (!dct_) {
        ds_set_error(error, DSImportError::NoLayout, "No dictionary describes the data file.");
        return std::nullopt;
    }
    DSManagedObjectContext *context = scratchContext(model);
    std::vector<DSExternalColumnLink *> links;
    for (int32_t i = 0; i < dct_->entry_count; ++i) {
        const ds_stata_dct_entry_s &e = dct_->entries[i];
        auto *link = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!link)
            break;
        link->setSource_column_name(e.name);
        link->setSource_column_index(i);
        link->setSource_column_type(e.type == DS_DCT_TYPE_STRING ? 4 : 1);
        links.push_back(link);
    }
    return links;
}

// Checks the schema, builds the columns, reads the file and saves the table, in that order. Null
// comes back with an error set when a check or the read fails, but without one here when the user
// aborted.
DSDataTable *DSDataImporterDCT::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                             const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const std::string file_name = std::filesystem::path(path).filename().string();
    if (!dct_) {
        ds_set_error(error, DSImportError::NoLayout, "No dictionary describes " + file_name + ".");
        return nullptr;
    }
    if (const char *problem = ds_stata_dct_check(dct_)) {
        ds_set_error(error, DSImportError::LayoutInvalid, "Error parsing file: " + file_name + ". " + problem);
        return nullptr;
    }
    if (dct_->entry_count > kDSMaxColumns) {
        ds_set_error(error, DSImportError::LayoutInvalid,
                     "The layout of " + file_name + " has " + std::to_string(dct_->entry_count) +
                         " columns; a table can have at most " + std::to_string(kDSMaxColumns) + ".");
        return nullptr;
    }
    // Decides which kind of link each column gets. The fixed-width kind has room for offset, width
    // and row; for the plain kind the later cast gives null and those three are passed over.
    const bool fixed = link->field_delimiter() == 0 || link->is_fixed_width();
    DSManagedObjectContext *context = scratchContext(model);
    const DSEntityDescription *link_entity =
        model->entityNamed(fixed ? "DSExternalFixedWidthColumnLink" : "DSExternalColumnLink");
    const DSEntityDescription *numeric_entity = model->entityNamed("DSNumericDataColumn");
    const DSEntityDescription *text_entity = model->entityNamed("DSTextDataColumn");
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    if (!table || !link_entity || !numeric_entity || !text_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }

    ReadContext s;
    s.importer = this;
    s.schema = dct_;
    s.row_limit = ds_effective_row_limit(link);
    // The error_code overload reports failure without throwing. An unknown size is kept as -1,
    // which turns off the progress updates in value_callback.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    s.file_size = ec ? -1 : static_cast<int64_t>(size);

    std::vector<DSColumn *> columns;
    for (int32_t i = 0; i < dct_->entry_count; ++i) {
        const ds_stata_dct_entry_s &e = dct_->entries[i];
        DSColumn *column = nullptr;
        DSNumericDataColumn *numeric = nullptr;
        DSTextDataColumn *text = nullptr;
        if (e.type != DS_DCT_TYPE_STRING) {
            numeric = dynamic_cast<DSNumericDataColumn *>(context->insertNewObject(numeric_entity));
            column = numeric;
        } else {
            text = dynamic_cast<DSTextDataColumn *>(context->insertNewObject(text_entity));
            column = text;
        }
        if (!column) {
            ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
            return nullptr;
        }
        column->setDefaultValues();
        column->setName(e.name);
        column->setIndex(i);
        column->makeDependencies();
        // Labels are looked up by variable name. An empty label dictionary is passed over, so such
        // a column isn't turned into categories.
        if (value_labels_) {
            auto it = value_labels_->find(e.name);
            if (it != value_labels_->end() && it->second.kind() == DSValue::Kind::Dictionary &&
                !it->second.dictionaryValue().empty()) {
                column->setCategory_labels(it->second);
                column->setTreat_as_categories(true);
            }
        }
        // The link has to exist before the casts below can fill it. What they store is what
        // schemaForTableLink later reads back.
        column->makeDataLink(link_entity, i);
        if (auto *columnLink = dynamic_cast<DSExternalColumnLink *>(column->data_link())) {
            columnLink->setDecimal_char(e.decimal_char == ',' ? ',' : '.');
            columnLink->setImplied_decimals(e.implied_decimals);
        }
        if (auto *fixedLink = dynamic_cast<DSExternalFixedWidthColumnLink *>(column->data_link())) {
            fixedLink->setField_offset(e.offset);
            fixedLink->setField_width(e.width);
            fixedLink->setRow_within_observation(e.row);
        }
        if (e.label[0])
            column->setTitle(trim_spaces_and_tabs(e.label));
        column->setTable(table);
        columns.push_back(column);
        // Both vectors grow on every pass, one of them with null, so that index i stays the entry
        // number the reader passes to value_callback.
        s.numeric.push_back(numeric);
        s.text.push_back(text);
    }

    const int32_t result = ds_stata_dct_read(path.c_str(), dct_, &s, value_callback);
    // Detaches the columns from the table on the failure paths below, so that a partly read table
    // doesn't keep them.
    auto drop = [&] {
        for (DSColumn *column : columns)
            column->setTable(nullptr);
    };
    // A stopped read can mean an abort, a failed append or a reached row limit. The abort is
    // handled here and the failed append further down; the row limit falls through and the rows
    // read so far are saved.
    if (result == DS_DCT_READ_STOPPED && asyncAbort()) {
        drop();
        return nullptr;
    }
    if (result != DS_DCT_READ_OK && result != DS_DCT_READ_STOPPED) {
        drop();
        ds_set_error(error, DSImportError::ParserFailed, "Error parsing file: " + file_name);
        return nullptr;
    }
    if (s.append_failed) {
        drop();
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import " + file_name + ".");
        return nullptr;
    }
    // The table is named after the file without its last extension: "survey.dat" gives "survey".
    table->setName(std::filesystem::path(path).stem().string());
    if (!saveTable(table, s.record_count, link, error))
        return nullptr;
    // An abort can also arrive while the table is being saved, so it is checked once more before
    // the table is handed out.
    if (asyncAbort())
        return nullptr;
    return table;
}
