/*
 * Runs one slot of the filter bar: a column pop-up, a tick box and lists of values whose selected
 * rows decide which records pass. refreshView rebuilds the lists from the slot's filter and its
 * summaries, counted without the slot itself, then selects the rows that the stored index sets
 * stand for. In the other direction, listSelectionChanged tidies the user's selection,
 * updateSelection stores it in the filter, and the document is refreshed, which leads back to
 * refreshView. Row 0 of a list means no restriction, so row r stands for entry r - 1. The
 * is_refreshing flag and signal blockers keep rebuilding from being taken for user input.
 */
#include "DSFilterViewController.h"

#include "DSPartition.h"
#include "DSPartitionPopovers.h"
#include "DSTableFilterSetViewController.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"

#include "DSDocumentSession.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableState.h"
#include "DSView.h"

#include "DSColumn.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"
#include "DSTimeColumnCategory.h"
#include "ds_partition_bound_format.h"
#include "ds_pivot_bin_label.h"
#include "store/DSManagedObjectContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLocale>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Also the fewest slots that deleteFilter leaves. The test for 4 filters in refreshView is this
// number plus one, so the two have to change together.
constexpr int64_t kVisibleSlots = 3;
// The flags that leave a slot out entirely.
constexpr uint32_t kWholeSlot = ds_filter_everything;

QString recordsText(const std::string &value, int64_t count)
{
    // The count is written in the user's locale: 1200 records of Oslo read \"Oslo (1,200
    // records)\" in US English.
    const QString text = QString::fromStdString(value);
    return count == 1 ? QStringLiteral("%1 (1 record)").arg(text)
                      : QStringLiteral("%1 (%2 records)").arg(text, QLocale().toString(qlonglong(count)));
}

// A row of a list; one that no record of the other filters reaches is drawn
// in the tertiary colour.
void addRow(QListWidget *list, const QString &text, int64_t count)
{
    auto *item = new QListWidgetItem(text);
    if (count == 0)
        item->setForeground(DSView::tertiaryLabelColor());
    list->addItem(item);
}

bool isCategories(DSColumn *column)
{
    // An indicator column counts as categories whatever its own setting says. A null column gives
    // false, here and in the two tests below.
    return column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column));
}

bool isDate(DSColumn *column)
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    return time && !time->isTimeOfDay();
}

bool isTimeOfDay(DSColumn *column)
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    return time && time->isTimeOfDay();
}

// The integer values of the non-missing categories of a time summary, in
// row order (row r is value r - 1).
std::vector<int64_t> timeValues(const std::shared_ptr<DSColumnSummary> &summary)
{
    std::vector<int64_t> out;
    // The conditional yields a copy of the categories, or an empty list for a null summary, and
    // the loop keeps it alive until it ends.
    for (const auto &category : summary ? summary->categories : decltype(summary->categories)())
        if (auto *t = dynamic_cast<const DSTimeColumnCategory *>(category.get()); t && !category->is_missing)
            out.push_back(t->integerValue);
    return out;
}

QListWidget *newList(const QString &name)
{
    auto *list = new QListWidget;
    list->setObjectName(name);
    // The list itself allows any set of rows; listSelectionChanged afterwards enforces which sets
    // are kept.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    return list;
}

} // namespace

DSFilterViewController::DSFilterViewController(QWidget *superview, int64_t index, int64_t count)
    : DSFilterControllerBase(superview, index, count)
{
    build();
}

DSFilterViewController::~DSFilterViewController() { delete filter_view; }

void DSFilterViewController::teardown()
{
    // The frame is the parent of the slot's controls, so they go with it. Setting the pointer to
    // null lets the destructor delete it again without effect.
    delete filter_view;
    filter_view = nullptr;
    DSFilterControllerBase::teardown();
}

