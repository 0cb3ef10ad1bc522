#include "DSProcessActivity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

DSProcessActivity::DSProcessActivity(const QString &reason) : reason_(reason)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Korvid") << reason << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
    if (reply.isValid() && reply.value().isValid())
        fd = ::dup(reply.value().fileDescriptor());
}

DSProcessActivity::~DSProcessActivity()
{
    // Closing the descriptor releases the lock.
    if (fd >= 0)
        ::close(fd);
}
