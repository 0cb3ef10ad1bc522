#include "DSStatDocumentActivitySheetDelegate.h"

#include "DSProcessActivity.h"

#include <QProgressBar>
#include <QTimer>

DSStatDocumentActivitySheetDelegate::DSStatDocumentActivitySheetDelegate(QObject *parent)
    : DSStatDocumentSheetDelegate(parent)
{
}

DSStatDocumentActivitySheetDelegate::~DSStatDocumentActivitySheetDelegate() = default;

void DSStatDocumentActivitySheetDelegate::didShowSheet()
{
    activity_ = std::make_unique<DSProcessActivity>(activityReason());
    DSStatDocumentSheetDelegate::didShowSheet();
}

void DSStatDocumentActivitySheetDelegate::endActivity()
{
    activity_.reset();
}

void DSStatDocumentActivitySheetDelegate::didEndSheet()
{
    endActivity();
    DSStatDocumentSheetDelegate::didEndSheet();
}

void DSStatDocumentActivitySheetDelegate::teardown()
{
    endActivity();
    DSStatDocumentSheetDelegate::teardown();
}

DSExporterSheetDelegate::DSExporterSheetDelegate(QObject *parent) : DSStatDocumentActivitySheetDelegate(parent) {}

void DSExporterSheetDelegate::setExporter(std::shared_ptr<DSAsyncExporter> exporter)
{
    exporter_ = std::move(exporter);
    // The progress bar follows the exporter's progress while one is set.
    if (exporter_ && !progress_timer) {
        progress_timer = new QTimer(this);
        progress_timer->setInterval(100);
        connect(progress_timer, &QTimer::timeout, this, &DSExporterSheetDelegate::updateProgress);
    }
    if (progress_timer) {
        if (exporter_)
            progress_timer->start();
        else
            progress_timer->stop();
    }
}

void DSExporterSheetDelegate::updateProgress()
{
    if (exporter_ && progress_bar_) {
        progress_bar_->setRange(0, 1000);
        progress_bar_->setValue(int(exporter_->asyncProgress() * 1000));
    }
}

void DSExporterSheetDelegate::didEndSheet()
{
    if (exporter_)
        exporter_->setAsyncAbort(true);
    setExporter(nullptr);
    DSStatDocumentActivitySheetDelegate::didEndSheet();
}

void DSExporterSheetDelegate::teardown()
{
    if (progress_timer)
        progress_timer->stop();
    progress_bar_ = nullptr;
    DSStatDocumentActivitySheetDelegate::teardown();
}
