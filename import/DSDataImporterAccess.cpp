#include "DSDataImporterAccess.h"
#include "DSImportError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <memory>

#include <mdbtools.h>
#include <mspack.h>
#include <unistd.h>

#include "DSColumnLink.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_access_checks.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// The most columns an Access table can have.
constexpr unsigned kMaximumColumns = 255;

MdbHandle *handle(const ds_access_db_s *db) { return static_cast<MdbHandle *>(db->mdb); }

bool is_package(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".accdc";
}

std::string temporary_root()
{
    const char *dir = std::getenv("TMPDIR");
    std::string root = dir && *dir ? dir : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// The most a package's database may unpack to: a generous compression
// ratio times the package's size, and never less than 64 MiB. Past it the
// package is refused before anything is written.
bool package_can_hold(const std::string &path, long long length, std::string *damage)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    constexpr unsigned long long kFloor = 64ull << 20, kRatio = 256;
    const unsigned long long ceiling = ec ? kFloor : std::max<unsigned long long>(kFloor, size * kRatio);
    if (length >= 0 && static_cast<unsigned long long>(length) <= ceiling)
        return true;
    *damage = "its database claims " + std::to_string(length) + " bytes, more than a package of " +
              std::to_string(ec ? 0 : size) + " bytes can hold";
    return false;
}

// Unpacks the package's first file into a new directory of our own (mode
// 0700) under a name no other process can have chosen, and opens it.
void open_package(ds_access_db_s *db, const std::string &path)
{
    mscab_decompressor *cab = mspack_create_cab_decompressor(nullptr);
    if (!cab)
        return;
    mscabd_cabinet *cabinet = cab->open(cab, path.c_str());
    db->error_code = cab->last_error(cab);
    if (cabinet) {
        std::string dir = temporary_root() + "/Korvid-XXXXXX";
        std::string file;
        if (::mkdtemp(dir.data())) {
            db->temporary_directory = dir;
            file = dir + "/Korvid-XXXXXX.accdb";
            const int fd = ::mkstemps(file.data(), 6);
            if (fd >= 0) {
                ::close(fd);
                db->temporary_path = file;
            }
        }
        if (db->temporary_path.empty()) {
            db->error_code = MSPACK_ERR_OPEN;
        } else if (!cabinet->files) {
            db->error_code = MSPACK_ERR_DATAFORMAT;
        } else if (!package_can_hold(path, cabinet->files->length, &db->damage)) {
            db->error_code = MSPACK_ERR_DATAFORMAT;
        } else {
            db->error_code = cab->extract(cab, cabinet->files, db->temporary_path.c_str());
            if (db->error_code == MSPACK_ERR_OK) {
                db->mdb = mdb_open(db->temporary_path.c_str(), MDB_NOFLAGS);
                if (!db->mdb)
                    db->error_code = 2;
            }
        }
        cab->close(cab, cabinet);
    }
    mspack_destroy_cab_decompressor(cab);
}

struct Closer {
    void operator()(ds_access_db_s *db) const { ds_access_close(db); }
};
using Database = std::unique_ptr<ds_access_db_s, Closer>;

void set_damaged(DSError *error, const ds_access_db_s *db)
{
    ds_set_error(error, DSImportError::ReadFailed, "The Access file is damaged: " + db->damage + ".");
}

bool opened(const Database &db, DSError *error)
{
    if (handle(db.get()))
        return true;
    if (!db->damage.empty())
        set_damaged(error, db.get());
    else
        ds_set_error(error, db->error_code, "Error opening the Access file");
    return false;
}

// A database is whole pages; one cut short ends inside its last page, and
// the library would read the pages it still has as if they were all.
bool holds_whole_pages(ds_access_db_s *db, const std::string &path)
{
    const ssize_t page = handle(db)->fmt ? handle(db)->fmt->pg_size : 0;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || page <= 0 || size % static_cast<std::uintmax_t>(page) == 0)
        return true;
    db->damage = "it ends inside its last page (" + std::to_string(size) + " bytes, in pages of " +
                 std::to_string(page) + ")";
    return false;
}

// A database the library would misread is closed before it reads more.
void check(ds_access_db_s *db, const std::string &path)
{
    if (db->mdb && (!holds_whole_pages(db, path) || !ds_access_catalog_is_sound(db->mdb, &db->damage))) {
        mdb_close(handle(db));
        db->mdb = nullptr;
    }
}

