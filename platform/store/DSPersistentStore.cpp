#include "store/DSPersistentStore.h"
#include "DSStoreError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "store/DSValueArchive.h"
#include <unordered_map>
#include <vector>
#include "ds_compress.h"
#include "ds_thread_pool.h"

namespace {

// Data values of at least this many bytes are expanded ahead while the rest
// of the file is read.
constexpr int kExpandAheadBytes = 1 << 16;

// "KVDS": marks a store file as ours.
constexpr int32_t kApplicationID = 0x4B564453;

// The schema, statement for statement as sqlite_master keeps it; reading
// compares the file's schema with these texts.
const char *const kSchema[] = {
    "CREATE TABLE metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
    "CREATE TABLE objects (id INTEGER PRIMARY KEY NOT NULL, entity TEXT NOT NULL)",
    "CREATE TABLE attributes (object INTEGER NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL, value, "
    "PRIMARY KEY (object, key)) WITHOUT ROWID",
    "CREATE TABLE relationships (object INTEGER NOT NULL, key TEXT NOT NULL, target INTEGER NOT NULL)",
};
const char *const kTableNames[] = {"metadata", "objects", "attributes", "relationships"};
constexpr const char *kFormatName = "korvid-store";

// Object ids count up from 1 and are never reused; a context hands out the
// next one without a check. This bound leaves room for more objects than any
// document can make, and keeps max id + 1 far from overflowing.
constexpr int64_t kMaxObjectID = int64_t(1) << 62;

struct DBCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using DB = std::unique_ptr<sqlite3, DBCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

std::string quoted(const std::string &path)
{
    size_t slash = path.rfind('/');
    return "\u201c" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "\u201d";
}

bool damaged(const std::string &path, const std::string &why, DSError *error)
{
    ds_set_error(error, DSStoreError::StoreDamaged, "The store file " + quoted(path) + " is damaged or is not a Korvid document (" + why + ").");
    return false;
}

Stmt prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return Stmt();
    return Stmt(s);
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool pragma_int(sqlite3 *db, const char *sql, int64_t *out)
{
    Stmt s = prepare(db, sql);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return false;
    *out = sqlite3_column_int64(s.get(), 0);
    return true;
}

// The companions SQLite keeps beside a database while it is written.
const char *const kCompanions[] = {"-wal", "-journal"};

bool has_companion(const std::string &path)
{
    struct stat st;
    for (const char *suffix : kCompanions)
        if (::lstat((path + suffix).c_str(), &st) == 0)
            return true;
    return false;
}

// A path as the file part of an SQLite URI: %, ? and # escaped.
std::string uri_escaped(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

bool copy_file(const std::string &from, const std::string &to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char block[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, block + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    ::close(in);
    return ::close(out) == 0 && ok;
}

// A copy of a store file and its companions in a private folder (mode
// 0700), removed with every file SQLite made there when this goes.
struct PrivateCopy {
    std::string folder, file;
    ~PrivateCopy()
    {
        if (folder.empty())
            return;
        for (const char *suffix : {"", "-wal", "-journal", "-shm"})
            ::unlink((file + suffix).c_str());
        ::rmdir(folder.c_str());
    }
    bool make(const std::string &path, DSError *error)
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvid-open-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            ds_set_error(error, DSStoreError::StoreUnreadable,
                         "The store file " + quoted(path) + " could not be opened: " + std::strerror(errno) + ".");
            return false;
        }
        folder = name.data();
        file = folder + "/store.sqlite";
        bool ok = copy_file(path, file);
        struct stat st;
        for (const char *suffix : kCompanions)
            if (ok && ::lstat((path + suffix).c_str(), &st) == 0)
                ok = S_ISREG(st.st_mode) && copy_file(path + suffix, file + suffix);
        if (!ok)
            ds_set_error(error, DSStoreError::StoreUnreadable,
                         "The store file " + quoted(path) + " could not be opened: " + std::strerror(errno) + ".");
        return ok;
    }
};

// Nothing of a file's schema runs: no trigger, view, extension or function
// it names.
void distrust_schema(sqlite3 *db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    exec(db, "PRAGMA trusted_schema=OFF");
}

struct StoreHeader {
    std::string openPath; // as opened: an immutable URI, or the private copy
    bool immutable = false;
    int64_t modelVersion = 0;
    std::string uuid;
    int64_t nextID = 1;
    int64_t objectCount = 0;
};

// Opens path read-only and checks that it is a store of ours: our
// application id, exactly our schema, our metadata. Nothing of the file is
// trusted before that: no trigger, view or schema function of it can run.
bool open_verified(const std::string &path, PrivateCopy *copy, DB *out, StoreHeader *header, DSError *error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        ds_set_error(error, DSStoreError::StoreUnreadable, "The store file " + quoted(path) + " could not be opened: " + std::strerror(errno) + ".");
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return damaged(path, "not a regular file", error);
    // Reading never writes beside the file: a plain open of a file in WAL
    // mode would leave -wal and -shm files there, and one with a journal
    // beside it would roll the file back. Such a file is read from a private
    // copy with its companion; any other as immutable, which takes no lock
    // and makes no file.
    std::string open_path = path;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (has_companion(path)) {
        if (!copy->make(path, error))
            return false;
        open_path = copy->file;
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    } else {
        open_path = "file:" + uri_escaped(path) + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(open_path.c_str(), &raw, flags, nullptr);
    DB db(raw);
    if (rc != SQLITE_OK) {
        ds_set_error(error, DSStoreError::StoreUnreadable, "The store file " + quoted(path) + " could not be opened: " +
                                   (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + ".");
        return false;
    }
    distrust_schema(db.get());
    header->openPath = open_path;
    header->immutable = !(flags & SQLITE_OPEN_READWRITE);

    int64_t app_id = 0;
    if (!pragma_int(db.get(), "PRAGMA application_id", &app_id))
        return damaged(path, sqlite3_errmsg(db.get()), error);
    if (app_id != kApplicationID)
        return damaged(path, "not a Korvid store", error);

    // Exactly our four tables and their automatic indexes; nothing else.
    Stmt s = prepare(db.get(), "SELECT type, name, tbl_name, sql FROM sqlite_master");
    if (!s)
        return damaged(path, sqlite3_errmsg(db.get()), error);
    int found[4] = {0, 0, 0, 0};
    bool schema_ok = true;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        auto col = [&](int i) {
            const unsigned char *t = sqlite3_column_text(s.get(), i);
            return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
        };
        std::string type = col(0), name = col(1), sql = col(3);
        bool known = false;
        if (type == "table") {
            for (int i = 0; i < 4; ++i)
                if (name == kTableNames[i] && sql == kSchema[i]) {
                    ++found[i];
                    known = true;
                }
        } else if (type == "index") {
            known = name.rfind("sqlite_autoindex_", 0) == 0 && sqlite3_column_type(s.get(), 3) == SQLITE_NULL;
        }
        if (!known)
            schema_ok = false;
    }
    if (rc != SQLITE_DONE)
        return damaged(path, sqlite3_errmsg(db.get()), error);
    for (int n : found)
        if (n != 1)
            schema_ok = false;
    // A later store format may change the schema, but keeps the metadata
    // table: a file of a newer format is told apart from a damaged one.
    if (!schema_ok && found[0] != 1)
        return damaged(path, "its schema is not that of a Korvid store", error);

    int64_t user_version = 0;
    if (!pragma_int(db.get(), "PRAGMA user_version", &user_version))
        return damaged(path, sqlite3_errmsg(db.get()), error);

    s = prepare(db.get(), "SELECT key, value FROM metadata");
    if (!s)
        return damaged(path, sqlite3_errmsg(db.get()), error);
    std::string format, version_text, next_text;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const unsigned char *k = sqlite3_column_text(s.get(), 0);
        const unsigned char *v = sqlite3_column_text(s.get(), 1);
        std::string key = k ? reinterpret_cast<const char *>(k) : "";
        std::string value = v ? reinterpret_cast<const char *>(v) : "";
        if (key == "format")
            format = value;
        else if (key == "model_version")
            version_text = value;
        else if (key == "store_uuid")
            header->uuid = value;
        else if (key == "next_object_id")
            next_text = value;
    }
    if (rc != SQLITE_DONE)
        return damaged(path, sqlite3_errmsg(db.get()), error);
    const std::string prefix = std::string(kFormatName) + " ";
    if (format.rfind(prefix, 0) == 0 && format.size() > prefix.size() && format.size() < prefix.size() + 10 &&
        format.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
        std::stoll(format.substr(prefix.size())) > DSPersistentStore::kFormatVersion) {
        ds_set_error(error, DSStoreError::NewerStoreFormat,
                     "The store file " + quoted(path) +
                         " was saved by a newer version of Korvid, in a store format this version cannot read.");
        return false;
    }
    if (!schema_ok)
        return damaged(path, "its schema is not that of a Korvid store", error);
    if (format != prefix + std::to_string(DSPersistentStore::kFormatVersion))
        return damaged(path, "unknown store format", error);
    if (version_text != std::to_string(user_version))
        return damaged(path, "its model versions disagree", error);
    if (header->uuid.empty() || header->uuid.size() > 64 ||
        header->uuid.find_first_not_of("0123456789ABCDEF-") != std::string::npos)
        return damaged(path, "no store identity", error);
    header->modelVersion = user_version;
    try {
        header->nextID = next_text.empty() ? 1 : std::stoll(next_text);
    } catch (...) {
        return damaged(path, "bad metadata", error);
    }
    if (header->nextID < 1 || header->nextID > kMaxObjectID + 1)
        return damaged(path, "bad metadata", error);
    if (!pragma_int(db.get(), "SELECT count(*) FROM objects", &header->objectCount))
        return damaged(path, sqlite3_errmsg(db.get()), error);
    *out = std::move(db);
    return true;
}

// Data values of at least this many bytes are read apart from the rows, on
// the thread pool.
constexpr int kApartBytes = 1 << 20;

struct ApartValue {
    DSManagedObject *object;
    const DSAttributeDescription *attribute;
};

} // namespace

