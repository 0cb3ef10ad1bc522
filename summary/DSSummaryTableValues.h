// What the statistics table of the Summary shows for a column or one of its
// categories: the table columns with their menu titles and mask bits, the
// statistics computed lazily over a row mask and cached on the column, and
// the value of each cell. No Qt, so the numbers are tested without a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DSColumn;
class DSColumnCategory;
class DSColumnSummary;

struct DSSummaryTableColumnInfo {
    const char *identifier;
    const char *title;
    int64_t bit;
};
// The sixteen table columns in their order.
const std::vector<DSSummaryTableColumnInfo> &ds_summary_table_columns();
// The bit of an identifier in summary_table_column_mask; 0 when unknown.
int64_t ds_summary_table_column_bit(const std::string &identifier);

// One cell's value before formatting.
struct DSSummaryCellValue {
    enum Kind { None, Number, Count, NumberRange, TextRange, Date, Text };
    Kind kind = None;
    double number = 0, last = 0;   // Number, NumberRange (number to last), Date (seconds, last = duration)
    int64_t count = 0;
    std::string text, last_text;   // Text, TextRange

    static DSSummaryCellValue none() { return {}; }
    static DSSummaryCellValue ofNumber(double v);
    static DSSummaryCellValue ofCount(int64_t v);
    static DSSummaryCellValue ofRange(double a, double b);
    static DSSummaryCellValue ofTexts(const std::string &a, const std::string &b);
    static DSSummaryCellValue ofDate(double seconds, double duration);
    static DSSummaryCellValue ofText(const std::string &t);
    // A number that is NaN counts as no value (the cell shows its dash).
    bool isEmpty() const;
};

// The row mask and significance the table computes over.
struct DSSummaryTableContext {
    const uint8_t *mask = nullptr;
    int64_t length = 0;
    double significance = 0.05; // 1 - the table's confidence level
};

class DSSummaryTableValues {
public:
    // The column's category summary, made over the mask and cached on the
    // column when it has none.
    static std::shared_ptr<DSColumnSummary> summaryOfColumn(DSColumn *column, const DSSummaryTableContext &context);
    // Fills the cached statistics that a cell of the identifier needs, each
    // record only while it is not computed.
    static void refreshSummaryForColumn(DSColumn *column, const std::string &identifier,
                                        const DSSummaryTableContext &context);
    // The same for the stored columns given and the table columns whose
    // bits are set, the columns in parallel: each reads its values first,
    // one at a time (that may read the store); then their statistics are
    // computed on the pool. Computed columns are left to the cells, since
    // their inputs are other columns.
    static void refreshSummaryForColumns(const std::vector<DSColumn *> &columns, int64_t shown_bits,
                                         const DSSummaryTableContext &context);
    static DSSummaryCellValue valueForColumn(DSColumn *column, const std::string &identifier,
                                             const DSSummaryTableContext &context);
    static DSSummaryCellValue valueForCategory(const std::shared_ptr<DSColumnCategory> &category,
                                               const std::string &identifier, const DSSummaryTableContext &context);
    // Whether the column's rows expand into categories.
    static bool isExpandable(DSColumn *column);
};