void DSFilterViewController::build()
{
    QWidget *superview = this->superview();
    filter_view = new QFrame;
    filter_view->setObjectName(QStringLiteral("filter_view_%1").arg(index()));
    auto *layout = new QVBoxLayout(filter_view);
    layout->setContentsMargins(2, 0, 2, 0);
    auto *controls = new QHBoxLayout;
    filter_button = new QComboBox;
    filter_button->setObjectName(QStringLiteral("filter_button"));
    filter_button->setMinimumContentsLength(8);
    // The width follows the minimum length and not the longest item, so a long column name does
    // not widen the slot.
    filter_button->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    enable_checkbox = new QCheckBox;
    enable_checkbox->setObjectName(QStringLiteral("enable_checkbox"));
    enable_checkbox->setToolTip(QStringLiteral("Apply this filter"));
    configure_button = new QToolButton;
    configure_button->setObjectName(QStringLiteral("configure_button"));
    configure_button->setText(QStringLiteral("\u2026"));
    configure_button->setToolTip(QStringLiteral("Choose how the values are grouped"));
    delete_button = new QToolButton;
    delete_button->setObjectName(QStringLiteral("delete_button"));
    delete_button->setText(QStringLiteral("\u2212"));
    delete_button->setToolTip(QStringLiteral("Remove this filter"));
    controls->addWidget(enable_checkbox);
    controls->addWidget(filter_button, 1);
    controls->addWidget(configure_button);
    controls->addWidget(delete_button);
    layout->addLayout(controls);

    category_view = new QWidget;
    auto *category_layout = new QVBoxLayout(category_view);
    category_layout->setContentsMargins(0, 0, 0, 0);
    filter_table = newList(QStringLiteral("filter"));
    category_layout->addWidget(filter_table);
    layout->addWidget(category_view, 1);

    date_view = new QWidget;
    auto *date_layout = new QHBoxLayout(date_view);
    date_layout->setContentsMargins(0, 0, 0, 0);
    date_layout->setSpacing(1);
    year_table = newList(QStringLiteral("year"));
    month_table = newList(QStringLiteral("month"));
    day_of_month_table = newList(QStringLiteral("day_of_month"));
    day_of_week_table = newList(QStringLiteral("day_of_week"));
    for (QListWidget *list : {year_table, month_table, day_of_month_table, day_of_week_table})
        date_layout->addWidget(list);
    // The hour list has a wrapper of its own because refreshView hides it separately from the
    // other date lists.
    hour_table_view = new QWidget;
    auto *hour_layout = new QVBoxLayout(hour_table_view);
    hour_layout->setContentsMargins(0, 0, 0, 0);
    hour_of_day_table = newList(QStringLiteral("hour_of_day"));
    hour_layout->addWidget(hour_of_day_table);
    date_layout->addWidget(hour_table_view);
    layout->addWidget(date_view, 1);
    date_view->hide();

    // Connecting, enabling, clearing, scrolling and remembering selections all loop over lists_,
    // so a new list has to be added here as well.
    lists_ = {filter_table, year_table, month_table, day_of_month_table, day_of_week_table, hour_of_day_table};
    for (QListWidget *list : lists_)
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { listSelectionChanged(list); });
    // clicked and, below, activated are sent only for the user's actions. The setChecked and
    // setCurrentIndex calls in refreshView therefore do not change the filter.
    connect(enable_checkbox, &QCheckBox::clicked, this, [this](bool on) { setEnabled(on); });
    connect(filter_button, QOverload<int>::of(&QComboBox::activated), this,
            [this](int item) { selectFilter(filter_button->itemData(item).toLongLong()); });
    connect(configure_button, &QToolButton::clicked, this, [this] { showPartitionPopover(); });
    connect(delete_button, &QToolButton::clicked, this, [this] { deleteFilter(); });

    if (superview) {
        auto *row = qobject_cast<QHBoxLayout *>(superview->layout());
        if (!row) {
            row = new QHBoxLayout(superview);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
        }
        // The position is limited to the number of items present, so slots may be created in any
        // order: index 2 in a row with one item goes in at 1.
        row->insertWidget(std::min<int>(int(index()), row->count()), filter_view, 1);
    }
    // A first guess until refreshView knows how many filters the document has.
    filter_view->setVisible(index() < kVisibleSlots);
}

