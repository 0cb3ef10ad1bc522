#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"

class DSExternalColumnLink;
class DSTable;

// Where a table came from and how to fetch it again: abstract; one column
// link per source column seen.
class DSTableLink : public DSManagedObject {
public:
    int64_t row_limit() const { return int64ForKey("row_limit"); }
    void setRow_limit(int64_t n) { setInt64ForKey("row_limit", n); }
    bool apply_row_limit() const { return boolForKey("apply_row_limit"); }
    void setApply_row_limit(bool f) { setBoolForKey("apply_row_limit", f); }
    bool should_create_columns() const { return boolForKey("should_create_columns"); }
    void setShould_create_columns(bool f) { setBoolForKey("should_create_columns", f); }
    bool should_resize_table() const { return boolForKey("should_resize_table"); }
    void setShould_resize_table(bool f) { setBoolForKey("should_resize_table", f); }
    // Records the source holds with no limit; never stored, 0 when fetched.
    int64_t unlimited_count() const { return unlimited_count_; }
    void setUnlimited_count(int64_t n) { unlimited_count_ = n; }
    DSTable *owner() const;
    void setOwner(DSTable *table);
    const DSObjectSet &column_links() const { return objectsForKey("column_links"); }

    // row_limit when apply_row_limit is on, else 0 (no limit).
    int64_t effective_row_limit() const;
    // effective_row_limit when it is above 0 and below unlimited_count, else
    // unlimited_count.
    int64_t limited_count() const;
    // The date order of text dates when a refreshed text column replaces a
    // time column's values.
    virtual std::string effectiveDateFormat() const { return "y-M-d"; }
    // A short description of the source; none in the base.
    virtual std::optional<std::string> name() const { return std::nullopt; }
    // The column links by their transient index, then by source position.
    std::vector<DSExternalColumnLink *> sortedColumnLinks() const;

    // Itself, then the dependencies of each column link.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    void awakeFromFetch() override;

private:
    int64_t unlimited_count_ = 0;
};

// A link to a file, a web address, a database server or the music library.
class DSExternalTableLink : public DSTableLink {
public:
    DSValue source_bookmark_data() const { return valueForKey("source_bookmark_data"); }
    void setSource_bookmark_data(const DSValue &data) { setValueForKey("source_bookmark_data", data); }
    DSValue temporary_bookmark_data() const { return valueForKey("temporary_bookmark_data"); }
    void setTemporary_bookmark_data(const DSValue &data) { setValueForKey("temporary_bookmark_data", data); }
    // Never carries a password.
    std::string source_url() const { return stringForKey("source_url"); }
    bool hasSource_url() const { return hasValueForKey("source_url"); }
    void setSource_url(const std::string &url) { setStringForKey("source_url", url); }
    // Which table inside the source; "" once saved.
    std::string path_within_source() const { return stringForKey("path_within_source"); }
    void setPath_within_source(const std::string &path) { setStringForKey("path_within_source", path); }
    bool detect_dates() const { return boolForKey("detect_dates"); }
    void setDetect_dates(bool f) { setBoolForKey("detect_dates", f); }
    DSValue detect_dates_format() const { return valueForKey("detect_dates_format"); }
    void setDetect_dates_format(const DSValue &format) { setValueForKey("detect_dates_format", format); }
    // A UTF-16 code unit; 0 for fixed-width text.
    int64_t field_delimiter() const { return int64ForKey("field_delimiter"); }
    void setField_delimiter(int64_t c) { setInt64ForKey("field_delimiter", c); }
    bool is_fixed_width() const { return boolForKey("is_fixed_width"); }
    void setIs_fixed_width(bool f) { setBoolForKey("is_fixed_width", f); }
    int64_t first_line() const { return int64ForKey("first_line"); }
    void setFirst_line(int64_t n) { setInt64ForKey("first_line", n); }
    int64_t rows_per_observation() const { return int64ForKey("rows_per_observation"); }
    void setRows_per_observation(int64_t n) { setInt64ForKey("rows_per_observation", n); }
    int64_t cols_per_observation() const { return int64ForKey("cols_per_observation"); }
    void setCols_per_observation(int64_t n) { setInt64ForKey("cols_per_observation", n); }
    bool is_described_by_schema() const { return boolForKey("is_described_by_schema"); }
    void setIs_described_by_schema(bool f) { setBoolForKey("is_described_by_schema", f); }
    int64_t encoding() const { return int64ForKey("encoding"); }
    void setEncoding(int64_t e) { setInt64ForKey("encoding", e); }
    std::string temporary_file_path() const { return stringForKey("temporary_file_path"); }
    void setTemporary_file_path(const std::string &path) { setStringForKey("temporary_file_path", path); }
    // Weight of the link in the progress of a multi-table import; 1 until counted.
    int64_t relative_size() const { return relative_size_; }
    void setRelative_size(int64_t n) { relative_size_ = n; }
    DSManagedObject *database_query() const { return objectForKey("database_query"); }
    void setDatabase_query(DSManagedObject *query) { setObjectForKey("database_query", query); }

