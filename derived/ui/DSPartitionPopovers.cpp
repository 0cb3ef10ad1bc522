/*
 * Lets the user edit how a numeric, text or time column is split into intervals, in a popover for
 * each kind. showWithPartition stores the partition and the record mask and opens the popover,
 * whose refresh goes through refreshView to the subclass's refreshControls. An edit writes to the
 * partition and then refreshes the popover and the document's filters and views. The refreshing_
 * flag keeps values set during a refresh from being taken for edits. A subscription to the
 * document's session renews the mask after changes and closes the popover when its partition is
 * orphaned, so a controller needs setDocument before it is used.
 */
#include "DSPartitionPopovers.h"

#include "ds_partition_bound_format.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DSDocumentSession.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "DSPopover.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"

namespace pe = ds_partition_editing;

namespace {

std::vector<int> selectedRows(QTableWidget *table)
{
    // Returned in ascending order, since a selection model reports rows in the order they were
    // selected. A row counts when it is selected across its whole width, which the table's
    // SelectRows behaviour sees to.
    std::vector<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QTableWidget *makeCutoffsTable()
{
    auto *table = new QTableWidget(0, 3);
    table->setObjectName(QStringLiteral("cutoffs_table"));
    table->setHorizontalHeaderLabels({QStringLiteral("lower"), QStringLiteral("upper"), QStringLiteral("count")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMinimumHeight(160);
    return table;
}

void setCell(QTableWidget *table, int row, int column, const QString &text, bool dim)
{
    auto *item = new QTableWidgetItem(text);
    if (dim)
        item->setForeground(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    // Column 2 holds the record counts, which are aligned right so that their digits line up.
    if (column == 2)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
}

QRadioButton *addRadio(QButtonGroup *group, QHBoxLayout *row, const QString &title, int tag, const char *name)
{
    auto *button = new QRadioButton(title);
    button->setObjectName(QString::fromLatin1(name));
    group->addButton(button, tag);
    row->addWidget(button);
    return button;
}

QComboBox *makeQuantileButton()
{
    auto *button = new QComboBox;
    button->setObjectName(QStringLiteral("quantile_count_button"));
    // The number of groups is stored as item data next to the title. Both selectTag and the
    // activated handler go by that data, so the list can be reordered or extended without touching
    // them.
    for (int count : {2, 3, 4, 5, 6, 8, 10, 12, 20})
        button->addItem(QStringLiteral("%1 groups").arg(count), count);
    return button;
}

void selectTag(QComboBox *button, int tag)
{
    // A tag that is not in the list gives -1, which leaves the combo box blank. A partition with 7
    // quantiles therefore shows no choice instead of a wrong one.
    const int index = button->findData(tag);
    button->setCurrentIndex(index);
}

// The layout the numeric and text editors share: three type buttons, the
// options of the chosen type (the quantile count, a slider with its label,
// or a cut-off field with Add and Delete) and the table of intervals.
struct EditorNames {
    const char *middle_title, *middle_radio, *slider, *slider_label, *field, *add, *remove;
    // The partition type of the middle button: 1 for the fixed width of numbers, 3 for the common
    // prefix of text. The outer buttons have 0 and 2 in both editors.
    int middle_tag;
};

// Carries the widgets from buildEditor to the constructors and to connectEditor. It owns nothing;
// the widgets belong to the content view through its layouts.
struct EditorParts {
    QButtonGroup *types = nullptr;
    QStackedWidget *options = nullptr;
    QComboBox *quantile_count = nullptr;
    QSlider *slider = nullptr;
    QLabel *slider_label = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *add = nullptr, *remove = nullptr;
    QTableWidget *table = nullptr;
};

EditorParts buildEditor(QWidget *content, const EditorNames &names, QWidget *slider_caption)
{
    EditorParts parts;
    auto *layout = new QVBoxLayout(content);
    auto *types = new QHBoxLayout;
    // The button ids are the partition types themselves: a click passes its id to the partition,
    // and refreshControls finds the button to check by the partition's type. An id that differs
    // from the type would break both directions.
    parts.types = new QButtonGroup(content);
    addRadio(parts.types, types, QStringLiteral("Quantiles"), 0, "quantiles_radio");
    addRadio(parts.types, types, QString::fromUtf8(names.middle_title), names.middle_tag, names.middle_radio);
    addRadio(parts.types, types, QStringLiteral("Custom"), 2, "custom_radio");
    layout->addLayout(types);

    parts.options = new QStackedWidget;
    auto *quantile_options_view = new QWidget;
    auto *q = new QHBoxLayout(quantile_options_view);
    parts.quantile_count = makeQuantileButton();
    q->addWidget(parts.quantile_count);
    q->addStretch(1);
    auto *slider_options_view = new QWidget;
    auto *f = new QHBoxLayout(slider_options_view);
    parts.slider = new QSlider(Qt::Horizontal);
    parts.slider->setObjectName(QString::fromLatin1(names.slider));
    parts.slider_label = new QLabel;
    parts.slider_label->setObjectName(QString::fromLatin1(names.slider_label));
    // The caption may be null, as in the text editor, and the slider then starts at the left edge.
    if (slider_caption)
        f->addWidget(slider_caption);
    f->addWidget(parts.slider, 1);
    f->addWidget(parts.slider_label);
    auto *custom_options_view = new QWidget;
    auto *c = new QHBoxLayout(custom_options_view);
    parts.field = new QLineEdit;
    parts.field->setObjectName(QString::fromLatin1(names.field));
    parts.field->setPlaceholderText(QStringLiteral("Cut-off"));
    parts.add = new QPushButton(QStringLiteral("Add"));
    parts.add->setObjectName(QString::fromLatin1(names.add));
    parts.remove = new QPushButton(QStringLiteral("Delete"));
    parts.remove->setObjectName(QString::fromLatin1(names.remove));
    c->addWidget(parts.field, 1);
    c->addWidget(parts.add);
    c->addWidget(parts.remove);
    // The order of the pages is fixed by refreshControls, which selects 0 for quantiles, 1 for the
    // slider and 2 for custom cut-offs. Page numbers are not partition types: common prefix has
    // type 3 but uses page 1.
    parts.options->addWidget(quantile_options_view);
    parts.options->addWidget(slider_options_view);
    parts.options->addWidget(custom_options_view);
    layout->addWidget(parts.options);
    parts.table = makeCutoffsTable();
    layout->addWidget(parts.table);
    content->resize(340, 300);
    return parts;
}

// The editor's actions: the type, the count, the slider (unless the view is
// being refreshed), Add (also Return in the field), Delete, and a new
// selection of intervals refreshing the buttons.
template <class Editor>
void connectEditor(Editor *editor, const EditorParts &parts, void (Editor::*set_type)(int),
                   void (Editor::*set_slider)(int))
{
    // idClicked comes from clicks by the user and not from setChecked, so checking a button during
    // a refresh does not set the type again. The setters are passed as member pointers because the
    // two editors name them differently.
    QObject::connect(parts.types, &QButtonGroup::idClicked, editor, [editor, set_type](int id) { (editor->*set_type)(id); });
    QComboBox *count = parts.quantile_count;
    QObject::connect(count, &QComboBox::activated, editor,
                     [editor, count](int index) { editor->setQuantileCount(count->itemData(index).toInt()); });
    QObject::connect(parts.slider, &QSlider::valueChanged, editor, [editor, set_slider](int v) {
        // valueChanged also fires when refreshControls moves the slider. Without the test, showing
        // a partition could alter it: a width level of 15 is put at -15, the slider clamps that to
        // -12, and level 12 would be written back.
        if (!editor->isRefreshing())
            (editor->*set_slider)(v);
    });
    QObject::connect(parts.add, &QPushButton::clicked, editor, [editor] { editor->addCutoff(); });
    QObject::connect(parts.field, &QLineEdit::returnPressed, editor, [editor] { editor->addCutoff(); });
    QObject::connect(parts.remove, &QPushButton::clicked, editor, [editor] { editor->deleteCutoffs(); });
    QObject::connect(parts.table, &QTableWidget::itemSelectionChanged, editor, [editor] {
        // Whether Delete is enabled depends on the selected rows, so a new selection needs a
        // refresh. The refresh itself clears and restores the selection, and the test keeps that
        // from starting another one.
        if (!editor->isRefreshing())
            editor->refreshView(nullptr);
    });
}

// Custom cut-offs can be chosen in the table; the rows chosen before a
// refresh stay chosen.
void restoreSelection(QTableWidget *table, const std::vector<int> &keep, bool custom)
{
    // For the other partition types the intervals are computed and cannot be deleted one by one,
    // so their rows cannot be selected either.
    table->setSelectionMode(custom ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
    table->clearSelection();
    for (int r : keep)
        if (r < table->rowCount())
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// A typed number: the user's locale first, then the C form.
double readNumber(const QString &text)
{
    // In a locale with a decimal comma, "1,5" is read by the first attempt; text that the locale
    // rejects is tried in the C form. Text that neither accepts gives NaN, so callers must not
    // take the result for a number unchecked.
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? value : std::nan("");
}

}  // namespace

// ---- Base

DSPartitionViewController::DSPartitionViewController(QObject *parent) : DSStatDocumentPopoverViewController(parent)
{
    // The content view is made here, empty, because the constructors of the subclasses, which run
    // after this one, fill it with their controls. The popover gets no parent, so the destructor
    // deletes it.
    auto *popover = new DSPopover;
    content_ = new QWidget;
    popover->setContentView(content_);
    setPopover(popover);
}

DSPartitionViewController::~DSPartitionViewController()
{
    // The session's callback captures this controller, so it has to be cancelled before the
    // controller is gone.
    if (subscribed_ && subscription_)
        subscribed_->session().unsubscribe(subscription_);
    delete popover();
}

void DSPartitionViewController::setDocument(DSStatDocument *document)
{
    // Leaves the old document's session first, so that a controller has at most one subscription.
    // With a null document the method ends unsubscribed, which is what teardown relies on.
    if (subscribed_ && subscription_)
        subscribed_->session().unsubscribe(subscription_);
    subscribed_ = nullptr;
    subscription_ = 0;
    DSStatDocumentPopoverViewController::setDocument(document);
    if (!document)
        return;
    subscribed_ = document;
    subscription_ = document->session().subscribe([this](const DSSessionEvent &event) {
        // partition_ is set while the popover is in use and cleared on closing, so events that
        // arrive in between cost nothing.
        if (!partition_)
            return;
        switch (event.kind) {
        case DSSessionEventKind::ColumnsDeleted:
        case DSSessionEventKind::ColumnDeletedAtIndex:
        case DSSessionEventKind::TableDeleted:
        case DSSessionEventKind::UndoPerformed:
        case DSSessionEventKind::StatisticsPurged:
            // This must come before the refresh. After a deletion or an undo the partition may no
            // longer belong to anything, and it must not be read for its intervals.
            if (dropIfOrphaned())
                return;
            // The document's mask is made again after a change: take the new one.
            if (mask_ && subscribed_)
                mask_len_ = subscribed_->getMask(&mask_);
            if (popover() && popover()->isShown())
                refreshView(nullptr);
            break;
        default: break;
        }
    });
}

void DSPartitionViewController::teardown()
{
    // Unsubscribes before the partition and the mask are cleared, so no further session event
    // reaches a controller that is being taken down.
    setDocument(nullptr);
    partition_ = nullptr;
    mask_ = nullptr;
    mask_len_ = 0;
    DSStatDocumentPopoverViewController::teardown();
}

bool DSPartitionViewController::dropIfOrphaned()
{
    // Returns true when the partition was dropped, and callers must then stop, since partition_ is
    // null from here on.
    if (!partition_ || !pe::isOrphaned(partition_))
        return false;
    // The pointers are cleared before the popover closes, so nothing that runs during closing can
    // reach the orphaned partition.
    partition_ = nullptr;
    mask_ = nullptr;
    mask_len_ = 0;
    if (popover() && popover()->isShown())
        popover()->closePopover();
    return true;
}

void DSPartitionViewController::showWithPartition(DSManagedObject *partition, const uint8_t *mask, uint64_t length,
                                                  QWidget *view, DSRectEdge edge)
{
    // A call while the popover is open closes it and shows nothing, so a second click on the same
    // button works as a toggle. This holds for another partition too, which then takes one more
    // click.
    if (popover() && popover()->isShown()) {
        popover()->closePopover();
        return;
    }
    // An object that is not a partition gives null and the popover is not opened. The mask is kept
    // as a pointer into the caller's memory, not as a copy, which is why the session events fetch
    // it again.
    partition_ = dynamic_cast<DSPartition *>(partition);
    mask_ = mask;
    mask_len_ = length;
    if (!partition_)
        return;
    showPopoverRelativeToView(view, edge);
}

void DSPartitionViewController::popoverWillShow(DSPopover *)
{
    refreshView(nullptr);
}

void DSPartitionViewController::popoverDidClose(DSPopover *)
{
    // With no partition set, refreshView and the session callback return at once, and the mask
    // pointer is not held longer than the popover is open.
    partition_ = nullptr;
    mask_ = nullptr;
    mask_len_ = 0;
}

void DSPartitionViewController::refreshView(QObject *)
{
    // Does nothing without a partition, after dropping an orphaned one, or when called from within
    // a refresh. The last case ends the loop in which a control set by refreshControls signals a
    // change that asks for a refresh.
    if (!partition_ || dropIfOrphaned() || refreshing_)
        return;
    refreshing_ = true;
    refreshControls();
    refreshing_ = false;
}

void DSPartitionViewController::changed()
{
    // The popover is refreshed before the document, so intervals_ already matches the new settings
    // when the caller goes on; setSliceType and setPartitionType read it right after this call.
    refreshView(nullptr);
    if (DSStatDocument *doc = document()) {
        doc->refreshFilters(this);
        doc->refreshViewNoTable(this);
    }
}

// ---- Numeric

DSNumericPartitionViewController::DSNumericPartitionViewController(QObject *parent)
    : DSPartitionViewController(parent), last_cutoff(std::nan(""))
{
    content_->setObjectName(QStringLiteral("DSStatDocumentNumericPartition"));
    const EditorParts parts = buildEditor(content_,
                                          {"Fixed width", "fixed_width_radio", "fixed_width_slider", "fixed_width_label",
                                           "custom_intervals_text_field", "custom_intervals_add_button",
                                           "custom_intervals_delete_button", 1},
                                          new QLabel(QStringLiteral("Width:")));
    partition_type_matrix = parts.types;
    options = parts.options;
    quantile_count_button = parts.quantile_count;
    fixed_width_slider = parts.slider;
    // The slider holds the negated resolution level, so its left end, -12, is level 12 and its
    // right end, -1, is level 1. setFixedIntervalWidth and refreshControls both negate: slider -3
    // is level 3, and level 3 is put back at -3.
    fixed_width_slider->setRange(-12, -1);
    fixed_width_label = parts.slider_label;
    fixed_width_label->setMinimumWidth(80);
    custom_intervals_text_field = parts.field;
    custom_intervals_add_button = parts.add;
    custom_intervals_delete_button = parts.remove;
    cutoffs_table = parts.table;
    connectEditor(this, parts, &DSNumericPartitionViewController::setSliceType,
                  &DSNumericPartitionViewController::setFixedIntervalWidth);
}

DSNumericPartition *DSNumericPartitionViewController::num_partition() const
{
    return dynamic_cast<DSNumericPartition *>(partition());
}

void DSNumericPartitionViewController::popoverWillShow(DSPopover *popover)
{
    // The last cut-off belongs to the partition edited before. Kept, it would enter the suggestion
    // made after the first cut-off of this one. NaN stands for none.
    last_cutoff = std::nan("");
    DSPartitionViewController::popoverWillShow(popover);
}

void DSNumericPartitionViewController::refreshStats()
{
    // intervals_ is a snapshot of the partition under the current mask. Methods that turn rows or
    // typed values into cut-offs refresh it first, so they do not work on outdated intervals.
    intervals_ = pe::numericIntervals(num_partition(), mask(), int64_t(mask_len()));
}

void DSNumericPartitionViewController::refreshControls()
{
    DSNumericPartition *p = num_partition();
    // A partition of another class leaves the controls as they are.
    if (!p)
        return;
    const int type = int(p->partition_type());
    if (QAbstractButton *cell = partition_type_matrix->button(type))
        cell->setChecked(true);
    options->setCurrentIndex(type == ds_partition_fixed_width ? 1 : type == ds_partition_custom_cutoffs ? 2 : 0);
    // The selection has to be read before the table is cleared below, which discards it. For the
    // other types nothing is kept, as their rows cannot be selected.
    const std::vector<int> keep = type == ds_partition_custom_cutoffs ? selectedRows(cutoffs_table) : std::vector<int>();

    refreshStats();
    auto *column = dynamic_cast<DSNumericColumn *>(p->column());
    // For a fixed width, with the fraction digits the width needs.
    const auto format = ds_partition_bound_format(column, p, intervals_.from, intervals_.to);
    auto text = [&](double v) {
        // NaN marks a bound that does not exist and is shown as an empty cell. Zero is passed on
        // as plain 0.0, so a negative zero does not appear with a minus sign. Without a format of
        // the column's own, the number is written in the user's locale with 8 significant digits.
        if (std::isnan(v))
            return QString();
        return format ? QString::fromStdString(format(v == 0 ? 0.0 : v)) : QLocale().toString(v, 'g', 8);
    };
    const std::vector<pe::IntervalRow> rows = pe::numericRows(intervals_);
    cutoffs_table->clearContents();
    cutoffs_table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const bool bottom = r == int(rows.size()) - 1;
        // With custom cut-offs the lower bound of the last row is dimmed: of 4 rows, the lower
        // bounds in rows 0 to 2 are drawn normally and the one in row 3 is not. The text editor
        // dims its row 0 instead.
        setCell(cutoffs_table, r, 0, text(rows[size_t(r)].lower), type == ds_partition_custom_cutoffs && bottom);
        setCell(cutoffs_table, r, 1, text(rows[size_t(r)].upper), true);
        setCell(cutoffs_table, r, 2, QLocale().toString(qlonglong(rows[size_t(r)].count)), false);
    }
    // The selection is restored before the Delete button is updated below, because that test reads
    // the selected rows from the table.
    restoreSelection(cutoffs_table, keep, type == ds_partition_custom_cutoffs);

    selectTag(quantile_count_button, int(p->quantile_count()));
    fixed_width_slider->setValue(int(-p->fixed_width_resolution_level()));
    custom_intervals_delete_button->setEnabled(type == ds_partition_custom_cutoffs &&
                                               pe::canDeleteNumericRows(intervals_, selectedRows(cutoffs_table)));
    // The resolution is a width just for this type. For the others the label is on a hidden page,
    // so its old text does no harm.
    if (type == ds_partition_fixed_width)
        fixed_width_label->setText(text(intervals_.resolution));
}

void DSNumericPartitionViewController::setSliceType(int type)
{
    DSNumericPartition *p = num_partition();
    if (!p || refreshing_)
        return;
    p->setPartition_type(type);
    // A series of cut-offs typed before the change of type must not shape the next suggestion.
    last_cutoff = std::nan("");
    changed();
    // changed() has refreshed intervals_, so this sees the cut-offs of the new type. With none
    // yet, the user has to type one, and the field gets the focus; with some, the focus stays
    // where it was.
    if (type == ds_partition_custom_cutoffs && intervals_.cutoffs.empty())
        custom_intervals_text_field->setFocus();
}

void DSNumericPartitionViewController::setQuantileCount(int count)
{
    if (DSNumericPartition *p = num_partition()) {
        p->setQuantile_count(count);
        changed();
    }
}

void DSNumericPartitionViewController::setFixedIntervalWidth(int value)
{
    if (DSNumericPartition *p = num_partition()) {
        // Undoes the negation of the slider's value; see the range set in the constructor.
        p->setFixed_width_resolution_level(-value);
        changed();
    }
}

void DSNumericPartitionViewController::addCutoff()
{
    DSNumericPartition *p = num_partition();
    if (!p || dropIfOrphaned())
        return;
    // The new value is added to the cut-offs in intervals_, so these have to be current.
    refreshStats();
    // The column's own format first ("50%" in a percent column), then a
    // plain number in the user's locale.
    auto *column = dynamic_cast<DSNumericColumn *>(p->column());
    const std::optional<double> formatted =
        ds_read_with_column_format(column, custom_intervals_text_field->text().trimmed().toStdString());
    const double value = formatted ? *formatted : readNumber(custom_intervals_text_field->text());
    // A value that is not accepted beeps and stays in the field, so the user can correct it.
    // Neither the suggestion nor last_cutoff changes.
    if (!pe::addNumericCutoff(p, intervals_, value)) {
        QApplication::beep();
        return;
    }
    refreshView(nullptr);
    // The suggestion is worked out after the refresh, from intervals that include the new cut-off.
    // It gets the value just added and the one before: after 10 and then 20 the call has 20 and
    // 10, and for a first cut-off last_cutoff is NaN. No suggestion empties the field.
    const std::optional<double> next = pe::nextNumericCutoff(intervals_, value, last_cutoff);
    custom_intervals_text_field->setText(next ? QLocale().toString(*next, 'g', 15) : QString());
    custom_intervals_text_field->setFocus();
    // The filter pane lists the new intervals too, as after every other change.
    if (DSStatDocument *doc = document()) {
        doc->refreshFilters(this);
        doc->refreshViewNoTable(this);
    }
    // Has to come last, since the suggestion above still needs the previous cut-off.
    last_cutoff = value;
}

void DSNumericPartitionViewController::deleteCutoffs()
{
    DSNumericPartition *p = num_partition();
    if (!p || dropIfOrphaned())
        return;
    // The selected rows are translated into cut-offs through intervals_, so it must be current
    // when they are deleted.
    refreshStats();
    pe::deleteNumericCutoffs(p, intervals_, selectedRows(cutoffs_table));
    // The row numbers mean other intervals after the deletion. Without clearing, the refresh in
    // changed() would select the same numbers again, and a second press of Delete could remove
    // cut-offs the user did not choose.
    cutoffs_table->clearSelection();
    last_cutoff = std::nan("");
    changed();
}

// ---- Text

DSTextPartitionViewController::DSTextPartitionViewController(QObject *parent) : DSPartitionViewController(parent)
{
    content_->setObjectName(QStringLiteral("DSStatDocumentTextPartition"));
    const EditorParts parts = buildEditor(content_,
                                          {"Common prefix", "common_prefix_radio", "common_prefix_slider",
                                           "common_prefix_label", "custom_cutoffs_text_field",
                                           "custom_cutoffs_add_button", "custom_cutoffs_delete_button", 3},
                                          nullptr);
    partition_type_matrix = parts.types;
    options = parts.options;
    quantile_count_button = parts.quantile_count;
    common_prefix_slider = parts.slider;
    // The upper end, 9, is the length of the sample word that refreshControls shows beside the
    // slider.
    common_prefix_slider->setRange(1, 9);
    common_prefix_label = parts.slider_label;
    // The sample marks the letters past the prefix with a span, which needs rich text.
    common_prefix_label->setTextFormat(Qt::RichText);
    custom_cutoffs_text_field = parts.field;
    custom_cutoffs_add_button = parts.add;
    custom_cutoffs_delete_button = parts.remove;
    cutoffs_table = parts.table;
    connectEditor(this, parts, &DSTextPartitionViewController::setPartitionType,
                  &DSTextPartitionViewController::setCommonPrefixLength);
}

DSTextPartition *DSTextPartitionViewController::txt_partition() const
{
    return dynamic_cast<DSTextPartition *>(partition());
}

void DSTextPartitionViewController::popoverWillShow(DSPopover *popover)
{
    // The controller is used for one partition after another, so text typed for the last one is
    // removed before the popover shows.
    custom_cutoffs_text_field->clear();
    DSPartitionViewController::popoverWillShow(popover);
}

void DSTextPartitionViewController::refreshStats()
{
    intervals_ = pe::textIntervals(txt_partition(), mask(), int64_t(mask_len()));
}

void DSTextPartitionViewController::refreshControls()
{
    DSTextPartition *p = txt_partition();
    if (!p)
        return;
    const int type = int(p->partition_type());
    if (QAbstractButton *cell = partition_type_matrix->button(type))
        cell->setChecked(true);
    options->setCurrentIndex(type == ds_partition_common_prefix ? 1 : type == ds_partition_custom_cutoffs ? 2 : 0);
    const std::vector<int> keep = type == ds_partition_custom_cutoffs ? selectedRows(cutoffs_table) : std::vector<int>();

    refreshStats();
    // A negative length is taken as 0 before the conversion, which would otherwise turn it into a
    // huge unsigned number.
    const size_t prefix = size_t(std::max<int64_t>(p->common_prefix_length(), 0));
    cutoffs_table->clearContents();
    cutoffs_table->setRowCount(int(intervals_.ranges.size()));
    for (size_t r = 0; r < intervals_.ranges.size(); ++r) {
        const QString lower = QString::fromStdString(pe::textLowerBound(p, intervals_, r));
        setCell(cutoffs_table, int(r), 0, lower, type == ds_partition_custom_cutoffs && r == 0);
        // Applies to bounds longer than the prefix. With a prefix of 3, "Berlin" is shown as "Ber"
        // in the normal colour and "lin" in gray, while "Ber" alone remains a plain cell. The two
        // parts are escaped separately because the label reads HTML and the data may contain
        // characters such as < or &.
        if (type == ds_partition_common_prefix && size_t(lower.size()) > prefix) {
            // The characters past the prefix are drawn dimmer.
            auto *label = new QLabel(lower.left(int(prefix)).toHtmlEscaped() + QStringLiteral("<span style=\"color:gray\">") +
                                     lower.mid(int(prefix)).toHtmlEscaped() + QStringLiteral("</span>"));
            cutoffs_table->setCellWidget(int(r), 0, label);
        }
        setCell(cutoffs_table, int(r), 1, QString::fromStdString(pe::textUpperBound(intervals_, r)), true);
        // There may be fewer counts than ranges; a range without a count shows 0.
        const int64_t count = r < intervals_.counts.size() ? intervals_.counts[r] : 0;
        setCell(cutoffs_table, int(r), 2, QLocale().toString(qlonglong(count)), false);
    }
    restoreSelection(cutoffs_table, keep, type == ds_partition_custom_cutoffs);

    selectTag(quantile_count_button, int(p->quantile_count()));
    common_prefix_slider->setValue(int(p->common_prefix_length()));
    // As in the numeric editor, this comes after the selection has been restored, since it depends
    // on the selected rows.
    custom_cutoffs_delete_button->setEnabled(type == ds_partition_custom_cutoffs && pe::canDeleteTextRows(selectedRows(cutoffs_table)));
    if (type == ds_partition_common_prefix) {
        const QString sample = QStringLiteral("Abcdefghi");
        // Limited to the 9 letters of the sample. A prefix of 3 shows "Abc" normally and "defghi"
        // in gray.
        const int l = int(std::min<size_t>(prefix, 9));
        common_prefix_label->setText(sample.left(l) + QStringLiteral("<span style=\"color:gray\">") + sample.mid(l) +
                                     QStringLiteral("</span>"));
    }
}

void DSTextPartitionViewController::setPartitionType(int type)
{
    DSTextPartition *p = txt_partition();
    if (!p || refreshing_)
        return;
    p->setPartition_type(type);
    changed();
    // A single range means that no cut-off divides the values yet, so the field gets the focus for
    // the first one.
    if (type == ds_partition_custom_cutoffs && intervals_.ranges.size() <= 1)
        custom_cutoffs_text_field->setFocus();
}

void DSTextPartitionViewController::setQuantileCount(int count)
{
    if (DSTextPartition *p = txt_partition()) {
        p->setQuantile_count(count);
        changed();
    }
}

void DSTextPartitionViewController::setCommonPrefixLength(int length)
{
    if (DSTextPartition *p = txt_partition()) {
        p->setCommon_prefix_length(length);
        changed();
    }
}

void DSTextPartitionViewController::addCutoff()
{
    DSTextPartition *p = txt_partition();
    if (!p || dropIfOrphaned())
        return;
    refreshStats();
    // A refused cut-off beeps and leaves the typed text in place. An accepted one empties the
    // field and keeps the focus there, so that several can be typed in a row.
    if (!pe::addTextCutoff(p, intervals_, custom_cutoffs_text_field->text().toStdString())) {
        QApplication::beep();
        return;
    }
    custom_cutoffs_text_field->clear();
    custom_cutoffs_text_field->setFocus();
    changed();
}

void DSTextPartitionViewController::deleteCutoffs()
{
    DSTextPartition *p = txt_partition();
    if (!p || dropIfOrphaned())
        return;
    // Works from the row numbers alone, so unlike the numeric editor it needs no fresh intervals.
    // The selection is then cleared for the same reason: the numbers stand for other intervals
    // afterwards.
    pe::deleteTextCutoffs(p, selectedRows(cutoffs_table));
    cutoffs_table->clearSelection();
    changed();
}

// ---- Time

DSTimePartitionViewController::DSTimePartitionViewController(QObject *parent) : DSPartitionViewController(parent)
{
    content_->setObjectName(QStringLiteral("DSStatDocumentTimePartition"));
    auto *layout = new QVBoxLayout(content_);
    auto *automatic = new QHBoxLayout;
    automatic_resolution_radio_button = new QRadioButton(QStringLiteral("Automatic:"));
    automatic_resolution_radio_button->setObjectName(QStringLiteral("automatic_resolution_radio_button"));
    interval_text_field = new QLineEdit;
    interval_text_field->setObjectName(QStringLiteral("interval_text_field"));
    interval_text_field->setReadOnly(true);
    interval_text_field->setFrame(false);
    automatic->addWidget(automatic_resolution_radio_button);
    automatic->addWidget(interval_text_field, 1);
    layout->addLayout(automatic);
    interval_slider = new QSlider(Qt::Horizontal);
    interval_slider->setObjectName(QStringLiteral("interval_slider"));
    // The middle position is level 0; the slider offers three steps to either side of it.
    interval_slider->setRange(-3, 3);
    layout->addWidget(interval_slider);
    auto *fixed = new QHBoxLayout;
    fixed_resolution_radio_button = new QRadioButton(QStringLiteral("Fixed:"));
    fixed_resolution_radio_button->setObjectName(QStringLiteral("fixed_resolution_radio_button"));
    fixed_resolution_popup_button = new QComboBox;
    fixed_resolution_popup_button->setObjectName(QStringLiteral("fixed_resolution_popup_button"));
    for (int32_t unit = 0; unit < ds_time_unit_count; ++unit) {
        // A separator goes in before units 8, 12 and 17 and carries the negated unit as its tag:
        // -8, -12 and -17. Units start at 0, so a negative tag marks a separator, and the code
        // below can tell the two apart. Because of the separators, an item's position is not its
        // unit; the tag has to be used.
        if (unit == 8 || unit == 12 || unit == 17) {
            fixed_resolution_popup_button->insertSeparator(fixed_resolution_popup_button->count());
            fixed_resolution_popup_button->setItemData(fixed_resolution_popup_button->count() - 1, -unit);
        }
        fixed_resolution_popup_button->addItem(labelForTimeUnit(unit), unit);
    }
    fixed->addWidget(fixed_resolution_radio_button);
    fixed->addWidget(fixed_resolution_popup_button, 1);
    layout->addLayout(fixed);
    auto *group = new QButtonGroup(content_);
    // The ids are the partition types, which toggleTimeResolutionIsFixed passes on unchanged to
    // the partition.
    group->addButton(automatic_resolution_radio_button, ds_partition_automatic_time_unit);
    group->addButton(fixed_resolution_radio_button, ds_partition_fixed_time_unit);
    content_->resize(280, 120);

    connect(group, &QButtonGroup::idClicked, this, [this](int id) { toggleTimeResolutionIsFixed(id); });
    connect(interval_slider, &QSlider::valueChanged, this, [this](int v) {
        // refreshControls moves the slider too, and this keeps that from being stored as a new
        // level.
        if (!refreshing_)
            setTimeResolutionLevel(v);
    });
    connect(fixed_resolution_popup_button, &QComboBox::activated, this, [this](int index) { selectTimeResolution(index); });
}

DSTimePartition *DSTimePartitionViewController::time_partition() const
{
    return dynamic_cast<DSTimePartition *>(partition());
}

QString DSTimePartitionViewController::labelForTimeUnit(int32_t unit)
{
    return QString::fromStdString(pe::timeUnitLabel(unit));
}

void DSTimePartitionViewController::updateTimeResolutionButton(QComboBox *button, int selectedTag,
                                                               int32_t minimumTimeUnit, bool isTimeOfDay)
{
    // Rows can be hidden through a QListView. With another kind of view, the items that do not
    // apply are disabled but stay visible.
    auto *list = qobject_cast<QListView *>(button->view());
    for (int i = 0; i < button->count(); ++i) {
        const int tag = button->itemData(i).toInt();
        // The state depends on the column's smallest unit and on whether it holds times of day. It
        // is asked for separators as well, by their negative tags, so that a separator can be
        // hidden along with its group.
        const pe::UnitItemState state = pe::timeUnitItemState(tag, minimumTimeUnit, isTimeOfDay);
        if (auto *model = qobject_cast<QStandardItemModel *>(button->model()))
            if (QStandardItem *item = model->item(i))
                item->setEnabled(state.enabled || tag < 0);
        if (list)
            list->setRowHidden(i, state.hidden);
    }
    selectTag(button, selectedTag);
}

void DSTimePartitionViewController::refreshControls()
{
    DSTimePartition *p = time_partition();
    auto *column = p ? dynamic_cast<DSTimeColumn *>(p->column()) : nullptr;
    // Without a time column there are no statistics to derive a unit from, so the controls are
    // left alone.
    if (!p || !column)
        return;
    // The statistics cover the records of the mask, so the unit shown can change when the mask
    // does. The field shows the unit the partition derives from them.
    const ds_time_stats_s stats = column->calculateStatsForMask(mask(), int64_t(mask_len()), 1);
    interval_text_field->setText(labelForTimeUnit(p->timeUnitForStats(stats)));
    interval_slider->setValue(int(p->time_resolution_level()));
    const bool automatic = p->partition_type() == ds_partition_automatic_time_unit;
    automatic_resolution_radio_button->setChecked(automatic);
    interval_slider->setEnabled(automatic);
    QPalette palette = interval_text_field->palette();
    // The field is read-only but not disabled, so its text does not dim by itself when the fixed
    // resolution is chosen. The colour is taken from the application's palette for the matching
    // state.
    palette.setColor(QPalette::Text, QApplication::palette().color(automatic ? QPalette::Active : QPalette::Disabled,
                                                                  QPalette::Text));
    interval_text_field->setPalette(palette);
    fixed_resolution_radio_button->setChecked(p->partition_type() == ds_partition_fixed_time_unit);
    fixed_resolution_popup_button->setEnabled(p->partition_type() == ds_partition_fixed_time_unit);
    updateTimeResolutionButton(fixed_resolution_popup_button, int(p->fixed_time_unit()), column->minimumTimeUnit(),
                               column->isTimeOfDay());
}

void DSTimePartitionViewController::setTimeResolutionLevel(int level)
{
    if (DSTimePartition *p = time_partition()) {
        p->setTime_resolution_level(level);
        changed();
    }
}

void DSTimePartitionViewController::toggleTimeResolutionIsFixed(int tag)
{
    if (DSTimePartition *p = time_partition()) {
        p->setPartition_type(tag);
        changed();
    }
}

void DSTimePartitionViewController::selectTimeResolution(int index)
{
    DSTimePartition *p = time_partition();
    const int tag = fixed_resolution_popup_button->itemData(index).toInt();
    // Item data below zero belongs to a separator, which is not a unit and must not be stored.
    if (p && tag >= 0) {
        p->setFixed_time_unit(tag);
        changed();
    }
}

// ---- Wiring

void ds_give_document_partition_editors(DSStatDocument *document)
{
    // Makes a second call for the same document harmless. One pointer is enough for the test,
    // since the three controllers are created together below.
    if (!document || document->numeric_partition_controller)
        return;
    auto make = [document](DSPartitionViewController *controller) {
        // Subscribes the controller to the document's session, without which it would not notice
        // deletions and undo. The document is also the parent of the controllers.
        controller->setDocument(document);
        return controller;
    };
    document->numeric_partition_controller = make(new DSNumericPartitionViewController(document));
    document->text_partition_controller = make(new DSTextPartitionViewController(document));
    document->time_partition_controller = make(new DSTimePartitionViewController(document));
}

void ds_install_partition_popovers()
{
    DSServices::shared().partitionPopover = [](DSStatDocumentPopoverViewController *controller,
                                               DSManagedObject *partition, const uint8_t *mask, uint64_t length,
                                               QWidget *view, DSRectEdge edge) {
        // A controller of another class is ignored, so the service can be called with whichever
        // popover controller the document holds, including null.
        if (auto *editor = dynamic_cast<DSPartitionViewController *>(controller))
            editor->showWithPartition(partition, mask, length, view, edge);
    };
}
