#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

// One running program per user and settings folder. A second launch hands
// its files to the running one, or asks it to reopen (show the welcome
// window when nothing shows), and ends; the running one is told through a
// local socket that only its user can reach.
class DSApplicationInstance : public QObject {
    Q_OBJECT
public:
    explicit DSApplicationInstance(QString name = serverName(), QObject *parent = nullptr);

    // The socket's name: the user's and the settings folder's, so that two
    // settings folders (tests, a second profile) run apart.
    static QString serverName();
    // Hands the paths (none: a reopen) to a running program; false when
    // none answers, so this launch runs the program itself.
    static bool handOver(const QStringList &paths, const QString &name = serverName());

    // Listens for later launches; false when the socket cannot be made.
    [[nodiscard]] bool listen();

signals:
    // A later launch's files, or none for a reopen.
    void launched(const QStringList &paths);

private:
    QString name_;
    QLocalServer server_;
};