void DSFilterViewController::setDocument(DSStatDocument *document)
{
    DSFilterControllerBase::setDocument(document);
    // Only the first slot does this, so that it happens once for the document and not once for
    // each slot.
    if (index() == 0) {
        ds_give_document_filter_set_list(document);
        ds_give_document_partition_editors(document);
    }
}

int64_t DSFilterViewController::numberOfFilters() const
{
    DSStatDocument *doc = document();
    // Before a document is set, the slot behaves as if there were the usual three.
    return doc ? doc->numberOfFilters() : kVisibleSlots;
}

DSTableFilter *DSFilterViewController::selectedFilter() const
{
    // Null when there is no filter set or the slot is empty; callers have to check.
    auto *set = dynamic_cast<DSTableFilterSet *>(activeFilterSet());
    return set ? set->tableFilterAtIndex(index()) : nullptr;
}

DSColumn *DSFilterViewController::selectedColumn() const
{
    DSTableFilter *filter = selectedFilter();
    return filter ? filter->column() : nullptr;
}

void DSFilterViewController::refreshFilterColumnList()
{
    QSignalBlocker block(filter_button);
    filter_button->clear();
    // The blank first item holds -1, which selectFilter reads as no column.
    filter_button->addItem(QString(), qlonglong(-1));
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>()) {
        QString title = QString::fromStdString(column->name());
        if (!column->title().empty())
            title += QStringLiteral(" (%1)").arg(QString::fromStdString(column->title()));
        filter_button->addItem(title, qlonglong(column->index()));
    }
    DSColumn *selected = selectedColumn();
    // findData gives -1 for a column that is not in the list, and max turns that into the blank
    // item at row 0.
    filter_button->setCurrentIndex(std::max(0, filter_button->findData(qlonglong(selected ? selected->index() : -1))));
}

void DSFilterViewController::selectRows(QListWidget *list, const std::vector<int> &rows)
{
    // Changing the selection sends signals, so callers block the list's signals first. Rows beyond
    // the end of the list have no item and are skipped.
    list->clearSelection();
    for (int row : rows)
        if (QListWidgetItem *item = list->item(row))
            item->setSelected(true);
}

std::vector<int> DSFilterViewController::selectedRows(QListWidget *list)
{
    std::vector<int> rows;
    // The rows come out in ascending order, and the run test in listSelectionChanged relies on
    // that when it uses front and back.
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->isSelected())
            rows.push_back(r);
    return rows;
}

void DSFilterViewController::fillTimeList(QListWidget *list, const std::shared_ptr<DSColumnSummary> &summary,
                                          const QString &all, bool counts)
{
    list->clear();
    list->addItem(all);
    for (const auto &category : summary ? summary->categories : decltype(summary->categories)()) {
        // The same categories have to be skipped here as in timeValues; otherwise row r would no
        // longer stand for value r - 1 and selections would be stored under the wrong value.
        if (category->is_missing || !dynamic_cast<const DSTimeColumnCategory *>(category.get()))
            continue;
        const std::string value = category->formattedValue();
        // The count sets the colour even where the text leaves it out.
        addRow(list, counts ? recordsText(value, category->count) : QString::fromStdString(value), category->count);
    }
}

