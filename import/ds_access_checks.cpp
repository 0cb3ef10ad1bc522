#include "ds_access_checks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <mdbtools.h>
#include <sys/stat.h>

namespace {

uint32_t le16(const unsigned char *p) { return p[0] | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char *p) { return le16(p) | le16(p + 2) << 16; }

bool fail(std::string *problem, const std::string &reason)
{
    if (problem)
        *problem = reason;
    return false;
}

// The bytes a property value is read as, by its type; 0 where the length
// is the value's own.
size_t value_width(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT:
        return 4;
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_MONEY:
        return 8;
    default:
        return 0;
    }
}

// A block of names: each a 16-bit length and that many bytes.
bool names_are_sound(const unsigned char *p, size_t length, std::vector<std::string> *names, std::string *problem)
{
    names->clear();
    size_t pos = 0;
    while (pos < length) {
        if (pos + 2 > length)
            return fail(problem, "a property name runs past its block");
        const size_t n = le16(p + pos);
        pos += 2;
        if (pos + n > length)
            return fail(problem, "a property name runs past its block");
        names->emplace_back(reinterpret_cast<const char *>(p + pos), n);
        pos += n;
    }
    return true;
}

// A block of values: a header with the block's name, then records of a
// 16-bit length, a type, the index of the name and the value's length.
// mdbtools stops at a record naming no name or whose value runs past the
// block, and otherwise steps on by the record's length.
bool values_are_sound(const unsigned char *p, size_t length, const std::vector<std::string> &names,
                      std::string *problem)
{
    if (length < 6 || 6 + le16(p + 4) > length)
        return fail(problem, "a property block's name runs past it");
    size_t pos = 6 + le16(p + 4);
    std::set<std::string> seen;
    while (pos < length) {
        if (pos + 8 > length)
            return fail(problem, "a property record runs past its block");
        const size_t record = le16(p + pos);
        const int type = p[pos + 3];
        const size_t name = le16(p + pos + 4);
        const size_t size = le16(p + pos + 6);
        if (name >= names.size() || pos + 8 + size > length)
            break;
        if (record < 8)
            return fail(problem, "a property record of " + std::to_string(record) + " bytes");
        if (size < value_width(type))
            return fail(problem, "a property value shorter than its type");
        if (!seen.insert(names[name]).second)
            return fail(problem, "a property block names “" + names[name] + "” twice");
        pos += record;
    }
    return true;
}

// The catalogue's values are copied into buffers of this many bytes.
constexpr size_t kCatalogValueBytes = MDB_MAX_OBJ_NAME;