struct TableDefinition {
    MdbTableDef *table = nullptr;
    ~TableDefinition()
    {
        if (table)
            mdb_free_tabledef(table);
    }
};

enum class Read { Done, Missing, TooWide, Damaged };

// The catalogue's table of that name, found as mdb_read_table_by_name finds it.
MdbCatalogEntry *table_entry_named(MdbHandle *mdb, const std::string &name)
{
    GPtrArray *catalog = mdb_read_catalog(mdb, MDB_TABLE);
    for (unsigned i = 0; catalog && i < catalog->len; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
        if (entry->object_type == MDB_TABLE && g_ascii_strcasecmp(entry->object_name, name.c_str()) == 0)
            return entry;
    }
    return nullptr;
}

// The table's definition with its columns. Each column takes a bind buffer
// of 16 KB when read: a damaged definition that claims more columns than
// Access allows is refused before any is made, and one whose usage map the
// library would read past its page before the library copies it.
Read read_table_named(ds_access_db_s *db, const std::string &name, TableDefinition *definition)
{
    MdbCatalogEntry *entry = table_entry_named(handle(db), name);
    if (!entry)
        return Read::Missing;
    if (!ds_access_usage_map_is_sound(handle(db), entry->table_pg, &db->damage))
        return Read::Damaged;
    definition->table = mdb_read_table(entry);
    // The library walks the usage map for the table's pages without asking
    // whether it could read one.
    if (!definition->table || !definition->table->usage_map || definition->table->map_sz == 0)
        return Read::Missing;
    if (definition->table->num_cols > kMaximumColumns)
        return Read::TooWide;
    return mdb_read_columns(definition->table) ? Read::Done : Read::Missing;
}

void set_too_wide(DSError *error, const std::string &name, const TableDefinition &definition)
{
    ds_set_error(error, DSImportError::LayoutInvalid,
                 "The table “" + name + "” claims " + std::to_string(definition.table->num_cols) +
                     " columns; Access allows " + std::to_string(kMaximumColumns) + ".");
}

MdbColumn *column_at(MdbTableDef *table, unsigned i)
{
    return static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
}

// A number as the database library writes it; a text it does not wholly
// spell is missing rather than the number its first characters make.
double number_value(const char *text)
{
    const char *last = text + std::strlen(text);
    double v = NAN;
    const std::from_chars_result r = std::from_chars(text, last, v);
    if (r.ec != std::errc())
        return NAN;
    const char *end = r.ptr;
    while (end != last && (*end == ' ' || *end == '\t'))
        ++end;
    return end == last ? v : NAN;
}

