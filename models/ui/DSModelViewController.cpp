#include "DSModelViewController.h"

#include "DSDesktopOpen.h"
#include "DSHelpButton.h"
#include "DSSmallNumberFormatter.h"

#include <QToolButton>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "DSColumn.h"
#include "DSCensoringPopovers.h"
#include "DSColumnCategory.h"
#include "DSPopover.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryVariable.h"
#include "DSIndicatorColumn.h"
#include "DSDocumentServices.h"
#include "DSEstimatePreview.h"
#include "DSModelFamilies.h"
#include "DSModelTableValues.h"
#include "DSNibRegistry.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSDateFormatterICU.h"
#include "DSPredictModule.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSRegressionPostEstimator.h"
#include "DSResidualPictureView.h"
#include "DSStatDocument.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTimeColumn.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

namespace {

int progress_delay_ms = 400;
// The prediction type whose results column shows the interval.
constexpr int64_t kIntervalPrediction = 2;

struct ColumnInfo {
    const char *title;
    const char *identifier;
    int64_t mask;
};
// The columns of the two lists, in order, with their bit of the model's masks.
const ColumnInfo kOutcomeColumns[] = {
    {"Name", "variable", 1},       {"Model", "model", 2},
    {"Count", "observations", 4},  {"R\u00b2", "unadjusted-r-squared", 16},
    {"Adjusted R\u00b2", "adjusted-r-squared", 32}, {"Log-Likelihood", "log-likelihood", 64},
    {"Running Time", "running-time", 128},
};
const ColumnInfo kExplanatoryColumns[] = {
    {"", "enabled", 0},
    {"Name", "variable", 1},
    {"Coefficient", "coefficient", 2},
    {"Standard Error", "std-error", 4},
    {"Visualization", "preview", 8},
    {"Z-score", "z-score", 16},
    {"P-value", "p-value", 32},
    {"Significance", "significance", 64},
    {"90% Confidence Interval", "confidence-interval-90", 256},
    {"95% Confidence Interval", "confidence-interval-95", 512},
    {"99% Confidence Interval", "confidence-interval-99", 1024},
};
constexpr int kOutcomeColumnCount = int(std::size(kOutcomeColumns));
constexpr int kExplanatoryColumnCount = int(std::size(kExplanatoryColumns));

int column_of(const ColumnInfo *columns, int count, const char *identifier)
{
    for (int i = 0; i < count; ++i)
        if (std::string_view(columns[i].identifier) == identifier)
            return i;
    return -1;
}

QString format_with(DSStyle *style, const char *key, double value)
{
    if (std::isnan(value))
        return QString();
    const DSNumberFormatterICU *formatter = style ? style->numberFormatterForKey(key) : nullptr;
    if (formatter)
        if (std::optional<std::string> text = formatter->stringFromNumber(value))
            return QString::fromStdString(*text);
    return QString::number(value, 'g', 6);
}

QStandardItem *text_item(const QString &text)
{
    auto *item = new QStandardItem(text.isEmpty() ? QStringLiteral("-") : text);
    item->setEditable(false);
    item->setDropEnabled(false);
    item->setDragEnabled(false);
    return item;
}

QString bars_text(int bars)
{
    return bars <= 0 ? QString() : QString(bars, QChar(0x25AE));
}

std::vector<int64_t> index_list(const QByteArray &text)
{
    std::vector<int64_t> out;
    for (const QByteArray &piece : text.split('-')) {
        int64_t v = 0;
        const auto r = std::from_chars(piece.constData(), piece.constData() + piece.size(), v);
        if (r.ec == std::errc() && !piece.isEmpty())
            out.push_back(v);
    }
    return out;
}

// The categories a drag moves within the outcome of the row `parent`: the
// second numbers of its "outcome:category" pairs, or none when the parent is
// not an outcome row or any pair belongs to another outcome.
std::vector<int64_t> ds_moved_category_positions(const QMimeData *data, const QModelIndex &parent)
{
    if (!parent.isValid() || parent.data(DSModelRowKind).toInt() != DSModelRowOutcome)
        return {};
    auto *o = reinterpret_cast<DSOutcomeVariable *>(parent.data(DSModelRowObject).value<quintptr>());
    if (!o)
        return {};
    std::vector<int64_t> positions;
    for (const QByteArray &pair : data->data(QLatin1String(ds_model_types::OutcomeCategoriesIndex)).split('-')) {
        const QList<QByteArray> parts = pair.split(':');
        int64_t outcome = -1, category = -1;
        if (parts.size() != 2 ||
            std::from_chars(parts[0].constData(), parts[0].constData() + parts[0].size(), outcome).ec != std::errc() ||
            std::from_chars(parts[1].constData(), parts[1].constData() + parts[1].size(), category).ec != std::errc() ||
            outcome != o->index() || category < 0 || category >= o->category_count)
            return {};
        positions.push_back(category);
    }
    return positions;
}

// The results table's cells: a pop-up for a cell with choices, the
// standard line editor for the others.
class DSResultsCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList choices = index.data(DSModelRowChoices).toStringList();
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *popup = new QComboBox(parent);
        popup->setObjectName(QStringLiteral("results_cell_popup"));
        popup->addItems(choices);
        return popup;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *popup = qobject_cast<QComboBox *>(editor))
            popup->setCurrentIndex(index.data(DSModelRowNumber).toInt());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *popup = qobject_cast<QComboBox *>(editor))
            model->setData(index, qlonglong(popup->currentIndex()), DSModelRowNumber);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// ---- Outline view and items

DSModelOutlineView::DSModelOutlineView(QWidget *parent) : QTreeView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setAlternatingRowColors(true);
    setUniformRowHeights(true);
    header()->setSectionsMovable(false);
}

void DSModelOutlineView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && deleteSelection) {
        deleteSelection();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void DSModelOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!context_menu)
        return QTreeView::contextMenuEvent(event);
    const QModelIndex at = indexAt(event->pos());
    if (at.isValid() && !selectionModel()->isRowSelected(at.row(), at.parent()))
        setCurrentIndex(at);
    emit context_menu->aboutToShow();
    context_menu->exec(event->globalPos());
}

DSModelOutlineItems::DSModelOutlineItems(bool outcomes, DSModelViewController *owner)
    : QStandardItemModel(owner), outcomes_(outcomes), owner_(owner)
{
}

QStringList DSModelOutlineItems::mimeTypes() const
{
    if (outcomes_)
        return {QLatin1String(ds_model_types::OutcomeVariablesIndex),
                QLatin1String(ds_model_types::OutcomeCategoriesIndex),
                QLatin1String(ds_model_types::ExplanatoryVariablesIndex)};
    return {QLatin1String(ds_model_types::ExplanatoryVariablesIndex)};
}

QMimeData *DSModelOutlineItems::mimeData(const QModelIndexList &indexes) const
{
    QStringList outcomes, categories, variables;
    std::set<std::pair<int, const void *>> seen;
    for (const QModelIndex &index : indexes) {
        if (index.column() != 0)
            continue;
        const int kind = index.data(DSModelRowKind).toInt();
        const QString number = QString::number(index.data(DSModelRowIndex).toLongLong());
        if (kind == DSModelRowOutcome)
            outcomes << number;
        else if (kind == DSModelRowCategory)
            categories << QStringLiteral("%1:%2").arg(index.parent().data(DSModelRowIndex).toLongLong()).arg(number);
        else if (kind == DSModelRowVariable)
            variables << number;
        else
            return nullptr; // estimates and the constant are not dragged
    }
    const int kinds = int(!outcomes.isEmpty()) + int(!categories.isEmpty()) + int(!variables.isEmpty());
    if (kinds != 1)
        return nullptr;
    auto *data = new QMimeData;
    if (!outcomes.isEmpty())
        data->setData(QLatin1String(ds_model_types::OutcomeVariablesIndex), outcomes.join(QLatin1Char('-')).toLatin1());
    else if (!categories.isEmpty())
        data->setData(QLatin1String(ds_model_types::OutcomeCategoriesIndex),
                      categories.join(QLatin1Char('-')).toLatin1());
    else
        data->setData(QLatin1String(ds_model_types::ExplanatoryVariablesIndex),
                      variables.join(QLatin1Char('-')).toLatin1());
    return data;
}

bool DSModelOutlineItems::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent) const
{
    if (!data || row < 0)
        return false; // a drop onto a row itself is refused
    DSRegressionModel *model = owner_->activeModel();
    if (!model)
        return false;
    if (outcomes_) {
        if (data->hasFormat(QLatin1String(ds_model_types::OutcomeVariablesIndex)))
            return !parent.isValid();
        if (data->hasFormat(QLatin1String(ds_model_types::OutcomeCategoriesIndex)))
            return !ds_moved_category_positions(data, parent).empty();
        if (data->hasFormat(QLatin1String(ds_model_types::ExplanatoryVariablesIndex))) {
            const std::vector<int64_t> numbers =
                index_list(data->data(QLatin1String(ds_model_types::ExplanatoryVariablesIndex)));
            return !numbers.empty() &&
                   dynamic_cast<DSExplanatoryColumnVariable *>(model->explanatoryVariableAtIndex(numbers.front()));
        }
        return false;
    }
    return data->hasFormat(QLatin1String(ds_model_types::ExplanatoryVariablesIndex)) && !parent.isValid() &&
           row <= int(model->sortedExplanatoryVariables().size());
}

bool DSModelOutlineItems::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The controller rebuilds the rows from the entities: nothing is moved here.
    if (outcomes_)
        owner_->dropOnOutcomes(data, row, parent);
    else
        owner_->dropOnExplanatory(data, row);
    return false;
}

DSResultsTableItems::DSResultsTableItems(DSModelViewController *owner) : QStandardItemModel(owner), owner_(owner) {}

QStringList DSResultsTableItems::mimeTypes() const { return {QLatin1String(ds_model_types::PredictionIndex)}; }

QMimeData *DSResultsTableItems::mimeData(const QModelIndexList &indexes) const
{
    std::set<int> rows;
    for (const QModelIndex &index : indexes)
        rows.insert(index.row());
    if (rows.empty())
        return nullptr;
    QStringList numbers;
    for (int r : rows)
        numbers << QString::number(r);
    auto *data = new QMimeData;
    data->setData(QLatin1String(ds_model_types::PredictionIndex), numbers.join(QLatin1Char('-')).toLatin1());
    return data;
}

bool DSResultsTableItems::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent) const
{
    // Only between rows: a drop onto a row is refused.
    return data && data->hasFormat(QLatin1String(ds_model_types::PredictionIndex)) && row >= 0 &&
           !parent.isValid() && owner_->activeModel() && row <= rowCount();
}

bool DSResultsTableItems::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The controller rebuilds the rows from the entities: nothing is moved here.
    owner_->dropOnResults(data, row);
    return false;
}

// ---- Controller

std::function<MLKContext_s *()> &DSModelViewController::contextProvider()
{
    static std::function<MLKContext_s *()> provider;
    return provider;
}

void DSModelViewController::setProgressDelayForTesting(int milliseconds) { progress_delay_ms = milliseconds; }

DSModelViewController::DSModelViewController(QObject *parent) : DSStatDocumentViewController(parent) {}

DSModelViewController::~DSModelViewController() = default;

DSTable *DSModelViewController::activeTable() const
{
    return document() ? document()->session().activeTable() : nullptr;
}

DSRegressionModel *DSModelViewController::activeModel() const
{
    DSTable *table = activeTable();
    return table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
}