void DSFilterViewController::fillSingleList(DSTableFilter *filter, DSColumn *column)
{
    filter_table->clear();
    // Both are reset on each filling, since the list may have held intervals of another column
    // before. No row matches -1, so it means that there is no \"Missing\" row.
    intervals_ = false;
    missing_row_ = -1;
    // The filter can be null only together with the column, so below this line it can be used
    // without a check.
    if (!column)
        return;
    filter_table->addItem(QStringLiteral("All values"));
    if (isCategories(column)) {
        for (const auto &category : filter->summary ? filter->summary->nonempty_categories
                                                    : decltype(filter->summary->nonempty_categories)())
            addRow(filter_table, recordsText(category->formattedValue(), category->count), category->count);
        return;
    }
    if (isTimeOfDay(column)) {
        fillTimeList(filter_table, filter->hour_of_day_summary, QStringLiteral("All values"), true);
        return;
    }
    DSStatDocument *doc = document();
    const uint8_t *mask = nullptr;
    // The mask leaves out this slot's own filter. The counts thus show what the other filters let
    // through, and rows that are not selected keep their numbers.
    const int64_t length = doc ? int64_t(doc->session().maskExcludingSlot(&mask, index(), kWholeSlot)) : 0;
    std::vector<int64_t> counts;
    int64_t missing = 0;
    bool any_missing = false;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        auto *partition = dynamic_cast<DSNumericPartition *>(numeric->filter_partition());
        // Without a numeric partition the list stays at \"All values\" and does not count as
        // intervals.
        if (!partition)
            return;
        const auto [lo, hi] = ds_column_min_max(numeric);
        double resolution = std::nan("");
        const std::vector<double> cutoffs =
            partition->cutoffValuesFromValue(lo, hi, &resolution).value_or(std::vector<double>());
        const int64_t n = int64_t(cutoffs.size());
        // The n cutoffs split the range into n + 1 bins. Without cutoffs there is one bin for
        // everything.
        counts.assign(size_t(n + 1), 0);
        partition->populateCounts(counts, cutoffs, resolution, mask, length, &missing, &any_missing);
        // A fixed width shows the fraction digits the width needs.
        const auto format = ds_partition_bound_format(numeric, partition, lo, hi);
        for (int64_t r = 1; r <= n + 1; ++r) {
            // The highest bin comes first: with 3 cutoffs, row 1 shows bin 3 and row 4 shows bin
            // 0. The label and the count both use the bin number, not the row.
            const int32_t bin = int32_t(n + 1 - r);
            const std::string label = ds_pivot_bin_label(bin, cutoffs, numeric->name(), format, lo, hi, resolution);
            addRow(filter_table, recordsText(label, counts[size_t(bin)]), counts[size_t(bin)]);
        }
    } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        auto *partition = dynamic_cast<DSTextPartition *>(text->filter_partition());
        if (!partition)
            return;
        // Text bins are listed in their own order, top to bottom, unlike the numeric ones. Each
        // range gives one row and one count.
        const std::vector<double> cutoffs = partition->indexCutoffValues(&any_missing).value_or(std::vector<double>());
        const std::vector<DSRange> ranges = partition->displayableTextRangesForIndexCutoffValues(cutoffs);
        counts.assign(ranges.size(), 0);
        partition->populateCounts(counts, cutoffs, mask, length, &missing);
        for (size_t r = 0; r < ranges.size(); ++r)
            addRow(filter_table, recordsText(ds_text_range_label(text, ranges[r]), counts[r]), counts[r]);
    } else {
        // A column of any other kind has only \"All values\".
        return;
    }
    // Set only once a partition has filled the list; from then on listSelectionChanged allows just
    // one row or one run.
    intervals_ = true;
    if (any_missing) {
        // Read before the row is added, so the count is the new row's position: after \"All
        // values\" and 4 bins it is 5.
        missing_row_ = filter_table->count();
        addRow(filter_table, recordsText("Missing", missing), missing);
    }
}

