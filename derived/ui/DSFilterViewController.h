#pragma once

#include "DSFilterControllerBase.h"

#include "DSRange.h"

#include <QList>

#include <map>
#include <vector>

class DSColumn;
class DSColumnSummary;
class DSTableFilter;
class QCheckBox;
class QComboBox;
class QFrame;
class QListWidget;
class QToolButton;
class QWidget;

// One slot of the filters pane: the column pop-up, the enable box, the
// partition (or remove) button and the lists of values the user keeps, one
// list for most columns and five (years, months, days, weekdays, hours) for
// a date column. Each row counts the records the other filters leave.
class DSFilterViewController : public DSFilterControllerBase {
    Q_OBJECT
public:
    DSFilterViewController(QWidget *superview, int64_t index, int64_t count);
    ~DSFilterViewController() override;

    int64_t numberOfFilters() const;
    DSTableFilter *selectedFilter() const;
    DSColumn *selectedColumn() const;

    void refreshView(QObject *sender) override;
    void refreshFilterColumnList() override;
    void updateSelection() override;
    void setEnabled(bool on);
    void selectFilter(int64_t column_index);
    void deleteFilter();
    void showPartitionPopover();
    // Brings the last and then the first chosen row of the single list into
    // view; nothing while the slot refreshes.
    void scrollSelectedRowsToVisible();
    // The same for every other slot whose column is treated as categories.
    void scrollOtherSelectedRowsToVisible();

    // The rows of the lists; row 0 stands for every value.
    QListWidget *filter_table = nullptr;
    QListWidget *year_table = nullptr, *month_table = nullptr, *day_of_month_table = nullptr,
                *day_of_week_table = nullptr, *hour_of_day_table = nullptr;
    QWidget *filter_view = nullptr, *category_view = nullptr, *date_view = nullptr, *hour_table_view = nullptr;
    QComboBox *filter_button = nullptr;
    QCheckBox *enable_checkbox = nullptr;
    QToolButton *configure_button = nullptr, *delete_button = nullptr;

    void teardown() override;
    // The pane's Sets button needs the filter-set list: the first slot
    // gives the document one.
    void setDocument(DSStatDocument *document) override;

private:
    void build();
    // Fills the single list and answers its row count.
    void fillSingleList(DSTableFilter *filter, DSColumn *column);
    void fillTimeList(QListWidget *list, const std::shared_ptr<DSColumnSummary> &summary, const QString &all,
                      bool counts);
    // Applies the selection rules to a list after the user changed it.
    void listSelectionChanged(QListWidget *list);
    static void selectRows(QListWidget *list, const std::vector<int> &rows);
    static std::vector<int> selectedRows(QListWidget *list);

    bool intervals_ = false; // the single list shows intervals or ranges
    int missing_row_ = -1;
    // Each list's rows as the rules left them, the current selection the
    // next proposal is judged against.
    std::map<const QListWidget *, std::vector<int>> previous_selection_;
    QList<QListWidget *> lists_;
};

// Installs the slot controllers as the filters pane's (through DSServices).
void ds_install_filter_views();
