#include "DSSummaryViewController.h"
#include "DSPartitionPopovers.h"
#include "DSSmallNumberFormatter.h"
#include "DSShortNumberFormatter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QPalette>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DSBottomLineViewController.h"
#include "DSSummaryBuildModelControls.h"
#include "DSSummaryPaneViews.h"
#include "DSCensoringPopovers.h"
#include <QToolButton>
#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnCategory.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "DSCovariateViewController.h"
#include "DSDesktopOpen.h"
#include "DSDocumentServices.h"
#include "DSIndicatorColumn.h"
#include "DSNibRegistry.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSPictureText.h"
#include "DSStatDocument.h"
#include "DSStatHistogramPainter.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryTableValues.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"
#include "ds_step.h"

namespace {

// Number styles of a column's number format.
constexpr int kDecimalNumberStyle = 1;
constexpr int kByteCountNumberStyle = 600;
// Tags of the time-resolution pop-up besides the units.
constexpr int kAutomaticTimeUnit = -1;
constexpr int kSeparatorTag = -1000;

// Tags of the data-type pop-up.
enum DataType { kCategories = 0, kValues = 1, kFrequencyWeights = 2, kSurvivalTimes = 3 };
// The confidence slider runs in thousandths.
constexpr int kConfidenceSteps = 1000;
// Bins the histogram's bin size is chosen for.
constexpr int64_t kHistogramBins = 7;

DSTableWorkingState *state_of(DSTable *table)
{
    return table ? table->workingState() : nullptr;
}

} // namespace

DSSummaryViewController::DSSummaryViewController(QObject *parent) : DSStatDocumentViewController(parent)
{
    covariate_controller = new DSCovariateViewController(this);
    the_bottom_line_controller = new DSBottomLineViewController(this);
    covariate_controller->summary_controller = this;
    the_bottom_line_controller->summary_controller = this;
}

DSSummaryViewController::~DSSummaryViewController() = default;

void DSSummaryViewController::setDocument(DSStatDocument *document)
{
    DSStatDocumentViewController::setDocument(document);
    covariate_controller->setDocument(document);
    the_bottom_line_controller->setDocument(document);
}

DSTable *DSSummaryViewController::activeTable() const
{
    return document() ? document()->session().activeTable() : nullptr;
}

