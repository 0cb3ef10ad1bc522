#include "DSFileBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

DSFileBox::DSFileBox(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    setMinimumSize(260, 60);
    auto *layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    layout->addWidget(label_);
    refresh();
}

void DSFileBox::setFileURLs(const QStringList &paths)
{
    QStringList kept = multiple_ ? paths : paths.mid(0, 1);
    if (kept == file_urls_)
        return;
    file_urls_ = kept;
    refresh();
    emit fileURLsChanged();
}

bool DSFileBox::acceptsPath(const QString &path) const
{
    if (!QFileInfo(path).isFile())
        return false;
    if (extensions_.isEmpty())
        return true;
    const QString suffix = QFileInfo(path).suffix();
    for (const QString &e : extensions_)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList DSFileBox::acceptedPaths(const QStringList &paths) const
{
    QStringList out;
    for (const QString &p : paths)
        if (acceptsPath(p))
            out.append(p);
    if (!multiple_ && out.size() > 1)
        out = out.mid(0, 1);
    return out;
}

namespace {

QStringList local_paths(const QMimeData *data)
{
    QStringList out;
    if (!data || !data->hasUrls())
        return out;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            out.append(url.toLocalFile());
    return out;
}

} // namespace

void DSFileBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptedPaths(local_paths(event->mimeData())).isEmpty())
        event->acceptProposedAction();
}

void DSFileBox::dropEvent(QDropEvent *event)
{
    const QStringList paths = acceptedPaths(local_paths(event->mimeData()));
    if (paths.isEmpty())
        return;
    setFileURLs(paths);
    event->acceptProposedAction();
}

void DSFileBox::refresh()
{
    if (file_urls_.isEmpty()) {
        label_->setText(tr("Drop a file here"));
        return;
    }
    QStringList names;
    for (const QString &p : file_urls_)
        names.append(QFileInfo(p).fileName());
    label_->setText(names.join(QStringLiteral("\n")));
}
