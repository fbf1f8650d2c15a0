/*
 * Holds an event's heap-allocated name and parameter map. Setters free the previous pointer, take*
 * hands a pointer out and leaves null, and the destructor frees only what was never taken. Two
 * lookups sort kind names.
 */
#include "userevent.h"

#include <QSet>

UserEvent::UserEvent(QEvent::Type type) : QEvent(type)
{
}

UserEvent::~UserEvent()
{
    delete m_kind;
    delete m_payload;
}

void UserEvent::setKind(QByteArray *kind)
{
    // Passing in the pointer already held keeps it as it is; deleting it first would leave the
    // event holding a freed object.
    if (kind != m_kind) {
        delete m_kind;
        m_kind = kind;
    }
}

void UserEvent::setPayload(QVariantMap *payload)
{
    if (payload != m_payload) {
        delete m_payload;
        m_payload = payload;
    }
}

QByteArray *UserEvent::takeKind()
{
    QByteArray *kind = m_kind;
    m_kind = nullptr;
    return kind;
}

QVariantMap *UserEvent::takePayload()
{
    QVariantMap *payload = m_payload;
    m_payload = nullptr;
    return payload;
}

bool UserEventKind::isQuiet(const QString &kind)
{
    // Built once, on the first call; initialising a function-local static is thread-safe in C++11.
    static const QSet<QString> quiet{QLatin1String(networkQuality),
                                     QLatin1String(networkDetection),
                                     QLatin1String(enumDevice),
                                     QLatin1String(cpuOccupy),
                                     QLatin1String(singleBegainOneselfVideo),
                                     QLatin1String(kickOut),
                                     QLatin1String(cameraVideo),
                                     QLatin1String(pptVideo),
                                     QLatin1String(linkVideo),
                                     QLatin1String(userJoined),
                                     QLatin1String(roleChangedSuccess)};
    return quiet.contains(kind);
}

bool UserEventKind::outlivesLesson(const QString &kind)
{
    // Only kickOut passes this test, and it is also in the quiet set.
    return kind == QLatin1String(kickOut);
}