bool DSStatDocumentModel_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSModelViewController *>(owner);
    if (!c)
        return false;
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("model_pane"));
    auto *pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("results_splitter"));
    splitter->setChildrenCollapsible(true);
    pane_layout->addWidget(splitter);

    // The upper pane: the model view, or the Predict view in its place.
    auto *upper = new QWidget;
    upper->setObjectName(QStringLiteral("model_and_predict_pane"));
    upper->setMinimumHeight(300);
    auto *upper_layout = new QVBoxLayout(upper);
    upper_layout->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(upper);

    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("model_view"));
    auto *view_layout = new QHBoxLayout(view);
    view_layout->setContentsMargins(4, 4, 4, 4);
    auto *sides = new QSplitter(Qt::Horizontal);
    view_layout->addWidget(sides);

    // The outcome side.
    auto *outcome_side = new QWidget;
    outcome_side->setMinimumWidth(280);
    auto *outcome_layout = new QVBoxLayout(outcome_side);
    outcome_layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("model_title_label"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    outcome_layout->addWidget(title);
    auto *outcome_split = new QSplitter(Qt::Vertical);
    // The tutorial enables and disables the Model view's controls in four
    // groups, found by these names: the outcome list with the family
    // options, the residual options, the explanatory list with its
    // options, and the hypothesis options.
    auto *outcomes_top = new QWidget;
    outcomes_top->setObjectName(QStringLiteral("outcome_table_views"));
    auto *outcomes_top_layout = new QVBoxLayout(outcomes_top);
    outcomes_top_layout->setContentsMargins(0, 0, 0, 0);
    auto *outcomes = new DSModelOutlineView;
    outcomes->setObjectName(QStringLiteral("outcome_table"));
    outcomes->setMinimumHeight(80);
    c->outcome_items = new DSModelOutlineItems(true, c);
    outcomes->setModel(c->outcome_items);
    outcomes_top_layout->addWidget(outcomes, 1);

    // Family choices: one of the three groups shows.
    auto *binary = new QGroupBox(QStringLiteral("Model"));
    binary->setObjectName(QStringLiteral("binary_model_options_view"));
    auto *binary_layout = new QHBoxLayout(binary);
    c->binary_model_matrix = new QButtonGroup(binary);
    for (auto [title_text, tag] : {std::pair{"Linear", 0}, std::pair{"Logit", 201}, std::pair{"Probit", 210}}) {
        auto *radio = new QRadioButton(QString::fromLatin1(title_text));
        radio->setObjectName(QStringLiteral("binary_model_%1").arg(tag));
        c->binary_model_matrix->addButton(radio, tag);
        binary_layout->addWidget(radio);
    }
    auto *category = new QGroupBox(QStringLiteral("Model"));
    category->setObjectName(QStringLiteral("category_model_options_view"));
    auto *category_layout = new QHBoxLayout(category);
    c->category_model_matrix = new QButtonGroup(category);
    for (auto [title_text, tag] : {std::pair{"Multinomial Logit", 300}, std::pair{"Ordered Logit", 400},
                                   std::pair{"Ordered Probit", 410}}) {
        auto *radio = new QRadioButton(QString::fromLatin1(title_text));
        radio->setObjectName(QStringLiteral("category_model_%1").arg(tag));
        c->category_model_matrix->addButton(radio, tag);
        category_layout->addWidget(radio);
    }
    auto *cardinal = new QWidget;
    cardinal->setObjectName(QStringLiteral("cardinal_model_options_view"));
    auto *cardinal_layout = new QVBoxLayout(cardinal);
    cardinal_layout->setContentsMargins(0, 0, 0, 0);
    auto make_family_popup = [&](const char *name, const char *view_name, bool time) {
        auto *holder = new QWidget;
        holder->setObjectName(QString::fromLatin1(view_name));
        auto *h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(QStringLiteral("Model:")));
        auto *popup = new QComboBox;
        popup->setObjectName(QString::fromLatin1(name));
        popup->addItem(QStringLiteral("Linear"), 0);
        popup->addItem(QStringLiteral("Log-Linear"), 10);
        if (!time) {
            popup->addItem(QStringLiteral("Poisson"), 100);
            popup->addItem(QStringLiteral("Geometric"), 120);
            popup->addItem(QStringLiteral("Negative Binomial"), 132);
        }
        popup->addItem(QStringLiteral("Cox Proportional Hazards"), 600);
        h->addWidget(popup, 1);
        cardinal_layout->addWidget(holder);
        return std::pair{holder, popup};
    };
    auto [nontime_view, nontime] = make_family_popup("cardinal_nontime_model_button",
                                                     "cardinal_nontime_model_options_view", false);
    auto [time_view, time] = make_family_popup("cardinal_time_model_button", "cardinal_time_model_options_view", true);
    // Weights, exposure and the Cox options.
    auto *weights = new QWidget;
    weights->setObjectName(QStringLiteral("weight_options_view"));
    auto *weights_layout = new QHBoxLayout(weights);
    weights_layout->setContentsMargins(0, 0, 0, 0);
    auto *weight_check = new QCheckBox(QStringLiteral("Weight by:"));
    weight_check->setObjectName(QStringLiteral("weight_by_checkbox"));
    auto *weight_popup = new QComboBox;
    weight_popup->setObjectName(QStringLiteral("weight_by_button"));
    weights_layout->addWidget(weight_check);
    weights_layout->addWidget(weight_popup, 1);
    cardinal_layout->addWidget(weights);
    auto *exposure = new QWidget;
    exposure->setObjectName(QStringLiteral("exposure_options_view"));
    auto *exposure_layout = new QHBoxLayout(exposure);
    exposure_layout->setContentsMargins(0, 0, 0, 0);
    exposure_layout->addWidget(new QLabel(QStringLiteral("Exposure:")));
    auto *exposure_popup = new QComboBox;
    exposure_popup->setObjectName(QStringLiteral("exposure_button"));
    exposure_layout->addWidget(exposure_popup, 1);
    cardinal_layout->addWidget(exposure);
    auto *censoring = new QWidget;
    censoring->setObjectName(QStringLiteral("censoring_options_view"));
    auto *censoring_layout = new QHBoxLayout(censoring);
    censoring_layout->setContentsMargins(0, 0, 0, 0);
    auto *cox = new QToolButton;
    cox->setObjectName(QStringLiteral("cox_model_configure_button"));
    cox->setText(QStringLiteral("Cox Model Options\u2026"));
    cox->setCheckable(true);
    censoring_layout->addWidget(cox);
    censoring_layout->addStretch(1);
    cardinal_layout->addWidget(censoring);

    outcomes_top_layout->addWidget(binary);
    outcomes_top_layout->addWidget(category);
    outcomes_top_layout->addWidget(cardinal);
    outcome_split->addWidget(outcomes_top);
    auto *residuals = new DSModelPicturePane(DSModelPicture::Residual, c);
    residuals->setObjectName(QStringLiteral("residual_scatterplot"));
    residuals->setMinimumHeight(240);
    outcome_split->addWidget(residuals);
    // The outcome list keeps its height; the residual picture takes up a
    // change of the window's.
    outcome_split->setStretchFactor(0, 0);
    outcome_split->setStretchFactor(1, 1);
    auto *plot_options = new QWidget;
    plot_options->setObjectName(QStringLiteral("residual_scatterplot_options_view"));
    auto *plot_layout = new QHBoxLayout(plot_options);
    plot_layout->setContentsMargins(0, 0, 0, 0);
    plot_layout->addWidget(new QLabel(QStringLiteral("Plot against:")));
    auto *plot_against = new QComboBox;
    plot_against->setObjectName(QStringLiteral("plot_against_column_button"));
    plot_layout->addWidget(plot_against, 1);
    auto *add_to_model = new QPushButton(QStringLiteral("Add to Model"));
    add_to_model->setObjectName(QStringLiteral("add_to_model_button"));
    plot_layout->addWidget(add_to_model);
    c->residual_scatterplot_options_view = plot_options;
    c->plot_against_column_button = plot_against;
    c->add_to_model_button = add_to_model;
    outcome_layout->addWidget(outcome_split, 1);
    // The residual graph choices of a two-valued outcome; the linear ones are never shown.
    auto *linear_graphs = new QWidget;
    linear_graphs->setObjectName(QStringLiteral("residual_graph_linear_options_view"));
    linear_graphs->hide();
    auto *binary_graphs = new QWidget;
    binary_graphs->setObjectName(QStringLiteral("residual_graph_binary_options_view"));
    auto *binary_graphs_layout = new QHBoxLayout(binary_graphs);
    binary_graphs_layout->setContentsMargins(0, 0, 0, 0);
    c->residual_graph_binary_matrix = new QButtonGroup(binary_graphs);
    c->residual_graph_binary_matrix->setExclusive(true);
    QAbstractButton *graph_buttons[3] = {};
    int graph_at = 0;
    for (auto [title_text, name, tag] :
         {std::tuple{"Residuals", "residual_graph_binary_residuals_button", 1},
          std::tuple{"ROC Curve", "residual_graph_binary_roc_curve_button", 12},
          std::tuple{"Fit Test", "residual_graph_binary_test_fit_button", 13}}) {
        auto *button = new QToolButton;
        button->setText(QString::fromLatin1(title_text));
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        c->residual_graph_binary_matrix->addButton(button, tag);
        binary_graphs_layout->addWidget(button);
        graph_buttons[graph_at++] = button;
    }
    binary_graphs_layout->addStretch(1);
    auto *residual_graph_options = new QWidget;
    residual_graph_options->setObjectName(QStringLiteral("residual_graph_residual_options_view"));
    auto *residual_graph_layout = new QVBoxLayout(residual_graph_options);
    residual_graph_layout->setContentsMargins(0, 0, 0, 0);
    auto *scatterplot_views = new QWidget;
    scatterplot_views->setObjectName(QStringLiteral("scatterplot_views"));
    auto *scatterplot_views_layout = new QVBoxLayout(scatterplot_views);
    scatterplot_views_layout->setContentsMargins(0, 0, 0, 0);
    scatterplot_views_layout->addWidget(plot_options);
    residual_graph_layout->addWidget(scatterplot_views);
    auto *roc_options = new QWidget;
    roc_options->setObjectName(QStringLiteral("residual_graph_roc_curve_options_view"));
    auto *roc_layout = new QHBoxLayout(roc_options);
    roc_layout->setContentsMargins(0, 0, 0, 0);
    auto *roc_note = new QLabel(QStringLiteral("A record counts as positive when its predicted chance lies above the cutoff."));
    roc_note->setWordWrap(true);
    roc_layout->addWidget(roc_note, 1);
    QToolButton *roc_help = ds_help_button(QStringLiteral("roc_curve_help_button"));
    roc_layout->addWidget(roc_help, 0, Qt::AlignTop);
    QObject::connect(roc_help, &QToolButton::clicked, c, [c] { c->openROCCurveHelp(); });
    outcome_layout->addWidget(linear_graphs);
    outcome_layout->addWidget(binary_graphs);
    outcome_layout->addWidget(residual_graph_options);
    outcome_layout->addWidget(roc_options);
    c->residual_graph_linear_options_view = linear_graphs;
    c->residual_graph_binary_options_view = binary_graphs;
    c->residual_graph_residual_options_view = residual_graph_options;
    c->residual_graph_roc_curve_options_view = roc_options;
    c->residual_graph_binary_residuals_button = graph_buttons[0];
    c->residual_graph_binary_roc_curve_button = graph_buttons[1];
    c->residual_graph_binary_test_fit_button = graph_buttons[2];
    sides->addWidget(outcome_side);

    // The explanatory side.
    auto *explanatory_side = new QWidget;
    explanatory_side->setMinimumWidth(440);
    auto *explanatory_layout = new QVBoxLayout(explanatory_side);
    explanatory_layout->setContentsMargins(0, 0, 0, 0);
    auto *explanatory_split = new QSplitter(Qt::Vertical);
    auto *explanatory_top = new QWidget;
    explanatory_top->setObjectName(QStringLiteral("explanatory_table_views"));
    auto *explanatory_top_layout = new QVBoxLayout(explanatory_top);
    explanatory_top_layout->setContentsMargins(0, 0, 0, 0);
    auto *variables = new DSModelOutlineView;
    variables->setObjectName(QStringLiteral("explanatory_table"));
    variables->setMinimumHeight(150);
    // The Visualization cells: 105 by 13 points.
    variables->setIconSize(QSize(105, 13));
    c->explanatory_items = new DSModelOutlineItems(false, c);
    variables->setModel(c->explanatory_items);
    explanatory_top_layout->addWidget(variables, 1);
    auto *options = new QWidget;
    options->setObjectName(QStringLiteral("explanatory_options_view"));
    auto *options_layout = new QHBoxLayout(options);
    options_layout->setContentsMargins(0, 0, 0, 0);
    auto *robust = new QCheckBox(QStringLiteral("Robust standard errors"));
    robust->setObjectName(QStringLiteral("robust_checkbox"));
    auto *clustered = new QCheckBox(QStringLiteral("Clustered"));
    clustered->setObjectName(QStringLiteral("clustered_checkbox"));
    auto *fixed = new QCheckBox(QStringLiteral("Fixed effects:"));
    fixed->setObjectName(QStringLiteral("fixed_effects_checkbox"));
    auto *fixed_popup = new QComboBox;
    fixed_popup->setObjectName(QStringLiteral("fixed_effects_button"));
    options_layout->addWidget(robust);
    options_layout->addWidget(clustered);
    QToolButton *robust_help = ds_help_button(QStringLiteral("robust_se_help_button"));
    options_layout->addWidget(robust_help);
    QObject::connect(robust_help, &QToolButton::clicked, c, [c] { c->openRobustSEHelp(); });
    options_layout->addWidget(fixed);
    options_layout->addWidget(fixed_popup, 1);
    auto *odds = new QWidget;
    odds->setObjectName(QStringLiteral("odds_ratio_options_view"));
    auto *odds_layout = new QHBoxLayout(odds);
    odds_layout->setContentsMargins(0, 0, 0, 0);
    auto *odds_popup = new QComboBox;
    odds_popup->setObjectName(QStringLiteral("odds_ratio_button"));
    odds_popup->addItem(QStringLiteral("Coefficients"), 0);
    odds_popup->addItem(QStringLiteral("Odds Ratios"), 1);
    odds_layout->addWidget(odds_popup);
    options_layout->addWidget(odds);
    explanatory_top_layout->addWidget(options);
    explanatory_split->addWidget(explanatory_top);
    auto *hypothesis = new DSModelPicturePane(DSModelPicture::Coefficient, c);
    hypothesis->setObjectName(QStringLiteral("hypothesis_tester"));
    hypothesis->setMinimumHeight(150);
    explanatory_split->addWidget(hypothesis);
    // The hypothesis picture keeps its height; the list takes up a change.
    explanatory_split->setStretchFactor(0, 1);
    explanatory_split->setStretchFactor(1, 0);
    explanatory_layout->addWidget(explanatory_split, 1);
    // The hypothesis options: one coefficient's null hypothesis, or the joint one.
    auto *hypothesis_options = new QWidget;
    hypothesis_options->setObjectName(QStringLiteral("hypothesis_tester_options_view"));
    auto *hypothesis_options_outer = new QHBoxLayout(hypothesis_options);
    hypothesis_options_outer->setContentsMargins(0, 0, 0, 0);
    auto *hypothesis_views = new QWidget;
    hypothesis_views->setObjectName(QStringLiteral("hypothesis_tester_views"));
    hypothesis_options_outer->addWidget(hypothesis_views);
    auto *hypothesis_options_layout = new QHBoxLayout(hypothesis_views);
    hypothesis_options_layout->setContentsMargins(0, 0, 0, 0);
    auto *scalar = new QWidget;
    scalar->setObjectName(QStringLiteral("scalar_null_hypothesis_view"));
    auto *scalar_layout = new QHBoxLayout(scalar);
    scalar_layout->setContentsMargins(0, 0, 0, 0);
    scalar_layout->addWidget(new QLabel(QStringLiteral("Null hypothesis:")));
    c->scalar_null_hypothesis_matrix = new QButtonGroup(scalar);
    // The side codes of the p-value: 0 two-sided, 1 the lower tail (the
    // test of beta >= 0), -1 the upper tail (of beta <= 0). A button's id
    // is the code plus one, as a button group reserves -1.
    for (auto [title_text, side] : {std::pair{"\u03b2 = 0", 0}, std::pair{"\u03b2 \u2265 0", 1},
                                    std::pair{"\u03b2 \u2264 0", -1}}) {
        auto *radio = new QRadioButton(QString::fromUtf8(title_text));
        radio->setObjectName(QStringLiteral("scalar_null_hypothesis_%1").arg(side));
        c->scalar_null_hypothesis_matrix->addButton(radio, side + 1);
        scalar_layout->addWidget(radio);
    }
    scalar_layout->addStretch(1);
    auto *vector = new QWidget;
    vector->setObjectName(QStringLiteral("vector_null_hypothesis_view"));
    auto *vector_layout = new QHBoxLayout(vector);
    vector_layout->setContentsMargins(0, 0, 0, 0);
    vector_layout->addWidget(new QLabel(QStringLiteral("Joint null hypothesis:")));
    auto *vector_popup = new QComboBox;
    vector_popup->setObjectName(QStringLiteral("vector_null_hypothesis_button"));
    vector_popup->addItem(QStringLiteral("All coefficients are zero"), qlonglong(DSNullAllZero));
    vector_popup->addItem(QStringLiteral("All coefficients are equal"), qlonglong(DSNullAllEqual));
    vector_popup->addItem(QStringLiteral("The coefficients sum to zero"), qlonglong(DSNullSumZero));
    vector_popup->addItem(QStringLiteral("The coefficients sum to one"), qlonglong(DSNullSumOne));
    vector_layout->addWidget(vector_popup, 1);
    hypothesis_options_layout->addWidget(scalar, 1);
    hypothesis_options_layout->addWidget(vector, 1);
    explanatory_layout->addWidget(hypothesis_options);
    c->hypothesis_tester_options_view = hypothesis_options;
    c->scalar_null_hypothesis_view = scalar;
    c->vector_null_hypothesis_view = vector;
    c->vector_null_hypothesis_button = vector_popup;
    sides->addWidget(explanatory_side);
    sides->setStretchFactor(0, 2);
    sides->setStretchFactor(1, 3);
    upper_layout->addWidget(view);

    // The results pane: the message of a failed fit, then the predictions.
    auto *results = new QWidget;
    results->setObjectName(QStringLiteral("results_pane"));
    auto *results_layout = new QVBoxLayout(results);
    results_layout->setContentsMargins(4, 2, 4, 4);
    auto *message_row = new QHBoxLayout;
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("fit_message_label"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, QColor(170, 20, 20));
    message->setPalette(red);
    message_row->addWidget(message, 1);
    auto *again = new QPushButton(QStringLiteral("Fit Again"));
    again->setObjectName(QStringLiteral("fit_again_button"));
    message_row->addWidget(again);
    results_layout->addLayout(message_row);
    auto *predictions = new DSModelOutlineView;
    // Rows are reordered by dragging them within the table.
    predictions->setDragDropMode(QAbstractItemView::InternalMove);
    predictions->setDragEnabled(true);
    predictions->setDropIndicatorShown(true);
    predictions->setObjectName(QStringLiteral("results_table"));
    predictions->setItemDelegate(new DSResultsCellDelegate(predictions));
    predictions->setRootIsDecorated(false);
    predictions->setSelectionMode(QAbstractItemView::SingleSelection);
    predictions->setSelectionBehavior(QAbstractItemView::SelectRows);
    c->results_items = new DSResultsTableItems(c);
    predictions->setModel(c->results_items);
    results_layout->addWidget(predictions, 1);
    auto *results_bar = new QHBoxLayout;
    auto *delete_prediction = new QPushButton(QStringLiteral("Delete Prediction"));
    delete_prediction->setObjectName(QStringLiteral("prediction_delete_button"));
    results_bar->addStretch(1);
    results_bar->addWidget(delete_prediction);
    results_layout->addLayout(results_bar);
    splitter->addWidget(results);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    auto *drawer = new QToolButton;
    drawer->setObjectName(QStringLiteral("results_drawer_button"));
    drawer->setText(QStringLiteral("Predictions"));
    drawer->setCheckable(true);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 0, 4, 2);
    bottom->addWidget(drawer);
    bottom->addStretch(1);
    pane_layout->addLayout(bottom);

    c->model_pane = pane;
    c->model_and_predict_pane = upper;
    c->model_view = view;
    c->results_splitter = splitter;
    c->results_pane = results;
    c->results_table = predictions;
    c->results_drawer_button = drawer;
    c->prediction_delete_button = delete_prediction;
    c->fit_again_button = again;
    c->fit_message_label = message;
    c->outcome_table = outcomes;
    c->explanatory_table = variables;
    c->hypothesis_tester = hypothesis;
    c->residual_scatterplot = residuals;
    c->cardinal_model_options_view = cardinal;
    c->binary_model_options_view = binary;
    c->category_model_options_view = category;
    c->cardinal_nontime_model_button = nontime;
    c->cardinal_time_model_button = time;
    c->cardinal_nontime_model_options_view = nontime_view;
    c->cardinal_time_model_options_view = time_view;
    c->weight_options_view = weights;
    c->exposure_options_view = exposure;
    c->censoring_options_view = censoring;
    c->weight_by_checkbox = weight_check;
    c->weight_by_button = weight_popup;
    c->exposure_button = exposure_popup;
    c->fixed_effects_button = fixed_popup;
    c->odds_ratio_button = odds_popup;
    c->cox_model_configure_button = cox;
    c->odds_ratio_options_view = odds;
    c->explanatory_options_view = options;
    c->robust_checkbox = robust;
    c->clustered_checkbox = clustered;
    c->fixed_effects_checkbox = fixed;
    c->model_title_label = title;
    top_level_objects << pane;
    return true;
}