void DSFilterViewController::refreshView(QObject *)
{
    DSStatDocument *doc = document();
    if (!doc)
        return;
    DSTableFilter *filter = selectedFilter();
    DSColumn *column = filter ? filter->column() : nullptr;
    // From here to the end, listSelectionChanged and updateSelection return at once, so
    // half-filled lists cannot overwrite the stored selection.
    setIs_refreshing(true);
    refreshFilterColumnList();
    const bool enabled = filter ? filter->is_enabled() : true;
    // An empty slot shows its box ticked: it filters as soon as it has a column.
    enable_checkbox->setChecked(enabled);
    filter_button->setEnabled(enabled);
    configure_button->setEnabled(enabled);
    for (QListWidget *list : lists_)
        list->setEnabled(enabled);
    filter_view->setVisible(index() < numberOfFilters());

    // Reloading a list keeps where it was scrolled to.
    std::map<const QListWidget *, int> scrolled;
    // The positions have to be read before the lists are cleared, because clearing resets them.
    for (QListWidget *list : lists_)
        scrolled[list] = list->verticalScrollBar()->value();
    for (QListWidget *list : lists_) {
        QSignalBlocker block(list);
        list->clear();
    }
    if (filter && column) {
        DSDocumentSession &session = doc->session();
        const int64_t slot = index();
        // The filter asks for a mask for each set of flags, which say how much of this slot to
        // leave out. The summaries have to be fresh before the lists below are filled from them.
        filter->refreshSummaries([&session, slot](uint32_t flags) {
            const uint8_t *mask = nullptr;
            const int64_t length = int64_t(session.maskExcludingSlot(&mask, slot, flags));
            return std::make_pair(mask, length);
        });
    }
    const int64_t unit = filter ? filter->invalidateBadSelections() : -1;

    // The rows a stored index set stands for; row 0 when none.
    auto rowsOfTimeSet = [](const DSValue &set, const std::shared_ptr<DSColumnSummary> &summary) {
        // Row 0 is \"All\", so a value's position is raised by one: with the values 5, 7 and 9, a
        // set holding 7 gives row 2. Values that the summary no longer has are passed over.
        std::vector<int> rows;
        const std::vector<int64_t> values = timeValues(summary);
        for (int64_t i : ds_index_set_indexes(set))
            if (auto at = std::find(values.begin(), values.end(), i); at != values.end())
                rows.push_back(int(at - values.begin()) + 1);
        return rows.empty() ? std::vector<int>{0} : rows;
    };

    // isDate is false for a null column, so the filter is known to exist in this branch.
    if (isDate(column)) {
        category_view->hide();
        date_view->show();
        QSignalBlocker b1(year_table), b2(month_table), b3(day_of_month_table), b4(day_of_week_table),
            b5(hour_of_day_table);
        fillTimeList(year_table, filter->year_summary, QStringLiteral("All"), false);
        fillTimeList(month_table, filter->month_summary, QStringLiteral("All months"), false);
        fillTimeList(day_of_month_table, filter->day_of_month_summary, QStringLiteral("All"), false);
        fillTimeList(day_of_week_table, filter->day_of_week_summary, QStringLiteral("All days"), false);
        selectRows(year_table, rowsOfTimeSet(filter->yearIndexSet(), filter->year_summary));
        selectRows(month_table, rowsOfTimeSet(filter->monthIndexSet(), filter->month_summary));
        selectRows(day_of_month_table, rowsOfTimeSet(filter->dayOfMonthIndexSet(), filter->day_of_month_summary));
        selectRows(day_of_week_table, rowsOfTimeSet(filter->dayOfWeekIndexSet(), filter->day_of_week_summary));
        // The coarser the unit, the fewer lists can be used. At 14 the months can be chosen but
        // not the days; at 10 both can, but the hours stay hidden; -1 turns off all three lists.
        month_table->setEnabled(enabled && unit != -1 && unit < 15);
        day_of_month_table->setEnabled(enabled && unit != -1 && unit < 13);
        day_of_week_table->setEnabled(enabled && unit != -1 && unit < 13);
        const bool hours = unit >= 0 && unit <= 8;
        hour_table_view->setVisible(hours);
        if (hours) {
            // Filled only when shown. Otherwise the list stays empty from the clearing above.
            fillTimeList(hour_of_day_table, filter->hour_of_day_summary, QStringLiteral("All"), false);
            selectRows(hour_of_day_table, rowsOfTimeSet(filter->hourOfDayIndexSet(), filter->hour_of_day_summary));
        }
    } else {
        date_view->hide();
        category_view->show();
        QSignalBlocker block(filter_table);
        fillSingleList(filter, column);
        std::vector<int> rows;
        if (filter && column) {
            if (isTimeOfDay(column)) {
                rows = rowsOfTimeSet(filter->hourOfDayIndexSet(), filter->hour_of_day_summary);
            } else if (isCategories(column)) {
                const auto &nonempty = filter->summary ? filter->summary->nonempty_categories
                                                       : decltype(filter->summary->nonempty_categories)();
                // The set stores each category's own index, which differs from its row because
                // only nonempty categories are listed. With the indexes 0, 3 and 4 listed, a
                // stored 3 selects row 2.
                for (int64_t i : ds_index_set_indexes(filter->categoryIndexSet()))
                    for (size_t k = 0; k < nonempty.size(); ++k)
                        if (nonempty[k]->index == i)
                            rows.push_back(int(k) + 1);
            } else {
                // Intervals are stored by their place in the list, so index i is row i + 1.
                for (int64_t i : ds_index_set_indexes(filter->categoryIndexSet()))
                    rows.push_back(int(i) + 1);
            }
        }
        if (rows.empty())
            rows = {0};
        // A stale selection (the list changed under it) is dropped.
        if (rows.back() >= filter_table->count()) {
            rows = {0};
            if (filter)
                filter->setCategoryIndexSet(DSValue());
        }
        selectRows(filter_table, rows);
    }
    for (QListWidget *list : lists_) {
        // Remembered for the next user change, where it tells newly selected rows from old ones.
        // The scroll position is put back only now that the list has its rows again.
        previous_selection_[list] = selectedRows(list);
        list->verticalScrollBar()->setValue(scrolled[list]);
    }

    // The delete button takes the place of the configure button, and only on a slot without a
    // column when there are more than three. A slot in use has to be set to the blank item first.
    const bool removable = numberOfFilters() >= 4 && !column;
    configure_button->setVisible(!removable);
    delete_button->setVisible(removable);
    // Grouping needs the partition popovers.
    configure_button->setEnabled(enabled && column && !isCategories(column) && DSServices::shared().partitionPopover &&
                                 (dynamic_cast<DSNumericColumn *>(column) || dynamic_cast<DSTextColumn *>(column)));
    setIs_refreshing(false);
}