bool DSStatDocumentSummary_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSSummaryViewController *>(owner);
    if (!c)
        return false;
    c->covariate_controller->awakeFromNib();
    c->the_bottom_line_controller->awakeFromNib();

    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("summary_view"));
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new DSSummarySplitViewDelegate(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("summary_splitter"));
    splitter->summary_controller = c;
    outer->addWidget(splitter);

    // The table side.
    auto *left = new DSStatPaneView;
    left->setDocument(c->document());
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(4, 4, 4, 4);
    auto *filter = new QLineEdit;
    filter->setObjectName(QStringLiteral("column_filter_field"));
    filter->setPlaceholderText(QStringLiteral("Search columns"));
    filter->setClearButtonEnabled(true);
    left_layout->addWidget(filter);
    auto *table = new DSStatsOutlineView;
    table->setObjectName(QStringLiteral("stats_table"));
    auto *delegate = new DSStatsOutlineDelegate(c);
    delegate->setOwner(c);
    delegate->setTable(table);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setAcceptDrops(true);
    table->outlineDelegate = delegate;
    table->setItemDelegateForColumn(2, new DSStatsPreviewDelegate(delegate, table));
    table->header()->setSectionsMovable(false);
    left_layout->addWidget(table, 1);

    auto *bar = new QHBoxLayout;
    auto *count = new QLabel;
    count->setObjectName(QStringLiteral("number_of_columns_label"));
    delegate->number_of_columns_label = count;
    bar->addWidget(count);
    bar->addStretch(1);
    auto *categories_view = new QWidget;
    auto *cv = new QHBoxLayout(categories_view);
    cv->setContentsMargins(0, 0, 0, 0);
    auto *categories = new QCheckBox(QStringLiteral("Treat as categories"));
    categories->setObjectName(QStringLiteral("treat_as_categories_button"));
    categories->setTristate(true);
    cv->addWidget(categories);
    auto *survival_view = new QWidget;
    auto *sv = new QHBoxLayout(survival_view);
    sv->setContentsMargins(0, 0, 0, 0);
    auto *survival = new QCheckBox(QStringLiteral("Treat as survival times"));
    survival->setObjectName(QStringLiteral("treat_as_survival_times_button"));
    survival->setTristate(true);
    sv->addWidget(survival);
    auto *popup_view = new QWidget;
    auto *pv = new QHBoxLayout(popup_view);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addWidget(new QLabel(QStringLiteral("Treat as:")));
    auto *popup = new QComboBox;
    popup->setObjectName(QStringLiteral("treat_as_popup_button"));
    popup->addItem(QStringLiteral("Categories"), kCategories);
    popup->addItem(QStringLiteral("Values"), kValues);
    popup->addItem(QStringLiteral("Frequency Weights"), kFrequencyWeights);
    popup->addItem(QStringLiteral("Survival Times"), kSurvivalTimes);
    pv->addWidget(popup);
    bar->addWidget(categories_view);
    bar->addWidget(survival_view);
    bar->addWidget(popup_view);
    // Opens the Column Format panel for the active column (or category).
    auto *formatting = new QToolButton;
    formatting->setObjectName(QStringLiteral("formatting_options_button"));
    formatting->setToolTip(QStringLiteral("Formatting Options"));
    formatting->setIcon(formatting->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->addWidget(formatting);
    c->formatting_options_button = formatting;
    QObject::connect(formatting, &QToolButton::clicked, c, [c, formatting] { c->showHideFormattingOptions(formatting); });
    left_layout->addLayout(bar);

    auto *confidence = new QWidget;
    confidence->setObjectName(QStringLiteral("confidence_view"));
    auto *conf_layout = new QHBoxLayout(confidence);
    conf_layout->setContentsMargins(0, 0, 0, 0);
    conf_layout->addWidget(new QLabel(QStringLiteral("Confidence:")));
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("confidence_slider"));
    slider->setRange(500, kConfidenceSteps - 1);
    slider->setPageStep(10);
    conf_layout->addWidget(slider, 1);
    auto *conf_label = new QLabel;
    conf_label->setObjectName(QStringLiteral("confidence_label"));
    conf_label->setMinimumWidth(60);
    conf_layout->addWidget(conf_label);
    left_layout->addWidget(confidence);
    QWidget *bottom_line = c->the_bottom_line_controller->the_bottom_line_view;
    if (bottom_line)
        left_layout->addWidget(bottom_line);
    c->build_model_controls = new DSSummaryBuildModelControls(c);
    left_layout->addWidget(c->build_model_controls);
    splitter->addPane(left);

    // The graphics side: the column picture with its options, then the
    // covariate pane.
    auto *graphics = new DSStatPicturePaneView;
    graphics->setObjectName(QStringLiteral("summary_graphics_pane"));
    auto *graphics_layout = new QVBoxLayout(graphics);
    graphics_layout->setContentsMargins(4, 4, 4, 4);
    auto *vertical = new DSSplitViewDelegate(Qt::Vertical);
    vertical->setObjectName(QStringLiteral("summary_graphics_splitter"));
    auto *top = new DSStatUnivariatePicturePaneView;
    auto *top_layout = new QVBoxLayout(top);
    top_layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new DSStatPictureView;
    picture->setObjectName(QStringLiteral("stat_picture"));
    picture->setMinimumSize(300, 180);
    picture->setOwner(c);
    picture->setPictureOwner(c);
    top_layout->addWidget(picture, 1);
    auto *options = new QHBoxLayout;
    auto *pie = new QWidget;
    auto *pie_layout = new QHBoxLayout(pie);
    pie_layout->setContentsMargins(0, 0, 0, 0);
    auto *missing = new QCheckBox(QStringLiteral("Show missing values"));
    missing->setObjectName(QStringLiteral("show_missing_button"));
    pie_layout->addWidget(missing);
    auto *continuous = new QWidget;
    auto *continuous_layout = new QHBoxLayout(continuous);
    continuous_layout->setContentsMargins(0, 0, 0, 0);
    continuous_layout->addWidget(new QLabel(QStringLiteral("Bin size:")));
    auto *bin_slider = new QSlider(Qt::Horizontal);
    bin_slider->setObjectName(QStringLiteral("histogram_bin_size_slider"));
    bin_slider->setRange(-4, -1);
    bin_slider->setMaximumWidth(160);
    continuous_layout->addWidget(bin_slider);
    auto *bin_label = new QLabel;
    bin_label->setObjectName(QStringLiteral("histogram_bin_size_label"));
    continuous_layout->addWidget(bin_label);
    auto *survival_options = new QWidget;
    auto *so = new QHBoxLayout(survival_options);
    so->setContentsMargins(0, 0, 0, 0);
    auto *censoring = new QLabel;
    censoring->setObjectName(QStringLiteral("censoring_label"));
    so->addWidget(censoring);
    auto *censoring_button = new QToolButton;
    censoring_button->setObjectName(QStringLiteral("censoring_configure_button"));
    censoring_button->setText(QStringLiteral("Censoring\u2026"));
    censoring_button->setCheckable(true);
    so->addWidget(censoring_button);
    c->censoring_configure_button = censoring_button;
    c->censoring_options_controller = new DSCensoringOptionsViewController(c);
    c->censoring_options_controller->setOwner(c);
    QObject::connect(censoring_button, &QToolButton::clicked, c,
                     [c] { c->censoring_options_controller->show(c->censoring_configure_button); });
    auto *repeated = new QWidget;
    auto *rl = new QHBoxLayout(repeated);
    rl->setContentsMargins(0, 0, 0, 0);
    auto *repeated_box = new QCheckBox(QStringLiteral("Repeated measures"));
    repeated_box->setObjectName(QStringLiteral("repeated_measures_button"));
    rl->addWidget(repeated_box);
    // A time column's unit: automatic, or fixed to one the user picks.
    auto *time_options = new QWidget;
    auto *tl = new QHBoxLayout(time_options);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(new QLabel(QStringLiteral("Group by:")));
    auto *resolution = new QComboBox;
    resolution->setObjectName(QStringLiteral("time_resolution_button"));
    resolution->addItem(QStringLiteral("Automatic"), kAutomaticTimeUnit);
    for (int32_t unit = 0; unit < ds_time_unit_count; ++unit) {
        // Separators before the hour, the day and the year carry the
        // negated unit, as the partition popover's do.
        if (unit == 0 || unit == 8 || unit == 12 || unit == 17) {
            resolution->insertSeparator(resolution->count());
            resolution->setItemData(resolution->count() - 1, unit == 0 ? kSeparatorTag : -unit);
        }
        resolution->addItem(DSTimePartitionViewController::labelForTimeUnit(unit), unit);
    }
    tl->addWidget(resolution);
    c->time_options_view = time_options;
    c->time_resolution_button = resolution;
    QObject::connect(resolution, &QComboBox::activated, c,
                     [c, resolution](int i) { c->selectTimeResolution(resolution->itemData(i).toInt()); });
    for (QWidget *pane : {pie, continuous, time_options, survival_options, repeated})
        options->addWidget(pane);
    options->addStretch(1);
    top_layout->addLayout(options);
    vertical->addPane(top);
    auto *covariates = new DSCovariatePaneView;
    covariates->setObjectName(QStringLiteral("covariate_pane"));
    auto *cov_layout = new QVBoxLayout(covariates);
    cov_layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *cov = c->covariate_controller->covariate_view)
        cov_layout->addWidget(cov);
    vertical->addPane(covariates);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 2);
    graphics_layout->addWidget(vertical);
    splitter->addPane(graphics);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    c->summary_view = view;
    c->summary_splitter = splitter;
    c->summary_graphics_pane = graphics;
    c->covariate_pane = covariates;
    c->stats_table = table;
    c->stats_delegate = delegate;
    c->stat_picture = picture;
    c->column_filter_field = filter;
    c->number_of_columns_label = count;
    c->treat_as_categories_view = categories_view;
    c->treat_as_survival_times_view = survival_view;
    c->treat_as_button_view = popup_view;
    c->treat_as_categories_button = categories;
    c->treat_as_survival_times_button = survival;
    c->treat_as_popup_button = popup;
    c->confidence_view = confidence;
    c->confidence_slider = slider;
    c->confidence_label = conf_label;
    c->pie_chart_options_view = pie;
    c->continuous_options_view = continuous;
    c->survival_options_view = survival_options;
    c->repeated_measures_options_view = repeated;
    c->show_missing_button = missing;
    c->repeated_measures_button = repeated_box;
    c->histogram_bin_size_label = bin_label;
    c->histogram_bin_size_slider = bin_slider;
    c->censoring_label = censoring;
    c->bottom_line_pane = bottom_line;

    QObject::connect(filter, &QLineEdit::textEdited, c, [c] { c->updateFilter(); });
    QObject::connect(categories, &QCheckBox::clicked, c, [c] { c->toggleTreatAsCategoriesForSelectedColumns(); });
    QObject::connect(survival, &QCheckBox::clicked, c, [c] { c->toggleTreatAsSurvivalTimesForSelectedColumns(); });
    QObject::connect(popup, &QComboBox::activated, c, [c, popup](int i) { c->setDataType(popup->itemData(i).toInt()); });
    QObject::connect(slider, &QSlider::valueChanged, c,
                     [c](int v) { c->setConfidenceLevel(double(v) / kConfidenceSteps); });
    QObject::connect(missing, &QCheckBox::clicked, c, [c](bool on) { c->toggleShowMissing(on); });
    QObject::connect(repeated_box, &QCheckBox::clicked, c, [c](bool on) { c->toggleRepeatedMeasures(on); });
    QObject::connect(bin_slider, &QSlider::valueChanged, c, [c](int v) { c->selectHistogramResolutionLevel(v); });
    QObject::connect(splitter, &QSplitter::splitterMoved, c, [c] {
        DSTableWorkingState *state = state_of(c->activeTable());
        if (!state)
            return;
        const bool shown = c->isGraphicsPaneShown();
        if (shown != state->showSummaryCharts) {
            state->showSummaryCharts = shown;
            c->refreshView(nullptr);
        }
    });
    top_level_objects << view;
    return true;
}