void DSModelViewController::didLoadNib()
{
    DSStatDocumentViewController::didLoadNib();
    outcome_table->setRootIsDecorated(true);
    outcome_table->deleteSelection = [this] { removeSelectedOutcomes(); };
    explanatory_table->deleteSelection = [this] { removeSelectedExplanatoryVariables(); };
    if (auto *results = qobject_cast<DSModelOutlineView *>(results_table.data())) {
        results->deleteSelection = [this] { deletePredictionByKey(); };
        auto *menu = new QMenu(results);
        menu->setObjectName(QStringLiteral("results_table_menu"));
        menu->addAction(QStringLiteral("Duplicate Prediction"), this, [this] { duplicateSelectedPrediction(); });
        menu->addAction(QStringLiteral("Delete Prediction"), this, [this] { deleteSelectedPrediction(); });
        results->context_menu = menu;
    }

    connect(outcome_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outcomeSelectionChanged(); });
    connect(explanatory_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { explanatorySelectionChanged(); });
    connect(explanatory_items, &QStandardItemModel::itemChanged, this,
            [this](QStandardItem *item) { explanatoryItemChanged(item); });
    connect(results_items, &QStandardItemModel::itemChanged, this,
            [this](QStandardItem *item) { resultsItemChanged(item); });
    connect(results_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { resultsSelectionChanged(); });
    connect(results_table->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { resultsColumnResized(column, width); });
    connect(outcome_table, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (is_refreshing())
            return;
        if (auto *o = reinterpret_cast<DSOutcomeVariable *>(index.data(DSModelRowObject).value<quintptr>());
            o && index.data(DSModelRowKind).toInt() == DSModelRowOutcome)
            o->setIs_expanded(true);
    });
    connect(outcome_table, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (is_refreshing())
            return;
        if (auto *o = reinterpret_cast<DSOutcomeVariable *>(index.data(DSModelRowObject).value<quintptr>());
            o && index.data(DSModelRowKind).toInt() == DSModelRowOutcome) {
            o->setIs_expanded(false);
            o->active_category = nullptr;
        }
    });
    connect(explanatory_table, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (is_refreshing())
            return;
        if (auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
            v && index.data(DSModelRowKind).toInt() == DSModelRowVariable)
            v->setIs_expanded(true);
    });
    connect(explanatory_table, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (is_refreshing())
            return;
        if (auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
            v && index.data(DSModelRowKind).toInt() == DSModelRowVariable)
            v->setIs_expanded(false);
    });

    connect(binary_model_matrix, &QButtonGroup::idClicked, this, [this](int id) { selectBinaryModel(id); });
    connect(category_model_matrix, &QButtonGroup::idClicked, this, [this](int id) { selectCategoryModel(id); });
    for (QComboBox *popup : {cardinal_nontime_model_button.data(), cardinal_time_model_button.data()})
        connect(popup, &QComboBox::activated, this,
                [this, popup](int i) { selectCardinalModel(popup->itemData(i).toLongLong()); });
    connect(robust_checkbox, &QCheckBox::clicked, this, [this](bool on) { toggleRobustStandardErrors(on); });
    connect(clustered_checkbox, &QCheckBox::clicked, this, [this](bool on) { toggleClusteredStandardErrors(on); });
    connect(fixed_effects_checkbox, &QCheckBox::clicked, this, [this](bool on) { toggleFixedEffects(on); });
    connect(weight_by_checkbox, &QCheckBox::clicked, this, [this](bool on) { toggleApplyWeights(on); });
    connect(odds_ratio_button, &QComboBox::activated, this,
            [this](int i) { selectReportingMethod(odds_ratio_button->itemData(i).toLongLong()); });
    auto column_choice = [this](QComboBox *popup, void (DSModelViewController::*select)(DSColumn *)) {
        connect(popup, &QComboBox::activated, this, [this, popup, select](int i) {
            DSTable *table = activeTable();
            const int64_t tag = popup->itemData(i).toLongLong();
            (this->*select)(table && tag >= 0 ? table->columnAtIndex(tag) : nullptr);
        });
    };
    column_choice(weight_by_button, &DSModelViewController::selectWeightColumn);
    column_choice(exposure_button, &DSModelViewController::selectExposureColumn);
    column_choice(fixed_effects_button, &DSModelViewController::selectFixedEffectsColumn);
    cox_model_controller = new DSCoxModelOptionsViewController(this);
    cox_model_controller->setOwner(this);
    connect(cox_model_configure_button, &QToolButton::clicked, this, [this] { showCoxModelOptions(); });
    connect(plot_against_column_button, &QComboBox::activated, this,
            [this](int i) { plotResidualsAgainst(plot_against_column_button->itemData(i).toLongLong()); });
    connect(add_to_model_button, &QPushButton::clicked, this, [this] { createExplanatoryVariable(); });
    connect(scalar_null_hypothesis_matrix, &QButtonGroup::idClicked, this,
            [this](int id) { selectScalarNullHypothesis(id - 1); });
    connect(vector_null_hypothesis_button, &QComboBox::activated, this,
            [this](int i) { selectVectorNullHypothesis(vector_null_hypothesis_button->itemData(i).toLongLong()); });
    connect(residual_graph_binary_matrix, &QButtonGroup::idClicked, this,
            [this](int id) { setResidualGraphBinaryType(id); });
    connect(results_drawer_button, &QToolButton::clicked, this, [this] { showHideResults(results_drawer_button); });
    connect(prediction_delete_button, &QPushButton::clicked, this, [this] { deleteActivePrediction(); });
    connect(fit_again_button, &QPushButton::clicked, this, [this] { fitAgain(); });
    connect(results_splitter, &QSplitter::splitterMoved, this, [this] { resultsSplitterMoved(); });

    // The results pane starts collapsed.
    results_splitter->setSizes({1, 0});
    lastResultsPaneHeight = 100.0;
}

