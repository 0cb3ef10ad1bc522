#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>

#include "DSError.h"
#include "DSStatDocumentViewController.h"

class QLabel;
class QProgressBar;
class QWidget;

// Told of a download's outcome, on the main thread. The file of a success
// belongs to the delegate from then on.
class DSWebAddressDownloaderDelegate {
public:
    virtual ~DSWebAddressDownloaderDelegate() = default;
    virtual void downloadWillHavePathExtension(const QUrl &, const QString &) {}
    virtual void downloadDidSucceedWithPath(const QUrl &url, const QString &path) = 0;
    virtual void downloadDidFailWithError(const QUrl &url, const DSError &error) = 0;
};

// Fetches a web address into a file of the application's private temporary
// directory on a thread of its own, and shows the state of the download:
// connecting, loading with a bar, failed, succeeded.
class DSWebAddressDownloaderViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    enum State : int64_t { Idle = 0, Connecting = 1, Loading = 2, Failed = 3, Succeeded = 4 };

    explicit DSWebAddressDownloaderViewController(QObject *parent = nullptr);
    ~DSWebAddressDownloaderViewController() override;

    // Starts a download, cancelling any running one.
    void beginDownload(const QUrl &url, DSWebAddressDownloaderDelegate *delegate);
    // Cancels the running download and empties the bar; the state stays.
    void reset();
    void show();
    void hide();
    void refreshView(QObject *sender = nullptr) override;
    void didLoadNib() override;
    void teardown() override;

    int64_t state() const { return state_; }
    int64_t total_length() const { return total_length_; }
    int64_t received_length() const { return received_length_; }
    bool isRunning() const { return running_ != nullptr; }
    // Bytes past this stop a download.
    static int64_t maximumDownloadSize();
    static void setMaximumDownloadSize(int64_t bytes);
    QString failureToolTip() const;

    QPointer<QWidget> main_view;
    QPointer<QWidget> connect_view;
    QPointer<QProgressBar> connect_progress_indicator;
    QPointer<QWidget> progress_view;
    QPointer<QProgressBar> loading_progress_indicator;
    QPointer<QWidget> failure_view;
    QPointer<QLabel> failure_message_field;
    QPointer<QWidget> success_view;

private:
    struct Running;
    void poll();
    void finished(const std::shared_ptr<Running> &run);

    int64_t state_ = Idle;
    int64_t total_length_ = -1;
    int64_t received_length_ = 0;
    std::shared_ptr<Running> running_;
    DSWebAddressDownloaderDelegate *delegate_ = nullptr;
    QPointer<QTimer> poll_timer_;
};

bool DSWebAddressDownloader_nib(QObject *owner, QObjectList &top_level_objects);
