#include "controller.h"
#include "kit/session.h"

#include "kit/appproperties.h"
#include "live/devicedetectionwidget.h"
#include "live/linkcellpool.h"
#include "live/systemmonitoringwidget.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "kit/messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "settings/setttingdialog.h"
#include "kit/toastmanger.h"
#include "userdatautil.h"
#include "userevent.h"
#include "versionutil.h"
#include "vlcplayer.h"

#include "processstart.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QVariant>

namespace {

// A joined participant's video is bound to its cell once the cell has been laid out and shown.
constexpr int kRemoteVideoBindDelayMs = 3000;

} // namespace

// The handlings below act on the device check, the settings dialog and the live windows.

void Controller::handleKickOut(const QVariantMap &)
{
    // A second notice while the first is open would run the kicked path twice.
    if (m_kickOutNoticeOpen)
        return;
    if (!canShowWindows()) {
        runKickedPath(LessonEnd::KickedOut);
        return;
    }
    m_kickOutNoticeOpen = true;
    MessageBoxDiallog::showCentredNotice(
        mainWindowParent(), QStringLiteral("您的账号已在其他设备登录。如非本人操作，建议检查账号安全"));
    m_kickOutNoticeOpen = false;
    // The login is gone elsewhere: whether the pupil acknowledged or dismissed the notice, the
    // client returns to the login window.
    runKickedPath(LessonEnd::KickedOut);
}

void Controller::handleEnumDevice(const QVariantMap &)
{
    // The lists are stored already; only the windows on screen read them now.
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->refreshDevices();
    if (m_deviceDetectionWidget && m_deviceDetectionWidget->isVisible())
        m_deviceDetectionWidget->refreshDevices();
}
void Controller::handleCpuOccupy(const QVariantMap &params)
{
    const int load = qRound(params.value(QStringLiteral("cpuOccupy")).toDouble());
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->setCpuOccupy(load);
    if (LiveWindow *live = liveWindow())
        live->setCpuOccupy(load);
}
void Controller::handleNetworkDetection(const QVariantMap &params)
{
    const int quality = params.value(QStringLiteral("networkQuality")).toInt();
    if (m_deviceDetectionWidget && m_deviceDetectionWidget->isVisible())
        m_deviceDetectionWidget->setNetworkQuality(quality);
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->setNetworkQuality(quality);
}
void Controller::handleNetworkQuality(const QVariantMap &params)
{
    const int tx = params.value(QStringLiteral("txQuality")).toInt();
    const int rx = params.value(QStringLiteral("rxQuality")).toInt();
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->setNetworkQuality(SystemMonitoringWidget::combinedQuality(tx, rx));
    if (LiveWindow *live = liveWindow())
        live->setNetworkQuality(tx, rx);
}
void Controller::handleUserJoined(const QVariantMap &params)
{
    // The live window slides its bars away only when a cell is actually added: a participant whose
    // cell is shown already must not keep them (and the way out of the lesson) from coming in.
    const quint32 uid = params.value(QStringLiteral("uid")).toUInt();
    const QString unifiedId = LinkCellPool::unifiedIdOf(Session::channel(), uid);
    // The pupil's own cell is its own camera's: no other stream is bound into it.
    if (unifiedId == Session::userJoinLiveRoomId())
        return;
    QPointer<LiveWindow> live = liveWindow();
    if (!live)
        return;
    live->addVideoWindow(1, uid, unifiedId, QString(), QString());
    // The cell's native window exists once the cell has been laid out and shown.
    QTimer::singleShot(kRemoteVideoBindDelayMs, this, [this, live, uid, unifiedId]() {
        if (!m_engine)
            return;
        const WId window = live ? live->videoCellWinId(unifiedId) : 0;
        m_engine->rtcSetupRemoteVideo(static_cast<int>(uid), static_cast<corvast::WindowHandle>(window));
    });
}
void Controller::handleCameraVideo(const QVariantMap &params)
{
    const int state = params.value(QStringLiteral("state")).toInt();
    if (state == 0) {
        // The teacher's camera stopped: its pane shows its own background again.
        if (m_threeSplitScreenWidget)
            m_threeSplitScreenWidget->setTeacherVideoUpdatesEnabled(true);
        if (m_twoSplitScreenWidget)
            m_twoSplitScreenWidget->setTeacherVideoUpdatesEnabled(true);
        whenLessonIsOver([this]() { setPptVideoBackground(2); });
    } else if (state == 1 || state == 2) {
        if (m_threeSplitScreenWidget)
            m_threeSplitScreenWidget->setTeacherVideoUpdatesEnabled(false);
        if (m_twoSplitScreenWidget)
            m_twoSplitScreenWidget->setTeacherVideoUpdatesEnabled(false);
    }
}
void Controller::handlePptVideo(const QVariantMap &params)
{
    const int state = params.value(QStringLiteral("state")).toInt();
    if (state == 0)
        setPptVideoUpdatesEnabled(true);
    else if (state == 1)
        setPptVideoUpdatesEnabled(false);
}
void Controller::handleLinkVideo(const QVariantMap &params)
{
    if (AppProperties::videoType() != 2)
        return;
    LiveWindow *live = liveWindow();
    if (!live)
        return;
    const QString unifiedId = params.value(QStringLiteral("unifiedId")).toString();
    const int state = params.value(QStringLiteral("state")).toInt();
    if (state == 0)
        live->setVideoCellWidgetUpdateEnable(unifiedId, true);
    else if (state == 1 || state == 2)
        live->setVideoCellWidgetUpdateEnable(unifiedId, false);
}
void Controller::handleMute(const QVariantMap &params)
{
    if (LiveWindow *live = liveWindow())
        live->setMicrophoneMute(params.value(QStringLiteral("unifiedId")).toString(),
                                params.value(QStringLiteral("mute")).toBool());
}
void Controller::handleNetworkDisconnected(const QVariantMap &)
{
    const LiveMode mode = liveModeOf(liveMode());
    if (mode == LiveMode::TwoPane && m_twoSplitScreenWidget) {
        m_twoSplitScreenWidget->setTeacherVideoUpdatesEnabled(true);
    } else if (mode == LiveMode::ThreePane && m_threeSplitScreenWidget) {
        m_threeSplitScreenWidget->setTeacherVideoUpdatesEnabled(true);
        m_threeSplitScreenWidget->setPptVideoUpdatesEnabled(true);
    }
}
void Controller::handleTeacherLeaveLiveRoom(const QVariantMap &)
{
    qDebug() << "================teacherLeaveLiveRoom==================";
    qDebug() << "================老师已经离开直播间==================";
    whenLessonIsOver([this]() { endTaughtLesson(); });
}