void DSFilterViewController::listSelectionChanged(QListWidget *list)
{
    if (is_refreshing())
        return;
    std::vector<int> proposed = selectedRows(list);
    // The signal does not say what changed, so the selection from before is kept to compare with.
    const std::vector<int> current = previous_selection_[list];
    std::vector<int> result = proposed;
    // Whether row 0, the row for no restriction, is among the selected ones.
    const bool zero = std::find(proposed.begin(), proposed.end(), 0) != proposed.end();
    if (list == filter_table && intervals_) {
        // One row, or one run that holds neither "All values" nor "Missing".
        const bool run = proposed.size() <= 1 ||
                         (!zero && proposed.back() - proposed.front() + 1 == int(proposed.size()) &&
                          std::find(proposed.begin(), proposed.end(), missing_row_) == proposed.end());
        if (!run) {
            // Not a run, so the first newly selected row is kept alone: from row 2, adding row 5
            // leaves only 5. If no row is new, the old selection returns: taking 3 out of 2, 3, 4
            // puts all three back.
            result.clear();
            for (int row : proposed)
                if (std::find(current.begin(), current.end(), row) == current.end()) {
                    result = {row};
                    break;
                }
            if (result.empty())
                result = current;
        }
    } else if (zero && proposed.size() > 1) {
        // The latest choice wins. If \"All\" was selected before, adding row 3 drops it and leaves
        // 3; if rows 2 and 3 were selected, adding \"All\" leaves only row 0.
        const bool zero_before = std::find(current.begin(), current.end(), 0) != current.end();
        result.clear();
        if (zero_before)
            std::copy_if(proposed.begin(), proposed.end(), std::back_inserter(result), [](int r) { return r != 0; });
        else
            result = {0};
    }
    // Clearing the last row means no restriction, so row 0 is selected.
    if (result.empty())
        result = {0};
    if (result != proposed) {
        // Without the blocker, correcting the list would call this method again.
        QSignalBlocker block(list);
        selectRows(list, result);
    }
    previous_selection_[list] = result;
    // The filter has to be updated before the document is refreshed, since refreshView selects
    // rows from the stored sets and would otherwise bring back the old selection.
    updateSelection();
    if (DSStatDocument *doc = document()) {
        doc->session().purgeStatsForAllColumns();
        doc->allModelsNeedRegression(nullptr);
        doc->refreshView(nullptr);
    }
    scrollOtherSelectedRowsToVisible();
}

