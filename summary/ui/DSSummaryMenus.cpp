#include "DSSummaryMenus.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>

#include <cmath>

#include "DSBottomLineViewController.h"
#include "DSColumn.h"
#include "DSCovariateViewController.h"
#include "DSDocumentError.h"
#include "DSDocumentServices.h"
#include "DSMissingValuesSheetDelegate.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSStatDocumentSubview.h"
#include "DSStatisticalTestView.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryModule.h"
#include "DSSummaryTableValues.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSUserDefaults.h"

namespace {

DSTable *table_of(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *doc = delegate->document();
    return doc ? doc->session().activeTable() : nullptr;
}

QString quoted(const QString &field, QChar separator)
{
    if (!field.contains(separator) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')))
        return field;
    QString escaped = field;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QStringLiteral("\"%1\"").arg(escaped);
}

void append_rows(QTreeView *view, const QModelIndex &parent, const QList<int> &columns, QChar separator, QString &out)
{
    QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex first = model->index(r, 0, parent);
        QStringList fields;
        for (int c : columns)
            fields << quoted(model->index(r, c, parent).data(Qt::DisplayRole).toString(), separator);
        out += fields.join(separator) + QLatin1Char('\n');
        if (view->isExpanded(first))
            append_rows(view, first, columns, separator, out);
    }
}

// Written through a temporary file renamed over the path once whole, so a
// failed write leaves nothing half-written.
bool write_text(const QString &path, const QString &text, DSError *error)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const QString reason = file.errorString();
    if (file.isOpen())
        file.cancelWriting();
    if (error)
        *error = ds_make_error(DSDocumentError::ExportFailed,
                               QStringLiteral("The table could not be saved as \u201c%1\u201d: %2.")
                                   .arg(QFileInfo(path).fileName(), reason)
                                   .toStdString());
    return false;
}

struct ImageFormat {
    const char *title;
    int format;
    const char *extension;
};
const ImageFormat kImageFormats[] = {
    {"PDF\u2026", int(DSImageFormat::PDF), "pdf"},
    {"PNG\u2026", int(DSImageFormat::PNG), "png"},
    {"PNG with Transparent Background\u2026", int(DSImageFormat::TransparentPNG), "png"},
    {"TIFF\u2026", int(DSImageFormat::TIFF), "tiff"},
    {"JPEG\u2026", int(DSImageFormat::JPEG), "jpeg"},
};

} // namespace

QString ds_outline_as_delimited_text(QTreeView *view, QChar separator)
{
    if (!view || !view->model())
        return QString();
    QAbstractItemModel *model = view->model();
    QList<int> columns;
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            continue;
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (title.isEmpty() || title == QLatin1String("Picture"))
            continue;
        columns << c;
        header << quoted(title, separator);
    }
    QString out = header.join(separator) + QLatin1Char('\n');
    append_rows(view, QModelIndex(), columns, separator, out);
    return out;
}

// ---- Main menu

DSSummaryViewController *DSSummaryMenuDelegate::summary_controller() const
{
    return summary_module ? summary_module->summary_controller() : nullptr;
}

std::function<QString(const QString &, const QString &, const QString &)> &DSSummaryMenuDelegate::savePathChooser()
{
    static std::function<QString(const QString &, const QString &, const QString &)> chooser =
        [](const QString &title, const QString &suggested, const QString &filter) {
            return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggested, filter);
        };
    return chooser;
}

bool DSSummaryMenuDelegate::exportSummaryTable(const QString &path, DSError *error)
{
    DSSummaryViewController *c = summary_controller();
    return c && c->stats_table && write_text(path, ds_outline_as_delimited_text(c->stats_table, QLatin1Char(',')), error);
}

bool DSSummaryMenuDelegate::exportCovariateTable(const QString &path, DSError *error)
{
    DSSummaryViewController *c = summary_controller();
    return c && c->covariate_controller->covariates_table &&
           write_text(path, ds_outline_as_delimited_text(c->covariate_controller->covariates_table, QLatin1Char(',')),
                      error);
}

void DSSummaryMenuDelegate::presentExportError(const DSError &error)
{
    if (DSStatDocument *doc = document())
        doc->presentError(error);
}

