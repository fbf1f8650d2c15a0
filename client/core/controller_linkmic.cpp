/*
 * Handles the link-mic events of a live lesson: the single flow, in which the teacher invites one
 * pupil, and the multiple flow, in which pupils raise a hand and the teacher picks one, plus the
 * hang-ups and the role change that end a link. Each handler updates the LinkMicSession in
 * m_linkMic (mode, video type, interaction id, hand state), switches the engine's speaker role,
 * and adds or removes cells and notices on whichever live window the current mode selects. Another
 * pupil's cell is added only after admitOtherCell, and its remote video is bound after a delay
 * within the lesson's lifetime. requestMicrophoneEnd reports a link's end only while takeEndReport
 * still holds an id, and endLinkMicState clears all of this from both live windows.
 */
#include "controller.h"
#include "kit/session.h"

#include "enginehost.h"
#include "linkmicsession.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "kit/toast.h"
#include "kit/toastmanger.h"
#include "live/linkcellpool.h"
#include "live/linkmicmessages.h"
#include "live/linkmicnotice.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "rtchandler.h"
#include "service/httputil.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

using Mode = LinkMicSession::Mode;

// Countdown for the single invitation; the hands-up call takes its countdown from the event's
// timeout field instead.
constexpr int kInvitationSeconds = 10;
// The other pupil's stream needs a moment after the cell appears before its video can be bound.
constexpr int kConnectOtherBindDelayMs = 2000;
// A second longer than the 2000 ms used when the teacher connects another pupil in the single
// flow.
constexpr int kAgreeOtherBindDelayMs = 3000;
// Pixel size handed to every Toast built by showLinkMicToast.
constexpr int kToastPixelSize = 20;

// Name shown under the pupil's own cell in both flows.
const char kOwnCellName[] = "我";
const char kConnectFailedText[] = "网络错误，连麦失败";
const char kHandsUpFailedText[] = "网络错误，举手失败";
const char kWaitChoiceText[] = "等待老师选择中";
const char kCancelHandsUpFailedText[] = "网络错误，取消举手失败";
const char kPickedText[] = "好幸运，你被老师选中啦";
const char kNextIsYouText[] = "别着急，下一个就是你啦";
const char kTeacherHungUpText[] = "老师已挂断连麦";
const char kRoundEndedText[] = "老师已结束本轮连麦";

// A missing key gives an invalid QVariant, so the result is an empty string rather than an error.
QString text(const QVariantMap &params, const char *key)
{
    return params.value(QLatin1String(key)).toString();
}

// A participant's RTC user id as the events carry it (decimal text or a number); ids above 2^31 are
// valid and stay unsigned. 0 when it is not a number.
quint32 uidOf(const QVariantMap &params)
{
    bool ok = false;
    // A numeric variant becomes decimal text first, so both forms parse the same way: " 3000000000
    // " is trimmed and kept as 3000000000, while "4294967296" parses but exceeds the 32-bit range
    // and "abc" fails, and both give 0.
    const qulonglong value = params.value(QStringLiteral("uid")).toString().trimmed().toULongLong(&ok);
    return ok && value <= 0xFFFFFFFFull ? quint32(value) : 0;
}

} // namespace

// Returns true only for a participant already on air, and the callers add a cell only on true; an
// id that does not match the channel and uid, or that is the pupil's own, is refused.
bool Controller::admitOtherCell(quint32 uid, const QString &unifiedId, const QVariantMap &params)
{
    // The announcement must name the participant it is for, or its name and photo would land on
    // someone else's video.
    if (uid == 0 || unifiedId != LinkCellPool::unifiedIdOf(Session::channel(), uid) ||
        unifiedId == Session::userJoinLiveRoomId()) {
        qWarning() << "连麦通知与用户不符，忽略" << unifiedId;
        return false;
    }
    if (m_engineHost->rtcHandler()->isOnAir(uid))
        return true;
    // Not on air (yet): no cell for a video that does not exist. The profile is kept for the cell
    // that the participant's stream brings once the teacher has put it on air.
    if (LiveWindow *live = liveWindow())
        live->rememberProfile(unifiedId, text(params, "studentName"), text(params, "avatar"));
    return false;
}

