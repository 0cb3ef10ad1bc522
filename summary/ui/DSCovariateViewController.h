// The covariate pane of the Summary: a filterable outline of the table's
// columns with their correlation, r squared, covariance and p-value against
// the active column (or category); selecting rows sets the table's covariate
// selection, which the bottom line tests against. While model building is
// unlocked a check box per column marks the covariate set. Beside the
// outline the covariate picture shows the selection against the covariates;
// where no picture fits, the picture area says what to select.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

#include "DSCovariatePictureView.h"
#include "store/DSValue.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSColumnRowsOutlineDelegate.h"
#include "DSStatDocumentOutlineDelegate.h"
#include "DSStatDocumentViewController.h"

class DSColumn;
class DSColumnCategory;
class DSCovariateViewController;
class DSPairedDifferencesOptionsViewController;
class DSSummaryViewController;
class DSTable;

struct DSCovariateTableColumnInfo {
    const char *identifier;
    const char *title;
    int64_t bit;
};
// "enabled" (no bit: the check boxes), then the five masked columns.
const std::vector<DSCovariateTableColumnInfo> &ds_covariate_table_columns();

class DSCovariateOutlineDelegate : public DSColumnRowsOutlineDelegate {
    Q_OBJECT
public:
    explicit DSCovariateOutlineDelegate(QObject *parent = nullptr);
    DSCovariateViewController *covariate_controller() const;
    DSTable *active_table() const;

    int64_t numberOfChildrenOfItem(Item item) override;
    Item childOfItem(int64_t index, Item item) override;
    bool isItemExpandable(Item item) override;
    QVariant valueForItem(Item item, const QString &identifier) override;
    std::optional<DSCellNumberFormat> numberFormatterForItem(Item item, const QString &identifier,
                                                             DSStyle *style) override;
    QColor textColorForItem(Item item, const QString &identifier, DSStyle *style) override;
    bool isItemEnabled(Item item, const QString &identifier) override;
    bool isCheckBoxColumn(const QString &identifier) override { return identifier == QLatin1String("enabled"); }
    bool setValue(const QVariant &value, Item item, const QString &identifier) override;
    void didSetValueForItem(Item item, const QString &identifier, uint32_t movement) override;
    bool shouldWriteItemToPasteboard(Item) override { return false; }

    void outlineViewSelectionDidChange();

private:
    const uint8_t *temp_mask = nullptr;
    uint64_t temp_mask_len = 0;
};

// The covariates outline: takes columns dragged from the statistics table
// as covariates; remembers the clicked row of its context menu.
class DSCovariatesTableView : public QTreeView {
    Q_OBJECT
public:
    explicit DSCovariatesTableView(QWidget *parent = nullptr);
    DSCovariateOutlineDelegate *outlineDelegate = nullptr;
    DSCovariateViewController *controller = nullptr;
    QPointer<QMenu> context_menu;
    DSCovariateOutlineDelegate::Row *clickedRow = nullptr;
    QList<DSCovariateOutlineDelegate::Row *> selectedRows() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A click or key selects nothing while the tutorial refuses it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
};

class DSCovariateViewController : public DSStatDocumentViewController, public DSCovariatePictureViewOwner {
    Q_OBJECT
public:
    explicit DSCovariateViewController(QObject *parent = nullptr);
    QString nibName() const override { return QStringLiteral("DSStatDocumentCovariate"); }
    void didLoadNib() override;

