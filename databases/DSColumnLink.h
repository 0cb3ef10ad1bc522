#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/DSManagedObject.h"

class DSColumn;
class DSTableLink;

// The link of one source column to the document column that receives its
// values: abstract.
// The source's type of a linked column, kept in its link.
enum DSSourceColumnType : int64_t {
    DSSourceColumnUnsupported = 0,
    DSSourceColumnNumber = 1,
    DSSourceColumnBoolean = 2,
    DSSourceColumnBit = 3,
    DSSourceColumnText = 4,
    DSSourceColumnDate = 5,
    DSSourceColumnDateTime = 6,
    DSSourceColumnTimeOfDay = 7,
};

class DSColumnLink : public DSManagedObject {
public:
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSTableLink *table_link() const;
    void setTable_link(DSTableLink *link);
    // The table link's date order of text dates ("y-M-d" without one).
    virtual std::string effectiveDateFormat() const;
};

class DSExternalColumnLink : public DSColumnLink {
public:
    std::string source_column_name() const { return stringForKey("source_column_name"); }
    void setSource_column_name(const std::string &name) { setStringForKey("source_column_name", name); }
    int64_t source_column_index() const { return int64ForKey("source_column_index"); }
    void setSource_column_index(int64_t index) { setInt64ForKey("source_column_index", index); }
    DSValue source_column_date_format() const { return valueForKey("source_column_date_format"); }
    void setSource_column_date_format(const DSValue &f) { setValueForKey("source_column_date_format", f); }
    int64_t decimal_char() const { return int64ForKey("decimal_char"); }
    void setDecimal_char(int64_t c) { setInt64ForKey("decimal_char", c); }
    int64_t implied_decimals() const { return int64ForKey("implied_decimals"); }
    void setImplied_decimals(int64_t n) { setInt64ForKey("implied_decimals", n); }
    // A DSSourceColumnType; never stored.
    int64_t source_column_type() const { return int64ForKey("source_column_type"); }
    void setSource_column_type(int64_t type) { setInt64ForKey("source_column_type", type); }
    // Position among the links one importer call made; never stored.
    std::optional<int64_t> index() const { return index_; }
    void setIndex(std::optional<int64_t> index) { index_ = index; }

    // The date format found for this column at import, else the table link's.
    std::string effectiveDateFormat() const override;

    void awakeFromFetch() override;

private:
    std::optional<int64_t> index_;
};

// The column link of a field of fixed-width text.
class DSExternalFixedWidthColumnLink : public DSExternalColumnLink {
public:
    int64_t field_offset() const { return int64ForKey("field_offset"); }
    void setField_offset(int64_t n) { setInt64ForKey("field_offset", n); }
    int64_t field_width() const { return int64ForKey("field_width"); }
    void setField_width(int64_t n) { setInt64ForKey("field_width", n); }
    int64_t row_within_observation() const { return int64ForKey("row_within_observation"); }
    void setRow_within_observation(int64_t n) { setInt64ForKey("row_within_observation", n); }
};