void Controller::showLinkMicToast(const QString &message, bool queued)
{
    LiveWindow *live = liveWindow();
    if (!live) {
        qDebug() << "link-mic notice without a live window:" << message;
        return;
    }
    // Parented to the live window but centred on the primary screen: a 400×60 toast on a 1920×1080
    // screen moves to (760, 510).
    auto *toast = new Toast(live, kToastPixelSize, message);
    const QSize area = primaryScreenSize();
    toast->move(int((area.width() - toast->width()) * 0.5), int((area.height() - toast->height()) * 0.5));
    // A queued toast waits its turn with the manager; without a manager it falls back to showing
    // at once.
    if (queued && m_toastManger)
        m_toastManger->addToast(toast);
    else
        toast->show();
}

void Controller::switchLinkRole(bool speaker)
{
    // The camera goes on with the speaker role whenever the link is not voice-only.
    m_engineHost->setSpeakerRole(speaker, m_linkMic->videoType() != linkmic::voice);
}

void Controller::bindRemoteVideoLater(quint32 uid, const QString &unifiedId, int delayMs)
{
    // Guarded so that a window destroyed during the delay yields a window id of 0 instead of a
    // dangling pointer.
    QPointer<LiveWindow> live = liveWindow();
    Lifetime::later(Lifetime::Lesson, delayMs, [this, live, uid, unifiedId]() {
        // The window id and the video type are read when the timer fires, not when it is armed; if
        // the link is no longer video or the engine is gone, nothing is bound.
        const WId window = live ? live->videoCellWinId(unifiedId) : 0;
        if (m_linkMic->videoType() != linkmic::video || !m_engineHost->hasEngine())
            return;
        m_engineHost->setupRemoteVideo(uid, window);
    });
}

bool Controller::requestMicrophoneEnd(bool async)
{
    // One report per link: the role change and the title bar's leave may both end the same one.
    const QString interactionId = m_linkMic->takeEndReport();
    if (interactionId.isEmpty()) {
        qDebug() << "连麦结束已上报或无互动编号，不再请求";
        return false;
    }
    auto value = [](const char *name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(appProperty(name).toString()));
    };
    // Each value is percent-encoded, so a channel such as "a b" goes out as "a%20b" and cannot
    // split or add a parameter.
    const QString url = QStringLiteral("%1?live_room_id=%2&responder_id=%3&student_id=%4")
                            .arg(appProperty("microphoneEndUrl").toString(), value("channel"),
                                 value("interactionId"), value("studentId"));
    // Stamped with the current lesson generation before the request goes out.
    m_microphoneEndGeneration = m_lessonGeneration.load();
    HttpUtil::getInstance()->microphoneEnd(url, async);
    return true;
}

void Controller::handleSingleLinkMicrophone(const QVariantMap &params)
{
    const int videoType = params.value(QStringLiteral("videoType")).toInt();
    // The offer stores the type and interaction id first, so the mode passed to the window is the
    // invitation's.
    m_linkMic->offerInvitation(videoType, text(params, "interactionId"));
    if (LiveWindow *live = liveWindow())
        live->showInteractiveInvited(int(m_linkMic->mode()), videoType, kInvitationSeconds);
}

void Controller::handleSingleConnectFailed(const QVariantMap &)
{
    // The link counts only from its success: the acceptance never reached the teacher.
    m_linkMic->connectFailed();
    showLinkMicToast(QString::fromUtf8(kConnectFailedText), false);
}