void DSFilterViewController::scrollSelectedRowsToVisible()
{
    if (is_refreshing() || !filter_table)
        return;
    const std::vector<int> rows = selectedRows(filter_table);
    if (rows.empty())
        return;
    // The last row is scrolled to before the first, so that the first one is in view when both do
    // not fit.
    filter_table->scrollToItem(filter_table->item(rows.back()));
    filter_table->scrollToItem(filter_table->item(rows.front()));
}

void DSFilterViewController::scrollOtherSelectedRowsToVisible()
{
    DSStatDocument *doc = document();
    if (!doc)
        return;
    for (int64_t i = 0; i < numberOfFilters(); ++i) {
        auto *other = i == index() ? nullptr : qobject_cast<DSFilterViewController *>(doc->filterControllerAtIndex(i));
        // Only category lists are scrolled. Their rows depend on the records this slot lets
        // through, so selected rows may have moved.
        if (other && isCategories(other->selectedColumn()))
            other->scrollSelectedRowsToVisible();
    }
}

void DSFilterViewController::updateSelection()
{
    if (is_refreshing())
        return;
    DSTableFilter *filter = selectedFilter();
    DSColumn *column = filter ? filter->column() : nullptr;
    if (!filter || !column)
        return;
    // The reverse of rowsOfTimeSet in refreshView: row r gives value r - 1. Row 0 adds nothing, so
    // \"All\" alone gives an empty value, which means no restriction.
    auto timeSet = [](QListWidget *list, const std::shared_ptr<DSColumnSummary> &summary) {
        const std::vector<int64_t> values = timeValues(summary);
        std::vector<int64_t> chosen;
        for (int row : selectedRows(list))
            if (row >= 1 && size_t(row - 1) < values.size())
                chosen.push_back(values[size_t(row - 1)]);
        return chosen.empty() ? DSValue() : DSValue::indexSetOf(chosen);
    };
    // All sets are cleared first, so that none is left over from another kind of column or from a
    // list that is now hidden.
    filter->setCategoryIndexSet(DSValue());
    for (const char *key : {"yearIndexSet", "monthIndexSet", "dayOfMonthIndexSet", "dayOfWeekIndexSet",
                            "hourOfDayIndexSet"})
        filter->setValueForKey(key, DSValue());
    if (isTimeOfDay(column)) {
        filter->setHourOfDayIndexSet(timeSet(filter_table, filter->hour_of_day_summary));
    } else if (isDate(column)) {
        filter->setYearIndexSet(timeSet(year_table, filter->year_summary));
        filter->setMonthIndexSet(timeSet(month_table, filter->month_summary));
        filter->setDayOfMonthIndexSet(timeSet(day_of_month_table, filter->day_of_month_summary));
        filter->setDayOfWeekIndexSet(timeSet(day_of_week_table, filter->day_of_week_summary));
        // Hidden hours must not filter. isVisibleTo asks only about the widgets up to the slot's
        // frame, so the answer does not depend on whether the window is showing.
        if (hour_table_view->isVisibleTo(filter_view))
            filter->setHourOfDayIndexSet(timeSet(hour_of_day_table, filter->hour_of_day_summary));
    } else {
        std::vector<int64_t> chosen;
        const auto &nonempty = filter->summary ? filter->summary->nonempty_categories
                                               : decltype(filter->summary->nonempty_categories)();
        for (int row : selectedRows(filter_table)) {
            if (row < 1)
                continue;
            // For intervals the row's place is stored, counted from the top. With 3 numeric
            // cutoffs, row 1 is stored as 0 although it shows bin 3, and a \"Missing\" row 5 is
            // stored as 4.
            if (!isCategories(column))
                chosen.push_back(row - 1);
            else if (size_t(row - 1) < nonempty.size())
                chosen.push_back(nonempty[size_t(row - 1)]->index);
        }
        filter->setCategoryIndexSet(chosen.empty() ? DSValue() : DSValue::indexSetOf(chosen));
    }
}

