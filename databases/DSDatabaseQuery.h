#pragma once

#include <string>

#include "store/DSManagedObject.h"

class DSExternalTableLink;

// The query of a database link: abstract.
class DSDatabaseQuery : public DSManagedObject {
public:
    DSExternalTableLink *owner() const;
    void setOwner(DSExternalTableLink *link);
    // Whether the table is checked for import in the import sheet; never stored.
    bool isEnabled() const { return is_enabled_; }
    void setIsEnabled(bool f) { is_enabled_ = f; }

private:
    bool is_enabled_ = false;
};

// A table of a server, filtered and ordered.
class DSDatabaseTableQuery : public DSDatabaseQuery {
public:
    bool apply_predicate() const { return boolForKey("apply_predicate"); }
    void setApply_predicate(bool f) { setBoolForKey("apply_predicate", f); }
    // Stored text form of the conditions on source columns; null for none.
    DSValue predicate() const { return valueForKey("predicate"); }
    void setPredicate(const DSValue &p) { setValueForKey("predicate", p); }
    bool apply_sort() const { return boolForKey("apply_sort"); }
    void setApply_sort(bool f) { setBoolForKey("apply_sort", f); }
    std::string sort_by_column_name() const { return stringForKey("sort_by_column_name"); }
    void setSort_by_column_name(const std::string &n) { setStringForKey("sort_by_column_name", n); }
    bool sort_ascending() const { return boolForKey("sort_ascending"); }
    void setSort_ascending(bool f) { setBoolForKey("sort_ascending", f); }
    // Which rows a row limit keeps: unset the first, 1 the last.
    DSValue row_disposition() const { return valueForKey("row_disposition"); }
    void setRow_disposition(const DSValue &d) { setValueForKey("row_disposition", d); }
};

// A custom query, used as typed.
class DSDatabaseSQLQuery : public DSDatabaseQuery {
public:
    std::string query_string() const { return stringForKey("query_string"); }
    void setQuery_string(const std::string &q)
    {
        setStringForKey("query_string", q);
        confirmed_ = false;
    }
    // Whether the user has seen and accepted the query in this session; a
    // query read from a document is shown before its first run. Never stored.
    bool isConfirmed() const { return confirmed_; }
    void setIsConfirmed(bool f) { confirmed_ = f; }

private:
    bool confirmed_ = false;
};