void DSModelViewController::showCoxModelOptions()
{
    if (cox_model_controller)
        cox_model_controller->show(cox_model_configure_button);
}

void DSModelViewController::teardown()
{
    if (cox_model_controller) {
        cox_model_controller->closePopover();
        cox_model_controller->teardown();
    }
    session_.clear();
    DSStatDocumentViewController::teardown();
}

// ---- The fit

bool DSModelViewController::runFitIfNeeded(DSRegressionModel *model)
{
    if (!session_.shouldFit(model))
        return session_.fitErrorMessage(model).empty();
    MLKContext_s *context = contextProvider() ? contextProvider()() : nullptr;
    const uint8_t *mask = nullptr;
    const uint64_t length = session() ? session()->mask(&mask) : 0;
    // The views read what the fit writes: they stay still until it ends.
    if (model_pane)
        model_pane->setUpdatesEnabled(false);
    // The session tells of progress and the end on the fit's thread; both are
    // handed to this thread as events of `wait`, whose loop runs until told.
    QEventLoop wait;
    bool told = false;
    std::unique_ptr<QProgressDialog> progress;
    DSModelSession::Observer observer;
    observer.progress = [&wait, &progress](int64_t done, int64_t total) {
        QMetaObject::invokeMethod(&wait, [&progress, done, total] {
            if (progress && total > 1) {
                progress->setMaximum(int(total));
                progress->setValue(int(done));
            }
        }, Qt::QueuedConnection);
    };
    observer.finished = [&wait, &told] {
        QMetaObject::invokeMethod(&wait, [&wait, &told] {
            told = true;
            wait.quit();
        }, Qt::QueuedConnection);
    };
    if (!session_.startFit(model, mask, int64_t(length), context, std::move(observer))) {
        if (model_pane)
            model_pane->setUpdatesEnabled(true);
        return session_.fitErrorMessage(model).empty();
    }
    // A short fit ends with user input held back; a longer one shows a
    // progress window whose Cancel stops it.
    QTimer delay;
    delay.setSingleShot(true);
    connect(&delay, &QTimer::timeout, &wait, &QEventLoop::quit);
    delay.start(progress_delay_ms);
    if (!told)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (!told) {
        QWidget *window = model_pane ? model_pane->window() : nullptr;
        progress = std::make_unique<QProgressDialog>(
            QStringLiteral("Fitting \u201c%1\u201d\u2026").arg(QString::fromStdString(model->name())),
            QStringLiteral("Cancel"), 0, 0, window);
        progress->setObjectName(QStringLiteral("fit_progress"));
        progress->setWindowTitle(QStringLiteral("Fitting"));
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
        connect(progress.get(), &QProgressDialog::canceled, progress.get(), [this, &progress] {
            session_.stopFit();
            progress->setLabelText(QStringLiteral("Stopping\u2026"));
        });
        progress->show();
        while (!told)
            wait.exec(QEventLoop::AllEvents);
    }
    const bool ok = session_.finishFit();
    progress.reset();
    if (model_pane)
        model_pane->setUpdatesEnabled(true);
    return ok;
}

QString DSModelViewController::fitErrorMessage(DSRegressionModel *model) const
{
    return QString::fromStdString(session_.fitErrorMessage(model));
}

void DSModelViewController::fitAgain()
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    session_.fitAgain(model);
    if (document())
        document()->activeModelNeedsRegression(fit_again_button);
}

// ---- Refreshing

void DSModelViewController::refreshView(QObject *sender)
{
    if (!outcome_table)
        return;
    DSTable *table = activeTable();
    DSRegressionModel *model = activeModel();
    results_drawer_button->setChecked(table && ds_table_state::show_results(table));
    model_title_label->setText(model ? QString::fromStdString(model->name()) : QString());
    refreshExplanatoryView(sender);
    refreshOutcomeView(sender);
    refreshFitMessage();
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshEstimationCommandForDocument(document());
}

void DSModelViewController::refreshFitMessage()
{
    if (!fit_message_label)
        return;
    DSRegressionModel *model = activeModel();
    const QString message = model ? fitErrorMessage(model) : QString();
    fit_message_label->setText(message);
    fit_message_label->setVisible(!message.isEmpty());
    fit_again_button->setVisible(!message.isEmpty() && model && session_.isStopped(model));
    // A failure is read in the results pane, which opens for it.
    if (!message.isEmpty() && isResultsPaneCollapsed())
        showResultsPane();
}

void DSModelViewController::refreshOutcomeView(QObject *sender)
{
    refreshOutcomeTable();
    refreshOutcomeViewNoTable(sender);
}

void DSModelViewController::fillOutcomeItems(DSRegressionModel *model)
{
    outcome_items->clear();
    QStringList headers;
    for (const ColumnInfo &info : kOutcomeColumns)
        headers << QString::fromUtf8(info.title);
    outcome_items->setHorizontalHeaderLabels(headers);
    if (!model)
        return;
    DSStyle *s = style();
    const bool stale = model->needs_regression;
    for (DSOutcomeVariable *o : model->sortedOutcomeVariables()) {
        QList<QStandardItem *> row;
        DSColumn *column = o->column();
        QString name = QString::fromStdString(o->name());
        const bool two = o->treat_as_categories() && o->category_count == 2;
        if (two) {
            if (DSColumnCategory *nb = o->nonBaseCategory())
                name = QStringLiteral("[%1 = %2]").arg(QString::fromStdString(column ? column->name() : std::string()),
                                                      QString::fromStdString(nb->formattedValue()));
        } else if (!o->treat_as_categories() && o->cardinal_model() == 10) {
            name = QStringLiteral("ln(%1)").arg(QString::fromStdString(column ? column->name() : o->name()));
        }
        DSRegression *fit = stale ? nullptr : o->temp_regression();
        auto *first = text_item(name);
        first->setData(DSModelRowOutcome, DSModelRowKind);
        first->setData(QVariant::fromValue(quintptr(o)), DSModelRowObject);
        first->setData(qlonglong(o->index()), DSModelRowIndex);
        first->setDragEnabled(true);
        first->setDropEnabled(true);
        row << first << text_item(QString::fromStdString(o->modelName()));
        QString count;
        if (fit && fit->error_code == 0) {
            count = QString::number(fit->observation_count);
            if (two)
                if (DSColumnCategory *nb = o->nonBaseCategory())
                    count = QStringLiteral("%1/%2").arg(nb->count).arg(fit->observation_count);
        }
        row << text_item(count);
        const bool good = fit && fit->error_code == 0;
        row << text_item(good ? format_with(s, "ModelRSquaredFormatter", fit->unadjustedRSquared()) : QString());
        row << text_item(good ? format_with(s, "ModelRSquaredFormatter", fit->adjustedRSquared()) : QString());
        row << text_item(good ? format_with(s, "ModelLogLikelihoodFormatter", fit->log_likelihood) : QString());
        row << text_item(good ? QString::fromStdString(ds_model_running_time_text(fit->running_time)) : QString());
        const bool categories = o->treat_as_categories() && o->category_count != 2 && !o->is_binary_response();
        if (categories || (!o->treat_as_categories() && o->doCause())) {
            for (int64_t i = 0; i < o->category_count; ++i) {
                DSColumnCategory *cat = o->categoryAtIndex(i);
                if (!cat)
                    continue;
                QString text = QString::fromStdString(cat->formattedValue());
                // Numbered in an ordered model, unless an unlabelled number
                // names the category itself; causes are never numbered.
                const bool plain_number = !cat->label && cat->value().kind() != DSValue::Kind::String;
                if (categories && !plain_number && o->category_model() != 300)
                    text = QStringLiteral("%1. %2").arg(i + 1).arg(text);
                auto *child = text_item(text);
                child->setData(DSModelRowCategory, DSModelRowKind);
                child->setData(QVariant::fromValue(quintptr(o)), DSModelRowObject);
                child->setData(qlonglong(i), DSModelRowIndex);
                child->setDragEnabled(true);
                QList<QStandardItem *> child_row{child, text_item(QString()),
                                                 text_item(good ? QString::number(cat->count) : QString())};
                while (child_row.size() < kOutcomeColumnCount)
                    child_row << text_item(QString());
                if (cat->count == 0 || (o->category_model() == 300 && o->isBaseCategoryEqualToCategoryIndex(i)))
                    for (QStandardItem *each : child_row)
                        each->setForeground(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
                first->appendRow(child_row);
            }
        }
        outcome_items->appendRow(row);
    }
}

void DSModelViewController::refreshOutcomeTable()
{
    if (is_refreshing() || !outcome_table)
        return;
    setIs_refreshing(true);
    DSRegressionModel *model = activeModel();
    const int64_t mask = model ? model->int64ForKey("outcome_table_column_mask") : 0;
    fillOutcomeItems(model);
    for (int i = 0; i < kOutcomeColumnCount; ++i)
        outcome_table->setColumnHidden(i, !(mask & kOutcomeColumns[i].mask));
    for (int r = 0; r < outcome_items->rowCount(); ++r) {
        const QModelIndex index = outcome_items->index(r, 0);
        auto *o = reinterpret_cast<DSOutcomeVariable *>(index.data(DSModelRowObject).value<quintptr>());
        outcome_table->setExpanded(index, o && o->is_expanded());
    }
    outcome_table->resizeColumnToContents(0);
    if (model && model->active_outcome) {
        DSOutcomeVariable *o = model->active_outcome;
        const QModelIndex row = outcome_items->index(int(o->index()), 0);
        QModelIndex select = row;
        if (o->active_category && o->active_category->index < o->category_count) {
            o->active_category = o->categoryAtIndex(o->active_category->index);
            const QModelIndex child = outcome_items->index(int(o->active_category->index), 0, row);
            if (child.isValid())
                select = child;
        } else {
            o->active_category = nullptr;
        }
        outcome_table->selectionModel()->select(select, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    }
    setIs_refreshing(false);
}

void DSModelViewController::fillColumnMenu(QComboBox *button, DSColumn *current, const QString &none,
                                           const std::function<bool(DSColumn *)> &offered)
{
    button->clear();
    button->addItem(none, qlonglong(-1));
    DSTable *table = activeTable();
    if (table)
        for (DSColumn *column : table->sortedColumns())
            if (offered(column))
                button->addItem(QString::fromStdString(column->name()), qlonglong(column->index()));
    const int at = current ? button->findData(qlonglong(current->index())) : 0;
    button->setCurrentIndex(at < 0 ? 0 : at);
}

void DSModelViewController::refreshOutcomeViewNoTable(QObject *)
{
    if (is_refreshing() || !outcome_table)
        return;
    setIs_refreshing(true);
    DSRegressionModel *model = activeModel();
    DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
    const bool binary = o && o->is_binary_response();
    const bool categories = o && !binary && o->treat_as_categories();
    const bool cardinal = o && !binary && !categories;
    binary_model_options_view->setVisible(binary);
    category_model_options_view->setVisible(categories);
    cardinal_model_options_view->setVisible(cardinal);
    if (cardinal) {
        const bool time = dynamic_cast<DSTimeColumn *>(o->column()) != nullptr;
        cardinal_time_model_options_view->setVisible(time);
        cardinal_nontime_model_options_view->setVisible(!time);
        weight_options_view->setVisible(o->hasOptionalWeights());
        exposure_options_view->setVisible(o->hasOptionalExposure());
        censoring_options_view->setVisible(o->hasPredictionDistribution());
        cox_model_configure_button->setChecked(cox_model_controller && cox_model_controller->popover() &&
                                               cox_model_controller->popover()->isShown());
    }
    auto check = [](QButtonGroup *group, int64_t tag) {
        if (QAbstractButton *button = group->button(int(tag)))
            button->setChecked(true);
    };
    check(binary_model_matrix, o ? o->binary_model() : 0);
    check(category_model_matrix, o ? o->category_model() : 0);
    for (QComboBox *popup : {cardinal_nontime_model_button.data(), cardinal_time_model_button.data()}) {
        const int at = popup->findData(qlonglong(o ? o->cardinal_model() : 0));
        popup->setCurrentIndex(at < 0 ? 0 : at);
    }
    if (o && weight_options_view->isVisibleTo(model_view)) {
        const bool apply = o->roleIsApplied(DSRoleWeights);
        weight_by_checkbox->setChecked(apply);
        weight_by_button->setEnabled(apply);
    }
    auto numeric_values = [](DSColumn *c) { return dynamic_cast<DSNumericColumn *>(c) && !c->treat_as_categories(); };
    fillColumnMenu(weight_by_button, o ? o->roleColumn(DSRoleWeights) : nullptr, QString(), numeric_values);
    fillColumnMenu(exposure_button, o ? o->roleColumn(DSRoleExposure) : nullptr, QStringLiteral("Constant"),
                   numeric_values);
    if (exposure_button->count() > 1)
        exposure_button->insertSeparator(1);
    // The plot-against pop-up and the add-to-model button.
    plot_against_column_button->clear();
    const int64_t type = model ? model->int64ForKey("residual_scatterplot_type") : 0;
    auto *against = model ? static_cast<DSColumn *>(model->objectForKey("plot_against_column")) : nullptr;
    plot_against_column_button->addItem(QStringLiteral("Selected variable"), qlonglong(-1));
    plot_against_column_button->addItem(QStringLiteral("Predicted values"), qlonglong(-3));
    plot_against_column_button->addItem(QStringLiteral("Normal quantiles (Q-Q plot)"), qlonglong(-2));
    plot_against_column_button->insertSeparator(3);
    std::set<DSColumn *> used;
    if (model)
        for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v))
                used.insert(cv->column());
    if (DSTable *table = activeTable())
        for (DSColumn *column : table->sortedColumns())
            if (column->canBeModeledAsExplanatory() || used.count(column)) {
                QString title = QString::fromStdString(column->name());
                if (!column->title().empty())
                    title += QStringLiteral(" (%1)").arg(QString::fromStdString(column->title()));
                plot_against_column_button->addItem(title, qlonglong(column->index()));
            }
    const int at = type != 0 ? plot_against_column_button->findData(qlonglong(-type))
                   : against ? plot_against_column_button->findData(qlonglong(against->index()))
                             : -1;
    plot_against_column_button->setCurrentIndex(at);
    bool can_add = model && type == 0 && against && (!o || against != o->column());
    if (can_add && model)
        for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v); cv && cv->column() == against)
                can_add = !cv->is_included();
    add_to_model_button->setEnabled(can_add);
    // The residual graph of a two-valued outcome. A stored code of no choice
    // (a new model's 0) shows the residuals, as the picture does.
    residual_graph_linear_options_view->setVisible(false);
    residual_graph_binary_options_view->setVisible(binary);
    const int64_t graph = model ? model->int64ForKey("residual_binary_graph_type") : 0;
    const int64_t shown_graph = graph == 12 || graph == 13 ? graph : 1;
    if (binary)
        if (QAbstractButton *button = residual_graph_binary_matrix->button(int(shown_graph)))
            button->setChecked(true);
    residual_graph_roc_curve_options_view->setVisible(binary && shown_graph == 12);
    residual_graph_residual_options_view->setVisible(!binary || shown_graph == 1);
    if (residual_scatterplot)
        residual_scatterplot->pictureNeedsUpdate();
    setIs_refreshing(false);
}