void Controller::handleSingleConnectSuccess(const QVariantMap &)
{
    // The link begins before the role switch, which reads this link's video type.
    m_linkMic->beginLink(Mode::Invitation);
    switchLinkRole(true);
    // The other pupils learn who is on air from the same agreement, sent to the channel.
    m_engineHost->sendChannelMessage(linkmic::appAgreeMessage());
    if (LiveWindow *live = liveWindow()) {
        // Across this file the first argument is 0 for the pupil's own cell and 1 for another
        // pupil's.
        live->addVideoWindow(0, 0, Session::userJoinLiveRoomId(),
                             QString::fromUtf8(kOwnCellName), Session::avatar());
        live->showCommunication();
    }
}

void Controller::handleSingleBegainOneselfVideo(const QVariantMap &)
{
    LiveWindow *live = liveWindow();
    const QString unifiedId = appProperty("userJoinLiveRoomId").toString();
    // Without a live window the engine is given window 0.
    if (m_engineHost->hasEngine())
        m_engineHost->setupLocalVideo(live ? live->videoCellWinId(unifiedId) : 0);
    // The engine paints the cell from now on.
    if (live)
        live->setVideoCellWidgetUpdateEnable(unifiedId, false);
}

void Controller::handleSingleTeacherConnectOther(const QVariantMap &params)
{
    const quint32 uid = uidOf(params);
    const QString unifiedId = text(params, "unifiedId");
    if (!admitOtherCell(uid, unifiedId, params))
        return;
    if (LiveWindow *live = liveWindow())
        live->addVideoWindow(1, 0, unifiedId, text(params, "studentName"), text(params, "avatar"));
    bindRemoteVideoLater(uid, unifiedId, kConnectOtherBindDelayMs);
}

void Controller::handleSingleTeacherCancelLink(const QVariantMap &)
{
    // Back to the audience role; the offer is not declined on the teacher's behalf.
    switchLinkRole(false);
    // Hiding the offer withdraws it: its countdown stops and declines nothing.
    if (LiveWindow *live = liveWindow())
        live->hideInteractiveInvited();
}

void Controller::handleMultipleLinkMicrophone(const QVariantMap &params)
{
    const int videoType = params.value(QStringLiteral("videoType")).toInt();
    m_linkMic->offerHandsUpCall(videoType);
    qDebug() << "当前的连麦类型为:" << videoType;
    if (LiveWindow *live = liveWindow())
        live->showInteractiveInvited(int(m_linkMic->mode()), videoType,
                                     params.value(QStringLiteral("timeout")).toInt());
}

void Controller::handleMultipleLinkHandsUpFailure(const QVariantMap &)
{
    showLinkMicToast(QString::fromUtf8(kHandsUpFailedText), false);
}

void Controller::handleMultipleLinkHandsUpSucceed(const QVariantMap &)
{
    if (LiveWindow *live = liveWindow())
        live->showHandsUp();
    showLinkMicToast(QString::fromUtf8(kWaitChoiceText), false);
}

void Controller::handleMultipleLinkCancleHandsUpFailure(const QVariantMap &)
{
    showLinkMicToast(QString::fromUtf8(kCancelHandsUpFailedText), false);
}

void Controller::handleMultipleLinkCancleHandsUpSucceed(const QVariantMap &)
{
    if (LiveWindow *live = liveWindow())
        live->hideHandsUp();
}

void Controller::handleMultipleLinkTeacherAgreeOnself(const QVariantMap &params)
{
    // The interaction id is stored before the link begins, so a later end report has an id to
    // take.
    m_linkMic->setInteractionId(text(params, "interactionId"));
    m_linkMic->beginLink(Mode::HandsUpCall);
    LiveWindow *live = liveWindow();
    const QString unifiedId = Session::userJoinLiveRoomId();
    if (live) {
        live->addVideoWindow(0, 0, unifiedId, QString::fromUtf8(kOwnCellName),
                             Session::avatar());
        live->hideHandsUp();
        live->showCommunication();
    }
    qDebug() << "当前的连麦类型为:" << m_linkMic->videoType();
    switchLinkRole(true);
    // Local video is set up after the role switch has made the pupil a speaker.
    if (m_engineHost->hasEngine())
        m_engineHost->setupLocalVideo(live ? live->videoCellWinId(unifiedId) : 0);
    showLinkMicToast(QString::fromUtf8(kPickedText), false);
}

