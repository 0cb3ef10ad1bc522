/*
 * Checks in the background whether the typed host name resolves and reports each step to the
 * delegate. A timer drives it: startCheckingReachability arms it, each tick runs updateHostname,
 * and the answer arrives later in lookedUp. At most one lookup is tracked, by its id in
 * checking_host, and an edit or a new check drops the one before. The states tell only of name
 * resolution, as no connection to the host is tried.
 */
#include "DSHostnameTextField.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUrl>

#include "DSWebDownload.h"

DSHostnameTextField::DSHostnameTextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DSHostnameTextField::textEdited);
}

DSHostnameTextField::~DSHostnameTextField() { stopCheckingReachability(); }

QString DSHostnameTextField::hostname() const { return text().trimmed(); }

void DSHostnameTextField::setState(int32_t state)
{
    if (reachability_delegate)
        reachability_delegate->setHostnameState(state);
}

void DSHostnameTextField::startCheckingReachability()
{
    setState(Empty);
    stopCheckingReachability();
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("keystroke_timer"));
    connect(timer, &QTimer::timeout, this, [this, timer] {
        updateHostname();
        // The first tick comes after one second, the later ones every ten; textEdited sets the
        // interval back to 1000.
        timer->setInterval(10000);
    });
    timer->start(1000);
    keystroke_timer = timer;
}

void DSHostnameTextField::stopCheckingReachability()
{
    cancelCheck();
    if (keystroke_timer) {
        keystroke_timer->stop();
        keystroke_timer->deleteLater();
        keystroke_timer = nullptr;
    }
}

void DSHostnameTextField::textEdited()
{
    cancelCheck();
    if (keystroke_timer)
        keystroke_timer->start(1000);
    setState(Typing);
}

void DSHostnameTextField::cancelCheck()
{
    if (checking_host >= 0) {
        QHostInfo::abortHostLookup(checking_host);
        checking_host = -1;
    }
}

bool DSHostnameTextField::isValidHostname(const QString &name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    QHostAddress literal;
    // Address literals pass before the label test, which the colons of an IPv6 address would fail.
    if (literal.setAddress(name))
        return true;
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty())
        return false;
    // A label has 1 to 63 characters (1 + up to 61 + 1) and neither starts nor ends with a hyphen:
    // "a-b" matches, "-ab" and an empty label do not.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString text = QString::fromLatin1(ace);
    // A fully qualified name may end with a dot.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    for (const QString &part : text.split(QLatin1Char('.')))
        if (!label.match(part).hasMatch())
            return false;
    return !text.isEmpty();
}

void DSHostnameTextField::updateHostname()
{
    cancelCheck();
    const QString name = hostname();
    if (name.isEmpty()) {
        setState(Empty);
        return;
    }
    if (!isValidHostname(name)) {
        setState(Invalid);
        return;
    }
    setState(Resolving);
    checking_host = QHostInfo::lookupHost(name, this, &DSHostnameTextField::lookedUp);
}

void DSHostnameTextField::lookedUp(const QHostInfo &info)
{
    // An answer can still be queued when its lookup is aborted or replaced; its id no longer
    // matches then, so it cannot overwrite a newer state.
    if (info.lookupId() != checking_host)
        return;
    checking_host = -1;
    if (info.error() == QHostInfo::HostNotFound) {
        setState(Unreachable);
        return;
    }
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        setState(ResolutionError);
        return;
    }
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : info.addresses()) {
        // One own address among several is enough for Local.
        if (address.isLoopback() || own.contains(address)) {
            setState(Local);
            return;
        }
    }
    setState(Reachable);
}

QString DSWebAddressTextField::hostname() const
{
    return QString::fromStdString(ds_web_address_host(text().trimmed().toStdString()));
}
