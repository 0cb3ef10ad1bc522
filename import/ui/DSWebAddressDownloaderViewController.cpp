/*
 * Runs one web download at a time on a detached thread and mirrors its progress in a small view
 * with a row for each stage. beginDownload cancels any earlier run, makes a new shared Running and
 * starts the thread; a timer on the main thread copies the counters into the view, and the thread
 * hands its outcome back through the main queue to finished. Running's atomics are the shared
 * state while the thread works, and its result is read only after that hand-over. A downloaded
 * file ends with the delegate or is removed.
 */
#include "DSWebAddressDownloaderViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <thread>

#include "DSDataImporterMultiple.h"
#include "DSTemporaryFiles.h"
#include "DSWebDownload.h"
#include "ds_main_queue.h"

namespace {
// 1 << 30 is 1,073,741,824 bytes. beginDownload reads the limit once, so a change affects later
// downloads and not the running one.
std::atomic<int64_t> maximum_size{int64_t(1) << 30};
} // namespace

// What the download's thread shares with the controller. The controller
// lets go of it on reset; a late outcome then only removes its file.
struct DSWebAddressDownloaderViewController::Running {
    QUrl url;
    std::atomic<bool> abort{false};
    std::atomic<int64_t> received{0};
    // Stays -1 until the first progress report; refreshView treats zero or less as an unknown
    // length.
    std::atomic<int64_t> total{-1};
    std::atomic<bool> answered{false};
    // Not atomic: the thread writes it before queueing the outcome, and the main thread reads it
    // only in the queued call.
    DSWebDownloadResult result;
};

DSWebAddressDownloaderViewController::DSWebAddressDownloaderViewController(QObject *parent)
    : DSStatDocumentViewController(parent)
{
}

// The thread is detached and not waited for. reset raises its abort flag, and an outcome that
// arrives after this object is gone finds self null and removes the file.
DSWebAddressDownloaderViewController::~DSWebAddressDownloaderViewController() { reset(); }

int64_t DSWebAddressDownloaderViewController::maximumDownloadSize() { return maximum_size.load(); }
void DSWebAddressDownloaderViewController::setMaximumDownloadSize(int64_t bytes) { maximum_size = bytes; }

void DSWebAddressDownloaderViewController::didLoadNib()
{
    DSStatDocumentViewController::didLoadNib();
    for (QWidget *view : {connect_view.data(), progress_view.data(), failure_view.data(), success_view.data()})
        if (view)
            view->hide();
}

void DSWebAddressDownloaderViewController::beginDownload(const QUrl &url, DSWebAddressDownloaderDelegate *delegate)
{
    awakeFromNib();
    // Must come before the new state is set: it aborts the old run, drops its timer and clears the
    // counters.
    reset();
    delegate_ = delegate;
    state_ = Connecting;
    auto run = std::make_shared<Running>();
    run->url = url;
    running_ = run;
    QPointer<DSWebAddressDownloaderViewController> self(this);
    const int64_t cap = maximum_size.load();
    std::thread([run, self, cap] {
        DSWebDownloadRequest request;
        request.url = run->url.toString(QUrl::FullyEncoded).toStdString();
        request.max_bytes = cap;
        // Points into the shared run, which the thread's own reference keeps alive even after the
        // controller lets go.
        request.abort = &run->abort;
        // The importer lookup takes a file name, so an extension such as "csv" is tested as
        // "file.csv".
        request.accepts_extension = [](const std::string &extension) {
            return DSDataImporterMultiple::importerForURL("file." + extension) != nullptr;
        };
        request.make_path = [](const std::string &suffix) { return ds_make_temporary_file(suffix); };
        request.remove_path = [](const std::string &path) { ds_remove_temporary_file(path); };
        request.progress = [run](int64_t received, int64_t total) {
            run->received = received;
            run->total = total;
            run->answered = true;
        };
        run->result = ds_web_download(request);
        // self is tested on the main thread, where the controller lives, so it cannot vanish
        // between the test and the call.
        ds_main_queue_async([run, self] {
            if (self)
                self->finished(run);
            else if (!run->result.path.empty())
                ds_remove_temporary_file(run->result.path);
        });
    }).detach();
    auto *timer = new QTimer(this);
    // Ten updates a second, however often the thread reports progress.
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &DSWebAddressDownloaderViewController::poll);
    timer->start();
    poll_timer_ = timer;
    show();
}

void DSWebAddressDownloaderViewController::poll()
{
    // Without a run the counters keep their last values.
    if (!running_)
        return;
    received_length_ = running_->received.load();
    total_length_ = running_->total.load();
    if (state_ == Connecting && running_->answered.load())
        state_ = Loading;
    refreshView();
}

