#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a process to end (SIGTERM from a session logout or kill, SIGINT,
// SIGHUP) into a Qt signal on the user-interface thread, so that the program ends through its
// normal exit instead of dying where it stands. The handler only writes the signal's number into a
// pipe; the notifier reads it in the event loop. One instance per process.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Restores the default handling.
    ~QuitSignals() override;

    // Whether the handlers are in place.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // Emitted once per signal received, in the event loop.
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