void DSModelViewController::plotResidualsAgainst(int64_t tag)
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    if (tag < 0) {
        model->setInt64ForKey("residual_scatterplot_type", -tag);
    } else if (DSTable *table = activeTable()) {
        model->setObjectForKey("plot_against_column", table->columnAtIndex(tag));
        model->setInt64ForKey("residual_scatterplot_type", 0);
    }
    if (residual_scatterplot)
        residual_scatterplot->pictureNeedsUpdate();
    refreshView(plot_against_column_button);
}

void DSModelViewController::createExplanatoryVariable()
{
    DSRegressionModel *model = activeModel();
    DSTable *table = activeTable();
    const int64_t tag = plot_against_column_button->currentData().toLongLong();
    DSColumn *column = table && tag >= 0 ? table->columnAtIndex(tag) : nullptr;
    if (!model || !column)
        return;
    DSExplanatoryVariable *made = nullptr;
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
        if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v); cv && cv->column() == column) {
            cv->setIs_included(true);
            model->needs_regression = true;
            made = cv;
        }
    if (!made) {
        made = model->insertNewExplanatoryVariableWithColumn(column);
        rebuildResultsTable();
    }
    model->active_explanatory = made;
    if (residual_scatterplot)
        residual_scatterplot->pictureNeedsUpdate();
    document()->activeModelDidModifyVariableList(add_to_model_button);
    document()->refreshView(add_to_model_button);
    if (explanatory_table && made)
        explanatory_table->scrollTo(explanatory_items->index(int(made->index()), 0));
}

void DSModelViewController::fillExplanatoryItems(DSRegressionModel *model)
{
    explanatory_items->clear();
    QStringList headers;
    DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
    for (const ColumnInfo &info : kExplanatoryColumns) {
        QString title = QString::fromUtf8(info.title);
        if (o && std::string_view(info.identifier) == "coefficient" && !o->coefficientHeaderName().empty())
            title = QString::fromStdString(o->coefficientHeaderName());
        if (o && std::string_view(info.identifier) == "z-score" && !o->ZScoreHeaderName().empty())
            title = QString::fromStdString(o->ZScoreHeaderName());
        headers << title;
    }
    explanatory_items->setHorizontalHeaderLabels(headers);
    if (!model)
        return;
    DSStyle *s = style();
    const bool stale = model->needs_regression;
    DSRegression *fit = o && !stale ? o->temp_regression() : nullptr;
    const bool good = fit && fit->error_code == 0;
    const int64_t set = o ? o->active_coefficient_set() : -1;
    const int64_t scheme = DSUserDefaults::standardUserDefaults().integerForKey("significance_scheme");
    const char *coefficient_key = o && o->displayOddsRatios() ? "ModelOddsRatioFormatter" : "ModelCoefficientFormatter";

    // One row's numbers: coefficient, error, picture, z, p, bars and the
    // three intervals; `blank` leaves empty cells empty, without "-".
    using Interval = std::optional<std::pair<double, double>>;
    auto number_cells = [&](QList<QStandardItem *> &row, const DSEstimateValues &v, const char *key,
                            const QImage &image, const std::function<Interval(double)> &interval, bool blank) {
        auto cell = [&](const QString &text) {
            QStandardItem *item = text_item(text);
            if (blank && text.isEmpty())
                item->setText(QString());
            return item;
        };
        row << cell(format_with(s, key, v.coefficient));
        const QString se = format_with(s, "ModelStandardErrorFormatter", v.std_error);
        row << cell(se.isEmpty() ? se : QStringLiteral("(%1)").arg(se));
        // The estimate's coefficient picture; no placeholder.
        QStandardItem *preview = text_item(QString());
        preview->setText(QString());
        if (!image.isNull())
            preview->setData(image, Qt::DecorationRole);
        row << preview;
        row << cell(format_with(s, "ModelZScoreFormatter", v.z_score));
        row << cell(format_with(s, "ModelPValueFormatter", ds_p_value_to_show(v.p_value)));
        QStandardItem *bars = text_item(bars_text(ds_number_of_bars_for_p_value(v.p_value, scheme)));
        bars->setData(ds_number_of_bars_for_p_value(v.p_value, scheme), DSModelRowNumber);
        if (bars->text() == QLatin1String("-"))
            bars->setText(QString());
        row << bars;
        for (double level : {0.90, 0.95, 0.99}) {
            const Interval ci = interval(level);
            row << cell(ci ? QStringLiteral("(%1, %2)").arg(format_with(s, key, ci->first),
                                                           format_with(s, key, ci->second))
                           : QString());
        }
    };
    auto value_cells = [&](QList<QStandardItem *> &row, const DSRegressionEstimate *e, double p, bool blank) {
        DSEstimateValues v;
        QImage image;
        if (good && e) {
            v = ds_estimate_values(e, o, model, set, e->variable ? e->variable->null_hypothesis() : 0);
            image = ds_estimate_preview_image(o, e->variable, const_cast<DSRegressionEstimate *>(e), set, s);
        }
        if (!std::isnan(p))
            v.p_value = p;
        number_cells(row, v, coefficient_key, image, [&](double level) -> Interval {
            return good && e ? ds_estimate_interval(e, o, set, level) : std::nullopt;
        }, blank);
    };
    auto included_item = [](bool on, bool enabled) {
        auto *item = new QStandardItem;
        item->setCheckable(true);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        item->setEditable(false);
        item->setEnabled(enabled);
        item->setDropEnabled(false);
        return item;
    };
    const QColor tertiary = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables()) {
        QList<QStandardItem *> row;
        QStandardItem *check = included_item(v->is_included() || v->isIncludedAsFixedEffects(),
                                             !v->isIncludedAsFixedEffects());
        check->setData(DSModelRowVariable, DSModelRowKind);
        check->setData(QVariant::fromValue(quintptr(v)), DSModelRowObject);
        check->setData(qlonglong(v->index()), DSModelRowIndex);
        check->setDragEnabled(true);
        row << check;
        QString name = QString::fromStdString(v->name());
        if (v->hasCategories() && v->hasOnlyOneMeaningfulEstimate())
            if (DSRegressionEstimate *e = v->estimateAtIndex(0, 3))
                name = QStringLiteral("[%1 = %2]").arg(name, QString::fromStdString(e->longValue().value_or("")));
        QStandardItem *name_item = text_item(name);
        name_item->setDragEnabled(true);
        row << name_item;
        DSRegressionEstimate *own = ds_row_estimate_of_variable(v);
        value_cells(row, v->is_included() ? own : nullptr, good ? ds_variable_p_value(v, o, model, set) : NAN,
                    own == nullptr);
        const bool collinear = good && v->is_included() && v->multiCollinearityCountForCoefficientSet(set) >= 1 &&
                               (!v->hasCategories() || !v->is_expanded());
        for (QStandardItem *item : row) {
            if (!v->is_included())
                item->setForeground(tertiary);
            else if (collinear)
                item->setForeground(Qt::red);
        }
        // The rows of the estimates: categories or higher-order terms.
        std::vector<DSRegressionEstimate *> children;
        if (v->hasCategories() && !v->hasOnlyOneMeaningfulEstimate())
            for (int64_t i = 0; i < v->number_of_estimates(); ++i)
                children.push_back(v->estimateAtIndex(i));
        else if (!v->hasCategories() && v->hasHigherOrderTerms())
            for (int64_t i = 1; i < v->number_of_estimates(); ++i)
                children.push_back(v->estimateAtIndex(i));
        if (v->isIncludedAsFixedEffects())
            children.clear();
        for (size_t i = 0; i < children.size(); ++i) {
            DSRegressionEstimate *e = children[i];
            if (!e)
                continue;
            QList<QStandardItem *> child;
            QStandardItem *c0 = included_item(v->is_included() && !e->is_omitted(), false);
            c0->setData(DSModelRowEstimate, DSModelRowKind);
            c0->setData(QVariant::fromValue(quintptr(v)), DSModelRowObject);
            c0->setData(qlonglong(v->hasCategories() ? int64_t(i) : int64_t(i) + 1), DSModelRowIndex);
            child << c0 << text_item(QString::fromStdString(e->longValue().value_or(e->name())));
            const bool shown = v->is_included() && !e->is_omitted_due_to_lack_of_data &&
                               !e->is_omitted_due_to_fixed_effects;
            value_cells(child, shown ? e : nullptr, NAN, false);
            const bool red = good && v->is_included() && e->multiCollinearSetForCoefficientSet(set) != 0;
            for (QStandardItem *item : child) {
                if (e->is_omitted() || !v->is_included())
                    item->setForeground(tertiary);
                else if (red)
                    item->setForeground(Qt::red);
            }
            row.front()->appendRow(child);
        }
        explanatory_items->appendRow(row);
    }
    // The constant, last of the coefficients, where the family has one.
    const auto family = o ? DSRegression::regressionForOutcome(o) : nullptr;
    if (!family || family->listsConstant()) {
        QList<QStandardItem *> row;
        QStandardItem *check = included_item(model->include_constant(), !model->hasFixedEffects());
        check->setData(DSModelRowConstant, DSModelRowKind);
        row << check << text_item(QStringLiteral("(Constant)"));
        value_cells(row, good && model->include_constant() ? &fit->constant_estimate : nullptr, NAN, false);
        if (!model->include_constant())
            for (QStandardItem *item : row)
                item->setForeground(tertiary);
        explanatory_items->appendRow(row);
    }
    // The family's other parameters, on their own scale whatever ratios show.
    for (const DSAncillaryEstimate &a : good ? fit->ancillaryEstimates(o) : std::vector<DSAncillaryEstimate>()) {
        QList<QStandardItem *> row;
        auto *blank = new QStandardItem;
        blank->setEditable(false);
        row << blank << text_item(QString::fromStdString(a.name));
        number_cells(row, ds_ancillary_values(a, o), "ModelCoefficientFormatter", QImage(),
                     [&](double level) { return ds_ancillary_interval(a, o, level); }, false);
        explanatory_items->appendRow(row);
    }
}

