#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <cstdint>

class QHostInfo;

// Told of the reachability of the host a field names.
class DSReachabilityDelegate {
public:
    virtual ~DSReachabilityDelegate() = default;
    virtual void setHostnameState(int32_t state) = 0;
};

// A field holding a host name that finds out, without blocking, whether the
// host can be reached: a second after the last keystroke and then every ten
// seconds while checks are on it resolves the name and reports a state.
class DSHostnameTextField : public QLineEdit {
    Q_OBJECT
public:
    enum State : int32_t {
        Empty = 0,       // nothing to check
        Typing = 1,      // a keystroke within the last second
        Resolving = 2,
        Invalid = 3,     // not a host name
        Reachable = 4,
        Unreachable = 5, // the name does not resolve
        Local = 6,       // an address of this computer
        ResolutionError = 7,
    };

    explicit DSHostnameTextField(QWidget *parent = nullptr);
    ~DSHostnameTextField() override;

    // The host to check; the field's text here.
    virtual QString hostname() const;
    void setReachabilityDelegate(DSReachabilityDelegate *delegate) { reachability_delegate = delegate; }

    void startCheckingReachability();
    void stopCheckingReachability();
    bool isCheckingReachability() const { return keystroke_timer && keystroke_timer->isActive(); }
    // One check now (the timer's work).
    void updateHostname();
    void cancelCheck();

    // Whether the text can name a host at all.
    static bool isValidHostname(const QString &name);

private:
    void setState(int32_t state);
    void textEdited();
    void lookedUp(const QHostInfo &info);

    QPointer<QTimer> keystroke_timer;
    int checking_host = -1; // the lookup under way
    DSReachabilityDelegate *reachability_delegate = nullptr;
};

// A field holding a web address: the host checked is that of the address.
class DSWebAddressTextField : public DSHostnameTextField {
    Q_OBJECT
public:
    using DSHostnameTextField::DSHostnameTextField;
    QString hostname() const override;
};