void DSSummaryViewController::didLoadNib()
{
    QObject::connect(stats_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { stats_delegate->outlineViewSelectionDidChange(); });
    QObject::connect(stats_table, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        DSTableWorkingState *state = state_of(activeTable());
        auto chosen = [state] {
            size_t n = 0;
            const DSColumnSelection &selection = state->column_selection();
            for (size_t i = 0; i < selection.count(); ++i)
                n += selection.numberOfCategoriesAtIndex(i);
            return n;
        };
        if (!state)
            return;
        const size_t before = chosen();
        stats_delegate->outlineViewItemWillCollapse(index);
        if (chosen() != before)
            refreshView(nullptr);
    });
    DSStatDocumentViewController::didLoadNib();
}

void DSSummaryViewController::teardown()
{
    if (covariate_controller)
        covariate_controller->teardown();
    if (the_bottom_line_controller)
        the_bottom_line_controller->teardown();
    DSStatDocumentViewController::teardown();
}

// ---- Filtered columns

int64_t DSSummaryViewController::refreshFilteredColumns()
{
    filtered_columns.clear();
    DSTableWorkingState *state = state_of(activeTable());
    if (!state)
        return 0;
    for (DSColumn *column : state->columnsMatching(state->column_filter_summary))
        filtered_columns.push_back(column->index());
    state->column_selection().unionWithColumnIndexes(filtered_columns);
    return int64_t(filtered_columns.size());
}