void Controller::endTaughtLesson()
{
    // No question outlives its lesson: a teacher gone in the middle of one never ends it, and its
    // modal dialog, hidden under the rating panel, would take the pupil's input from the panel.
    if (AppProperties::problemStarted())
        endQuestion();
    if (liveModeOf(liveMode()) == LiveMode::ThreePane)
        setPptVideoBackground(2);
    HttpUtil::getInstance()->canAssessment(QStringLiteral("%1?classCourseId=%2&studentId=%3")
                                               .arg(appProperty("canAssessmentUrl").toString(),
                                                    Session::lessonId(),
                                                    Session::studentId()));
    if (m_mainWidget)
        m_mainWidget->runPageScript(QStringLiteral("viewInteractMsg('REFRESH')"));
    // Nor does a link: the teacher who would hear a hang-up or a lowered hand is gone.
    endLinkMicState();
    if (m_engine)
        m_engine->rtcLeaveChannel();
}

void Controller::whenLessonIsOver(std::function<void()> whenOver)
{
    const int generation = m_lessonGeneration.load();
    const QString lessonId = Session::lessonId();
    HttpUtil::getInstance()->getCourseStatus(
        QStringLiteral("%1?lesson_id=%2").arg(appProperty("obtainRoomStatusUrl").toString(), lessonId), this,
        [this, generation, lessonId, whenOver](const QByteArray &reply) {
            // The answer about a lesson left since must not end, rate or leave the one entered now.
            if (generation != m_lessonGeneration.load() || lessonId != Session::lessonId()) {
                qDebug() << "Controller: the room status of a lesson left since, ignored";
                return;
            }
            QVariantMap map;
            JsonUtil::getDataInfo(reply, map);
            if (map.value(QStringLiteral("data")).toInt() == 2)
                whenOver();
        });
}
