/*
 * Posts events under the shared state's mutex and queues one delivery per newly waiting key on the
 * Controller. The delivery later takes the key's latest entry and sends it synchronously.
 */
#include "coalescedposter.h"

#include "controller.h"
#include "userevent.h"

#include <QCoreApplication>
#include <QDebug>

bool CoalescedPoster::post(const QString &key, const char *kind, const QVariantMap &params)
{
    const int generation = Controller::getInstance()->lessonGeneration();
    {
        State &s = *m_state;
        QMutexLocker lock(&s.mutex);
        if (!s.open)
            return false;
        auto it = s.waiting.find(key);
        // Replacing an entry that is still waiting queues nothing more, because its queued
        // delivery will carry the new values.
        if (it != s.waiting.end()) {
            it->kind = QByteArray(kind);
            it->params = params;
            it->generation = generation;
            return true;
        }
        if (s.waiting.size() >= kMaxWaitingKeys) {
            // The warning is logged once per run of drops and rearmed by the next successful
            // insert.
            if (!s.dropLogged)
                qWarning() << "待处理事件过多，丢弃" << kind;
            s.dropLogged = true;
            return false;
        }
        s.dropLogged = false;
        s.waiting.insert(key, Waiting{QByteArray(kind), params, generation});
    }
    QMetaObject::invokeMethod(
        Controller::getInstance(), [state = m_state, key] { deliver(state, key); }, Qt::QueuedConnection);
    return true;
}

void CoalescedPoster::setOpen(bool open)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->open = open;
    if (!open)
        m_state->waiting.clear();
}

void CoalescedPoster::deliver(const std::shared_ptr<State> &state, const QString &key)
{
    Waiting waiting;
    {
        QMutexLocker lock(&state->mutex);
        auto it = state->waiting.find(key);
        // A key that was cleared by closing, or already delivered by an earlier queued call after
        // a re-post, finds nothing here.
        if (it == state->waiting.end())
            return;
        waiting = *it;
        state->waiting.erase(it);
    }
    // Delivered in the place of the queued call, so it keeps its order among the posted events.
    UserEvent event;
    event.setKind(new QByteArray(waiting.kind));
    event.setPayload(waiting.params.isEmpty() ? nullptr : new QVariantMap(waiting.params));
    event.setGeneration(waiting.generation);
    QCoreApplication::sendEvent(Controller::getInstance(), &event);
}
