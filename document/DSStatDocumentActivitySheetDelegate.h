#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include <memory>

class DSProcessActivity;

// A sheet during which the system must not idle-sleep: the activity is held
// exactly while the sheet is shown.
class DSStatDocumentActivitySheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    explicit DSStatDocumentActivitySheetDelegate(QObject *parent = nullptr);
    ~DSStatDocumentActivitySheetDelegate() override;

    virtual QString activityReason() const { return QStringLiteral("Good Reason"); }

    void didShowSheet() override;
    void endActivity();
    void didEndSheet() override;
    void teardown() override;

    DSProcessActivity *activity() const { return activity_.get(); }

private:
    std::unique_ptr<DSProcessActivity> activity_;
};

// What an exporter offers the exporter sheet: its progress and its abort flag.
class DSAsyncExporter {
public:
    virtual ~DSAsyncExporter() = default;
    virtual void setAsyncAbort(bool flag) = 0;
    virtual double asyncProgress() const = 0;
};

// The progress sheet of an export; it changes nothing in the document.
class DSExporterSheetDelegate : public DSStatDocumentActivitySheetDelegate {
    Q_OBJECT
public:
    explicit DSExporterSheetDelegate(QObject *parent = nullptr);

    QString activityReason() const override { return QStringLiteral("Exporting File"); }
    bool isMakingChanges() const override { return false; }

    // Aborts the exporter and lets it go.
    void didEndSheet() override;
    void teardown() override;

    std::shared_ptr<DSAsyncExporter> exporter() const { return exporter_; }
    void setExporter(std::shared_ptr<DSAsyncExporter> exporter);

    class QProgressBar *progress_bar() const { return progress_bar_; }
    void setProgress_bar(class QProgressBar *bar) { progress_bar_ = bar; }

private:
    void updateProgress();

    std::shared_ptr<DSAsyncExporter> exporter_;
    class QProgressBar *progress_bar_ = nullptr;
    class QTimer *progress_timer = nullptr;
};