void Controller::handleMultipleLinkTeacherAgreeOther(const QVariantMap &params)
{
    // Set whether or not the cell is admitted, so a later teacher hang-up shows the queued
    // round-ended notice.
    m_linkMic->setMode(Mode::HandsUpCall);
    const quint32 uid = uidOf(params);
    const QString unifiedId = text(params, "unifiedId");
    if (admitOtherCell(uid, unifiedId, params)) {
        if (LiveWindow *live = liveWindow())
            live->addVideoWindow(1, 0, unifiedId, text(params, "studentName"), text(params, "avatar"));
        bindRemoteVideoLater(uid, unifiedId, kAgreeOtherBindDelayMs);
    }
    // Shown to a pupil whose hand is still up even when the other cell was refused.
    if (m_linkMic->isHandUp())
        showLinkMicToast(QString::fromUtf8(kNextIsYouText), false);
}

void Controller::handleMultipleLinkTeacherHangup(const QVariantMap &)
{
    switchLinkRole(false);
    if (LiveWindow *live = liveWindow()) {
        // Removes only the pupil's own cell; other pupils' cells stay.
        live->removeVideoWindow(Session::userJoinLiveRoomId());
        live->hideCommunication();
    }
}

void Controller::handleTeacherHangUp(const QVariantMap &params)
{
    switchLinkRole(false);
    LiveWindow *live = liveWindow();
    const QString unifiedId = text(params, "unifiedId");
    if (live) {
        // An event with no unifiedId clears every channel cell.
        if (unifiedId.isEmpty())
            live->removeAllChannelVideo();
        else
            live->removeVideoWindow(unifiedId);
        live->hideHandsUp();
        live->hideCommunication();
    }
    // An invitation's hang-up is shown at once, a hands-up round's end is queued, and any other
    // mode shows no notice.
    if (m_linkMic->mode() == Mode::Invitation) {
        showLinkMicToast(QString::fromUtf8(kTeacherHungUpText), false);
    } else if (m_linkMic->mode() == Mode::HandsUpCall) {
        if (live) {
            live->hideInteractiveInvited();
            live->hideHandsUp();
        }
        showLinkMicToast(QString::fromUtf8(kRoundEndedText), true);
    }
}

void Controller::handleOtherHangUp(const QVariantMap &params)
{
    // The id is built from the channel and uid rather than read from the event.
    const QString unifiedId = LinkCellPool::unifiedIdOf(Session::channel(), uidOf(params));
    qDebug() << "别的同学挂断" << unifiedId;
    if (LiveWindow *live = liveWindow())
        live->removeVideoWindow(unifiedId);
}

void Controller::handleRoleChangedSuccess(const QVariantMap &)
{
    if (LiveWindow *live = liveWindow()) {
        live->removeVideoWindow(Session::userJoinLiveRoomId());
        live->hideCommunication();
    }
    // Sent without blocking; skipped if this link's end was already reported.
    requestMicrophoneEnd(true);
}

void Controller::endLinkMicState()
{
    // Both windows are cleared whichever mode is current; the casts give the initializer list a
    // single element type.
    for (LiveWindow *live : {static_cast<LiveWindow *>(m_windows->threeSplitScreenWidget()),
                             static_cast<LiveWindow *>(m_windows->twoSplitScreenWidget())}) {
        if (!live)
            continue;
        live->hideInteractiveInvited();
        live->hideHandsUp();
        live->hideCommunication();
        live->removeAllChannelVideo();
    }
    // The session is cleared only after the windows have dropped their cells and notices.
    m_linkMic->clear();
}

QString Controller::cancelHandUpMessage()
{
    return linkmic::cancelHandUpMessage();
}

QString Controller::hangUpMessage()
{
    return linkmic::hangUpMessage();
}
