#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <memory>

// Carries events of one kind of source from an SDK thread to the Controller so that each key (a
// participant's presence, a participant's microphone, one classmate's announcement) has at most
// one event waiting: a later event for a key that still waits replaces the waiting one's name and
// parameters, and the Controller sees the latest state once. A participant that flaps or floods
// therefore costs one waiting event, never a queue; the number of waiting keys is bounded too.
// Events that must each arrive (the teacher's commands) are not posted through it.
class CoalescedPoster
{
public:
    static constexpr int kMaxWaitingKeys = 256;

    CoalescedPoster() = default;
    ~CoalescedPoster() = default;
    CoalescedPoster(const CoalescedPoster &) = delete;
    CoalescedPoster &operator=(const CoalescedPoster &) = delete;

    // Any thread. False when the event was dropped because too many other keys wait, or because
    // the poster is closed.
    bool post(const QString &key, const char *kind, const QVariantMap &params);
    // Closing drops every waiting event and refuses new ones until the poster is opened again: the
    // events of an engine that is going away never reach the next lesson.
    void setOpen(bool open);

private:
    struct Waiting
    {
        QByteArray kind;
        QVariantMap params;
        int generation = 0; // the Controller's lesson generation when posted
    };
    // Shared with the queued deliveries, which may outlive the poster.
    struct State
    {
        QMutex mutex;
        QHash<QString, Waiting> waiting;
        bool dropLogged = false;
        bool open = true;
    };
    // On the user-interface thread: hands the latest event of key to the Controller.
    static void deliver(const std::shared_ptr<State> &state, const QString &key);

    const std::shared_ptr<State> m_state = std::make_shared<State>();
};