void DSModelViewController::refreshExplanatoryView(QObject *sender)
{
    if (is_refreshing() || !explanatory_table)
        return;
    setIs_refreshing(true);
    DSRegressionModel *model = activeModel();
    const int64_t mask = model ? model->int64ForKey("explanatory_table_column_mask") : 0;
    fillExplanatoryItems(model);
    for (int i = 0; i < kExplanatoryColumnCount; ++i)
        explanatory_table->setColumnHidden(i, kExplanatoryColumns[i].mask != 0 && !(mask & kExplanatoryColumns[i].mask));
    explanatory_table->setColumnHidden(column_of(kExplanatoryColumns, kExplanatoryColumnCount, "enabled"), false);
    explanatory_table->header()->resizeSection(0, 48);
    explanatory_table->resizeColumnToContents(1);
    for (int r = 0; r < explanatory_items->rowCount(); ++r) {
        const QModelIndex index = explanatory_items->index(r, 0);
        if (index.data(DSModelRowKind).toInt() != DSModelRowVariable)
            continue;
        auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
        explanatory_table->setExpanded(index, v && v->is_expanded());
    }
    if (model && model->active_explanatory) {
        DSExplanatoryVariable *v = model->active_explanatory;
        QModelIndex row = explanatory_items->index(int(v->index()), 0);
        if (row.isValid() && v->active_estimate) {
            // The active estimate's row, its variable expanded.
            for (int r = 0; r < explanatory_items->rowCount(row); ++r) {
                const QModelIndex child = explanatory_items->index(r, 0, row);
                if (v->estimateAtIndex(child.data(DSModelRowIndex).toLongLong()) == v->active_estimate) {
                    explanatory_table->setExpanded(row, true);
                    row = child;
                    break;
                }
            }
        }
        if (row.isValid())
            explanatory_table->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    }
    fixed_effects_button->setEnabled(model && model->fixed_effects());
    clustered_checkbox->setEnabled(model && model->robust_standard_errors() && model->hasFixedEffects());
    DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
    odds_ratio_options_view->setVisible(o && o->hasOptionalOddsRatios());
    if (o) {
        const QString second = o->is_binary_response()      ? QStringLiteral("Odds Ratios")
                               : o->treat_as_categories()   ? QStringLiteral("Relative Risk Ratios")
                               : o->cardinal_model() == 600 ? QStringLiteral("Hazard Ratios")
                                                            : QStringLiteral("Incidence Risk Ratios");
        odds_ratio_button->setItemText(1, second);
        odds_ratio_button->setCurrentIndex(model->report_odds_ratios() ? 1 : 0);
    }
    // A disabled option shows off, as the fit then leaves it out.
    clustered_checkbox->setChecked(model && model->clustered_standard_errors() && clustered_checkbox->isEnabled());
    fixed_effects_checkbox->setChecked(model && model->fixed_effects());
    robust_checkbox->setChecked(model && model->robust_standard_errors());
    fillColumnMenu(fixed_effects_button, model ? model->panel_column() : nullptr, QString(),
                   [](DSColumn *c) { return c->treat_as_categories(); });
    setIs_refreshing(false);
    refreshCoefficientView(sender);
}

void DSModelViewController::refreshCoefficientView(QObject *)
{
    if (hypothesis_tester)
        hypothesis_tester->pictureNeedsUpdate();
    if (!scalar_null_hypothesis_view)
        return;
    DSRegressionModel *model = activeModel();
    DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
    DSExplanatoryVariable *v = model ? model->active_explanatory : nullptr;
    const bool scalar = v && o && o->active_coefficient_set() != -1;
    scalar_null_hypothesis_view->setVisible(scalar);
    vector_null_hypothesis_view->setVisible(!scalar);
    if (scalar) {
        if (QAbstractButton *button = scalar_null_hypothesis_matrix->button(int(v->null_hypothesis()) + 1))
            button->setChecked(true);
    } else {
        // A code of no joint hypothesis (a new model's 0) is tested as all zero.
        const int at = vector_null_hypothesis_button->findData(qlonglong(model ? model->null_hypothesis() : 0));
        vector_null_hypothesis_button->setCurrentIndex(at < 0 ? 0 : at);
    }
}

void DSModelViewController::selectScalarNullHypothesis(int64_t side)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_explanatory)
        return;
    model->active_explanatory->setNull_hypothesis(side);
    refreshExplanatoryView(scalar_null_hypothesis_view);
}

void DSModelViewController::selectVectorNullHypothesis(int64_t code)
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    model->setNull_hypothesis(code);
    refreshCoefficientView(vector_null_hypothesis_button);
}

void DSModelViewController::setResidualGraphBinaryType(int64_t type)
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    model->setInt64ForKey("residual_binary_graph_type", type);
    if (residual_scatterplot)
        residual_scatterplot->pictureNeedsUpdate();
    refreshOutcomeView(residual_graph_binary_options_view);
}

void DSModelViewController::refreshScatterplotForEstimateIndexes(const std::vector<int64_t> &indexes)
{
    auto *picture = residual_scatterplot ? qobject_cast<DSResidualPictureView *>(residual_scatterplot->pictureView())
                                         : nullptr;
    if (!picture)
        return;
    for (int64_t i : indexes) {
        const double x = picture->transformPoint(QPointF(double(i), 0)).x();
        picture->update(QRect(int(std::floor(x - 20)), 0, 40, picture->height()));
    }
}

// ---- Selections

QList<DSOutcomeVariable *> DSModelViewController::selectedOutcomeVariables() const
{
    QList<DSOutcomeVariable *> out;
    if (!outcome_table)
        return out;
    for (const QModelIndex &index : outcome_table->selectionModel()->selectedRows()) {
        auto *o = reinterpret_cast<DSOutcomeVariable *>(index.data(DSModelRowObject).value<quintptr>());
        if (o && !out.contains(o))
            out << o;
    }
    return out;
}

QList<DSExplanatoryVariable *> DSModelViewController::selectedExplanatoryVariables() const
{
    QList<DSExplanatoryVariable *> out;
    if (!explanatory_table)
        return out;
    for (const QModelIndex &index : explanatory_table->selectionModel()->selectedRows()) {
        const int kind = index.data(DSModelRowKind).toInt();
        if (kind == DSModelRowConstant)
            return {};
        auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
        if (v && !out.contains(v))
            out << v;
    }
    return out;
}

void DSModelViewController::outcomeSelectionChanged()
{
    if (is_refreshing())
        return;
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    DSOutcomeVariable *chosen = nullptr;
    const QModelIndexList rows = outcome_table->selectionModel()->selectedRows();
    if (rows.size() == 1) {
        const QModelIndex index = rows.front();
        chosen = reinterpret_cast<DSOutcomeVariable *>(index.data(DSModelRowObject).value<quintptr>());
        if (chosen && index.data(DSModelRowKind).toInt() == DSModelRowCategory)
            chosen->active_category = chosen->categoryAtIndex(index.data(DSModelRowIndex).toLongLong());
        else if (chosen)
            chosen->active_category = nullptr;
    }
    if (!chosen)
        return;
    model->active_outcome = chosen;
    if (residual_scatterplot)
        residual_scatterplot->pictureNeedsUpdate();
    refreshOutcomeViewNoTable(outcome_table);
    refreshExplanatoryView(outcome_table);
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshEstimationCommandForDocument(document());
}

void DSModelViewController::explanatorySelectionChanged()
{
    if (is_refreshing())
        return;
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    DSExplanatoryVariable *was = model->active_explanatory;
    const int64_t old_position =
        was && was->active_estimate ? was->active_estimate->index.value_or(-1) : int64_t(-1);
    const QModelIndexList rows = explanatory_table->selectionModel()->selectedRows();
    DSExplanatoryVariable *chosen = nullptr;
    int64_t position = -1;
    if (rows.size() == 1) {
        const QModelIndex index = rows.front();
        const int kind = index.data(DSModelRowKind).toInt();
        auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
        if (v && kind == DSModelRowVariable) {
            v->active_estimate = nullptr;
            chosen = v;
        } else if (v && kind == DSModelRowEstimate) {
            DSRegressionEstimate *e = v->estimateAtIndex(index.data(DSModelRowIndex).toLongLong());
            v->active_estimate = e;
            chosen = v;
            position = e ? e->index.value_or(-1) : -1;
        }
    }
    // Residuals against the selected variable: a new variable moves every
    // point, another estimate of the same one only two strips.
    if (residual_scatterplot && model->int64ForKey("residual_scatterplot_type") == 1) {
        if (!was || was != chosen)
            residual_scatterplot->pictureNeedsUpdate();
        else if (old_position >= 0 && position >= 0 && old_position != position)
            refreshScatterplotForEstimateIndexes({old_position, position});
        else
            residual_scatterplot->pictureNeedsUpdate();
    } else if (residual_scatterplot) {
        residual_scatterplot->pictureNeedsUpdate();
    }
    model->active_explanatory = chosen;
    refreshCoefficientView(explanatory_table);
}

void DSModelViewController::explanatoryItemChanged(QStandardItem *item)
{
    if (is_refreshing() || !item || item->column() != 0 || !item->isCheckable())
        return;
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    const bool on = item->checkState() == Qt::Checked;
    const int kind = item->data(DSModelRowKind).toInt();
    if (kind == DSModelRowVariable) {
        auto *v = reinterpret_cast<DSExplanatoryVariable *>(item->data(DSModelRowObject).value<quintptr>());
        if (!v || v->is_included() == on)
            return;
        v->setIs_included(on);
    } else if (kind == DSModelRowConstant) {
        if (model->include_constant() == on)
            return;
        model->setInclude_constant(on);
    } else {
        return;
    }
    // Deferred: the item belongs to the rows the refresh rebuilds.
    QMetaObject::invokeMethod(this, [this] {
        if (document())
            document()->activeModelNeedsRegression(explanatory_table);
    }, Qt::QueuedConnection);
}