DSColumn *DSSummaryViewController::columnAtFilteredIndex(int64_t index) const
{
    DSTable *table = activeTable();
    if (!table || index < 0 || index >= int64_t(filtered_columns.size()))
        return nullptr;
    return table->columnAtIndex(filtered_columns[size_t(index)]);
}

int64_t DSSummaryViewController::columnIndexAtFilteredIndex(int64_t index) const
{
    return index >= 0 && index < int64_t(filtered_columns.size()) ? filtered_columns[size_t(index)] : -1;
}

int64_t DSSummaryViewController::filteredIndexOfColumnIndex(int64_t index) const
{
    auto it = std::find(filtered_columns.begin(), filtered_columns.end(), index);
    return it == filtered_columns.end() ? -1 : int64_t(it - filtered_columns.begin());
}

// ---- Refreshing

void DSSummaryViewController::refreshView(QObject *)
{
    if (is_refreshing() || !stats_table)
        return;
    setIs_refreshing(true);
    DSTable *table = activeTable();
    if (DSTableWorkingState *state = state_of(table)) {
        if (column_filter_field->text().toStdString() != state->column_filter_summary)
            column_filter_field->setText(QString::fromStdString(state->column_filter_summary));
        const int64_t mask = table->summary_table_column_mask();
        const auto &columns = ds_summary_table_columns();
        for (size_t i = 0; i < columns.size(); ++i)
            stats_table->setColumnHidden(int(i), (mask & columns[i].bit) == 0);
    }
    setIs_refreshing(false);
    refreshSummaryTableSelection(nullptr);
    refreshSummaryViewNoTable(nullptr);
}