    void refreshView(QObject *sender) override;
    void refreshCovariateTableSelection(QObject *sender);
    void refreshCovariateScatterplotAndButtons(QObject *sender);
    void refreshViewsWithConfidence();
    void scrollCovariateTableToSelectedRows(QObject *sender);
    void updateFilter();
    int64_t refreshFilteredColumns();
    int64_t numberOfFilteredColumns() const { return int64_t(filtered_columns.size()); }
    DSColumn *columnAtFilteredIndex(int64_t index) const;
    void selectAllVisible();
    void deselectAllVisible();
    void toggleTreatAsCategories();
    void deselectCovariates();
    void swapSelection();
    void defineMissingValues();
    // Columns dropped from the statistics table become the covariates.
    bool acceptDropOfColumns(const QByteArray &payload);
    QList<DSColumn *> clickedOrSelectedCovariates() const;
    QVariantList valuesOfClickedOrSelectedCategories() const;
    // The values of the clicked category, or of the first covariate's
    // selected categories, as stored.
    std::vector<DSValue> categoryValuesOfClickedOrSelectedRows() const;
    void selectContinuousDistribution(int tag);
    void setCovariateGraphType(int tag);
    void setPairedDifferencesGraphType(int tag);
    // The scatterplot's options while it shows; else the active covariate's
    // partition with one column, the paired-differences popover with several.
    void showPartitionPopover(QWidget *sender);
    // Picture options: each writes to the active table and refreshes.
    void selectBarChartType(int tag);
    void toggleSortByPrevalence(bool on);
    void setSortByLowerConfidenceBound(bool on);
    void setShowConstantHazardLine(bool on);
    void setShowSurvivalMedians(bool on);
    void setShowConfidenceBands(bool on);
    void selectProportionBarType(int tag);
    // Whether the partition button can edit the covariate's grouping, and
    // whether the scatterplot shows the column against the covariate.
    static bool enablePartitionForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates);
    static bool enableScatterplotForColumn(DSColumn *column, DSColumn *covariate);
    // The option pane shown now (null when none).
    QWidget *shownOptionPane() const;
    // Unhides the view and moves it into the container at its right edge.
    static void addSubview(QWidget *view, QWidget *container);
    void setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count);
    // The text of the picture area where no covariate picture fits.
    QString pictureStateText() const;
    // The covariate picture's answers to clicks.
    void refreshAfterPictureClick(QObject *sender) override;
    void showHideFormattingOptions(QObject *sender) override;
    void scrollToCovariate(DSColumn *covariate) override;
    // Recomputes the covariate picture's size and redraws it.
    void refreshCovariatePicture();

    DSSummaryViewController *summary_controller = nullptr;
    std::vector<int64_t> filtered_columns;
    QPointer<QWidget> covariate_view;
    QPointer<DSCovariatesTableView> covariates_table;
    QPointer<QLineEdit> covariate_filter_field;
    QPointer<QLabel> covariate_picture;
    QPointer<DSCovariatePictureView> covariate_picture_view;
    QPointer<QWidget> covariate_picture_scroll;
    QPointer<QCheckBox> covariate_treat_as_categories_button;
    QPointer<QPushButton> covariate_deselect_button, covariate_check_button, covariate_uncheck_button;
    QPointer<QWidget> covariate_check_buttons_view, covariate_select_buttons_view;
    // The option panes of a numeric column: the distribution it is tested
    // against, and how its groups are compared.
    QPointer<QWidget> continuous_distribution_options_view, continuous_covariates_options_view;
    QPointer<QComboBox> continuous_distribution_button, covariate_graph_type_button;
    // Shown instead of the graph types for two columns' paired differences.
    QPointer<QComboBox> paired_differences_graph_type_button;
    QPointer<QPushButton> covariate_partition_button;
    QPointer<QWidget> proportion_bars_options_view, covariate_bar_chart_options_view,
        time_column_bar_chart_options_view, time_column_covariate_options_view, survival_covariate_options_view,
        survival_curve_options_view, survival_multiple_curve_options_view;
    QPointer<QWidget> continuous_covariates_buttons_view, paired_differences_buttons_view, covariate_partition_view;
    QPointer<QComboBox> proportion_bar_type_button, bar_chart_type_button, time_bar_chart_type_button,
        time_covariate_bar_chart_type_button, survival_covariate_bar_chart_type_button;
    QPointer<QCheckBox> sort_by_lower_ci_button, sort_by_prevalence_button, time_sort_by_prevalence_button,
        survival_show_constant_hazard_line_button, survival_show_confidence_band_button, survival_show_medians_button;
    DSPairedDifferencesOptionsViewController *paired_differences_options_controller = nullptr;
    class DSScatterplotOptionsViewController *scatterplot_options_controller = nullptr;
    DSCovariateOutlineDelegate *outline_delegate = nullptr;
    bool is_refreshing_pane = false;

private:
    friend bool DSStatDocumentCovariate_nib(QObject *owner, QObjectList &top_level_objects);
    // Writes a picture option to the active table; refreshes the whole pane
    // or only the picture and its buttons.
    void setTableOption(const std::function<void(DSTable *)> &write, bool wholeView);
};

// The context menu of the covariates outline.
class DSCovariateMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSCovariateViewController *covariate_controller = nullptr;
    void menuNeedsUpdate(QMenu *menu) override;
};

bool DSStatDocumentCovariate_nib(QObject *owner, QObjectList &top_level_objects);
