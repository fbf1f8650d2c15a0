/*
 * Handles RTC engine callbacks on the event thread, setting up remote video itself and passing
 * events to the Controller as UserEvents. init stores the channel and the three anchor uids under
 * m_mutex, then opens the poster and publishes the engine; forgetEngine undoes this in the reverse
 * order. Anchor uids go to fixed panes found by key and are never counted on air. Any other uid
 * goes through m_poster under keys such as "presence:uid", so later events for one key replace
 * those still waiting. The file's post() helper sends an event straight to
 * Controller::postUserEvent with no coalescing.
 */
#include "rtchandler.h"

#include "controller.h"
#include "kit/session.h"
#include "userevent.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QVariant>

namespace {

const QString kHostKey = QStringLiteral("hostUserId");
const QString kWindowKey = QStringLiteral("windowUserId");
const QString kCameraKey = QStringLiteral("cameraId");

// The kind is copied into a new QByteArray, and both it and params are handed to postUserEvent as
// heap objects.
void post(const char *kind, QVariantMap *params = nullptr)
{
    Controller::getInstance()->postUserEvent(new QByteArray(kind), params);
}

} // namespace

RtcHandler::RtcHandler() = default;
RtcHandler::~RtcHandler() = default;

void RtcHandler::init(ClibCorvast *engine, const char *channel, unsigned int hostUserId,
                      unsigned int windowUserId, unsigned int videoUserId)
{
    {
        QMutexLocker lock(&m_mutex);
        // A null channel becomes an empty string, which unifiedId then uses as the prefix.
        m_channel = QString::fromUtf8(channel ? channel : "");
        m_anchors = Anchors{hostUserId, windowUserId, videoUserId};
        // The on-air set starts empty for each lesson.
        m_onAir.clear();
    }
    // The poster is opened before the engine is published, so events from the first callbacks are
    // not dropped.
    m_poster.setOpen(true);
    m_engine.store(engine);
}

void RtcHandler::forgetEngine()
{
    // The engine is cleared before the poster closes, so a callback running now cannot set up
    // video on a departing engine.
    m_engine.store(nullptr);
    m_poster.setOpen(false);
    QMutexLocker lock(&m_mutex);
    m_onAir.clear();
}

void RtcHandler::setWindow(const QString &key, WId window)
{
    QMutexLocker lock(&m_mutex);
    m_windows.insert(key, window);
}

WId RtcHandler::window(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    // Returns 0 for an unregistered key, the same value the code passes to detach video.
    return m_windows.value(key, 0);
}

// Example: channel "room1" and uid 42 give "room1_42_0".
QString RtcHandler::unifiedId(unsigned int uid) const
{
    QMutexLocker lock(&m_mutex);
    // Both parts as arguments of one arg() call: a channel name holding "%2" stays as it is.
    return QStringLiteral("%1_%2_0").arg(m_channel, QString::number(uid));
}

bool RtcHandler::isOnAir(unsigned int uid) const
{
    QMutexLocker lock(&m_mutex);
    return m_onAir.contains(uid);
}

RtcHandler::Anchors RtcHandler::anchors() const
{
    QMutexLocker lock(&m_mutex);
    return m_anchors;
}

void RtcHandler::setupRemoteVideo(unsigned int uid, WId window)
{
    // The pointer is loaded once, so the check and the call use the same engine even if
    // forgetEngine runs meanwhile.
    if (ClibCorvast *engine = m_engine.load())
        engine->rtcSetupRemoteVideo(static_cast<int>(uid), static_cast<corvast::WindowHandle>(window));
}

void RtcHandler::repaint(WId window)
{
    // Widgets belong to the user-interface thread: the repaint is queued there. Without a pane
    // (no live window registered it) there is nothing to repaint.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !window)
        return;
    QMetaObject::invokeMethod(
        app,
        [window]() {
            // Checked again when the lambda runs, because the instance may not be a QApplication
            // and widgets then do not exist.
            if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
                return;
            // find returns null once the native window is gone, so a pane closed meanwhile is
            // skipped.
            if (QWidget *widget = QWidget::find(window))
                widget->repaint();
        },
        Qt::QueuedConnection);
}

void RtcHandler::onLastmileQuality(int quality)
{
    // A single fixed key, so only the newest quality figure waits.
    m_poster.post(QStringLiteral("networkDetection"), UserEventKind::networkDetection,
                  {{QStringLiteral("networkQuality"), quality}});
}

void RtcHandler::onEnumDevice(std::vector<DeviceInfo> microphones, std::vector<DeviceInfo> speakers,
                              std::vector<DeviceInfo> cameras)
{
    Controller *controller = Controller::getInstance();
    // The lists are stored before the event is posted, so its handlers read the new lists.
    controller->setMicrophones(microphones);
    controller->setSpeakers(speakers);
    controller->setCameras(cameras);
    post(UserEventKind::enumDevice);
}

void RtcHandler::onLocalVideoStateChanged(int state, int)
{
    if (state == 1)
        post(UserEventKind::singleBegainOneselfVideo);
}

void RtcHandler::onConnectionLost()
{
    post(UserEventKind::networkDisconnected);
}

void RtcHandler::onClientRoleChanged(int, int newRole)
{
    if (newRole == 2)
        post(UserEventKind::roleChangedSuccess);
}