void DSFilterViewController::setEnabled(bool on)
{
    DSStatDocument *doc = document();
    auto *set = dynamic_cast<DSTableFilterSet *>(activeFilterSet());
    if (!doc || !set)
        return;
    DSTableFilter *filter = selectedFilter();
    // An empty slot gets a filter without a column, so that there is somewhere to keep the state
    // of the tick box.
    if (!filter)
        filter = set->replaceTableFilterAtIndex(index(), nullptr);
    if (filter)
        filter->setIs_enabled(on);
    doc->session().purgeStatsForAllColumns();
    doc->allModelsNeedRegression(nullptr);
    doc->refreshView(nullptr);
}

void DSFilterViewController::selectFilter(int64_t column_index)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    auto *set = dynamic_cast<DSTableFilterSet *>(activeFilterSet());
    if (!table || !set)
        return;
    // The blank item's -1 gives a null column, which empties the slot.
    DSColumn *column = column_index >= 0 ? table->columnAtIndex(column_index) : nullptr;
    // A newly chosen column filters at once, even if the slot was switched off before.
    if (DSTableFilter *filter = set->replaceTableFilterAtIndex(index(), column))
        filter->setIs_enabled(true);
    doc->session().purgeStatsForAllColumns();
    doc->refreshView(nullptr);
    scrollSelectedRowsToVisible();
}

void DSFilterViewController::deleteFilter()
{
    DSStatDocument *doc = document();
    auto *set = dynamic_cast<DSTableFilterSet *>(activeFilterSet());
    if (!doc || !set)
        return;
    // With three slots or fewer nothing is removed, and only the view is refreshed.
    if (set->filter_count() > kVisibleSlots) {
        // Removing a filter moves the later ones down; an empty slot's
        // followers move down here.
        if (DSTableFilter *gone = set->removeTableFilterFromIndex(index())) {
            // Taking the filter out of the set does not delete the object, so that is done here
            // through its context.
            gone->managedObjectContext()->deleteObject(gone);
        } else {
            // With filters at 2 and 4, deleting the empty slot 1 moves them to 1 and 3, which
            // closes the gap.
            for (DSTableFilter *filter : set->sortedFilters())
                if (filter->index() > index())
                    filter->setIndex(filter->index() - 1);
        }
        // The count includes empty slots, so it goes down in both cases. The changes are processed
        // before the refresh, which reads the new count.
        set->setFilter_count(set->filter_count() - 1);
        doc->session().processPendingChanges();
    }
    doc->refreshView(nullptr);
}

void DSFilterViewController::showPartitionPopover()
{
    DSStatDocument *doc = document();
    DSColumn *column = selectedColumn();
    // The popover is attached to the configure button and edits the column's own filter partition,
    // from which fillSingleList takes its bins.
    if (doc && column)
        doc->showPopoverForPartition(column->filter_partition(), false, configure_button, DSMaxYEdge);
}

void ds_install_filter_views()
{
    // The document code gets its slot controllers through this factory and needs to know only
    // their base class.
    DSServices::shared().filterController = [](QWidget *superview, int64_t index, int64_t count) {
        return static_cast<DSFilterControllerBase *>(new DSFilterViewController(superview, index, count));
    };
}