// ---- Actions

void DSModelViewController::selectCardinalModel(int64_t code)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setCardinal_model(code);
    document()->activeModelNeedsRegression(cardinal_nontime_model_button);
}

void DSModelViewController::selectBinaryModel(int64_t code)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setBinary_model(code);
    document()->activeModelNeedsRegression(binary_model_options_view);
}

void DSModelViewController::selectCategoryModel(int64_t code)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setCategory_model(code);
    document()->activeModelNeedsRegression(category_model_options_view);
}

void DSModelViewController::toggleRobustStandardErrors(bool on)
{
    if (DSRegressionModel *model = activeModel()) {
        model->setRobust_standard_errors(on);
        document()->activeModelNeedsRegression(robust_checkbox);
    }
}

void DSModelViewController::openROCCurveHelp()
{
    ds_open_help_anchor("Korvid_stats_roc_curves", model_view ? model_view->window() : nullptr);
}

void DSModelViewController::openRobustSEHelp()
{
    ds_open_help_anchor("Korvid_stats_robust_se", model_view ? model_view->window() : nullptr);
}

void DSModelViewController::toggleClusteredStandardErrors(bool on)
{
    if (DSRegressionModel *model = activeModel()) {
        model->setClustered_standard_errors(on);
        document()->activeModelNeedsRegression(clustered_checkbox);
    }
}

void DSModelViewController::toggleFixedEffects(bool on)
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    model->setFixed_effects(on);
    // Clustered is offered with fixed effects only: turned off with them, so
    // that the disabled box shows off and the fit leaves the clusters out.
    if (!on && model->clustered_standard_errors())
        model->setClustered_standard_errors(false);
    if (!model->panel_column())
        refreshExplanatoryView(fixed_effects_checkbox);
    else
        document()->activeModelNeedsPanelsRebuilt(fixed_effects_checkbox);
}

void DSModelViewController::toggleApplyWeights(bool on)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setRoleIsApplied(DSRoleWeights, on);
    document()->activeOutcomeNeedsSecondaryBuffersRebuilt(weight_by_checkbox);
}

void DSModelViewController::selectReportingMethod(int64_t tag)
{
    if (DSRegressionModel *model = activeModel()) {
        model->setReport_odds_ratios(tag != 0);
        refreshExplanatoryView(odds_ratio_button);
    }
}

void DSModelViewController::selectWeightColumn(DSColumn *column)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setRoleColumn(DSRoleWeights, column);
    document()->activeOutcomeNeedsSecondaryBuffersRebuilt(weight_by_button);
}

void DSModelViewController::selectExposureColumn(DSColumn *column)
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_outcome)
        return;
    model->active_outcome->setRoleColumn(DSRoleExposure, column);
    document()->activeOutcomeNeedsSecondaryBuffersRebuilt(exposure_button);
}

void DSModelViewController::selectFixedEffectsColumn(DSColumn *column)
{
    DSRegressionModel *model = activeModel();
    if (!model)
        return;
    model->setPanel_column(column);
    document()->activeModelNeedsPanelsRebuilt(fixed_effects_button);
}

void DSModelViewController::removeSelectedOutcomes()
{
    DSRegressionModel *model = activeModel();
    const QModelIndexList rows = outcome_table ? outcome_table->selectionModel()->selectedRows() : QModelIndexList();
    if (!model || rows.isEmpty())
        return;
    const QModelIndex row = rows.front();
    auto *o = reinterpret_cast<DSOutcomeVariable *>(row.data(DSModelRowObject).value<quintptr>());
    if (!o || row.data(DSModelRowKind).toInt() != DSModelRowOutcome) {
        QApplication::beep();
        return;
    }
    removeOutcome(o, row.row());
}

void DSModelViewController::removeSelectedOutcomesFromModel()
{
    DSRegressionModel *model = activeModel();
    const QList<DSOutcomeVariable *> chosen = selectedOutcomeVariables();
    if (!model || chosen.isEmpty()) {
        QApplication::beep();
        return;
    }
    for (DSOutcomeVariable *o : chosen)
        (void)document()->session().context()->deleteObject(o);
    document()->session().context()->processPendingChanges();
    model->active_outcome = nullptr;
    document()->activeModelDidModifyVariableList(outcome_table);
    rebuildResultsTable();
    document()->refreshView(outcome_table);
}

void DSModelViewController::removeOutcome(DSOutcomeVariable *o, int64_t row)
{
    DSRegressionModel *model = activeModel();
    if (!model || !o)
        return;
    const int64_t k = o->index();
    if (model->active_outcome == o)
        model->active_outcome = nullptr;
    (void)document()->session().context()->deleteObject(o);
    document()->session().context()->processPendingChanges();
    // The next outcome becomes active, or the one before when the last went.
    const int64_t left = model->numberOfOutcomeColumns();
    model->active_outcome = left > 0 ? model->outcomeVariableAtIndex(row == left ? k - 1 : k) : nullptr;
    document()->activeModelDidModifyVariableList(outcome_table);
    rebuildResultsTable();
    document()->refreshView(outcome_table);
}

void DSModelViewController::removeSelectedExplanatoryVariables()
{
    DSRegressionModel *model = activeModel();
    // Only variable rows are deleted: an estimate row or the constant beeps.
    QList<DSExplanatoryVariable *> chosen;
    if (explanatory_table)
        for (const QModelIndex &index : explanatory_table->selectionModel()->selectedRows()) {
            auto *v = reinterpret_cast<DSExplanatoryVariable *>(index.data(DSModelRowObject).value<quintptr>());
            if (index.data(DSModelRowKind).toInt() != DSModelRowVariable || !v) {
                chosen.clear();
                break;
            }
            if (!chosen.contains(v))
                chosen << v;
        }
    if (!model || chosen.isEmpty()) {
        QApplication::beep();
        return;
    }
    DSExplanatoryVariable *successor = nullptr;
    for (DSExplanatoryVariable *v : chosen) {
        const int64_t k = v->index();
        (void)document()->session().context()->deleteObject(v);
        document()->session().context()->processPendingChanges();
        successor = model->explanatoryVariableAtIndex(k);
        if (!successor)
            successor = model->explanatoryVariableAtIndex(k - 1);
    }
    model->active_explanatory = successor;
    rebuildResultsTable();
    document()->activeModelDidModifyVariableList(explanatory_table);
    document()->refreshView(explanatory_table);
}

bool DSModelViewController::dropOnResults(const QMimeData *data, int row)
{
    DSRegressionModel *model = activeModel();
    if (!model || !data)
        return false;
    std::vector<int64_t> numbers = index_list(data->data(QLatin1String(ds_model_types::PredictionIndex)));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const int64_t count = int64_t(model->sortedPredictions().size());
    int64_t d = row;
    std::vector<DSPrediction *> moved;
    for (int64_t i : numbers) {
        if (i < 0 || i >= count)
            continue;
        if (i < d)
            --d;
        if (DSPrediction *p = model->removePredictionFromIndex(i - int64_t(moved.size())))
            moved.push_back(p);
    }
    if (moved.empty())
        return false;
    for (size_t k = 0; k < moved.size(); ++k)
        model->insertPrediction(moved[k], d + int64_t(k));
    model->setActive_prediction(moved.front());
    document()->refreshView(results_table);
    return true;
}

bool DSModelViewController::dropOnOutcomes(const QMimeData *data, int row, const QModelIndex &parent)
{
    DSRegressionModel *model = activeModel();
    if (!model || !data)
        return false;
    DSManagedObjectContext *context = document()->session().context();
    if (data->hasFormat(QLatin1String(ds_model_types::ExplanatoryVariablesIndex))) {
        const std::vector<int64_t> numbers =
            index_list(data->data(QLatin1String(ds_model_types::ExplanatoryVariablesIndex)));
        auto *v = numbers.empty() ? nullptr
                                  : dynamic_cast<DSExplanatoryColumnVariable *>(
                                        model->explanatoryVariableAtIndex(numbers.front()));
        if (!v)
            return false;
        DSColumn *column = v->column();
        const bool categories = v->treat_as_categories();
        if (model->active_explanatory == v)
            model->active_explanatory = nullptr;
        (void)context->deleteObject(v);
        context->processPendingChanges();
        auto *o = context->insertNewObject<DSOutcomeVariable>("DSOutcomeVariable");
        o->setColumn(column);
        o->setOrdered_values(column->ordered_values());
        o->setTreat_as_categories(categories);
        o->setIs_expanded(true);
        o->setModel(model);
        model->insertOutcomeVariable(o, std::min<int64_t>(row, model->numberOfOutcomeColumns() - 1));
        model->active_outcome = o;
        model->unloadDataMatrix();
        model->needs_regression = true;
    } else if (data->hasFormat(QLatin1String(ds_model_types::OutcomeVariablesIndex)) && !parent.isValid()) {
        const std::vector<int64_t> numbers = index_list(data->data(QLatin1String(ds_model_types::OutcomeVariablesIndex)));
        std::vector<DSOutcomeVariable *> moved;
        int64_t removed = 0, below = 0;
        for (int64_t i : numbers) {
            if (i >= 0 && i != row)
                if (DSOutcomeVariable *o = model->removeOutcomeVariableFromIndex(i - removed)) {
                    moved.push_back(o);
                    ++removed;
                }
            if (i < row)
                ++below;
        }
        for (size_t k = 0; k < moved.size(); ++k)
            model->insertOutcomeVariable(moved[k], row - below + int64_t(k));
        model->needs_regression = true;
    } else if (data->hasFormat(QLatin1String(ds_model_types::OutcomeCategoriesIndex))) {
        const std::vector<int64_t> positions = ds_moved_category_positions(data, parent);
        auto *o = reinterpret_cast<DSOutcomeVariable *>(parent.data(DSModelRowObject).value<quintptr>());
        if (positions.empty() || !o)
            return false;
        // The new order: the moved categories go in before position `row`.
        DSValue::Array order;
        int64_t first_moved = -1;
        auto put_moved = [&] {
            first_moved = int64_t(order.size());
            for (int64_t m : positions)
                if (DSColumnCategory *cat = o->categoryAtIndex(m))
                    order.push_back(cat->nonNullValue());
        };
        for (int64_t i = 0; i < o->category_count; ++i) {
            if (i == row)
                put_moved();
            if (std::find(positions.begin(), positions.end(), i) == positions.end())
                if (DSColumnCategory *cat = o->categoryAtIndex(i))
                    order.push_back(cat->nonNullValue());
        }
        if (row >= o->category_count)
            put_moved();
        o->setOrdered_values(DSValue::array(std::move(order)));
        o->updateCategories();
        o->active_category = first_moved >= 0 ? o->categoryAtIndex(first_moved) : nullptr;
        model->active_outcome = o;
        model->needs_regression = true;
        if (residual_scatterplot)
            residual_scatterplot->pictureNeedsUpdate();
        QMetaObject::invokeMethod(this, [this] {
            if (document())
                document()->refreshView(outcome_table);
        }, Qt::QueuedConnection);
        return true;
    } else {
        return false;
    }
    QMetaObject::invokeMethod(this, [this] {
        rebuildResultsTable();
        document()->activeModelDidModifyVariableList(outcome_table);
    }, Qt::QueuedConnection);
    return true;
}

bool DSModelViewController::dropOnExplanatory(const QMimeData *data, int row)
{
    DSRegressionModel *model = activeModel();
    if (!model || !data)
        return false;
    const std::vector<int64_t> numbers =
        index_list(data->data(QLatin1String(ds_model_types::ExplanatoryVariablesIndex)));
    std::vector<DSExplanatoryVariable *> moved;
    int64_t removed = 0, below = 0;
    for (int64_t i : numbers) {
        if (i >= 0 && i != row)
            if (DSExplanatoryVariable *v = model->removeExplanatoryVariableFromIndex(i - removed)) {
                moved.push_back(v);
                ++removed;
            }
        if (i < row)
            ++below;
    }
    for (size_t k = 0; k < moved.size(); ++k)
        model->insertExplanatoryVariable(moved[k], row - below + int64_t(k));
    QMetaObject::invokeMethod(this, [this] {
        rebuildResultsTable();
        document()->activeModelNeedsUnload(explanatory_table);
    }, Qt::QueuedConnection);
    return true;
}

// ---- Results pane