bool DSPersistentStore::readMetadata(const std::string &path, DSStoreMetadata *metadata, DSError *error)
{
    PrivateCopy copy;
    DB db;
    StoreHeader header;
    if (!open_verified(path, &copy, &db, &header, error))
        return false;
    if (metadata) {
        metadata->modelVersion = header.modelVersion;
        metadata->storeUUID = header.uuid;
        metadata->objectCount = header.objectCount;
    }
    return true;
}

bool DSPersistentStore::read(const std::string &path, DSManagedObjectContext *context, DSError *error)
{
    const DSManagedObjectModel *model = context->model();
    if (!model || !model->isFinalized()) {
        ds_set_error(error, DSStoreError::NoObjectModel, "No object model to read the store with.");
        return false;
    }
    PrivateCopy copy;
    DB db;
    StoreHeader header;
    if (!open_verified(path, &copy, &db, &header, error))
        return false;
    if (header.modelVersion > model->version()) {
        ds_set_error(error, DSStoreError::NewerModelVersion,
                     "The document " + quoted(path) + " was saved by a newer version of Korvid (model version " +
                         std::to_string(header.modelVersion) + "); this version reads model versions up to " +
                         std::to_string(model->version()) + ".");
        return false;
    }
    if (header.modelVersion < model->version()) {
        ds_set_error(error, DSStoreError::NeedsMigration,
                     "The store file " + quoted(path) + " has model version " + std::to_string(header.modelVersion) +
                         " and must be migrated to version " + std::to_string(model->version()) + " first.");
        return false;
    }
    sqlite3 *d = db.get();
    int rc;
    int64_t max_id = 0;

    // Objects.
    Stmt s = prepare(d, "SELECT id, entity FROM objects ORDER BY id");
    if (!s)
        return damaged(path, sqlite3_errmsg(d), error);
    auto &by_id = context->by_permanent_;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(s.get(), 0);
        const unsigned char *name = sqlite3_column_text(s.get(), 1);
        const DSEntityDescription *entity =
            name ? model->entityNamed(reinterpret_cast<const char *>(name)) : nullptr;
        if (id <= 0 || id > kMaxObjectID)
            return damaged(path, "an object has no valid identity", error);
        if (!entity || entity->isAbstract())
            return damaged(path, std::string("unknown entity ") + (name ? reinterpret_cast<const char *>(name) : ""),
                           error);
        DSManagedObject *o = context->adopt(model->makeInstance(entity), entity);
        context->by_temporary_.erase(o->id_.number);
        o->id_ = {id, false};
        o->in_store_ = true;
        by_id[id] = o;
        max_id = std::max(max_id, id);
    }
    if (rc != SQLITE_DONE)
        return damaged(path, sqlite3_errmsg(d), error);
    auto object_for = [&](int64_t id) -> DSManagedObject * {
        auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : it->second;
    };

    // Attributes.
    // Data values of kApartBytes and more are read apart, after the other
    // rows: SQLite reads neither their bytes for length() and typeof() nor
    // those of a CASE branch not taken.
    const std::string data_kind = std::to_string(int(DSValue::Kind::Data));
    const std::string apart_test = "kind = " + data_kind + " AND typeof(value) = 'blob' AND length(value) >= " +
                                   std::to_string(kApartBytes);
    const std::string attributes_sql = "SELECT object, key, kind, CASE WHEN " + apart_test +
                                       " THEN NULL ELSE value END, " + apart_test + " FROM attributes";
    std::vector<ApartValue> apart;
    s = prepare(d, attributes_sql.c_str());
    if (!s)
        return damaged(path, sqlite3_errmsg(d), error);
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        DSManagedObject *o = object_for(sqlite3_column_int64(s.get(), 0));
        const unsigned char *key = sqlite3_column_text(s.get(), 1);
        int64_t kind = sqlite3_column_int64(s.get(), 2);
        if (!o || !key)
            return damaged(path, "an attribute belongs to no object", error);
        const DSAttributeDescription *a = o->entity_->attributeNamed(reinterpret_cast<const char *>(key));
        if (!a || a->transient)
            return damaged(path, std::string("unknown attribute ") + reinterpret_cast<const char *>(key), error);
        if (sqlite3_column_int(s.get(), 4) != 0) {
            if (!a->accepts(DSValue::data(DSData())))
                return damaged(path, "the value of " + o->entity_->name() + "." + a->name + " is not of its type",
                               error);
            apart.push_back({o, a});
            continue;
        }
        int type = sqlite3_column_type(s.get(), 3);
        const void *blob = type == SQLITE_BLOB ? sqlite3_column_blob(s.get(), 3) : nullptr;
        int size = sqlite3_column_bytes(s.get(), 3);
        DSValue v;
        bool ok = true;
        switch (static_cast<DSValue::Kind>(kind)) {
        case DSValue::Kind::Integer:
            ok = type == SQLITE_INTEGER;
            v = DSValue::integer(sqlite3_column_int64(s.get(), 3));
            break;
        case DSValue::Kind::Boolean: {
            int64_t b = sqlite3_column_int64(s.get(), 3);
            ok = type == SQLITE_INTEGER && (b == 0 || b == 1);
            v = DSValue::boolean(b != 0);
            break;
        }
        case DSValue::Kind::Double:
        case DSValue::Kind::Date: {
            // Doubles travel as their 8 bytes: SQLite would turn NaN into NULL.
            ok = type == SQLITE_BLOB && size == 8;
            double x = 0;
            if (ok)
                std::memcpy(&x, blob, 8);
            v = kind == static_cast<int64_t>(DSValue::Kind::Double) ? DSValue::real(x) : DSValue::date(x);
            break;
        }
        case DSValue::Kind::String: {
            const char *t = static_cast<const char *>(sqlite3_column_blob(s.get(), 3));
            size = sqlite3_column_bytes(s.get(), 3);
            ok = (type == SQLITE_TEXT || type == SQLITE_BLOB) && ds_is_valid_utf8(t, size);
            v = DSValue::string(std::string(t ? t : "", t ? size : 0));
            break;
        }
        case DSValue::Kind::Data:
            ok = type == SQLITE_BLOB || (type == SQLITE_TEXT && size == 0);
            v = DSValue::data(blob, blob ? size : 0);
            // A large stream starts expanding while the rows go on being read
            // (only while the reader keeps expansions).
            if (size >= kExpandAheadBytes)
                ds_inflate_ahead(v.sharedData());
            break;
        case DSValue::Kind::Array:
        case DSValue::Kind::Dictionary:
        case DSValue::Kind::IndexSet:
        case DSValue::Kind::Predicate:
            ok = type == SQLITE_BLOB &&
                 ds_unarchive_value(static_cast<const uint8_t *>(blob), size, &v, nullptr) &&
                 static_cast<int64_t>(v.kind()) == kind;
            break;
        default:
            ok = false;
        }
        if (!ok || v.isNull() || !a->accepts(v))
            return damaged(path, "the value of " + o->entity_->name() + "." + a->name + " is not of its type", error);
        o->ownedValueAt(a->slot) = a->coerce(v);
    }
    if (rc != SQLITE_DONE)
        return damaged(path, sqlite3_errmsg(d), error);

    // Reads the values read apart and expands those that are zlib streams
    // while expansions are kept. Each is found by a scan of the rows, not by
    // its key: a search by key compares the key with the large cells on its
    // way, and SQLite reads such a cell whole to compare it. From a file
    // opened immutable, the objects are shared among scans on the thread
    // pool, each with a connection of its own; else one scan on `db` reads
    // them all.
    auto read_apart_values = [&](sqlite3 *db) -> bool {
        if (apart.empty())
            return true;
        std::unordered_map<int64_t, std::vector<size_t>> of_object;
        std::vector<int64_t> objects;
        for (size_t k = 0; k < apart.size(); ++k) {
            std::vector<size_t> &rows = of_object[apart[k].object->id_.number];
            if (rows.empty())
                objects.push_back(apart[k].object->id_.number);
            rows.push_back(k);
        }
        const size_t shares = header.immutable ? std::min(objects.size(), ds_thread_pool_size()) : 1;
        std::vector<char> found(apart.size(), 0);
        // Scans for the values of share w on `on`; the error of its
        // connection when the scan fails.
        auto scan_share = [&](size_t w, sqlite3 *on) -> std::optional<std::string> {
            std::string sql = "SELECT object, key, value FROM attributes WHERE " + apart_test + " AND +object IN (";
            for (size_t i = w; i < objects.size(); i += shares)
                sql += (i == w ? "" : ",") + std::to_string(objects[i]);
            sql += ")";
            Stmt st = prepare(on, sql.c_str());
            if (!st)
                return std::string(sqlite3_errmsg(on));
            int step;
            while ((step = sqlite3_step(st.get())) == SQLITE_ROW) {
                auto rows = of_object.find(sqlite3_column_int64(st.get(), 0));
                const unsigned char *key = sqlite3_column_text(st.get(), 1);
                if (rows == of_object.end() || !key)
                    continue;
                for (size_t k : rows->second) {
                    if (found[k] || apart[k].attribute->name != reinterpret_cast<const char *>(key))
                        continue;
                    found[k] = 1;
                    const DSValue v =
                        DSValue::data(sqlite3_column_blob(st.get(), 2), size_t(sqlite3_column_bytes(st.get(), 2)));
                    DSValue &slot = apart[k].object->ownedValueAt(apart[k].attribute->slot);
                    slot = apart[k].attribute->coerce(v);
                    if (ds_keeping_expansions())
                        ds_inflate_pieces_keeping(slot.sharedData(), slot.dataValue().size() * 2 + (size_t(1) << 20),
                                                  [](std::span<const uint8_t>) { return true; });
                    break;
                }
            }
            if (step != SQLITE_DONE)
                return std::string(sqlite3_errmsg(on));
            return std::nullopt;
        };
        // A share whose connection could not be opened is scanned on `db`.
        std::vector<char> unread(shares, header.immutable ? 0 : 1);
        std::vector<std::optional<std::string>> problems(shares);
        if (header.immutable) {
            ds_parallel_apply(shares, [&](size_t w) {
                sqlite3 *raw = nullptr;
                const int rc = sqlite3_open_v2(header.openPath.c_str(), &raw,
                                               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
                DB own(raw);
                if (rc != SQLITE_OK) {
                    unread[w] = 1;
                    return;
                }
                distrust_schema(raw);
                problems[w] = scan_share(w, raw);
            });
        }
        for (size_t w = 0; w < shares; ++w)
            if (unread[w])
                problems[w] = scan_share(w, db);
        for (const std::optional<std::string> &problem : problems)
            if (problem)
                return damaged(path, *problem, error);
        for (size_t k = 0; k < apart.size(); ++k)
            if (!found[k])
                return damaged(path,
                               "the value of " + apart[k].object->entity_->name() + "." + apart[k].attribute->name +
                                   " is missing",
                               error);
        return true;
    };
    if (!read_apart_values(d))
        return false;

    // Relationships: both sides are stored, and read as they stand.
    s = prepare(d, "SELECT object, key, target FROM relationships");
    if (!s)
        return damaged(path, sqlite3_errmsg(d), error);
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        DSManagedObject *o = object_for(sqlite3_column_int64(s.get(), 0));
        const unsigned char *key = sqlite3_column_text(s.get(), 1);
        DSManagedObject *t = object_for(sqlite3_column_int64(s.get(), 2));
        if (!o || !key || !t)
            return damaged(path, "a relationship refers to a missing object", error);
        const DSRelationshipDescription *r = o->entity_->relationshipNamed(reinterpret_cast<const char *>(key));
        if (!r)
            return damaged(path, std::string("unknown relationship ") + reinterpret_cast<const char *>(key), error);
        if (!t->entity_->isKindOfEntity(r->destination))
            return damaged(path, "a relationship " + r->name + " points at the wrong kind of object", error);
        if (r->toMany) {
            if (!o->toMany(r->slot).insert(t))
                return damaged(path, "a relationship member appears twice", error);
        } else {
            if (o->toOne(r->slot))
                return damaged(path, "a to-one relationship " + r->name + " holds two objects", error);
            o->toOne(r->slot) = t;
        }
    }
    if (rc != SQLITE_DONE)
        return damaged(path, sqlite3_errmsg(d), error);

    // Both sides of every relationship with an inverse must agree.
    for (const auto &op : context->objects_) {
        DSManagedObject *o = op.get();
        for (const DSRelationshipDescription *r : o->entity_->relationships()) {
            if (!r->inverse)
                continue;
            auto back = [&](DSManagedObject *t) {
                return r->inverse->toMany ? t->toMany(r->inverse->slot).contains(o)
                                          : t->toOne(r->inverse->slot) == o;
            };
            if (r->toMany) {
                for (DSManagedObject *t : o->toMany(r->slot))
                    if (!back(t))
                        return damaged(path, "the two sides of " + r->name + " disagree", error);
            } else if (DSManagedObject *t = o->toOne(r->slot); t && !back(t)) {
                return damaged(path, "the two sides of " + r->name + " disagree", error);
            }
        }
    }

    ds_wait_for_expansions_ahead();
    // The buffers each object keeps, against its record count and kind;
    // nothing of the file is shown before every object passed.
    std::vector<std::string> problems(context->objects_.size());
    std::atomic<bool> all_sound{true};
    ds_parallel_apply(context->objects_.size(), [&](size_t k) {
        if (all_sound.load(std::memory_order_relaxed) && !context->objects_[k]->validateStoredValues(&problems[k]))
            all_sound = false;
    });
    if (!all_sound) {
        for (const std::string &problem : problems)
            if (!problem.empty())
                return damaged(path, problem, error);
        return damaged(path, "a stored value does not fit its object", error);
    }

    context->store_uuid_ = header.uuid;
    context->next_permanent_ = std::max(header.nextID, max_id + 1);
    return true;
}