// The file's size: no value spans more bytes than the file holds.
uint64_t file_size(MdbHandle *mdb)
{
    struct stat st {};
    if (!mdb->f || !mdb->f->stream || ::fstat(::fileno(mdb->f->stream), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Whether the row mdbtools finds at pg_row lies within its page and holds
// at least `least` bytes; mdbtools copies from it without asking.
bool row_is_sound(MdbHandle *mdb, uint32_t pg_row, size_t least)
{
    void *buf = nullptr;
    int start = 0;
    size_t length = 0;
    if (mdb_find_pg_row(mdb, static_cast<int>(pg_row), &buf, &start, &length) != 0)
        return true; // the library gives up on the value itself
    const size_t page = static_cast<size_t>(mdb->fmt->pg_size);
    const size_t offset = static_cast<size_t>(start) & 0x1fff;
    return length >= least && length <= page && offset + length <= page;
}

// Reads the long value bound to col as mdb_ole_read_full does, but gives
// up on a chain of pages that spans more than the file, that holds a row
// too short for its link, or that cannot be read at all (the library then
// hands a null blob to the property parser).
bool read_long_value(MdbHandle *mdb, MdbColumn *col, std::vector<unsigned char> *out, std::string *problem)
{
    out->clear();
    unsigned char pointer[MDB_MEMO_OVERHEAD];
    std::memcpy(pointer, col->bind_ptr, sizeof pointer);
    const uint32_t head = le32(pointer);
    const bool chained = (head & 0xff000000u) == 0;
    if (head & 0x80000000u) {
        if (col->cur_value_len < MDB_MEMO_OVERHEAD)
            return fail(problem, "a catalogue property value shorter than its header");
    } else if (head & 0x40000000u) {
        if (!row_is_sound(mdb, le32(pointer + 4), 0))
            return fail(problem, "a catalogue property value outside its page");
    } else if (chained) {
        if (!row_is_sound(mdb, le32(pointer + 4), 4))
            return fail(problem, "a catalogue property value outside its page");
    }
    size_t length = mdb_ole_read(mdb, col, pointer, MDB_BIND_SIZE);
    if (length == 0)
        return fail(problem, "a catalogue property value that cannot be read");
    const uint64_t most = file_size(mdb);
    const auto *bound = static_cast<const unsigned char *>(col->bind_ptr);
    out->insert(out->end(), bound, bound + length);
    while (chained && col->cur_blob_pg_row >> 8) {
        if (!row_is_sound(mdb, col->cur_blob_pg_row, 4))
            return fail(problem, "a catalogue property value outside its page");
        length = mdb_ole_read_next(mdb, col, pointer);
        if (length == 0)
            break;
        out->insert(out->end(), bound, bound + length);
        if (out->size() > most)
            return fail(problem, "a catalogue property value longer than the file");
    }
    return true;
}

struct TableDefinition {
    MdbTableDef *table = nullptr;
    ~TableDefinition()
    {
        if (table)
            mdb_free_tabledef(table);
    }
};

} // namespace

bool ds_access_usage_map_is_sound(void *handle, unsigned long table_page, std::string *problem)
{
    auto *mdb = static_cast<MdbHandle *>(handle);
    if (!mdb || !mdb->fmt)
        return true;
    const size_t page = static_cast<size_t>(mdb->fmt->pg_size);
    const uint64_t pages = file_size(mdb) / page;
    // A definition the library cannot read, or that is no table's, it
    // refuses by itself.
    if (table_page >= pages || mdb_read_pg(mdb, table_page) != static_cast<ssize_t>(page) ||
        mdb->pg_buf[0] != MDB_PAGE_TABLE)
        return true;
    const uint32_t pointer = le32(mdb->pg_buf + mdb->fmt->tab_usage_map_offset);
    const uint32_t map_page = pointer >> 8, row = pointer & 0xff;
    if (map_page >= pages || mdb_read_alt_pg(mdb, map_page) != static_cast<ssize_t>(page))
        return fail(problem, "a table's usage map on a page past the file");
    // The library takes the row's start with its flag bits and a length
    // from the row before, both unchecked, and copies that many bytes.
    const unsigned char *map_buf = mdb->alt_pg_buf;
    const size_t count_at = mdb->fmt->row_count_offset;
    if (row >= le16(map_buf + count_at))
        return fail(problem, "a table's usage map in a row its page does not hold");
    const size_t start = le16(map_buf + count_at + 2 + 2 * row);
    const size_t end = row == 0 ? page : le16(map_buf + count_at + 2 * row) & 0x1fff;
    if (start >= end || end > page)
        return fail(problem, "a table's usage map outside its page");
    const unsigned char *map = map_buf + start;
    const size_t length = end - start;
    if (map[0] == 0)
        // A page number and a bitmap of the pages after it.
        return length >= 5 ? true : fail(problem, "a table's usage map shorter than its header");
    if (map[0] != 1)
        return fail(problem, "a table's usage map of unknown type " + std::to_string(map[0]));
    // Page numbers of bitmap pages; one past the file the library cannot read.
    for (size_t at = 1; at + 4 <= length; at += 4)
        if (le32(map + at) >= pages)
            return fail(problem, "a table's usage map naming a page past the file");
    return true;
}

bool ds_access_properties_are_sound(const unsigned char *blob, size_t length, std::string *problem)
{
    if (length < 4 || std::memchr(blob, 0, 4) == nullptr)
        return fail(problem, "a property blob without its signature");
    if (std::strcmp(reinterpret_cast<const char *>(blob), "KKD") != 0 &&
        std::strcmp(reinterpret_cast<const char *>(blob), "MR2") != 0)
        return true; // the library skips what it does not know
    std::vector<std::string> names;
    size_t pos = 4;
    while (pos < length) {
        if (pos + 6 > length)
            return fail(problem, "a property chunk runs past the blob");
        const size_t record = le32(blob + pos);
        const uint32_t type = le16(blob + pos + 4);
        if (record == 0)
            return fail(problem, "a property chunk of no length");
        const bool parsed = type == 0x80 || type <= 2;
        if (parsed && (record < 6 || record > length - pos))
            return fail(problem, "a property chunk runs past the blob");
        if (type == 0x80 && !names_are_sound(blob + pos + 6, record - 6, &names, problem))
            return false;
        if (type <= 2 && !values_are_sound(blob + pos + 6, record - 6, names, problem))
            return false;
        pos += record;
    }
    return true;
}

bool ds_access_catalog_is_sound(void *handle, std::string *problem)
{
    auto *mdb = static_cast<MdbHandle *>(handle);
    // The catalogue as mdb_read_catalog reads it.
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = 2;
    std::strcpy(entry.object_name, "MSysObjects");
    if (!ds_access_usage_map_is_sound(mdb, entry.table_pg, problem))
        return false;
    TableDefinition definition{mdb_read_table(&entry)};
    if (!definition.table || !mdb_read_columns(definition.table))
        return true;
    MdbTableDef *table = definition.table;
    const char *names[] = {"Id", "Name", "Type", "Flags"};
    std::vector<std::vector<char>> values(4, std::vector<char>(MDB_BIND_SIZE + 1, 0));
    for (size_t i = 0; i < 4; ++i)
        if (mdb_bind_column_by_name(table, const_cast<char *>(names[i]), values[i].data(), nullptr) == -1)
            return true;
    std::vector<char> properties(MDB_BIND_SIZE, 0);
    int properties_length = 0;
    const int properties_column =
        mdb_bind_column_by_name(table, const_cast<char *>("LvProp"), properties.data(), &properties_length);
    if (properties_column < 1)
        return true;
    auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, properties_column - 1));
    mdb_rewind_table(table);
    std::vector<unsigned char> blob;
    while (mdb_fetch_row(table)) {
        for (size_t i = 0; i < 4; ++i)
            if (std::strlen(values[i].data()) >= kCatalogValueBytes)
                return fail(problem, std::string("a catalogue ") + names[i] + " longer than " +
                                         std::to_string(kCatalogValueBytes - 1) + " bytes");
        if (std::atoi(values[2].data()) != MDB_TABLE || properties_length == 0)
            continue;
        if (!read_long_value(mdb, col, &blob, problem) ||
            !ds_access_properties_are_sound(blob.data(), blob.size(), problem))
            return false;
    }
    return true;
}
