#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>

#include "DSStatDocumentActivitySheetDelegate.h"

class DSDataImporter;
class DSWebAddressDownloaderViewController;
class QProgressBar;
class QWidget;

// The progress sheet of an import, a refresh or a download: a bar that
// follows the running importer and room for the download view. Ending the
// sheet in any way but by completion cancels the import.
class DSDataImporterSheetDelegate : public DSStatDocumentActivitySheetDelegate {
    Q_OBJECT
public:
    explicit DSDataImporterSheetDelegate(QObject *parent = nullptr);
    ~DSDataImporterSheetDelegate() override;

    std::shared_ptr<DSDataImporter> importer() const { return importer_; }
    void setImporter(std::shared_ptr<DSDataImporter> importer) { importer_ = std::move(importer); }

    bool isMakingChanges() const override { return false; }
    QString activityReason() const override { return QStringLiteral("Importing File"); }
    void didLoadNib() override;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didEndSheet() override;
    void teardown() override;
    void cancelTimer();

    // Copies the importer's progress into the bar; the timer calls it.
    void refreshProgress();
    bool isTimerRunning() const { return progress_timer && progress_timer->isActive(); }
    int timerCount() const;

    // Outlets of the layout "DataImporterSheet".
    QPointer<QProgressBar> progress_bar;
    QPointer<QWidget> download_view;
    QPointer<QWidget> download_main_view; // the download controller's view, once there is one
    // The download view's controller; lives as long as the sheet delegate.
    DSWebAddressDownloaderViewController *download_controller() const { return download_controller_; }
    // Shows the download view for a download that begins.
    void showDownloadView();

private:
    QPointer<QTimer> progress_timer;
    std::shared_ptr<DSDataImporter> importer_;
    DSWebAddressDownloaderViewController *download_controller_ = nullptr;
};

// Builds the layout of the sheet: the bar, the download view and a Cancel
// button that closes the sheet.
bool DSDataImporterSheet_nib(QObject *owner, QObjectList &top_level_objects);