void DSSummaryViewController::refreshSummaryTableSelection(QObject *)
{
    if (is_refreshing_selection || !stats_table)
        return;
    is_refreshing_selection = true;
    DSTableWorkingState *state = state_of(activeTable());
    stats_delegate->reloadData();
    for (int i = 0; i < stats_delegate->model()->columnCount(); ++i)
        if (!stats_table->isColumnHidden(i) && i != 0)
            stats_table->resizeColumnToContents(i);
    if (state) {
        const DSColumnSelection &selection = state->column_selection();
        QItemSelection rows;
        const int last = stats_delegate->model()->columnCount() - 1;
        for (size_t i = 0; i < selection.count(); ++i) {
            const QModelIndex row = stats_delegate->indexOfColumn(selection[i]);
            if (!row.isValid())
                continue;
            if (selection.numberOfCategoriesAtIndex(i) == 0) {
                rows.select(row, row.siblingAtColumn(last));
                continue;
            }
            stats_table->expand(row);
            for (const auto &category : selection.categoriesAtIndex(i)) {
                const QModelIndex child = stats_delegate->indexOfCategory(selection[i], category->index);
                if (child.isValid())
                    rows.select(child, child.siblingAtColumn(last));
            }
        }
        if (rows.isEmpty())
            stats_table->clearSelection();
        else
            stats_table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    is_refreshing_selection = false;
}

void DSSummaryViewController::refreshSummaryViewNoTable(QObject *)
{
    DSTable *table = activeTable();
    DSTableWorkingState *state = state_of(table);
    if (build_model_controls)
        build_model_controls->refreshBuildModelControls();
    if (!state || !stat_picture)
        return;
    stat_picture->update();
    // The tutorial may have begun or ended since the last refresh.
    if (summary_splitter)
        summary_splitter->refreshCollapsibility();
    if (state->showSummaryCharts != isGraphicsPaneShown())
        showHideSummaryGraphics(nullptr);

    DSColumn *column = state->active_column();
    const DSColumnSelection &selection = state->column_selection();
    QWidget *pane = nullptr;
    if (column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column)))
        pane = pie_chart_options_view;
    else if (column && column->treat_as_survival_times())
        pane = survival_options_view;
    else if (column && dynamic_cast<DSTimeColumn *>(column))
        pane = time_options_view;
    else if (column && dynamic_cast<DSNumericColumn *>(column)) {
        pane = continuous_options_view;
        refreshHistogramBinSizeLabel(nullptr);
    } else if (selection.count() > 1 &&
               ((selection.allNumeric() && !selection.anySurvivalTimes() && !selection.anyCategories()) ||
                selection.allConformableCategories()))
        pane = repeated_measures_options_view;
    for (QWidget *each : {pie_chart_options_view.data(), continuous_options_view.data(), time_options_view.data(),
                          survival_options_view.data(), repeated_measures_options_view.data()})
        if (each)
            each->setVisible(each == pane);
    show_missing_button->setChecked(table->show_missing_values());
    repeated_measures_button->setEnabled(!table->show_paired_differences());
    repeated_measures_button->setChecked(table->repeated_measures() || table->show_paired_differences());

    refreshTutorial(nullptr);
    refreshTreatAsCategoriesButton(nullptr);
    refreshTimeResolutionButton(nullptr);
    // One icon for a column, another while a single category is active.
    if (formatting_options_button)
        formatting_options_button->setIcon(formatting_options_button->style()->standardIcon(
            state->active_column_category() ? QStyle::SP_FileDialogInfoView : QStyle::SP_FileDialogDetailedView));
    refreshCensoringLabel(nullptr);
    covariate_controller->refreshView(nullptr);
    refreshTheBottomLine(nullptr);
    refreshConfidenceViews(nullptr);
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshColumnFormatForDocument(document());
}

void DSSummaryViewController::showHideFormattingOptions(QObject *sender)
{
    if (document())
        document()->showHideFormattingOptions(sender);
}

void DSSummaryViewController::refreshTheBottomLine(QObject *)
{
    the_bottom_line_controller->refreshView(nullptr);
}

void DSSummaryViewController::refreshTreatAsCategoriesButton(QObject *)
{
    DSTable *table = activeTable();
    DSTableWorkingState *state = state_of(table);
    if (!state || !treat_as_categories_button)
        return;
    const DSColumnSelection &selection = state->column_selection();
    const int64_t n = int64_t(selection.count());
    int64_t c = 0, s = 0, k = 0, tc = 0, ts = 0;
    for (DSColumn *column : selection.columns()) {
        c += column->canBeTreatedAsCategories();
        s += column->canBeTreatedAsSurvivalTimes();
        k += dynamic_cast<DSNumericColumn *>(column) != nullptr;
        tc += column->treat_as_categories();
        ts += column->treat_as_survival_times();
    }
    bool categories = false, survival = false, popup = false;
    if (n == 0)
        categories = true;
    else if (k == n)
        popup = true;
    else if (s == n)
        survival = true;
    else
        categories = c == n;
    treat_as_categories_view->setVisible(categories);
    treat_as_survival_times_view->setVisible(survival);
    treat_as_button_view->setVisible(popup);
    const QSignalBlocker block(treat_as_popup_button);
    treat_as_categories_button->setEnabled(c > 0);
    if (state->active_column_category())
        treat_as_categories_button->setCheckState(Qt::Checked);
    else
        treat_as_categories_button->setCheckState(tc == 0 ? Qt::Unchecked : tc < n ? Qt::PartiallyChecked : Qt::Checked);
    treat_as_survival_times_button->setCheckState(ts == 0 ? Qt::Unchecked : ts < n ? Qt::PartiallyChecked : Qt::Checked);
    int tag = kValues;
    if (n > 0 && tc == n)
        tag = kCategories;
    else if (n > 0 && ts == n)
        tag = kSurvivalTimes;
    else if (n == 1 && selection[0]->isFrequencyWeight())
        tag = kFrequencyWeights;
    treat_as_popup_button->setCurrentIndex(treat_as_popup_button->findData(tag));
    // The frequency-weights item takes one column.
    if (auto *model = qobject_cast<QStandardItemModel *>(treat_as_popup_button->model()))
        if (QStandardItem *item = model->item(kFrequencyWeights))
            item->setEnabled(n == 1);
}