// The database library prints numbers with the C library's formatting: this
// thread uses the C locale's full stop while it runs, whatever the user's
// locale says.
class CNumericLocale {
public:
    CNumericLocale()
    {
        locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
        if (!base)
            return;
        c_ = newlocale(LC_NUMERIC_MASK, "C", base);
        if (!c_) {
            freelocale(base);
            return;
        }
        previous_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        if (!c_)
            return;
        uselocale(previous_);
        freelocale(c_);
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

// The source type of a column link, 0 for columns that are not read.
int64_t source_type(int col_type)
{
    switch (col_type) {
    case MDB_BOOL:
        return DSSourceColumnBoolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return DSSourceColumnNumber;
    case MDB_DATETIME:
        return DSSourceColumnDateTime;
    case MDB_TEXT:
    case MDB_MEMO:
        return DSSourceColumnText;
    default:
        return DSSourceColumnUnsupported;
    }
}

enum class Kind { None, Number, Time, Text };

struct Field {
    unsigned source = 0;
    Kind kind = Kind::None;
    DSNumericDataColumn *numeric = nullptr;
    DSTimeDataColumn *time = nullptr;
    DSTextDataColumn *text = nullptr;
    std::string date_format;
};

} // namespace

ds_access_db_s *ds_access_open(const std::string &path)
{
    auto *db = new ds_access_db_s;
    if (!is_package(path)) {
        db->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
        if (!db->mdb)
            db->error_code = 2;
    } else {
        open_package(db, path);
    }
    check(db, db->temporary_path.empty() ? path : db->temporary_path);
    return db;
}

void ds_access_close(ds_access_db_s *db)
{
    if (!db)
        return;
    if (db->mdb)
        mdb_close(handle(db));
    if (!db->temporary_path.empty())
        ::unlink(db->temporary_path.c_str());
    if (!db->temporary_directory.empty())
        ::rmdir(db->temporary_directory.c_str());
    delete db;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterAccess::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    Database db(ds_access_open(path));
    if (!opened(db, error))
        return std::nullopt;
    GPtrArray *catalog = mdb_read_catalog(handle(db.get()), MDB_TABLE);
    if (!catalog) {
        ds_set_error(error, DSImportError::UnknownFormat, "File does not appear to be an Access database");
        return std::nullopt;
    }
    std::vector<DSExternalTableLink *> links;
    for (unsigned i = 0; i < catalog->len; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        // Access names every table; a nameless one is a damaged catalogue.
        if (!entry->object_name[0]) {
            ds_set_error(error, DSImportError::ReadFailed,
                         "The Access file is damaged: its catalogue holds a table without a name.");
            return std::nullopt;
        }
        TableDefinition definition{mdb_read_table(entry)};
        DSExternalTableLink *link = makeTableLink(path, model);
        if (!link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
            return std::nullopt;
        }
        link->setPath_within_source(entry->object_name);
        link->setRelative_size(definition.table ? definition.table->num_rows : 0);
        links.push_back(link);
    }
    if (links.empty()) {
        ds_set_error(error, DSImportError::NoTables,
                     "“" + std::filesystem::path(path).filename().string() + "” holds no table.");
        return std::nullopt;
    }
    return links;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterAccess::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                              const DSManagedObjectModel *model, DSError *error)
{
    Database db(ds_access_open(path));
    if (!opened(db, error))
        return std::nullopt;
    TableDefinition definition;
    const Read read = read_table_named(db.get(), link->path_within_source(), &definition);
    if (read == Read::TooWide) {
        set_too_wide(error, link->path_within_source(), definition);
        return std::nullopt;
    }
    if (read == Read::Damaged) {
        set_damaged(error, db.get());
        return std::nullopt;
    }
    if (read != Read::Done) {
        ds_set_error(error, DSImportError::PartMissing,
                     "No table named '" + link->path_within_source() + "' found in file");
        return std::nullopt;
    }
    DSManagedObjectContext *context = scratchContext(model);
    std::vector<DSExternalColumnLink *> links;
    for (unsigned i = 0; i < definition.table->num_cols; ++i) {
        MdbColumn *col = column_at(definition.table, i);
        auto *column_link = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!column_link) {
            ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no column links.");
            return std::nullopt;
        }
        column_link->setSource_column_name(col->name);
        column_link->setSource_column_index(i);
        if (const int64_t type = source_type(col->col_type))
            column_link->setSource_column_type(type);
        links.push_back(column_link);
    }
    return links;
}

