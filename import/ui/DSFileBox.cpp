/*
 * Keeps a list of file paths and filters what a drag may put there. The three drag handlers share
 * acceptedPaths, so the feedback during a drag and the drop itself follow one rule. A drop ends in
 * setFileURLs, which replaces the list, tells the listeners and refreshes the view, and which
 * checks nothing itself.
 */
#include "DSFileBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ds_uniform_type.h"

DSFileBox::DSFileBox(QWidget *parent) : DSSourceBox(parent)
{
    setAcceptDrops(true);
    setMinimumSize(260, 60);
    refreshView();
}

void DSFileBox::setFileURLs(const QStringList &paths)
{
    file_urls_ = paths;
    emit fileURLsChanged();
    refreshView();
}

bool DSFileBox::shouldAllowURL(const QUrl &url) const
{
    // Only local files have their type tested, and they must exist; conforming to one listed type
    // is enough. Other URLs meet the extension test alone.
    if (!utis_.isEmpty() && url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            return false;
        const std::string type = ds_uniform_type_for_extension(info.suffix().toStdString());
        bool conforms = false;
        for (const QString &allowed : utis_)
            conforms = conforms || ds_uniform_type_conforms_to(type, allowed.toStdString());
        if (!conforms)
            return false;
    }
    // A name without a dot has the empty extension, which must be listed too.
    if (!extensions_.isEmpty() && !extensions_.contains(QFileInfo(url.path()).suffix(), Qt::CaseSensitive))
        return false;
    return true;
}

QStringList DSFileBox::acceptedPaths(const QMimeData *data) const
{
    QStringList counted;
    if (!data || !data->hasUrls())
        return counted;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && shouldAllowURL(url))
            counted.append(url.toLocalFile());
    // Files that are not allowed are gone before the count. A well for one file thus takes a drag
    // of three files of which one is allowed, but with two allowed it takes none, not the first.
    if (counted.size() == 1 || (counted.size() > 1 && multiple_))
        return counted;
    return {};
}

void DSFileBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptedPaths(event->mimeData()).isEmpty() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DSFileBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptedPaths(event->mimeData()).isEmpty() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DSFileBox::dropEvent(QDropEvent *event)
{
    const QStringList paths = acceptedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    setFileURLs(paths);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QIcon DSFileBox::image() const
{
    if (file_urls_.isEmpty())
        return {};
    return QFileIconProvider().icon(QFileInfo(file_urls_.front()));
}

QString DSFileBox::stringValue() const
{
    if (file_urls_.isEmpty())
        return {};
    const QString first = QFileInfo(file_urls_.front()).fileName();
    if (file_urls_.size() == 1)
        return first;
    // The count leaves out the file that is named: three files that begin with a.csv read "a.csv
    // and 2 more".
    return tr("%1 and %2 more").arg(first).arg(file_urls_.size() - 1);
}