void DSWebAddressDownloaderViewController::finished(const std::shared_ptr<Running> &run)
{
    // Identity decides: if a second beginDownload replaced run A with run B, A's late outcome
    // differs from running_ and cannot end B.
    if (run != running_) {
        // A download that was cancelled meanwhile: its file is nobody's.
        if (!run->result.path.empty())
            ds_remove_temporary_file(run->result.path);
        return;
    }
    // Cleared before the delegate is told, so isRunning() is already false in its callbacks and a
    // download begun there is not lost. run stays valid, since the queued call holds its own
    // reference.
    running_.reset();
    if (poll_timer_) {
        poll_timer_->stop();
        poll_timer_->deleteLater();
    }
    // Reads the counters once more, as they may have moved since the last timer tick.
    received_length_ = run->received.load();
    total_length_ = run->total.load();
    // The local copy keeps both success calls on the same object, even if the first one changes
    // delegate_.
    DSWebAddressDownloaderDelegate *delegate = delegate_;
    const QUrl url(QString::fromStdString(ds_url_without_credentials(run->url.toString().toStdString())));
    if (run->result.error) {
        state_ = Failed;
        // The row's own text is fixed; the particular reason is found in its tooltip.
        if (failure_view)
            failure_view->setToolTip(QString::fromStdString(run->result.error->message));
        refreshView();
        // Every failure is told, a status other than 200 included.
        if (delegate)
            delegate->downloadDidFailWithError(url, *run->result.error);
        return;
    }
    state_ = Succeeded;
    refreshView();
    if (delegate) {
        delegate->downloadWillHavePathExtension(url, QString::fromStdString(run->result.extension));
        delegate->downloadDidSucceedWithPath(url, QString::fromStdString(run->result.path));
    } else {
        // With no delegate nobody takes over the file, so it is removed here.
        ds_remove_temporary_file(run->result.path);
    }
}

void DSWebAddressDownloaderViewController::reset()
{
    if (running_) {
        // Only asks the thread to stop; its outcome still arrives and is discarded in finished.
        running_->abort = true;
        running_.reset();
    }
    if (poll_timer_) {
        poll_timer_->stop();
        poll_timer_->deleteLater();
        poll_timer_ = nullptr;
    }
    received_length_ = 0;
    total_length_ = -1;
    if (loading_progress_indicator)
        loading_progress_indicator->setValue(0);
    if (connect_progress_indicator)
        connect_progress_indicator->setRange(0, 1);
}

void DSWebAddressDownloaderViewController::show()
{
    if (main_view)
        main_view->show();
    refreshView();
}

void DSWebAddressDownloaderViewController::hide()
{
    if (main_view)
        main_view->hide();
}

QString DSWebAddressDownloaderViewController::failureToolTip() const
{
    return failure_view ? failure_view->toolTip() : QString();
}

void DSWebAddressDownloaderViewController::refreshView(QObject *)
{
    if (connect_view)
        connect_view->setVisible(state_ == Connecting);
    if (progress_view)
        progress_view->setVisible(state_ == Loading);
    if (failure_view)
        failure_view->setVisible(state_ == Failed);
    if (success_view)
        success_view->setVisible(state_ == Succeeded);
    if (connect_progress_indicator)
        connect_progress_indicator->setRange(0, state_ == Connecting ? 0 : 1); // spins while connecting
    if (loading_progress_indicator) {
        // A range of 0 to 0 makes the bar show a busy animation. With a known length it is a
        // percentage: 512 of 2048 bytes gives 51200 / 2048 = 25.
        if (total_length_ <= 0) {
            loading_progress_indicator->setRange(0, 0);
        } else {
            loading_progress_indicator->setRange(0, 100);
            loading_progress_indicator->setValue(int(received_length_ * 100 / total_length_));
        }
    }
}

void DSWebAddressDownloaderViewController::teardown()
{
    reset();
    delegate_ = nullptr;
    DSStatDocumentViewController::teardown();
}

bool DSWebAddressDownloader_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *controller = qobject_cast<DSWebAddressDownloaderViewController *>(owner);
    // Tested before any widget is made, so a wrong owner leaves nothing behind.
    if (!controller)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("download_main_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Builds one row inside the view and returns it with its label; a null bar pointer gives a row
    // without a progress bar.
    auto make_row = [&](const char *name, const QString &text, QProgressBar **bar) {
        auto *row = new QWidget(view);
        row->setObjectName(QString::fromLatin1(name));
        auto *row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(text, row);
        row_layout->addWidget(label);
        if (bar) {
            *bar = new QProgressBar(row);
            (*bar)->setTextVisible(false);
            (*bar)->setMinimumWidth(200);
            row_layout->addWidget(*bar, 1);
        }
        layout->addWidget(row);
        return std::make_pair(row, label);
    };
    QProgressBar *spinner = nullptr;
    QProgressBar *bar = nullptr;
    controller->connect_view = make_row("connect_view", QStringLiteral("Connecting…"), &spinner).first;
    controller->connect_progress_indicator = spinner;
    controller->progress_view = make_row("progress_view", QStringLiteral("Downloading…"), &bar).first;
    controller->loading_progress_indicator = bar;
    auto failure = make_row("failure_view", QStringLiteral("The download failed."), nullptr);
    controller->failure_view = failure.first;
    controller->failure_message_field = failure.second;
    controller->success_view = make_row("success_view", QStringLiteral("Downloaded."), nullptr).first;
    controller->main_view = view;
    (void)top_level_objects; // the progress sheet that embeds the view owns it
    return true;
}