void DSSummaryViewController::refreshHistogramBinSizeLabel(QObject *)
{
    DSTableWorkingState *state = state_of(activeTable());
    auto *column = state ? dynamic_cast<DSNumericColumn *>(state->active_column()) : nullptr;
    if (!column || !document())
        return;
    const uint8_t *zoom = nullptr;
    const uint64_t zoom_length = session()->zoomMask(&zoom);
    const ds_stats_s stats = DSStatHistogramPainter::minMaxStatsForMask(zoom, int64_t(zoom_length), column);
    double low = stats.min, high = stats.max;
    const int64_t level = std::max<int64_t>(1, int64_t(column->histogram_resolution_level()));
    ds_exact_s step{};
    ds_choose_bin_step(level, kHistogramBins, int32_t(column->resolutionScheme()), &low, &high, &step);
    // Byte counts keep their own formatter; very large steps read compactly
    // and very small ones in scientific notation, where the column's own
    // digits would round them to nothing ("0").
    const std::unique_ptr<DSNumberFormatterICU> own = ds_column_number_formatter(column);
    DSShortNumberFormatter big;
    big.setNumberStyle(kDecimalNumberStyle);
    DSSmallNumberFormatter little;
    little.setNumberStyle(kDecimalNumberStyle);
    little.setUsesScientificFormatter(true);
    const DSNumberFormatterICU *formatter = own.get();
    if (own->numberStyle() == kByteCountNumberStyle) {
    } else if (step.exponent >= 5) {
        formatter = &big;
    } else if (step.exponent <= -4) {
        formatter = &little;
    } else if (step.exponent < 0) {
        own->setMinimumFractionDigits(int(-step.exponent));
        own->setMaximumFractionDigits(int(-step.exponent));
    }
    histogram_bin_size_label->setText(ds_picture_string_from_number(formatter, ds_step_value(step)));
    const QSignalBlocker block(histogram_bin_size_slider);
    histogram_bin_size_slider->setValue(int(-level));
}

void DSSummaryViewController::refreshTimeResolutionButton(QObject *)
{
    DSTableWorkingState *state = state_of(activeTable());
    auto *column = state ? dynamic_cast<DSTimeColumn *>(state->active_column()) : nullptr;
    if (!column || !time_resolution_button)
        return;
    const int tag = column->do_fix_time_unit() ? int(column->fixed_time_unit()) : kAutomaticTimeUnit;
    const QSignalBlocker block(time_resolution_button);
    DSTimePartitionViewController::updateTimeResolutionButton(time_resolution_button, tag, column->minimumTimeUnit(),
                                                              column->isTimeOfDay());
}

void DSSummaryViewController::selectTimeResolution(int tag)
{
    DSTableWorkingState *state = state_of(activeTable());
    auto *column = state ? dynamic_cast<DSTimeColumn *>(state->active_column()) : nullptr;
    if (!column || tag == kSeparatorTag || (tag < 0 && tag != kAutomaticTimeUnit))
        return;
    column->setDo_fix_time_unit(tag != kAutomaticTimeUnit);
    if (tag != kAutomaticTimeUnit)
        column->setFixed_time_unit(tag);
    if (DSColumnCaches *caches = DSColumnStatistics::caches(column))
        caches->temp_summary.reset();
    document()->session().processPendingChanges();
    refreshView(nullptr);
}

