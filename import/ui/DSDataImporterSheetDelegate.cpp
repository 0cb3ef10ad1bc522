/*
 * Drives a progress sheet by polling: while the sheet is up, a repeating timer reads the
 * importer's progress and copies it into the bar. The layout function creates the widgets and
 * hands them to the delegate, and didLoadNib puts the download controller's view among them.
 * willShowSheet resets the bar and starts the timer; didEndSheet asks the importer to abort, lets
 * go of it and stops the timer. The importer is optional throughout, and without one each refresh
 * shows zero.
 */
#include "DSDataImporterSheetDelegate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "DSDataImporter.h"
#include "DSWebAddressDownloaderViewController.h"

namespace {
// The bar counts in thousandths, the importer's unit of progress.
constexpr int kBarScale = 1000;
} // namespace

DSDataImporterSheetDelegate::DSDataImporterSheetDelegate(QObject *parent)
    : DSStatDocumentActivitySheetDelegate(parent), download_controller_(new DSWebAddressDownloaderViewController(this))
{
}

DSDataImporterSheetDelegate::~DSDataImporterSheetDelegate() { cancelTimer(); }

void DSDataImporterSheetDelegate::didLoadNib()
{
    DSStatDocumentActivitySheetDelegate::didLoadNib();
    download_controller_->awakeFromNib();
    download_main_view = download_controller_->main_view;
    if (download_main_view && download_view && download_view->layout())
        download_view->layout()->addWidget(download_main_view);
}

void DSDataImporterSheetDelegate::willShowSheet()
{
    DSStatDocumentActivitySheetDelegate::willShowSheet();
    if (download_view)
        download_view->hide();
    download_controller_->hide();
    if (progress_bar) {
        progress_bar->setRange(0, kBarScale);
        progress_bar->setValue(0);
    }
    // A timer left from an earlier showing would otherwise go on ticking beside the new one.
    cancelTimer();
    // First after a tenth of a second, then every twentieth; the timer is a
    // child of the sheet delegate and runs in every event-loop mode.
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("progress_timer"));
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, &DSDataImporterSheetDelegate::refreshProgress);
    progress_timer = timer;
    // The timer is also the context of the single shot, so the pending call is dropped once the
    // timer has been destroyed.
    QTimer::singleShot(100, timer, [timer, this] {
        refreshProgress();
        timer->start();
    });
}

void DSDataImporterSheetDelegate::refreshProgress()
{
    if (!progress_bar)
        return;
    const bool indeterminate = importer_ && importer_->asyncProgressIsIndeterminate();
    const double progress = importer_ ? importer_->asyncProgress() : 0.0;
    // A range of 0 to 0 puts a QProgressBar in its busy state. The other branch restores the range
    // when the importer can tell its progress again. The value is cut, not rounded: 0.4567 gives
    // 456.
    if (indeterminate) {
        progress_bar->setRange(0, 0);
    } else {
        if (progress_bar->maximum() != kBarScale)
            progress_bar->setRange(0, kBarScale);
        progress_bar->setValue(static_cast<int>(progress * kBarScale));
    }
}

bool DSDataImporterSheetDelegate::willSaveSheet()
{
    // The bar may still be busy, and a range of 0 to 0 has no full position to show, so the range
    // comes first.
    if (progress_bar) {
        progress_bar->setRange(0, kBarScale);
        progress_bar->setValue(kBarScale);
    }
    return true;
}

void DSDataImporterSheetDelegate::didEndSheet()
{
    // Any end but completion cancels; after completion the flag changes
    // nothing, the document having read it already.
    if (importer_)
        importer_->setAsyncAbort(true);
    importer_.reset();
    download_controller_->reset();
    cancelTimer();
    DSStatDocumentActivitySheetDelegate::didEndSheet();
}

void DSDataImporterSheetDelegate::showDownloadView()
{
    if (download_view)
        download_view->show();
    download_controller_->show();
}

void DSDataImporterSheetDelegate::teardown()
{
    cancelTimer();
    download_controller_->teardown();
    DSStatDocumentActivitySheetDelegate::teardown();
}

void DSDataImporterSheetDelegate::cancelTimer()
{
    // deleteLater keeps the timer alive until control is back in the event loop, so a cancel from
    // within its own signal is possible. Clearing the pointer makes a second call do nothing.
    if (progress_timer) {
        progress_timer->stop();
        progress_timer->deleteLater();
        progress_timer = nullptr;
    }
}

// Leaves out stopped timers that still wait for deletion, but counts the current one even before
// its delayed start.
int DSDataImporterSheetDelegate::timerCount() const
{
    int n = 0;
    for (QTimer *t : findChildren<QTimer *>(QStringLiteral("progress_timer"), Qt::FindDirectChildrenOnly))
        if (t->isActive() || t == progress_timer)
            ++n;
    return n;
}

bool DSDataImporterSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *delegate = qobject_cast<DSDataImporterSheetDelegate *>(owner);
    if (!delegate)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("DataImporterSheet"));
    sheet->setWindowTitle(QStringLiteral("Importing"));
    auto *layout = new QVBoxLayout(sheet);
    auto *label = new QLabel(QStringLiteral("Importing data…"), sheet);
    layout->addWidget(label);
    auto *bar = new QProgressBar(sheet);
    bar->setObjectName(QStringLiteral("progress_bar"));
    bar->setRange(0, kBarScale);
    bar->setTextVisible(false);
    bar->setMinimumWidth(320);
    layout->addWidget(bar);
    auto *download = new QWidget(sheet);
    download->setObjectName(QStringLiteral("download_view"));
    // didLoadNib adds the download controller's view only if this widget has a layout, so the
    // empty layout is needed.
    new QVBoxLayout(download);
    layout->addWidget(download);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    QObject::connect(buttons, &QDialogButtonBox::rejected, delegate, [delegate] { delegate->closeSheet(nullptr); });
    layout->addWidget(buttons);
    delegate->progress_bar = bar;
    delegate->download_view = download;
    delegate->setSheet(sheet);
    top_level_objects.append(sheet);
    return true;
}
