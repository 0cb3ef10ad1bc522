#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an orderly quit of the event loop. A signal
// handler may only write to a pipe; the notifier reads it on the main thread.
class DSQuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit DSQuitOnSignal(QObject *parent = nullptr);
    ~DSQuitOnSignal() override;

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};