void DSSummaryViewController::refreshCensoringLabel(QObject *)
{
    DSTableWorkingState *state = state_of(activeTable());
    DSColumn *column = state ? state->active_column() : nullptr;
    if (!column || !column->treat_as_survival_times() || !censoring_label)
        return;
    const uint8_t *mask = nullptr;
    const uint64_t length = getMask(&mask);
    const double f = DSColumnSurvival::fractionOfCensoredObservationsForMask(column, mask, int64_t(length));
    QPalette palette = censoring_label->palette();
    const QPalette app = QApplication::palette();
    if (f == 0) {
        censoring_label->setText(QStringLiteral("0 censored"));
        palette.setColor(QPalette::WindowText, app.color(QPalette::PlaceholderText));
    } else {
        censoring_label->setText(f < 0.01 ? QStringLiteral("< 1% censored")
                                          : QStringLiteral("%1% censored").arg(std::lround(f * 100)));
        palette.setColor(QPalette::WindowText, app.color(QPalette::WindowText));
    }
    censoring_label->setPalette(palette);
}

void DSSummaryViewController::refreshConfidenceViews(QObject *)
{
    DSTable *table = activeTable();
    confidence_slider->setEnabled(table != nullptr);
    confidence_label->setEnabled(table != nullptr);
    if (!table)
        return;
    const QSignalBlocker block(confidence_slider);
    confidence_slider->setValue(int(std::lround(table->confidence_level() * kConfidenceSteps)));
    confidence_label->setText(
        QStringLiteral("%1%").arg(ds_picture_string_from_number(nullptr, std::round(table->confidence_level() * 1000) / 10)));
}

// ---- Selection

QList<DSColumn *> DSSummaryViewController::selectedColumns() const
{
    QList<DSColumn *> out;
    if (DSTableWorkingState *state = state_of(activeTable()))
        for (DSColumn *column : state->column_selection().columns())
            out << column;
    return out;
}

QList<DSColumn *> DSSummaryViewController::clickedOrSelectedColumns() const
{
    DSStatsOutlineDelegate::Row *clicked = stats_table ? stats_table->clickedRow : nullptr;
    if (!clicked || stats_table->isRowSelected(clicked))
        return selectedColumns();
    return {clicked->column};
}

QVariantList DSSummaryViewController::valuesOfClickedOrSelectedCategories() const
{
    QVariantList out;
    DSStatsOutlineDelegate::Row *clicked = stats_table ? stats_table->clickedRow : nullptr;
    if (clicked && !stats_table->isRowSelected(clicked)) {
        if (clicked->category)
            out << QString::fromStdString(clicked->category->stringValue());
        return out;
    }
    DSTableWorkingState *state = state_of(activeTable());
    if (!state)
        return out;
    const DSColumnSelection &selection = state->column_selection();
    for (size_t i = 0; i < selection.count(); ++i)
        if (selection.numberOfCategoriesAtIndex(i) > 0) {
            for (const auto &category : selection.categoriesAtIndex(i))
                out << QString::fromStdString(category->nonNullValue().stringValue());
            break;
        }
    return out;
}

void DSSummaryViewController::deselectAllColumns()
{
    if (stats_table)
        stats_table->clearSelection();
}

void DSSummaryViewController::scrollSummaryTablesToSelectedRows(QObject *sender)
{
    if (stats_table) {
        const QModelIndexList rows = stats_table->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            stats_table->scrollTo(rows.front());
    }
    covariate_controller->scrollCovariateTableToSelectedRows(sender);
}

// ---- Deletion

void DSSummaryViewController::willDeleteColumns()
{
    refreshFilteredColumns();
}

void DSSummaryViewController::didDeleteColumnAtIndex(int64_t index)
{
    DSTable *table = activeTable();
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return;
    state->column_selection().removeAllColumns();
    if (index == -1) {
        deselectAllColumns();
        return;
    }
    int64_t position = filteredIndexOfColumnIndex(index);
    refreshFilteredColumns();
    if (filtered_columns.empty())
        return;
    if (position < 0 || position >= int64_t(filtered_columns.size()))
        position = int64_t(filtered_columns.size()) - 1;
    if (DSColumn *column = columnAtFilteredIndex(position))
        state->column_selection().addColumn(column);
}

// ---- Actions

void DSSummaryViewController::setConfidenceLevel(double level)
{
    DSTable *table = activeTable();
    DSTableWorkingState *state = state_of(table);
    if (!state)
        return;
    table->setConfidence_level(level);
    for (DSColumn *column : state->column_selection().columns())
        if (DSColumnCaches *caches = DSColumnStatistics::caches(column))
            caches->temp_summary.reset();
    if (document())
        document()->session().processPendingChanges();
    stat_picture->update();
    covariate_controller->refreshViewsWithConfidence();
    // The intervals depend on the level; the other statistics stay cached.
    stats_delegate->model()->layoutChanged();
    stats_table->viewport()->update();
    refreshConfidenceViews(nullptr);
    refreshTheBottomLine(nullptr);
}

