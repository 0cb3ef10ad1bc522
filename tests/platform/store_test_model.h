#pragma once

// A small model for the store tests: a root owning tables (abstract, with
// two concrete kinds) owning columns, each column with a one-to-one format;
// a tag that many columns share (many-to-many); a lock that denies deleting
// its table; a note that points at a table without an inverse.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// Counts the hooks it receives.
class TestColumn : public DSManagedObject {
public:
    // Columns freed by their context, all contexts together.
    static inline int freed = 0;
    ~TestColumn() override { ++freed; }
    int inserts = 0, fetches = 0, saves = 0, deletions = 0, faults = 0;
    void awakeFromInsert() override
    {
        DSManagedObject::awakeFromInsert();
        ++inserts;
        setStringForKey("name", "untitled");
    }
    void awakeFromFetch() override
    {
        DSManagedObject::awakeFromFetch();
        ++fetches;
    }
    void willSave() override
    {
        DSManagedObject::willSave();
        ++saves;
    }
    void prepareForDeletion() override
    {
        DSManagedObject::prepareForDeletion();
        ++deletions;
        // The table is still reachable while the column is being deleted.
        if (DSManagedObject *t = objectForKey("table"))
            t->setInt64ForKey("deleted_columns", t->int64ForKey("deleted_columns") + 1);
    }
    void didTurnIntoFault() override
    {
        DSManagedObject::didTurnIntoFault();
        ++faults;
    }
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override
    {
        DSManagedObject::appendManagedObjectDependencies(list);
        appendDependencies(list, objectForKey("format"));
    }
};

class TestTable : public DSManagedObject {
public:
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override
    {
        DSManagedObject::appendManagedObjectDependencies(list);
        for (DSManagedObject *c : objectsForKey("columns"))
            appendDependencies(list, c);
    }
    DSManagedObject *transferredFrom = nullptr;
    void transferTransientRelationshipsFromObject(DSManagedObject *source) override
    {
        DSManagedObject::transferTransientRelationshipsFromObject(source);
        transferredFrom = source;
    }
};

class TestRoot : public DSManagedObject {
public:
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override
    {
        DSManagedObject::appendManagedObjectDependencies(list);
        for (DSManagedObject *t : objectsForKey("tables"))
            appendDependencies(list, t);
    }
};

inline std::unique_ptr<DSManagedObjectModel> make_test_model(int64_t version = 3)
{
    static bool registered = false;
    if (!registered) {
        ds_register_managed_object_class<TestRoot>("Root");
        ds_register_managed_object_class<TestTable>("Table");
        ds_register_managed_object_class<TestColumn>("Column");
        registered = true;
    }
    auto m = std::make_unique<DSManagedObjectModel>(version);
    DSEntityDescription *root = m->addEntity("Root");
    root->addRelationship("tables", "Table", true, "root", DSDeleteRule::Cascade);

    DSEntityDescription *table = m->addEntity("Table", "", true);
    table->addAttribute("index", DSAttributeType::Integer64, DSValue::integer(0));
    table->addAttribute("name", DSAttributeType::String);
    table->addAttribute("deleted_columns", DSAttributeType::Integer32, DSValue::integer(0));
    table->addAttribute("scratch", DSAttributeType::Integer32, DSValue::integer(0), true);
    table->addRelationship("root", "Root", false, "tables");
    table->addRelationship("columns", "Column", true, "table", DSDeleteRule::Cascade);
    table->addRelationship("locks", "Lock", true, "table", DSDeleteRule::Deny);
    DSEntityDescription *data_table = m->addEntity("DataTable", "Table");
    data_table->addAttribute("num_records", DSAttributeType::Integer64, DSValue::integer(0));
    m->addEntity("StackedTable", "Table");

    DSEntityDescription *column = m->addEntity("Column");
    column->addAttribute("index", DSAttributeType::Integer32, DSValue::integer(0));
    column->addAttribute("name", DSAttributeType::String);
    column->addAttribute("width", DSAttributeType::Double, DSValue::real(80));
    column->addAttribute("is_edited", DSAttributeType::Boolean, DSValue::boolean(false));
    column->addAttribute("small", DSAttributeType::Integer16);
    column->addAttribute("created", DSAttributeType::Date);
    column->addAttribute("values", DSAttributeType::Binary);
    column->addAttribute("labels", DSAttributeType::Transformable);
    column->addAttribute("order", DSAttributeType::Transformable);
    column->addAttribute("rows", DSAttributeType::Transformable);
    column->addAttribute("missing", DSAttributeType::Transformable);
    column->addRelationship("table", "Table", false, "columns");
    column->addRelationship("format", "Format", false, "column", DSDeleteRule::Cascade);
    column->addRelationship("tags", "Tag", true, "columns");

    DSEntityDescription *format = m->addEntity("Format");
    format->addAttribute("pattern", DSAttributeType::String, DSValue::string("#,##0"));
    format->addRelationship("column", "Column", false, "format");

    DSEntityDescription *tag = m->addEntity("Tag");
    tag->addAttribute("label", DSAttributeType::String);
    tag->addRelationship("columns", "Column", true, "tags");

    DSEntityDescription *lock = m->addEntity("Lock");
    lock->addRelationship("table", "Table", false, "locks");

    DSEntityDescription *note = m->addEntity("Note");
    note->addAttribute("text", DSAttributeType::String);
    note->addRelationship("about", "Table", false, {}, DSDeleteRule::NoAction);

    DSError error;
    if (!m->finalize(&error))
        throw std::runtime_error(error.message);
    return m;
}

// A private temporary directory, removed with what the test put in it.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/korvid-store-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir()
    {
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    unlink((path_ + "/" + n).c_str());
            }
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    out.push_back(n);
            }
            closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

inline std::string read_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