bool DSModelViewController::isResultsPaneCollapsed() const
{
    if (!results_splitter)
        return true;
    const QList<int> sizes = results_splitter->sizes();
    return sizes.size() < 2 || sizes[1] == 0;
}

void DSModelViewController::showResultsPane()
{
    if (!isResultsPaneCollapsed())
        return;
    const int total = results_splitter->height() > 0 ? results_splitter->height() : 600;
    const int pane = int(lastResultsPaneHeight);
    results_splitter->setSizes({std::max(1, total - pane), pane});
}

void DSModelViewController::hideResultsPane()
{
    if (isResultsPaneCollapsed())
        return;
    lastResultsPaneHeight = results_splitter->sizes()[1];
    const int total = results_splitter->height() > 0 ? results_splitter->height() : 600;
    results_splitter->setSizes({total, 0});
}

void DSModelViewController::showHideResults(QObject *sender)
{
    DSTable *table = activeTable();
    if (isResultsPaneCollapsed())
        showResultsPane();
    else
        hideResultsPane();
    if (table)
        ds_table_state::setShow_results(table, !isResultsPaneCollapsed());
    refreshView(sender);
}

void DSModelViewController::resultsSplitterMoved()
{
    DSTable *table = activeTable();
    if (!table || !ds_table_state::showModel(table))
        return;
    const bool open = !isResultsPaneCollapsed();
    if (open != ds_table_state::show_results(table)) {
        ds_table_state::setShow_results(table, open);
        if (open)
            lastResultsPaneHeight = results_splitter->sizes()[1];
        document()->refreshView(results_splitter);
    }
}

void DSModelViewController::rebuildResultsTable()
{
    if (!activeModel())
        return;
    refreshResults(this);
}

void DSModelViewController::refreshResults(QObject *)
{
    if (!results_table)
        return;
    DSRegressionModel *model = activeModel();
    const bool was = is_refreshing();
    setIs_refreshing(true);
    results_items->clear();
    if (model) {
        QStringList headers{QStringLiteral("Outcome")};
        std::vector<DSExplanatoryColumnVariable *> variables;
        for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v)) {
                variables.push_back(cv);
                headers << QString::fromStdString(cv->name());
            }
        headers << QStringLiteral("Predicted");
        results_items->setHorizontalHeaderLabels(headers);
        // Each column's identifier: "variable<index>" for a variable's
        // column, which takes the width the user last gave it.
        results_items->horizontalHeaderItem(0)->setData(QStringLiteral("outcome_name"), DSModelColumnIdentifier);
        for (size_t k = 0; k < variables.size(); ++k)
            results_items->horizontalHeaderItem(int(k) + 1)->setData(
                QStringLiteral("variable%1").arg(variables[k]->index()), DSModelColumnIdentifier);
        results_items->horizontalHeaderItem(int(variables.size()) + 1)
            ->setData(QStringLiteral("outcome_value"), DSModelColumnIdentifier);
        for (size_t k = 0; k < variables.size(); ++k)
            if (variables[k]->results_display_width > 0)
                results_table->header()->resizeSection(int(k) + 1, int(std::lround(variables[k]->results_display_width)));
        DSStyle *s = style();
        for (DSPrediction *p : model->sortedPredictions()) {
            QList<QStandardItem *> row;
            DSOutcomeVariable *o = p->outcome_variable();
            // A categorical outcome is named with the category predicted.
            QString outcome_name = o && o->column() ? QString::fromStdString(o->column()->name()) : QString();
            if (o && o->treat_as_categories())
                if (DSColumnCategory *category = o->categoryAtIndex(p->outcome_category())) {
                    const std::optional<std::string> long_value = category->longValue();
                    outcome_name = QStringLiteral("%1 = %2").arg(
                        outcome_name, QString::fromStdString(long_value && !long_value->empty()
                                                                 ? *long_value
                                                                 : category->formattedValue()));
                }
            QStandardItem *first = text_item(outcome_name);
            first->setData(QVariant::fromValue(quintptr(p)), DSModelRowObject);
            row << first;
            for (DSExplanatoryColumnVariable *v : variables) {
                DSPredictionAssumption *a = p->assumptionForVariable(v);
                // An indicator or categorical variable is chosen from a
                // pop-up: false/true, or its estimates that have data, by
                // position among them.
                QStringList choices;
                if (dynamic_cast<DSIndicatorColumn *>(v->column())) {
                    choices = {QStringLiteral("false"), QStringLiteral("true")};
                } else if (v->hasCategories()) {
                    for (int64_t i = 0; i < v->number_of_estimates(); ++i)
                        if (DSRegressionEstimate *e = v->estimateAtIndex(i); e && !e->is_omitted_due_to_lack_of_data)
                            choices << QString::fromStdString(e->longValue().value_or(""));
                }
                QString text;
                if (a && !choices.isEmpty()) {
                    const int64_t at = a->category_value();
                    text = at >= 0 && at < choices.size() ? choices[int(at)] : QString();
                } else if (a) {
                    text = format_with(s, "PredictionDefaultFormatter", a->numeric_value());
                }
                QStandardItem *cell = text_item(text);
                cell->setData(QVariant::fromValue(quintptr(v)), DSModelRowObject);
                if (!choices.isEmpty()) {
                    cell->setData(choices, DSModelRowChoices);
                    cell->setData(qlonglong(a ? a->category_value() : 0), DSModelRowNumber);
                }
                cell->setEditable(a != nullptr && v->is_included());
                cell->setEnabled(v->is_included());
                row << cell;
            }
            // The predicted value, or for an interval prediction its two ends.
            const DSPredictionResult result = ds_prediction_result(p);
            // A time outcome's value (in seconds by then) is shown as a date or time.
            const DSDateFormatterICU *dates = o && dynamic_cast<DSTimeColumn *>(o->column())
                                                  ? DSPredictViewController::dateFormatterForPrediction(p, s)
                                                  : nullptr;
            auto shown = [&](double x) {
                if (!dates)
                    return format_with(s, "PredictionDefaultFormatter", x);
                return std::isfinite(x) ? QString::fromStdString(dates->stringFromDate(x)) : QStringLiteral("-");
            };
            QString value;
            if (p->prediction_type() == kIntervalPrediction) {
                if (result.range)
                    value = QStringLiteral("(%1, %2)").arg(shown(result.range->first), shown(result.range->second));
            } else {
                value = shown(result.value);
            }
            row << text_item(value);
            results_items->appendRow(row);
        }
        if (DSPrediction *active = model->active_prediction())
            results_table->selectionModel()->select(results_items->index(int(active->index()), 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    prediction_delete_button->setEnabled(model && model->active_prediction() && model->sortedPredictions().size() > 1);
    setIs_refreshing(was);
}

void DSModelViewController::resultsSelectionChanged()
{
    if (is_refreshing())
        return;
    DSRegressionModel *model = activeModel();
    const QModelIndexList rows = results_table->selectionModel()->selectedRows();
    if (!model || rows.size() != 1)
        return;
    auto *p = reinterpret_cast<DSPrediction *>(rows.front().data(DSModelRowObject).value<quintptr>());
    if (!p || p == model->active_prediction())
        return;
    model->setActive_prediction(p);
    if (p->outcome_variable())
        model->active_outcome = p->outcome_variable();
    document()->refreshView(results_table);
}

void DSModelViewController::resultsColumnResized(int column, int width)
{
    if (is_refreshing())
        return;
    DSRegressionModel *model = activeModel();
    QStandardItem *header = results_items->horizontalHeaderItem(column);
    const QString identifier = header ? header->data(DSModelColumnIdentifier).toString() : QString();
    if (!model || !identifier.startsWith(QLatin1String("variable")))
        return;
    bool ok = false;
    const int64_t index = identifier.mid(8).toLongLong(&ok);
    if (DSExplanatoryVariable *v = ok ? model->explanatoryVariableAtIndex(index) : nullptr)
        v->results_display_width = width;
}

void DSModelViewController::resultsItemChanged(QStandardItem *item)
{
    if (is_refreshing() || !item || item->column() == 0)
        return;
    QStandardItem *first = results_items->item(item->row(), 0);
    auto *p = first ? reinterpret_cast<DSPrediction *>(first->data(DSModelRowObject).value<quintptr>()) : nullptr;
    auto *v = reinterpret_cast<DSExplanatoryColumnVariable *>(item->data(DSModelRowObject).value<quintptr>());
    DSPredictionAssumption *a = p && v ? p->assumptionForVariable(v) : nullptr;
    if (!a)
        return;
    if (item->data(DSModelRowChoices).isValid()) {
        // A pop-up cell: the chosen item's position (an indicator's 0 or 1 is
        // its number too).
        const int64_t at = item->data(DSModelRowNumber).toLongLong();
        if (at == a->category_value())
            return;
        a->setCategory_value(at);
        if (dynamic_cast<DSIndicatorColumn *>(v->column()))
            a->setNumeric_value(double(at));
        QMetaObject::invokeMethod(this, [this] {
            if (document())
                document()->refreshView(results_table);
        }, Qt::QueuedConnection);
        return;
    }
    bool ok = false;
    const double value = QLocale().toDouble(item->text(), &ok);
    DSError error;
    if (!ok || !a->assumeNumber(value, &error)) {
        if (document())
            document()->presentError(ok ? error
                                        : ds_make_error(int64_t(1),
                                                        "\u201c" + item->text().toStdString() + "\u201d is not a number."));
    }
    QMetaObject::invokeMethod(this, [this] {
        if (document())
            document()->refreshView(results_table);
    }, Qt::QueuedConnection);
}

void DSModelViewController::deleteActivePrediction()
{
    DSRegressionModel *model = activeModel();
    DSPrediction *p = model ? model->active_prediction() : nullptr;
    if (!p || model->sortedPredictions().size() <= 1)
        return;
    const int64_t k = p->index();
    DSError error;
    if (!document()->session().context()->deleteObject(p, &error)) {
        document()->presentError(error);
        return;
    }
    document()->session().context()->processPendingChanges();
    DSPrediction *next = model->predictionAtIndex(k);
    model->setActive_prediction(next ? next : model->predictionAtIndex(k - 1));
    document()->refreshView(prediction_delete_button);
}

DSPrediction *DSModelViewController::selectedPrediction() const
{
    if (!results_table)
        return nullptr;
    const QModelIndexList rows = results_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr
                          : reinterpret_cast<DSPrediction *>(rows.front().data(DSModelRowObject).value<quintptr>());
}

void DSModelViewController::deletePredictionByKey()
{
    DSRegressionModel *model = activeModel();
    if (!model || !model->active_prediction() || model->sortedPredictions().size() <= 1) {
        QApplication::beep();
        return;
    }
    deleteActivePrediction();
}

void DSModelViewController::duplicateSelectedPrediction()
{
    DSRegressionModel *model = activeModel();
    DSStatDocument *doc = document();
    if (!model || !doc)
        return;
    DSPrediction *source = selectedPrediction();
    DSPrediction *made = nullptr;
    int64_t at = int64_t(model->sortedPredictions().size());
    if (source) {
        // The copy goes right below the prediction it copies.
        at = source->index() + 1;
        made = dynamic_cast<DSPrediction *>(model->duplicateManagedObject(source));
    } else {
        made = doc->session().context()->insertNewObject<DSPrediction>("DSPrediction");
        if (made) {
            if (!model->active_outcome)
                model->active_outcome = model->outcomeVariableAtIndex(0);
            made->setOutcome_variable(model->active_outcome);
        }
    }
    if (!made)
        return;
    made->setModel(model);
    model->insertPrediction(made, at);
    if (!source)
        made->createMissingPredictionAssumptions();
    model->setActive_prediction(made);
    doc->session().processPendingChanges();
    doc->refreshView(results_table);
}

void DSModelViewController::deleteSelectedPrediction()
{
    DSRegressionModel *model = activeModel();
    DSPrediction *p = selectedPrediction();
    if (!model || !p)
        return;
    // Unlike the Delete key, this also deletes the last prediction.
    const int64_t k = p->index();
    const bool active = model->active_prediction() == p;
    DSError error;
    if (!document()->session().context()->deleteObject(p, &error)) {
        document()->presentError(error);
        return;
    }
    document()->session().context()->processPendingChanges();
    if (active) {
        DSPrediction *next = model->predictionAtIndex(k);
        model->setActive_prediction(next ? next : model->predictionAtIndex(k - 1));
    }
    document()->refreshView(results_table);
}
