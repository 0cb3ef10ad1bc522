#pragma once

#include <QString>

// Keeps the system from idle sleep while a user-started activity runs, through
// systemd-logind's inhibitor lock when the system bus answers; without a
// bus the activity is only recorded.
class DSProcessActivity {
public:
    explicit DSProcessActivity(const QString &reason);
    ~DSProcessActivity();
    DSProcessActivity(const DSProcessActivity &) = delete;
    DSProcessActivity &operator=(const DSProcessActivity &) = delete;

    const QString &reason() const { return reason_; }
    // Whether the system granted the inhibitor lock.
    bool holdsInhibitor() const { return fd >= 0; }

private:
    QString reason_;
    int fd = -1;
};