void DSSummaryViewController::setDataType(int tag)
{
    DSTable *table = activeTable();
    DSStatDocument *doc = document();
    if (!table || !doc)
        return;
    bool weights_changed = false;
    std::vector<DSColumn *> columns;
    for (DSColumn *column : selectedColumns()) {
        columns.push_back(column);
        column->setTreat_as_categories(tag == kCategories);
        column->setTreat_as_survival_times(tag == kSurvivalTimes);
        if (tag == kFrequencyWeights) {
            table->setFrequency_weights_column(column);
            table->setApply_frequency_weights(true);
            weights_changed = true;
        } else if (table->frequency_weights_column() == column) {
            table->setFrequency_weights_column(nullptr);
            table->setApply_frequency_weights(false);
            weights_changed = true;
        }
    }
    doc->session().processPendingChanges();
    if (weights_changed)
        doc->purgeStatsAndRefreshModuleViewForAllColumns();
    else
        doc->purgeStatsAndRefreshModuleViewForColumns(columns);
}

void DSSummaryViewController::toggleTreatAsCategoriesForSelectedColumns()
{
    if (document())
        document()->toggleTreatAsCategoriesForColumns(selectedColumns());
}

void DSSummaryViewController::toggleTreatAsSurvivalTimesForSelectedColumns()
{
    if (document())
        document()->toggleTreatAsSurvivalTimesForColumns(selectedColumns());
}

void DSSummaryViewController::toggleShowMissing(bool on)
{
    if (DSTable *table = activeTable()) {
        table->setShow_missing_values(on);
        refreshSummaryViewNoTable(nullptr);
    }
}

void DSSummaryViewController::toggleRepeatedMeasures(bool on)
{
    if (DSTable *table = activeTable()) {
        table->setRepeated_measures(on);
        refreshSummaryViewNoTable(nullptr);
    }
}

void DSSummaryViewController::selectHistogramResolutionLevel(int value)
{
    DSTableWorkingState *state = state_of(activeTable());
    auto *column = state ? dynamic_cast<DSNumericColumn *>(state->active_column()) : nullptr;
    if (!column)
        return;
    column->setDoubleForKey("histogram_resolution_level", double(-value));
    column->purgeImages();
    refreshSummaryViewNoTable(nullptr);
}

bool DSSummaryViewController::isGraphicsPaneShown() const
{
    if (!summary_splitter || summary_splitter->count() < 2)
        return false;
    const QList<int> sizes = summary_splitter->sizes();
    // A splitter not laid out yet has no sizes: follow the table's flag.
    if (sizes.value(0) == 0 && sizes.value(1) == 0)
        return !summary_graphics_pane->isHidden();
    return sizes.value(1) > 0 && !summary_graphics_pane->isHidden();
}

void DSSummaryViewController::showHideSummaryGraphics(QObject *)
{
    DSTableWorkingState *state = state_of(activeTable());
    if (!state || !summary_splitter)
        return;
    const int total = std::max(1, summary_splitter->width());
    if (state->showSummaryCharts) {
        summary_graphics_pane->show();
        const double minimum = summary_graphics_pane->minimumWidth();
        const int width = int(std::clamp(last_graphics_pane_width, minimum, std::max(minimum, double(total) - 200)));
        summary_splitter->setSizes({std::max(1, total - width), width});
    } else {
        const QList<int> sizes = summary_splitter->sizes();
        if (sizes.value(1) > 0)
            last_graphics_pane_width = sizes.value(1);
        summary_graphics_pane->hide();
    }
}

void DSSummaryViewController::openBuildModelHelp()
{
    ds_open_help_anchor("Korvid_overview_about_models", summary_view ? summary_view->window() : nullptr);
}

void DSSummaryViewController::updateFilter()
{
    DSTableWorkingState *state = state_of(activeTable());
    if (!state)
        return;
    state->column_filter_summary = column_filter_field->text().toStdString();
    refreshView(nullptr);
    if (DSColumn *column = state->active_column()) {
        const QModelIndex index = stats_delegate->indexOfColumn(column);
        if (index.isValid())
            stats_table->scrollTo(index);
    }
}

void DSSummaryViewController::setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count)
{
    covariate_controller->setQQPlotQuantiles(values, weights, count);
}
