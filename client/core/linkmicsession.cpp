/*
 * Keeps the offer mode and the last reported end id as members, and reads and writes every flag
 * and the link identity through application properties. The offer methods set mode and properties
 * together. beginLink re-opens end reporting. takeEndReport hands out each link's id at most once.
 * connectFailed and clear reset only the flags.
 */
#include "linkmicsession.h"

#include "kit/appproperties.h"

void LinkMicSession::offerInvitation(int videoType, const QString &interactionId)
{
    m_mode = Mode::Invitation;
    setAppProperty("videoType", videoType);
    setAppProperty("interactionId", interactionId);
}

void LinkMicSession::offerHandsUpCall(int videoType)
{
    m_mode = Mode::HandsUpCall;
    setAppProperty("videoType", videoType);
    // A hands-up call resets "talked" and leaves "interactionId" as it was.
    setAppProperty("talked", false);
}

void LinkMicSession::beginLink(Mode mode)
{
    m_mode = mode;
    // Clearing this lets an interactionId reported before be reported again for the new link.
    m_endReportedId.clear();
}

void LinkMicSession::setInteractionId(const QString &interactionId)
{
    setAppProperty("interactionId", interactionId);
}

QString LinkMicSession::interactionId() const
{
    return appProperty("interactionId").toString();
}

int LinkMicSession::videoType() const
{
    return appProperty("videoType").toInt();
}

void LinkMicSession::connectFailed()
{
    setAppProperty("communication", false);
    setAppProperty("waitCommunication", false);
}

bool LinkMicSession::isHandUp() const
{
    return appProperty("handsUp").toBool();
}

bool LinkMicSession::isWaiting() const
{
    return appProperty("waitCommunication").toBool();
}

bool LinkMicSession::isLinked() const
{
    return appProperty("communication").toBool();
}

QString LinkMicSession::takeEndReport()
{
    const QString id = interactionId();
    // For example, with id "A" the first call returns "A" and later calls return empty until
    // beginLink.
    if (id.isEmpty() || id == m_endReportedId)
        return QString();
    m_endReportedId = id;
    return id;
}

void LinkMicSession::clear()
{
    setAppProperty("handsUp", false);
    setAppProperty("waitCommunication", false);
    setAppProperty("communication", false);
}
