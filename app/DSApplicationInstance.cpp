#include "DSApplicationInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// A launch's message: its paths made absolute, one a line, then an empty
// line that ends it.
constexpr int kConnectMilliseconds = 500;

} // namespace

DSApplicationInstance::DSApplicationInstance(QString name, QObject *parent) : QObject(parent), name_(std::move(name))
{
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Whole once the empty line that ends it has come.
                const QByteArray sent = socket->peek(socket->bytesAvailable());
                if (!sent.startsWith('\n') && !sent.contains("\n\n"))
                    return;
                QStringList paths;
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
                    if (line.isEmpty())
                        break;
                    paths << line;
                }
                socket->disconnectFromServer();
                emit launched(paths);
            });
        }
    });
}

QString DSApplicationInstance::serverName()
{
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray key = QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("korvid-%1-%2").arg(::getuid()).arg(QString::fromLatin1(key));
}

bool DSApplicationInstance::handOver(const QStringList &paths, const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMilliseconds))
        return false;
    QByteArray message;
    for (const QString &path : paths)
        message += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectMilliseconds))
        return false;
    socket.waitForDisconnected(kConnectMilliseconds);
    return true;
}

bool DSApplicationInstance::listen()
{
    // Only this user may reach the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_))
        return true;
    // A socket left by a program that ended without closing it.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}
