// The Summary's menus: its main menu with the export and copy commands and
// the confidence level, the export submenus of its pictures (also their
// context menus), the column-visibility menus of its two tables, its items
// of the View menu, and the context menu of the statistics table.
#pragma once

#include <QPointer>

#include <functional>

#include "DSError.h"
#include "DSStatDocumentMenuDelegate.h"

class DSSummaryModule;
class DSSummaryViewController;
class QMenu;
class QTreeView;

// The visible rows and columns of an outline as delimited text: a header
// line of the column titles, then one line per row shown (children of
// expanded rows included). Fields holding the separator, a quote or a line
// break are quoted, quotes doubled.
QString ds_outline_as_delimited_text(QTreeView *view, QChar separator);

class DSSummaryMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSSummaryModule *summary_module = nullptr;
    DSSummaryViewController *summary_controller() const;
    QPointer<QMenu> export_summary_image_menu, export_covariate_image_menu, export_the_bottom_line_menu,
        summary_table_context_menu;

    void menuNeedsUpdate(QMenu *menu) override;

    // Where a file is written; the save panel unless a test replaces it.
    static std::function<QString(const QString &title, const QString &suggested, const QString &filter)> &
    savePathChooser();

    // Each export writes the whole file or leaves it as it was; false with
    // the error when it could not.
    bool exportSummaryTable(const QString &path, DSError *error = nullptr);
    bool exportCovariateTable(const QString &path, DSError *error = nullptr);
    // The covariate picture and whether it shows something to export.
    class DSCovariatePictureView *covariatePictureView() const;
    bool hasCovariatePicture() const;
    bool exportCovariateImage(int format, const QString &path, DSError *error = nullptr);
    void copyCovariateImage();
    void copySummaryTable();
    void copyBottomLine();
    bool exportSummaryImage(int format, const QString &path, DSError *error = nullptr);
    bool exportBottomLineImage(int format, const QString &path, DSError *error = nullptr);
    // The bottom line's picture drawn for the result shown now.
    class DSStatisticalTestView *currentBottomLinePicture() const;
    void presentExportError(const DSError &error);
    void copySummaryImage();
    void copyBottomLineImage();
};

// The confidence levels 80, 90, 95 and 99 per cent.
class DSSummaryConfidenceMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSSummaryModule *summary_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override;
    void setConfidenceLevel(int percent);
};

// A column-visibility menu of the statistics table (summary true) or the
// covariates table.
class DSSummaryColumnMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    DSSummaryColumnMenuDelegate(bool summary, QObject *parent) : DSStatDocumentMenuDelegate(parent), summary_(summary) {}
    DSSummaryModule *summary_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override;
    int64_t columnDisplayMask() const;
    void setColumnVisibility(int64_t bit);
    void saveToDefaults();

private:
    bool summary_;
};

class DSSummaryViewMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSSummaryModule *summary_module = nullptr;
    QPointer<QMenu> stats_table_menu, covariates_table_menu;
    void menuNeedsUpdate(QMenu *menu) override;
    void showHideSummaryGraphics();
    // Opens or closes the build-model padlock of the active table.
    void toggleBuildModelLocked();
};

// The statistics table's context menu: treat-as, missing values, delete.
class DSSummaryTableContextMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSSummaryModule *summary_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override;
};

void ds_install_summary_menus();
