/*
 * Turns RTM service callbacks into UserEvents for the Controller. Three callbacks also act on the
 * engine directly: joining the channel after login, switching the camera and muting the
 * microphone. Each engine call loads the atomic pointer once and is skipped when forgetEngine has
 * cleared it. Every other teacher command goes through the uncoalesced post helper. Only
 * onSingleTeacherConnectOther uses m_classmates, keyed by sender, so repeated announcements from
 * one sender keep just the newest.
 */
#include "rtmhander.h"

#include "controller.h"
#include "userevent.h"

#include <QDebug>
#include <QString>
#include <QVariant>

namespace {

// The kind is copied into a new QByteArray; it and params are handed to postUserEvent as heap
// objects.
void post(const char *kind, QVariantMap *params = nullptr)
{
    Controller::getInstance()->postUserEvent(new QByteArray(kind), params);
}

// A null C string becomes an empty QString, so every map entry holds a string.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

} // namespace

RtmHander::RtmHander() = default;
RtmHander::~RtmHander() = default;

void RtmHander::onLoginSuccess()
{
    // Joining the RTM channel needs a successful login first, so it happens here.
    if (ClibCorvast *engine = m_engine.load())
        engine->rtmJoinChannel();
}

void RtmHander::onConnectionStateChanged(int state, int reason)
{
    // Aborted because the account logged in elsewhere.
    if (state == 5 && reason == 8)
        post(UserEventKind::kickOut);
}

void RtmHander::onHandsUpSucceed()
{
    post(UserEventKind::multipleLinkHandsUpSucceed);
}

void RtmHander::onHandsUpFailure()
{
    post(UserEventKind::multipleLinkHandsUpFailure);
}

void RtmHander::onCancelHandsUpSucceed()
{
    post(UserEventKind::multipleLinkCancleHandsUpSucceed);
}

void RtmHander::onCancelHandsUpFailure()
{
    post(UserEventKind::multipleLinkCancleHandsUpFailure);
}

void RtmHander::onConnectChatSucceed(bool)
{
    post(UserEventKind::singleConnectSuccess);
}

void RtmHander::onConnectChatFailure(bool)
{
    post(UserEventKind::singleConnectFailed);
}

void RtmHander::onSingleLinkMicrophone(int videoType, const char *interactionId)
{
    post(UserEventKind::singleLinkMicrophone,
         new QVariantMap{{QStringLiteral("videoType"), videoType},
                         {QStringLiteral("interactionId"), text(interactionId)}});
}

void RtmHander::onSingleTeacherCancelLink()
{
    post(UserEventKind::singleTeacherCancelLink);
}

void RtmHander::onTeacherHangUp(const char *unifiedId, const char *interactionId)
{
    post(UserEventKind::teacherHangUp,
         new QVariantMap{{QStringLiteral("unifiedId"), text(unifiedId)},
                         {QStringLiteral("interactionId"), text(interactionId)}});
}

void RtmHander::onVideoSwitch(bool cameraOff)
{
    // Only the engine acts; no event is posted for this command.
    if (ClibCorvast *engine = m_engine.load())
        engine->muteVideo(cameraOff);
}

void RtmHander::onMicMute(const char *unifiedId, bool microphoneOff)
{
    // The event below is posted even when no engine is set.
    if (ClibCorvast *engine = m_engine.load())
        engine->muteAudio(microphoneOff);
    post(UserEventKind::mute, new QVariantMap{{QStringLiteral("mute"), microphoneOff},
                                              {QStringLiteral("unifiedId"), text(unifiedId)}});
}

void RtmHander::onMultipleLinkMicrophone(int videoType, int timeout)
{
    post(UserEventKind::multipleLinkMicrophone,
         new QVariantMap{{QStringLiteral("timeout"), timeout}, {QStringLiteral("videoType"), videoType}});
}

void RtmHander::onMultipleLinkTeacherAgreeOnself(int, const char *interactionId)
{
    post(UserEventKind::multipleLinkTeacherAgreeOnself,
         new QVariantMap{{QStringLiteral("interactionId"), text(interactionId)}});
}

void RtmHander::onMultipleLinkTeacherAgreeOther(int videoType, const char *uid, const char *unifiedId,
                                                const char *avatar, const char *name)
{
    post(UserEventKind::multipleLinkTeacherAgreeOther,
         new QVariantMap{{QStringLiteral("uid"), text(uid)},
                         {QStringLiteral("unifiedId"), text(unifiedId)},
                         {QStringLiteral("studentName"), text(name)},
                         {QStringLiteral("avatar"), text(avatar)},
                         {QStringLiteral("videoType"), videoType}});
}

void RtmHander::onMultipleLinkTeacherHangup()
{
    post(UserEventKind::multipleLinkTeacherHangup);
}

void RtmHander::onSingleTeacherConnectOther(int videoType, const char *senderId, const char *unifiedId,
                                            const char *avatar, const char *name)
{
    const QString sender = text(senderId);
    // Senders with a null id all share the key "appAgree:", so their announcements coalesce
    // together.
    m_classmates.post(QStringLiteral("appAgree:") + sender, UserEventKind::singleTeacherConnectOther,
                      {{QStringLiteral("videoType"), videoType},
                       {QStringLiteral("uid"), sender},
                       {QStringLiteral("unifiedId"), text(unifiedId)},
                       {QStringLiteral("studentName"), text(name)},
                       {QStringLiteral("avatar"), text(avatar)}});
}

void RtmHander::onRecvHomeWork(const char *messageText)
{
    qDebug() << "============RtmHander::onRecvHomeWork================";
    // The raw text is passed on unparsed under "jsonBytes"; an invalid message still reaches the
    // Controller.
    post(UserEventKind::homeWork, new QVariantMap{{QStringLiteral("jsonBytes"), text(messageText)}});
}