namespace {

bool sync_path(const std::string &path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string parent_directory(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

namespace {

// A write's private folder beside its target, and the files it makes there.
constexpr const char kWriteFolderSuffix[] = ".saving-XXXXXX";
constexpr const char kWriteFile[] = "/store.sqlite";
constexpr const char kWriteJournal[] = "/store.sqlite-journal";

// Data values of more bytes than this are written after every other row (an
// attributes cell spills onto overflow pages from about 16 KiB).
constexpr size_t kDeferredBytes = 8192;

// A buffer kept unpacked and the zlib stream made of it.
struct StreamJob {
    std::span<const uint8_t> bytes;
    std::optional<DSData> stream;
};

// Makes the streams of the jobs on a thread of its own: the pieces of every
// job in one parallel loop, in the jobs' order, so that streams are made one
// after another and the writer stores each while later ones are made.
class StreamMaker {
public:
    explicit StreamMaker(std::vector<StreamJob> &jobs)
        : jobs_(jobs), remaining_(new std::atomic<size_t>[jobs.size()]), made_(jobs.size(), 0)
    {
        for (size_t k = 0; k < jobs_.size(); ++k) {
            pieces_.push_back(std::make_unique<DSDeflatePieces>(jobs_[k].bytes));
            remaining_[k] = pieces_[k]->pieceCount();
            for (size_t p = 0; p < pieces_[k]->pieceCount(); ++p)
                order_.emplace_back(k, p);
        }
        if (!order_.empty())
            thread_ = std::thread([this] { run(); });
    }
    ~StreamMaker()
    {
        stop_ = true;
        finish();
    }
    StreamMaker(const StreamMaker &) = delete;
    StreamMaker &operator=(const StreamMaker &) = delete;

    // The stream of job k once it is made; null when it could not be made.
    // Until then the caller makes pieces too.
    const DSData *wait(size_t k)
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (made_[k])
                    return jobs_[k].stream ? &*jobs_[k].stream : nullptr;
            }
            const size_t i = next_.fetch_add(1);
            if (i >= order_.size())
                break;
            make(i);
        }
        std::unique_lock lock(mutex_);
        made_changed_.wait(lock, [&] { return made_[k] != 0; });
        return jobs_[k].stream ? &*jobs_[k].stream : nullptr;
    }
    // Waits until every stream is made (or given up after a failed save).
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    // The pieces go to one thread fewer than the process may run on, and to
    // the writer while it waits: a writer that shares its core with the
    // compressors is left with most streams to store at the end.
    void run()
    {
        const size_t strands = std::min(order_.size(), compressing_threads());
        ds_parallel_apply(strands, [this](size_t) {
            for (size_t i; (i = next_.fetch_add(1)) < order_.size();)
                make(i);
        });
    }

    // One strand fewer than the pool's workers, which are as many as the
    // processors the process may run on.
    static size_t compressing_threads()
    {
        const size_t workers = ds_thread_pool_size();
        return workers > 1 ? workers - 1 : 1;
    }

    void make(size_t i)
    {
        const auto [k, p] = order_[i];
        if (!stop_)
            pieces_[k]->makePiece(p);
        if (remaining_[k].fetch_sub(1) != 1)
            return;
        std::optional<DSData> stream = stop_ ? std::nullopt : pieces_[k]->join();
        pieces_[k].reset();
        {
            std::lock_guard lock(mutex_);
            jobs_[k].stream = std::move(stream);
            made_[k] = 1;
        }
        made_changed_.notify_all();
    }

    std::vector<StreamJob> &jobs_;
    std::vector<std::unique_ptr<DSDeflatePieces>> pieces_;
    std::vector<std::pair<size_t, size_t>> order_; // (job, piece)
    std::unique_ptr<std::atomic<size_t>[]> remaining_;
    std::atomic<size_t> next_{0}; // the next (job, piece) of order_ to make
    std::mutex mutex_;
    std::condition_variable made_changed_;
    std::vector<char> made_; // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

namespace {

// Unpacked buffers that a save has written and that nothing holds any more
// are freed on a thread of their own when they are large: handing hundreds
// of megabytes back to the kernel takes a tenth of a second that the save
// need not wait for.
constexpr size_t kReleaseApartBytes = size_t(64) << 20;

void release_unheld_buffers(std::vector<std::shared_ptr<const DSData>> buffers, size_t bytes)
{
    if (bytes < kReleaseApartBytes)
        return;
    try {
        std::thread([buffers = std::move(buffers)]() mutable { buffers.clear(); }).detach();
    } catch (const std::system_error &) {
        // No thread: they are freed here.
    }
}

} // namespace

void DSPersistentStore::removeInterruptedWrites(const std::string &path)
{
    const std::string folder = parent_directory(path);
    const size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".saving-";
    const size_t length = prefix.size() + 6; // mkdtemp's six characters
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> leftovers;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name.size() == length && name.compare(0, prefix.size(), prefix) == 0 &&
            ::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            leftovers.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string &leftover : leftovers) {
        ::unlink((leftover + kWriteFile).c_str());
        ::unlink((leftover + kWriteJournal).c_str());
        ::rmdir(leftover.c_str()); // fails, and keeps it, when it holds anything else
    }
}

bool DSPersistentStore::write(const std::string &path, DSManagedObjectContext *context,
                              const std::function<bool(DSSaveStage)> &failureHook, DSError *error)
{
    auto fail = [&](const std::string &why) {
        ds_set_error(error, DSStoreError::WriteFailed, "The document could not be saved to " + quoted(path) + ": " + why);
        return false;
    };
    // The zlib streams written for unpacked buffers, by buffer.
    std::unordered_map<const DSData *, std::shared_ptr<const DSData>> packed_streams;
    // The new file is written in a private folder made beside the target
    // (same file system, so the final rename is atomic); the target is
    // replaced only by that rename.
    std::string folder_template = path + kWriteFolderSuffix;
    std::vector<char> name(folder_template.begin(), folder_template.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        return fail(std::string(std::strerror(errno)) + ".");
    const std::string folder = name.data();
    const std::string temp = folder + kWriteFile;
    struct TempGuard {
        std::string folder, file;
        bool keep = false;
        ~TempGuard()
        {
            if (!keep)
                ::unlink(file.c_str());
            ::unlink((file + "-journal").c_str());
            ::rmdir(folder.c_str());
        }
    } guard{folder, temp};
    // A document keeps the mode of the file it replaces, else gets the usual one.
    mode_t mode;
    struct stat old_st;
    if (::stat(path.c_str(), &old_st) == 0) {
        mode = old_st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(std::string(std::strerror(errno)) + ".");
    // Kept open to start the disk writing the file's pages as large values
    // are stored, so that the sync at the end finds little left to write.
    struct Descriptor {
        int fd;
        ~Descriptor() { ::close(fd); }
    } written{fd};

    {
        sqlite3 *raw = nullptr;
        int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        DB db(raw);
        if (rc != SQLITE_OK)
            return fail(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + ".");
        sqlite3 *d = db.get();
        auto sql_fail = [&] { return fail(std::string(sqlite3_errmsg(d)) + "."); };
        // The file is new and private until renamed: no journal is needed,
        // and syncing is done once at the end.
        if (!exec(d, "PRAGMA page_size=65536") || !exec(d, "PRAGMA journal_mode=OFF") || !exec(d, "PRAGMA synchronous=OFF"))
            return sql_fail();
        std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationID) +
                              "; PRAGMA user_version=" + std::to_string(context->model()->version()) + ";";
        if (!exec(d, pragmas.c_str()) || !exec(d, "BEGIN"))
            return sql_fail();
        for (const char *stmt : kSchema)
            if (!exec(d, stmt))
                return sql_fail();

        Stmt meta = prepare(d, "INSERT INTO metadata (key, value) VALUES (?, ?)");
        Stmt obj = prepare(d, "INSERT INTO objects (id, entity) VALUES (?, ?)");
        Stmt attr = prepare(d, "INSERT INTO attributes (object, key, kind, value) VALUES (?, ?, ?, ?)");
        Stmt rel = prepare(d, "INSERT INTO relationships (object, key, target) VALUES (?, ?, ?)");
        if (!meta || !obj || !attr || !rel)
            return sql_fail();
        auto put_meta = [&](const char *key, const std::string &value) {
            sqlite3_bind_text(meta.get(), 1, key, -1, SQLITE_STATIC);
            sqlite3_bind_text(meta.get(), 2, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            bool ok = sqlite3_step(meta.get()) == SQLITE_DONE;
            sqlite3_reset(meta.get());
            return ok;
        };
        if (!put_meta("format", std::string(kFormatName) + " " + std::to_string(kFormatVersion)) ||
            !put_meta("model_version", std::to_string(context->model()->version())) ||
            !put_meta("store_uuid", context->store_uuid_) ||
            !put_meta("next_object_id", std::to_string(context->next_permanent_)))
            return sql_fail();

        // Data values are written after every other row, the largest keys
        // first. SQLite compares each key it inserts with cells of the
        // attributes b-tree, and reads a cell that spills onto overflow
        // pages in full to do so: rows written after a large value would
        // each read it again.
        struct Deferred {
            DSManagedObject *object;
            const DSAttributeDescription *attribute;
            size_t stream; // into unpacked, or kKeptBytes for the bytes the value holds
        };
        constexpr size_t kKeptBytes = SIZE_MAX;
        auto is_deferred = [](const DSValue &v) {
            if (v.kind() != DSValue::Kind::Data)
                return false;
            const std::span<const uint8_t> bytes = v.dataValue().span();
            return bytes.size() > kDeferredBytes || ds_unpacked_bytes(bytes);
        };
        std::vector<Deferred> deferred;
        for (const auto &op : context->objects_) {
            if (!op->live_)
                continue;
            for (const DSAttributeDescription *a : op->entity_->attributes())
                if (!a->transient && is_deferred(op->valueAt(a->slot)))
                    deferred.push_back({op.get(), a, kKeptBytes});
        }
        std::sort(deferred.begin(), deferred.end(), [](const Deferred &x, const Deferred &y) {
            if (x.object->id_.number != y.object->id_.number)
                return x.object->id_.number > y.object->id_.number;
            return x.attribute->name > y.attribute->name;
        });
        // Buffers kept unpacked in memory are written as their zlib
        // streams, made in the order they are written while the rows before
        // them are stored.
        std::vector<StreamJob> unpacked;
        std::unordered_map<const DSData *, size_t> unpacked_index;
        for (Deferred &row : deferred) {
            const DSValue &v = row.object->valueAt(row.attribute->slot);
            const DSData *block = v.sharedData().get();
            std::optional<std::span<const uint8_t>> bytes = ds_unpacked_bytes(block->span());
            if (!bytes)
                continue;
            auto [at, added] = unpacked_index.emplace(block, unpacked.size());
            if (added)
                unpacked.push_back({*bytes, std::nullopt});
            row.stream = at->second;
        }
        StreamMaker streams(unpacked);

        std::vector<uint8_t> packed;
        std::string too_large;
        auto put_attribute = [&](DSManagedObject *o, const DSAttributeDescription *a, const DSValue &v,
                                 const DSData *stream) {
            sqlite3_bind_int64(attr.get(), 1, o->id_.number);
            sqlite3_bind_text(attr.get(), 2, a->name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(attr.get(), 3, static_cast<int>(v.kind()));
            double x;
            switch (v.kind()) {
            case DSValue::Kind::Integer:
            case DSValue::Kind::Boolean:
                sqlite3_bind_int64(attr.get(), 4, v.toInt64());
                break;
            case DSValue::Kind::Double:
            case DSValue::Kind::Date:
                x = v.kind() == DSValue::Kind::Date ? v.dateValue() : v.toDouble();
                sqlite3_bind_blob(attr.get(), 4, &x, 8, SQLITE_TRANSIENT);
                break;
            case DSValue::Kind::String:
                sqlite3_bind_text(attr.get(), 4, v.stringValue().data(), static_cast<int>(v.stringValue().size()),
                                  SQLITE_STATIC);
                break;
            case DSValue::Kind::Data: {
                const DSData &bytes = stream ? *stream : v.dataValue();
                if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
                    too_large = "a value is too large for the store file.";
                    return false;
                }
                sqlite3_bind_blob(attr.get(), 4, bytes.empty() ? "" : (const void *)bytes.data(),
                                  static_cast<int>(bytes.size()), SQLITE_STATIC);
                break;
            }
            default:
                packed.clear();
                ds_archive_value_append(v, packed);
                if (packed.size() > static_cast<size_t>(INT32_MAX)) {
                    too_large = "a value is too large for the store file.";
                    return false;
                }
                sqlite3_bind_blob(attr.get(), 4, packed.data(), static_cast<int>(packed.size()), SQLITE_STATIC);
                break;
            }
            const bool ok = sqlite3_step(attr.get()) == SQLITE_DONE;
            sqlite3_reset(attr.get());
            sqlite3_clear_bindings(attr.get());
            return ok;
        };
        auto attribute_fail = [&] { return too_large.empty() ? sql_fail() : fail(too_large); };

        for (const auto &op : context->objects_) {
            DSManagedObject *o = op.get();
            if (!o->live_)
                continue;
            sqlite3_bind_int64(obj.get(), 1, o->id_.number);
            sqlite3_bind_text(obj.get(), 2, o->entity_->name().c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(obj.get()) != SQLITE_DONE)
                return sql_fail();
            sqlite3_reset(obj.get());

            for (const DSAttributeDescription *a : o->entity_->attributes()) {
                const DSValue &v = o->valueAt(a->slot);
                if (a->transient || v.isNull() || is_deferred(v))
                    continue;
                if (!put_attribute(o, a, v, nullptr))
                    return attribute_fail();
            }

            for (const DSRelationshipDescription *r : o->entity_->relationships()) {
                auto put = [&](DSManagedObject *t) {
                    // Objects gone from the context are not written, nor references to them.
                    if (!t || !t->live_)
                        return true;
                    sqlite3_bind_int64(rel.get(), 1, o->id_.number);
                    sqlite3_bind_text(rel.get(), 2, r->name.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_int64(rel.get(), 3, t->id_.number);
                    bool ok = sqlite3_step(rel.get()) == SQLITE_DONE;
                    sqlite3_reset(rel.get());
                    return ok;
                };
                if (r->toMany) {
                    for (DSManagedObject *t : o->toMany(r->slot))
                        if (!put(t))
                            return sql_fail();
                } else if (!put(o->toOne(r->slot))) {
                    return sql_fail();
                }
            }
        }
        for (const Deferred &row : deferred) {
            const DSData *stream = nullptr;
            if (row.stream != kKeptBytes && !(stream = streams.wait(row.stream)))
                return fail("a column's values could not be compressed.");
            if (!put_attribute(row.object, row.attribute, row.object->valueAt(row.attribute->slot), stream))
                return attribute_fail();
            ::sync_file_range(written.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        streams.finish();
        packed_streams.clear();
        for (const auto &[block, k] : unpacked_index)
            packed_streams.emplace(block, std::make_shared<DSData>(std::move(*unpacked[k].stream)));
        meta.reset();
        obj.reset();
        attr.reset();
        rel.reset();
        if (!exec(d, "COMMIT"))
            return sql_fail();
        if (sqlite3_close(db.release()) != SQLITE_OK)
            return fail("the file could not be closed.");
    }
    if (failureHook && failureHook(DSSaveStage::WroteTemporaryFile))
        return fail("the save was interrupted.");
    if (!sync_path(temp, O_RDONLY))
        return fail(std::string(std::strerror(errno)) + ".");
    if (failureHook && failureHook(DSSaveStage::SyncedTemporaryFile))
        return fail("the save was interrupted.");
    if (failureHook && failureHook(DSSaveStage::WillRename))
        return fail("the save was interrupted.");
    ::chmod(temp.c_str(), mode);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(std::string(std::strerror(errno)) + ".");
    guard.keep = true;
    // The rename itself reaches the disk with its directory.
    sync_path(parent_directory(path), O_RDONLY | O_DIRECTORY);
    // The attributes now hold what the file holds, so that the next save
    // does not compress them again. This is no change of the document.
    if (!packed_streams.empty()) {
        std::unordered_map<const DSData *, std::shared_ptr<const DSData>> unpacked_of_stream;
        for (const auto &op : context->objects_) {
            if (!op->live_)
                continue;
            for (const DSAttributeDescription *a : op->entity_->attributes()) {
                const DSValue &v = op->valueAt(a->slot);
                if (v.kind() != DSValue::Kind::Data)
                    continue;
                auto stream = packed_streams.find(v.sharedData().get());
                if (stream == packed_streams.end())
                    continue;
                unpacked_of_stream.emplace(stream->second.get(), v.sharedData());
                // A value held is the object's own already: nothing is allocated.
                op->ownedValueAt(a->slot) = DSValue::data(stream->second);
            }
        }
        // Bytes that a reader still holds (a column's expanded values) are
        // what the new stream expands to: its next read takes them.
        std::vector<std::shared_ptr<const DSData>> unheld;
        size_t unheld_bytes = 0;
        for (const auto &[block, stream] : packed_streams) {
            auto unpacked = unpacked_of_stream.find(stream.get());
            if (unpacked == unpacked_of_stream.end())
                continue;
            if (unpacked->second.use_count() > 1) {
                ds_keep_expansion(stream, unpacked->second);
            } else {
                unheld_bytes += unpacked->second->size();
                unheld.push_back(std::move(unpacked->second));
            }
        }
        release_unheld_buffers(std::move(unheld), unheld_bytes);
    }
    return true;
}