void RtcHandler::onUserJoined(unsigned int uid)
{
    const Anchors a = anchors();
    // The teacher's own streams are neither counted on air nor announced.
    if (uid == a.host || uid == a.window || uid == a.video)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // At 4096 entries a new uid is not recorded, but its join is still posted.
        if (m_onAir.size() < kMaxOnAir)
            m_onAir.insert(uid);
    }
    // Join and leave share the "presence:" key, so a quick join then leave leaves only the leave
    // waiting.
    m_poster.post(QStringLiteral("presence:%1").arg(uid), UserEventKind::userJoined,
                  {{QStringLiteral("uid"), uid}});
}

void RtcHandler::onUserOffline(unsigned int uid, int)
{
    const Anchors a = anchors();
    // The host's departure is posted uncoalesced and before the anchor test that follows.
    if (uid == a.host) {
        qDebug() << "==================RtcHandler::onUserOffline=========================";
        qDebug() << "===================老师离开直播间================";
        post(UserEventKind::teacherLeaveLiveRoom);
        return;
    }
    if (uid == a.window || uid == a.video)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_onAir.remove(uid);
    }
    m_poster.post(QStringLiteral("presence:%1").arg(uid), UserEventKind::otherHangUp,
                  {{QStringLiteral("uid"), uid}});
}

void RtcHandler::onRemoteAudioStateChanged(unsigned int uid, int, int reason)
{
    // Only reasons 5 and 6 are passed on: 5 is posted as mute true and 6 as mute false.
    if (reason != 5 && reason != 6)
        return;
    m_poster.post(QStringLiteral("mute:%1").arg(uid), UserEventKind::mute,
                  {{QStringLiteral("unifiedId"), unifiedId(uid)}, {QStringLiteral("mute"), reason == 5}});
}

void RtcHandler::onRemoteVideoStateChanged(unsigned int uid, int state, int reason)
{
    const Anchors a = anchors();
    const QString stateKey = QStringLiteral("state");
    WId pane = 0;
    if (uid == a.host) {
        const LiveMode mode = liveModeOf(Controller::getInstance()->liveMode());
        if (mode == LiveMode::TwoPane) {
            pane = window(kCameraKey);
            post(UserEventKind::cameraVideo,
                 new QVariantMap{{stateKey, state}, {QStringLiteral("reason"), reason}});
            // For reason 6 the host is bound to the camera pane here, besides any binding by the
            // switch below.
            if (reason == 6)
                setupRemoteVideo(uid, pane);
        } else if (mode == LiveMode::ThreePane) {
            pane = window(kHostKey);
            post(UserEventKind::cameraVideo, new QVariantMap{{stateKey, state}});
        }
    } else if (uid == a.window) {
        pane = window(kWindowKey);
        post(UserEventKind::pptVideo, new QVariantMap{{stateKey, state}});
    } else if (uid == a.video) {
        pane = window(kWindowKey);
        post(UserEventKind::cameraVideo, new QVariantMap{{stateKey, state}});
    } else {
        // For any other participant pane stays 0, so the switch below sets up its video with 0 and
        // repaint returns early.
        m_poster.post(QStringLiteral("linkVideo:%1").arg(uid), UserEventKind::linkVideo,
                      {{QStringLiteral("unifiedId"), unifiedId(uid)}, {stateKey, state}});
    }

    switch (state) {
    case 0: // stopped: detach, and let the pane paint its own background again
        setupRemoteVideo(uid, 0);
        repaint(pane);
        break;
    case 1: // first packet: render into the pane
        setupRemoteVideo(uid, pane);
        break;
    case 4: // playback failed
        repaint(pane);
        break;
    default:
        break;
    }
}

void RtcHandler::onUserMuteVideo(unsigned int uid, bool muted)
{
    if (muted) {
        // Muting detaches the video by passing 0.
        setupRemoteVideo(uid, 0);
        return;
    }
    const Anchors a = anchors();
    WId pane = 0;
    // Any mode other than two-pane uses the host pane.
    if (uid == a.host)
        pane = window(liveModeOf(Controller::getInstance()->liveMode()) == LiveMode::TwoPane ? kCameraKey
                                                                                         : kHostKey);
    else if (uid == a.window || uid == a.video)
        pane = window(kWindowKey);
    else
        pane = Controller::getInstance()->videoCellWinId(unifiedId(uid));
    setupRemoteVideo(uid, pane);
}

void RtcHandler::onNetworkQuality(unsigned int uid, int txQuality, int rxQuality)
{
    // Only figures for uid 0 are posted.
    if (uid != 0)
        return;
    m_poster.post(QStringLiteral("networkQuality"), UserEventKind::networkQuality,
                  {{QStringLiteral("txQuality"), txQuality}, {QStringLiteral("rxQuality"), rxQuality}});
}

void RtcHandler::onRtcStats(unsigned int, double, double cpuTotalUsage)
{
    // cpuTotalUsage is posted under one key; the other figures are ignored.
    m_poster.post(QStringLiteral("cpuOccupy"), UserEventKind::cpuOccupy,
                  {{QStringLiteral("cpuOccupy"), cpuTotalUsage}});
}
