#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>

class Toast;

// The Controller's queue of toasts: they are shown one after another, each for its time, in the order
// added. The manager does not own them: each toast deletes itself when it closes. A queued toast
// destroyed by someone else (with its parent window, say) is skipped, and one destroyed while on
// screen hands over to the next.
class ToastManger : public QObject
{
    Q_OBJECT

public:
    explicit ToastManger(QObject *parent = nullptr);

    // Shows toast at once when the queue is empty, otherwise appends it, hidden, to wait its turn.
    void addToast(Toast *toast);

    int pendingCount() const { return m_toasts.size(); }
    // What the queue holds belongs to what has just ended (a lesson): the toast on screen and those
    // waiting close, and none shows afterwards.
    void clear();

public slots:
    void onShowToast();

private:
    void onToastDestroyed(QObject *toast);
    void showHead();

    struct Entry
    {
        QPointer<Toast> toast;
        const QObject *identity; // still comparable while the toast is being destroyed
    };
    QQueue<Entry> m_toasts;
};