void DSSummaryMenuDelegate::copySummaryTable()
{
    DSSummaryViewController *c = summary_controller();
    if (!c || !c->stats_table)
        return;
    auto *data = new QMimeData;
    data->setText(ds_outline_as_delimited_text(c->stats_table, QLatin1Char('\t')));
    data->setImageData(c->stats_table->grab().toImage());
    QApplication::clipboard()->setMimeData(data);
}

void DSSummaryMenuDelegate::copyBottomLine()
{
    DSSummaryViewController *c = summary_controller();
    if (!c)
        return;
    const DSBottomLineOutcome &outcome = c->the_bottom_line_controller->outcome();
    QString text = QString::fromStdString(outcome.short_text);
    QString sentence;
    for (const DSSentenceRun &run : outcome.sentence)
        sentence += QString::fromStdString(run.text);
    if (!sentence.isEmpty())
        text += QLatin1Char('\n') + sentence;
    if (c->the_bottom_line_controller->the_bottom_line_info && !c->the_bottom_line_controller->the_bottom_line_info->text().isEmpty())
        text += QLatin1Char('\n') + c->the_bottom_line_controller->the_bottom_line_info->text();
    QApplication::clipboard()->setText(text);
}

bool DSSummaryMenuDelegate::exportSummaryImage(int format, const QString &path, DSError *error)
{
    DSSummaryViewController *c = summary_controller();
    return c && c->stat_picture && c->stat_picture->exportPicture(DSImageFormat(format), path, error);
}

DSStatisticalTestView *DSSummaryMenuDelegate::currentBottomLinePicture() const
{
    DSSummaryViewController *c = summary_controller();
    DSStatisticalTestView *view = c ? c->the_bottom_line_controller->visualization_view.data() : nullptr;
    if (!view)
        return nullptr;
    // The picture follows the result only while Details is open: draw the
    // result shown now.
    c->the_bottom_line_controller->refreshVisualizationNow();
    if (view->pictureSize().isEmpty())
        view->setPictureSize(QSizeF(360, 180));
    return view;
}

bool DSSummaryMenuDelegate::exportBottomLineImage(int format, const QString &path, DSError *error)
{
    DSStatisticalTestView *view = currentBottomLinePicture();
    return view && view->exportPicture(DSImageFormat(format), path, error);
}

DSCovariatePictureView *DSSummaryMenuDelegate::covariatePictureView() const
{
    DSSummaryViewController *c = summary_controller();
    return c && c->covariate_controller ? c->covariate_controller->covariate_picture_view.data() : nullptr;
}

bool DSSummaryMenuDelegate::hasCovariatePicture() const
{
    DSCovariatePictureView *view = covariatePictureView();
    DSTable *table = view ? view->active_table() : nullptr;
    return view && table && (table->workingState()->build_model_unlocked || view->currentPainter());
}

bool DSSummaryMenuDelegate::exportCovariateImage(int format, const QString &path, DSError *error)
{
    DSCovariatePictureView *view = covariatePictureView();
    return view && hasCovariatePicture() && view->exportPicture(DSImageFormat(format), path, error);
}

void DSSummaryMenuDelegate::copyCovariateImage()
{
    if (DSCovariatePictureView *view = covariatePictureView(); view && hasCovariatePicture())
        view->copyToClipboard(QApplication::clipboard());
}

void DSSummaryMenuDelegate::copySummaryImage()
{
    DSSummaryViewController *c = summary_controller();
    if (c && c->stat_picture)
        c->stat_picture->copyToClipboard(QApplication::clipboard());
}

void DSSummaryMenuDelegate::copyBottomLineImage()
{
    if (DSStatisticalTestView *view = currentBottomLinePicture())
        view->copyToClipboard(QApplication::clipboard());
}

void DSSummaryMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = table_of(this);
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSSummaryViewController *c = summary_controller();
    const bool has_columns = table && !table->columns().empty();
    const bool active_column = state && state->active_column();
    const bool charts = state && state->showSummaryCharts;
    const bool has_result = c && c->the_bottom_line_controller->result();
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        item->setChecked(false);
        const QString action = ds_menu_item_action(item);
        bool enabled = table != nullptr;
        if (action == QLatin1String("exportSummaryTable:") || action == QLatin1String("copySummaryTable:"))
            enabled = has_columns;
        else if (action == QLatin1String("exportCovariateTable:"))
            enabled = active_column && charts;
        else if (item->menu() && item->menu() == export_the_bottom_line_menu)
            enabled = has_result;
        else if (action == QLatin1String("copyBottomLineView:"))
            enabled = has_result;
        else if (action == QLatin1String("copyBottomLine:"))
            enabled = table != nullptr;
        else if ((item->menu() && item->menu() == export_summary_image_menu) ||
                 action == QLatin1String("copySummaryImageData:"))
            enabled = active_column && charts;
        else if ((item->menu() && item->menu() == export_covariate_image_menu) ||
                 action == QLatin1String("copyCovariateImageData:"))
            enabled = charts && hasCovariatePicture();
        else if (action == QLatin1String("exportCorrelationMatrix:"))
            // No correlation matrix is made yet.
            enabled = false;
        item->setEnabled(table && enabled);
    }
}

// ---- Confidence

void DSSummaryConfidenceMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = table_of(this);
    menu->clear();
    for (int level : {80, 90, 95, 99}) {
        QAction *item = addItem(menu, QStringLiteral("%1% Confidence (%2% Significance)").arg(level).arg(100 - level),
                                "setConfidenceLevel:", [this, level] { setConfidenceLevel(level); });
        ds_set_menu_item_tag(item, level);
        item->setCheckable(true);
        item->setEnabled(table != nullptr);
        item->setChecked(table && std::lround(table->confidence_level() * 100) == level);
    }
}

void DSSummaryConfidenceMenuDelegate::setConfidenceLevel(int percent)
{
    DSSummaryViewController *c = summary_module ? summary_module->summary_controller() : nullptr;
    if (c)
        c->setConfidenceLevel(percent * 0.01);
    if (DSStatDocument *doc = document())
        doc->refreshView(nullptr);
}

// ---- Column visibility

int64_t DSSummaryColumnMenuDelegate::columnDisplayMask() const
{
    DSTable *table = table_of(this);
    if (!table)
        return 0;
    return summary_ ? table->summary_table_column_mask() : table->covariate_table_column_mask();
}

void DSSummaryColumnMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = table_of(this);
    menu->clear();
    const int64_t mask = columnDisplayMask();
    auto add = [&](const QString &title, int64_t bit) {
        QAction *item = addItem(menu, title, "setColumnVisibility:", [this, bit] { setColumnVisibility(bit); });
        ds_set_menu_item_tag(item, bit);
        item->setCheckable(true);
        item->setChecked((mask & bit) != 0);
        item->setEnabled(table != nullptr);
    };
    if (summary_) {
        // Separators after Count, the confidence interval, the maximum and
        // the median absolute deviation.
        for (const DSSummaryTableColumnInfo &info : ds_summary_table_columns()) {
            add(QString::fromUtf8(info.title), info.bit);
            if (info.bit == 8 || info.bit == 128 || info.bit == 4096 || info.bit == 32768)
                menu->addSeparator();
        }
    } else {
        for (const DSCovariateTableColumnInfo &info : ds_covariate_table_columns()) {
            if (!info.bit)
                continue;
            add(QString::fromUtf8(info.title), info.bit);
            if (info.bit == 8 || info.bit == 16)
                menu->addSeparator();
        }
    }
    if (!summary_) {
        menu->addSeparator();
        QAction *formatting = addItem(menu, QStringLiteral("Formatting..."), "showFormattingOptions:", [] {
            if (DSApplicationServices *app = DSApplicationServices::shared())
                app->showPreferences();
        });
        DSApplicationServices *app = DSApplicationServices::shared();
        formatting->setEnabled(app && app->hasPreferencesWindow());
    }
    QAction *save = addItem(menu, QStringLiteral("Make Settings Default"), "saveToDefaults:", [this] { saveToDefaults(); });
    save->setEnabled(table != nullptr);
}

