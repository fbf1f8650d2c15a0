/*
 * Keeps a queue whose head is the toast on screen. addToast shows a toast only when the queue was
 * empty; the head's hideToast or destruction dequeues it, and showHead shows the next toast still
 * alive. Each entry holds a guarded pointer, null once the toast is gone, and a raw identity that
 * still matches the object during its destroyed signal. clear empties the queue before closing
 * anything, so those closes hand over to no one.
 */
#include "toastmanger.h"

#include <QDebug>

#include <utility>

#include "toast.h"

ToastManger::ToastManger(QObject *parent) : QObject(parent)
{
}

void ToastManger::addToast(Toast *toast)
{
    if (!toast)
        return;
    // Checked before enqueueing: the new toast is the head only when nothing waited.
    const bool showNow = m_toasts.isEmpty();
    m_toasts.enqueue({toast, toast});
    connect(toast, &Toast::hideToast, this, &ToastManger::onShowToast);
    connect(toast, &QObject::destroyed, this, &ToastManger::onToastDestroyed);
    if (showNow)
        toast->show();
}

void ToastManger::clear()
{
    const QQueue<Entry> toasts = std::exchange(m_toasts, {});
    for (const Entry &entry : toasts) {
        if (!entry.toast)
            continue;
        entry.toast->disconnect(this);
        entry.toast->close();
    }
}

void ToastManger::onShowToast()
{
    if (m_toasts.isEmpty())
        return;
    // A queued toast that its creator showed directly says goodbye out of turn: it only leaves the queue.
    const QObject *from = sender();
    // A later entry is removed and the head stays on screen: with A, B, C queued and B shown
    // directly, B's hideToast leaves A, C.
    if (from && m_toasts.head().identity != from) {
        for (int i = m_toasts.size() - 1; i >= 1; --i) {
            if (m_toasts.at(i).identity == from) {
                if (m_toasts.at(i).toast)
                    m_toasts.at(i).toast->disconnect(this);
                m_toasts.removeAt(i);
            }
        }
        return;
    }
    // Reached by the head's own hideToast, or a call without a sender: the head leaves and the
    // next one shows.
    const Entry head = m_toasts.dequeue();
    if (head.toast) {
        // The head closes and deletes itself right after, and these signals no longer reach the
        // manager.
        disconnect(head.toast, &Toast::hideToast, this, &ToastManger::onShowToast);
        disconnect(head.toast, &QObject::destroyed, this, &ToastManger::onToastDestroyed);
    }
    showHead();
}

void ToastManger::onToastDestroyed(QObject *toast)
{
    // A destroyed head was on screen without its hideToast: hand over to the next. A destroyed waiting
    // toast just leaves the queue.
    for (int i = m_toasts.size() - 1; i >= 1; --i) {
        if (m_toasts.at(i).identity == toast)
            m_toasts.removeAt(i);
    }
    if (!m_toasts.isEmpty() && m_toasts.head().identity == toast) {
        m_toasts.dequeue();
        showHead();
    }
}

void ToastManger::showHead()
{
    // Entries whose toast is already gone are dropped, so only a live toast is shown.
    while (!m_toasts.isEmpty() && m_toasts.head().toast.isNull())
        m_toasts.dequeue();
    if (m_toasts.isEmpty())
        return;
    m_toasts.head().toast->show();
    qDebug() << "=================onShowToast===================";
}