DSDataTable *DSDataImporterAccess::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                                const DSManagedObjectModel *model, DSError *error)
{
    DSManagedObjectContext *context = scratchContext(model);
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    const DSEntityDescription *numeric_entity = model->entityNamed("DSNumericDataColumn");
    const DSEntityDescription *text_entity = model->entityNamed("DSTextDataColumn");
    const DSEntityDescription *time_entity = model->entityNamed("DSTimeDataColumn");
    const DSEntityDescription *column_link_entity = model->entityNamed("DSExternalColumnLink");
    if (!table || !numeric_entity || !text_entity || !time_entity || !column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    const CNumericLocale numeric_locale;
    Database db(ds_access_open(ds_link_file(link, documentURL)));
    if (!opened(db, error))
        return nullptr;
    mdb_set_date_fmt(handle(db.get()), "%F %T");
    const std::string name = link->path_within_source();
    TableDefinition definition;
    const Read read = read_table_named(db.get(), name, &definition);
    if (read == Read::TooWide) {
        set_too_wide(error, name, definition);
        return nullptr;
    }
    if (read == Read::Damaged) {
        set_damaged(error, db.get());
        return nullptr;
    }
    if (read != Read::Done) {
        ds_set_error(error, DSImportError::PartMissing, "Error reading from table");
        return nullptr;
    }
    MdbTableDef *source = definition.table;
    const unsigned count = source->num_cols;
    std::vector<std::vector<char>> buffers(count, std::vector<char>(MDB_BIND_SIZE, 0));
    std::vector<int> lengths(count, 0);
    mdb_rewind_table(source);
    for (unsigned i = 0; i < count; ++i)
        mdb_bind_column(source, static_cast<int>(i + 1), buffers[i].data(), &lengths[i]);

    // The first row shows whether a text column holds dates.
    const bool has_first = mdb_fetch_row(source);
    const bool detect_dates = link->detect_dates();
    const std::string date_format = link->detect_dates_format().stringValue();
    std::vector<Field> fields;
    for (unsigned i = 0; i < count; ++i) {
        MdbColumn *col = column_at(source, i);
        Field f;
        f.source = i;
        switch (source_type(col->col_type)) {
        case DSSourceColumnNumber:
        case DSSourceColumnBoolean:
            f.kind = Kind::Number;
            break;
        case DSSourceColumnDateTime:
            f.kind = Kind::Time;
            break;
        case DSSourceColumnText: {
            f.kind = Kind::Text;
            const char *first = buffers[i].data();
            double resolution = 1;
            if (detect_dates && has_first && *first) {
                if (!std::isnan(ds_parse_iso_date_time(first, &resolution))) {
                    f.kind = Kind::Time;
                } else if (!date_format.empty() &&
                           !std::isnan(ds_parse_date_with_format(first, &resolution, date_format.c_str()))) {
                    f.kind = Kind::Time;
                    f.date_format = date_format;
                }
            }
            break;
        }
        default:
            continue;
        }
        DSColumn *column = nullptr;
        if (f.kind == Kind::Number) {
            f.numeric = dynamic_cast<DSNumericDataColumn *>(context->insertNewObject(numeric_entity));
            f.numeric->setDefaultValues();
            if (col->col_type == MDB_BOOL) {
                f.numeric->setTreat_as_categories(true);
                f.numeric->setCategory_labels(
                    DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
            }
            f.numeric->makeDependencies();
            column = f.numeric;
        } else if (f.kind == Kind::Time) {
            f.time = dynamic_cast<DSTimeDataColumn *>(context->insertNewObject(time_entity));
            f.time->setDefaultValues();
            f.time->makeDependencies();
            column = f.time;
        } else {
            f.text = dynamic_cast<DSTextDataColumn *>(context->insertNewObject(text_entity));
            f.text->setDefaultValues();
            f.text->makeDependencies();
            column = f.text;
        }
        column->setName(col->name);
        column->setIndex(i);
        column->makeDataLink(column_link_entity, i);
        if (auto *cl = dynamic_cast<DSExternalColumnLink *>(column->data_link()))
            cl->setSource_column_date_format(f.date_format.empty() ? DSValue() : DSValue::string(f.date_format));
        column->setTable(table);
        fields.push_back(std::move(f));
    }

    const int64_t limit = ds_effective_row_limit(link);
    const double total = source->num_rows > 0 ? static_cast<double>(source->num_rows) : 1;
    int64_t records = 0;
    mdb_rewind_table(source);
    while (!fields.empty() && mdb_fetch_row(source)) {
        if (asyncAbort())
            return nullptr;
        bool ok = true;
        for (Field &f : fields) {
            const char *text = buffers[f.source].data();
            if (f.kind == Kind::Number) {
                const double v = *text ? number_value(text) : NAN;
                ok = std::isnan(v) ? f.numeric->appendEmptyValue() : f.numeric->appendValue(v);
            } else if (f.kind == Kind::Time) {
                double resolution = 1;
                const double v = !*text ? NAN
                                 : f.date_format.empty()
                                     ? ds_parse_iso_date_time(text, &resolution)
                                     : ds_parse_date_with_format(text, &resolution, f.date_format.c_str());
                ok = f.time->appendTimeValue(v, std::isnan(v) ? 0 : resolution);
            } else {
                ok = f.text->appendTextValue(text);
            }
            if (!ok)
                break;
        }
        if (!ok) {
            ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import the Access table.");
            return nullptr;
        }
        ++records;
        if (records % 100 == 0)
            updateTableDataProgress(static_cast<double>(records) / total);
        if (limit > 0 && records >= limit)
            break;
    }
    // The table's definition counts its records; fewer read means pages
    // the library could not read.
    if (!fields.empty() && records < source->num_rows && (limit <= 0 || records < limit)) {
        ds_set_error(error, DSImportError::ReadFailed,
                     "The table “" + name + "” ends before its last record: " + std::to_string(records) + " of " +
                         std::to_string(source->num_rows) + " records could be read.");
        return nullptr;
    }
    table->setName(name);
    if (!saveTable(table, records, link, error))
        return nullptr;
    return table;
}