    // Kind tests by the scheme of source_url.
    bool isDatabaseURL() const;
    bool isWebURL() const;
    bool isFrameworkURL() const;
    bool isFileURL() const;
    // Kind tests by the file's type: the downloaded copy's when there is
    // one, else that of the path kept in the bookmark (the temporary one
    // first); false without a file.
    bool isFixedWidthFileURL() const;
    bool isCSVFileURL() const;
    // Text that is not comma-separated.
    bool isPlainTextFileURL() const;
    bool isJSONFileURL() const;
    bool isRDataFileURL() const;
    bool isDatabaseFileURL() const;
    // By the extension: xls, xlsx, xlsm or numbers, case ignored.
    bool isSpreadsheetFileURL() const;
    bool canDetectDates() const;
    // The uniform type of the file (none without one), its extension.
    std::optional<std::string> fileType() const;
    std::string filePathExtension() const;
    bool URLConformsToType(const std::string &type) const;
    // The downloaded copy: the temporary bookmark's file, else
    // temporary_file_path; empty without either.
    std::string temporary_file_url() const;
    // The document package that holds the context's store; empty when the
    // link is in no context or the context has no store file.
    std::string documentURL() const;
    // What the link sheet shows as the source: source_url, else the
    // temporary file, else the source bookmark's file resolved against the
    // document; empty without any.
    std::string visibleURL() const;
    // Deletes the downloaded copy (only a temporary file this process made)
    // and clears temporary_file_path, also when the deletion failed; true
    // without a copy, else whether it was deleted.
    bool removeTemporaryFile();
    // By the scheme of source_url; without one, the file name kept in the bookmark.
    std::optional<std::string> name() const override;
    std::string effectiveDateFormat() const override;

    // The database password. Reading answers the stored attribute when set
    // (the empty string: none needed), else a password given in this
    // session, else the secret store's for source_url, else none. A
    // non-empty password is never stored in the document: it is kept for
    // the session and, when `remember` is set (the user agreed), saved in
    // the secret store. The empty string is stored; none clears both.
    std::optional<std::string> source_password() const;
    void setSource_password(const std::optional<std::string> &password, bool remember = false);
    // source_url without the URL's password, and the password (or "" when
    // the URL carries none) set as above; clears both bookmarks.
    void setDatabaseURL(const std::string &url, bool rememberPassword = false);
    // source_url with the password put back (none: without one).
    std::string databaseURL() const;
    void setWebURL(const std::string &url);

    std::map<std::string, std::vector<DSExternalColumnLink *>> columnLinksBySourceColumnName() const;
    DSExternalColumnLink *columnLinkAtIndex(int64_t index) const;

    // The table link's list, then the database query's when set.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // A path that was never set is stored as "".
    void willSave() override;
    void awakeFromFetch() override;

private:
    int64_t relative_size_ = 1;
};