void DSSummaryColumnMenuDelegate::setColumnVisibility(int64_t bit)
{
    DSTable *table = table_of(this);
    if (!table)
        return;
    const int64_t mask = columnDisplayMask() ^ bit;
    if (summary_)
        table->setSummary_table_column_mask(mask);
    else
        table->setCovariate_table_column_mask(mask);
    DSSummaryViewController *c = summary_module ? summary_module->summary_controller() : nullptr;
    if (c && summary_)
        c->refreshView(nullptr);
    else if (c)
        c->covariate_controller->refreshView(nullptr);
}

void DSSummaryColumnMenuDelegate::saveToDefaults()
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(
        columnDisplayMask(), summary_ ? "summary_table_column_mask" : "covariate_table_column_mask");
}

// ---- View items

void DSSummaryViewMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = table_of(this);
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSStatDocument *doc = document();
    for (QAction *item : menu->actions()) {
        if (item->menu() && item->menu() == stats_table_menu)
            item->setEnabled(table != nullptr);
        else if (item->menu() && item->menu() == covariates_table_menu)
            item->setEnabled(state && state->showSummaryCharts);
        else if (ds_menu_item_action(item) == QLatin1String("showHideSummaryGraphcis:")) {
            item->setEnabled(state && !(doc && doc->tutorial_controller()));
            item->setText(state && state->showSummaryCharts ? QStringLiteral("Hide Summary Charts")
                                                            : QStringLiteral("Show Summary Charts"));
        } else if (ds_menu_item_action(item) == QLatin1String("toggleBuildModelLocked:")) {
            item->setEnabled(state && state->showSummaryCharts);
            item->setText(state && state->build_model_unlocked ? QStringLiteral("Lock Build Model Button")
                                                               : QStringLiteral("Unlock Build Model Button"));
        }
    }
}

void DSSummaryViewMenuDelegate::toggleBuildModelLocked()
{
    DSTable *table = table_of(this);
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSStatDocument *doc = document();
    if (!state || !doc)
        return;
    state->build_model_unlocked = !state->build_model_unlocked;
    doc->refreshViewNoTable(nullptr);
}

void DSSummaryViewMenuDelegate::showHideSummaryGraphics()
{
    DSTable *table = table_of(this);
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSSummaryViewController *c = summary_module ? summary_module->summary_controller() : nullptr;
    if (!state || !c)
        return;
    state->showSummaryCharts = !state->showSummaryCharts;
    c->showHideSummaryGraphics(nullptr);
    c->refreshView(nullptr);
}

// ---- Statistics table context menu

void DSSummaryTableContextMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSSummaryViewController *c = summary_module ? summary_module->summary_controller() : nullptr;
    const QList<DSColumn *> columns = c ? c->clickedOrSelectedColumns() : QList<DSColumn *>();
    bool all_categories = !columns.isEmpty(), all_survival = !columns.isEmpty();
    bool can_categories = false, can_survival = false;
    for (DSColumn *column : columns) {
        all_categories = all_categories && column->treat_as_categories();
        all_survival = all_survival && column->treat_as_survival_times();
        can_categories = can_categories || column->canBeTreatedAsCategories();
        can_survival = can_survival || column->canBeTreatedAsSurvivalTimes();
    }
    for (QAction *item : menu->actions()) {
        const QString action = ds_menu_item_action(item);
        if (action == QLatin1String("toggleTreatAsCategories:")) {
            item->setCheckable(true);
            item->setChecked(all_categories);
            item->setEnabled(can_categories);
        } else if (action == QLatin1String("toggleTreatAsSurvivalTimes:")) {
            item->setCheckable(true);
            item->setChecked(all_survival);
            item->setEnabled(can_survival);
        } else if (!item->isSeparator()) {
            item->setEnabled(!columns.isEmpty());
        }
    }
}

// ---- Layout

namespace {

bool SummaryMenus_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *nib_owner = qobject_cast<DSModuleNibOwner *>(owner);
    auto *module = nib_owner ? dynamic_cast<DSSummaryModule *>(nib_owner->module()) : nullptr;
    if (!module)
        return false;
    auto *menu = new QMenu(QStringLiteral("Summary"));
    menu->setObjectName(QStringLiteral("summary_menu"));
    auto *d = new DSSummaryMenuDelegate(menu);
    d->summary_module = module;
    auto choose = [](const QString &title, const QString &name, const QString &filter) {
        return DSSummaryMenuDelegate::savePathChooser()(title, name, filter);
    };
    d->addItem(menu, QStringLiteral("Export Summary Table\u2026"), "exportSummaryTable:", [d, choose] {
        const QString path = choose(QStringLiteral("Export Summary Table"), QStringLiteral("summary.csv"),
                                    QStringLiteral("CSV (*.csv)"));
        DSError error;
        if (!path.isEmpty() && !d->exportSummaryTable(path, &error))
            d->presentExportError(error);
    });
    d->addItem(menu, QStringLiteral("Copy Summary Table"), "copySummaryTable:", [d] { d->copySummaryTable(); });
    auto make_export_menu = [&](const QString &title, const char *name,
                                std::function<bool(int, const QString &, DSError *)> write,
                                std::function<QString()> suggested) {
        auto *sub = new QMenu(title, menu);
        sub->setObjectName(QString::fromLatin1(name));
        for (const ImageFormat &f : kImageFormats) {
            const int format = f.format;
            const QString extension = QString::fromLatin1(f.extension);
            d->addItem(sub, QString::fromUtf8(f.title), "exportImage:", [=] {
                const QString path = choose(title, suggested() + QLatin1Char('.') + extension,
                                            QStringLiteral("*.%1").arg(extension));
                DSError error;
                if (!path.isEmpty() && !write(format, path, &error))
                    d->presentExportError(error);
            });
        }
        return sub;
    };
    menu->addSeparator();
    d->export_summary_image_menu = make_export_menu(
        QStringLiteral("Export Summary Picture"), "export_summary_image_menu",
        [d](int format, const QString &path, DSError *error) { return d->exportSummaryImage(format, path, error); },
        [d] {
            DSSummaryViewController *c = d->summary_controller();
            std::optional<QString> name = c && c->stat_picture ? c->stat_picture->suggestedFileName() : std::nullopt;
            return name.value_or(QStringLiteral("summary"));
        });
    menu->addMenu(d->export_summary_image_menu);
    d->addItem(menu, QStringLiteral("Copy Summary Picture"), "copySummaryImageData:", [d] { d->copySummaryImage(); });
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("Export Covariate Table\u2026"), "exportCovariateTable:", [d, choose] {
        const QString path = choose(QStringLiteral("Export Covariate Table"), QStringLiteral("covariates.csv"),
                                    QStringLiteral("CSV (*.csv)"));
        DSError error;
        if (!path.isEmpty() && !d->exportCovariateTable(path, &error))
            d->presentExportError(error);
    });
    d->export_covariate_image_menu = make_export_menu(
        QStringLiteral("Export Covariate Picture"), "export_covariate_image_menu",
        [d](int format, const QString &path, DSError *error) { return d->exportCovariateImage(format, path, error); },
        [d] {
            DSCovariatePictureView *view = d->covariatePictureView();
            std::optional<QString> name = view ? view->suggestedFileName() : std::nullopt;
            return name.value_or(QStringLiteral("covariates"));
        });
    menu->addMenu(d->export_covariate_image_menu);
    d->addItem(menu, QStringLiteral("Copy Covariate Picture"), "copyCovariateImageData:", [d] { d->copyCovariateImage(); });
    QAction *matrix = d->addItem(menu, QStringLiteral("Export Correlation Matrix\u2026"), "exportCorrelationMatrix:", nullptr);
    matrix->setEnabled(false);
    menu->addSeparator();
    d->export_the_bottom_line_menu = make_export_menu(
        QStringLiteral("Export Bottom Line Picture"), "export_the_bottom_line_menu",
        [d](int format, const QString &path, DSError *error) { return d->exportBottomLineImage(format, path, error); },
        [d] {
            DSSummaryViewController *c = d->summary_controller();
            std::optional<QString> name =
                c && c->the_bottom_line_controller->visualization_view
                    ? c->the_bottom_line_controller->visualization_view->suggestedFileName()
                    : std::nullopt;
            return name.value_or(QStringLiteral("bottom line"));
        });
    menu->addMenu(d->export_the_bottom_line_menu);
    d->addItem(menu, QStringLiteral("Copy Bottom Line Picture"), "copyBottomLineView:", [d] { d->copyBottomLineImage(); });
    d->addItem(menu, QStringLiteral("Copy Bottom Line"), "copyBottomLine:", [d] { d->copyBottomLine(); });
    menu->addSeparator();
    auto *confidence = menu->addMenu(QStringLiteral("Confidence Level"));
    confidence->setObjectName(QStringLiteral("confidence_menu"));
    auto *confidence_delegate = new DSSummaryConfidenceMenuDelegate(confidence);
    confidence_delegate->summary_module = module;
    confidence_delegate->attachToMenu(confidence);
    d->attachToMenu(menu);
    module->setMain_menu(menu);

    // The statistics table's context menu.
    auto *context = new QMenu(QStringLiteral("Summary Table"), menu);
    auto *context_delegate = new DSSummaryTableContextMenuDelegate(context);
    context_delegate->summary_module = module;
    context_delegate->addItem(context, QStringLiteral("Treat As Categories"), "toggleTreatAsCategories:", [module] {
        if (DSSummaryViewController *c = module->summary_controller())
            module->document()->toggleTreatAsCategoriesForColumns(c->clickedOrSelectedColumns());
    });
    context_delegate->addItem(context, QStringLiteral("Treat As Survival Times"), "toggleTreatAsSurvivalTimes:", [module] {
        if (DSSummaryViewController *c = module->summary_controller())
            module->document()->toggleTreatAsSurvivalTimesForColumns(c->clickedOrSelectedColumns());
    });
    context_delegate->addItem(context, QStringLiteral("Missing Values\u2026"), "editMissingValues:", [module] {
        if (DSSummaryViewController *c = module->summary_controller()) {
            const QList<DSColumn *> columns = c->clickedOrSelectedColumns();
            if (!columns.isEmpty())
                ds_show_missing_values_sheet(module->document(), columns, std::nullopt);
        }
    });
    context->addSeparator();
    context_delegate->addItem(context, QStringLiteral("Delete Selected Columns"), "delete:", [module] {
        if (DSSummaryViewController *c = module->summary_controller(); c && c->stats_table)
            c->stats_table->deleteSelection();
    });
    context_delegate->attachToMenu(context);
    d->summary_table_context_menu = context;

    auto *view = new QMenu(QStringLiteral("Summary View"));
    auto *view_delegate = new DSSummaryViewMenuDelegate(view);
    view_delegate->summary_module = module;
    auto *stats_columns = new QMenu(QStringLiteral("Summary Table Columns"), view);
    auto *stats_columns_delegate = new DSSummaryColumnMenuDelegate(true, stats_columns);
    stats_columns_delegate->summary_module = module;
    stats_columns_delegate->attachToMenu(stats_columns);
    auto *covariate_columns = new QMenu(QStringLiteral("Covariates Table Columns"), view);
    auto *covariate_columns_delegate = new DSSummaryColumnMenuDelegate(false, covariate_columns);
    covariate_columns_delegate->summary_module = module;
    covariate_columns_delegate->attachToMenu(covariate_columns);
    view->addMenu(stats_columns);
    view->addMenu(covariate_columns);
    view_delegate->stats_table_menu = stats_columns;
    view_delegate->covariates_table_menu = covariate_columns;
    view_delegate->addItem(view, QStringLiteral("Hide Summary Charts"), "showHideSummaryGraphcis:",
                           [view_delegate] { view_delegate->showHideSummaryGraphics(); });
    view_delegate->addItem(view, QStringLiteral("Unlock Build Model Button"), "toggleBuildModelLocked:",
                           [view_delegate] { view_delegate->toggleBuildModelLocked(); });
    view_delegate->attachToMenu(view);
    module->setView_menu(view);

    if (QWidget *window = module->document() ? module->document()->document_window() : nullptr) {
        for (auto *each : menu->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
        for (auto *each : view->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

void ds_install_summary_menus()
{
    ds_register_nib(QStringLiteral("SummaryMenus"), SummaryMenus_nib);
}
