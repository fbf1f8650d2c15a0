#include "controller.h"
#include "kit/session.h"

#include "enginehost.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"
#include "live/devicedetectionwidget.h"
#include "live/linkcellpool.h"
#include "live/systemmonitoringwidget.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "settings/setttingdialog.h"
#include "userevent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

// One line per dispatched user event; off unless enabled ("vantrel.userevent.debug=true").
Q_LOGGING_CATEGORY(lcUserEvent, "vantrel.userevent", QtWarningMsg)

namespace {

// A joined participant's video is bound to its cell once the cell has been laid out and shown.
constexpr int kRemoteVideoBindDelayMs = 3000;

// Whether window is one of live's own windows: its chain of parents leads to live.
bool isWindowOf(const QWidget *live, const QWidget *window)
{
    for (const QWidget *w = window ? window->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w == live)
            return true;
    }
    return false;
}

} // namespace

void Controller::postUserEvent(QByteArray *kind, QVariantMap *payload)
{
    auto *event = new UserEvent(UserEvent::Type);
    event->setKind(kind);
    event->setPayload(payload);
    event->setGeneration(m_lessonGeneration.load());
    QCoreApplication::postEvent(this, event, Qt::NormalEventPriority);
}

bool Controller::event(QEvent *e)
{
    if (e->type() != UserEvent::Type)
        return QObject::event(e);
    auto *userEvent = dynamic_cast<UserEvent *>(e);
    if (!userEvent)
        return true;

    // Taken over here and freed on every path, also when a handling runs a nested event loop that
    // dispatches further events.
    const std::unique_ptr<QByteArray> kindBytes(userEvent->takeKind());
    const std::unique_ptr<QVariantMap> payload(userEvent->takePayload());
    const QString kind = kindBytes ? QString::fromUtf8(*kindBytes) : QString();

    // Queued for a lesson that has ended since (by an engine released meanwhile): dropped, unless
    // it is about the login.
    if (userEvent->generation() != m_lessonGeneration.load() && !UserEventKind::outlivesLesson(kind)) {
        qCDebug(lcUserEvent).noquote() << "dropped, its lesson has ended:" << kind;
        return true;
    }
    bringBackLiveWindow(kind);
    dispatch(kind, payload ? *payload : QVariantMap());
    return true;
}

void Controller::bringBackLiveWindow(const QString &kind)
{
    // Judged on the live window of the current live mode, the one that would be shown; only while
    // a lesson runs (events that arrive while the pupil leaves must not bring its window back).
    QWidget *live = liveWindow();
    if (!live || !m_liveLessonEntered)
        return;
    // A window of the lesson over the live window (a question dialog, a message box) that has the
    // keyboard counts as the live window's: the pupil may be typing an answer there, and showing
    // the live window again would take the keyboard away. So does any modal dialog that has it
    // (the settings, a device notice): the pupil is answering it, and nothing else takes input.
    QWidget *modal = QApplication::activeModalWidget();
    const bool keyboardInLesson = live->isActiveWindow() || isWindowOf(live, QApplication::activeWindow()) ||
                                  (modal && modal->isActiveWindow());
    const bool inFront = live->isFullScreen() && !live->isMinimized() && !live->isHidden() &&
                         keyboardInLesson && live->isWindow();
    if (inFront || UserEventKind::isQuiet(kind))
        return;
    live->showFullScreen();
    // Shown again it keeps its place in the stacking order, under whatever came up meanwhile,
    // unless a window manager raises it; it is brought to the front here.
    live->raise();
    // The dialogs still asking stay above it, whoever owns them, and the last one keeps the
    // keyboard: under the live window they would hold the input while the pupil cannot see them.
    if (QWidget *asking = raiseModalWindows())
        asking->activateWindow();
}

void Controller::dispatch(const QString &kind, const QVariantMap &params)
{
    using Handling = void (Controller::*)(const QVariantMap &);
    struct Route
    {
        const char *kind;
        Handling handling;
    };
    namespace K = UserEventKind;
    static const Route routes[] = {
        {K::kickOut, &Controller::handleKickOut},
        {K::enumDevice, &Controller::handleEnumDevice},
        {K::cpuOccupy, &Controller::handleCpuOccupy},
        {K::networkDetection, &Controller::handleNetworkDetection},
        {K::networkQuality, &Controller::handleNetworkQuality},
        {K::userJoined, &Controller::handleUserJoined},
        {K::cameraVideo, &Controller::handleCameraVideo},
        {K::pptVideo, &Controller::handlePptVideo},
        {K::linkVideo, &Controller::handleLinkVideo},
        {K::mute, &Controller::handleMute},
        {K::networkDisconnected, &Controller::handleNetworkDisconnected},
        {K::singleLinkMicrophone, &Controller::handleSingleLinkMicrophone},
        {K::singleConnectFailed, &Controller::handleSingleConnectFailed},
        {K::singleConnectSuccess, &Controller::handleSingleConnectSuccess},
        {K::singleBegainOneselfVideo, &Controller::handleSingleBegainOneselfVideo},
        {K::roleChangedSuccess, &Controller::handleRoleChangedSuccess},
        {K::teacherHangUp, &Controller::handleTeacherHangUp},
        {K::otherHangUp, &Controller::handleOtherHangUp},
        {K::singleTeacherConnectOther, &Controller::handleSingleTeacherConnectOther},
        {K::singleTeacherCancelLink, &Controller::handleSingleTeacherCancelLink},
        {K::multipleLinkMicrophone, &Controller::handleMultipleLinkMicrophone},
        {K::multipleLinkHandsUpFailure, &Controller::handleMultipleLinkHandsUpFailure},
        {K::multipleLinkHandsUpSucceed, &Controller::handleMultipleLinkHandsUpSucceed},
        {K::multipleLinkCancleHandsUpFailure, &Controller::handleMultipleLinkCancleHandsUpFailure},
        {K::multipleLinkCancleHandsUpSucceed, &Controller::handleMultipleLinkCancleHandsUpSucceed},
        {K::multipleLinkTeacherAgreeOnself, &Controller::handleMultipleLinkTeacherAgreeOnself},
        {K::multipleLinkTeacherAgreeOther, &Controller::handleMultipleLinkTeacherAgreeOther},
        {K::multipleLinkTeacherHangup, &Controller::handleMultipleLinkTeacherHangup},
        {K::homeWork, &Controller::handleHomeWork},
        {K::teacherLeaveLiveRoom, &Controller::handleTeacherLeaveLiveRoom},
    };
    for (const Route &route : routes) {
        if (kind == QLatin1String(route.kind)) {
            qCDebug(lcUserEvent).noquote() << "dispatch" << kind;
            (this->*route.handling)(params);
            return;
        }
    }
    qCDebug(lcUserEvent).noquote() << "no handling for" << kind;
}

// The handlings below act on the device check, the settings dialog and the live windows.

void Controller::handleKickOut(const QVariantMap &)
{
    // A second notice while the first is open would run the kicked path twice.
    if (m_kickOutNoticeOpen)
        return;
    // The login is gone elsewhere: its lesson ends before the notice waits for the pupil, so that
    // nothing of it is handled meanwhile.
    if (!endLogin(LessonEnd::KickedOut))
        return;
    if (WindowSet::canShowWindows()) {
        m_kickOutNoticeOpen = true;
        MessageBoxDiallog::showCentredNotice(
            mainWindowParent(), QStringLiteral("您的账号已在其他设备登录。如非本人操作，建议检查账号安全"));
        m_kickOutNoticeOpen = false;
    }
    // Whether the pupil acknowledged or dismissed the notice, the client returns to the login
    // window, unless the program has begun closing meanwhile.
    if (!m_closing)
        showLoginWidget();
}

void Controller::handleEnumDevice(const QVariantMap &)
{
    // The lists are stored already; only the windows on screen read them now.
    SetttingDialog *settings = m_windows->setttingDialog();
    DeviceDetectionWidget *check = m_windows->deviceDetectionWidget();
    if (settings && settings->isVisible())
        settings->refreshDevices();
    if (check && check->isVisible())
        check->refreshDevices();
}
void Controller::handleCpuOccupy(const QVariantMap &params)
{
    const int load = qRound(params.value(QStringLiteral("cpuOccupy")).toDouble());
    SetttingDialog *settings = m_windows->setttingDialog();
    if (settings && settings->isVisible())
        settings->setCpuOccupy(load);
    if (LiveWindow *live = liveWindow())
        live->setCpuOccupy(load);
}
void Controller::handleNetworkDetection(const QVariantMap &params)
{
    const int quality = params.value(QStringLiteral("networkQuality")).toInt();
    SetttingDialog *settings = m_windows->setttingDialog();
    DeviceDetectionWidget *check = m_windows->deviceDetectionWidget();
    if (check && check->isVisible())
        check->setNetworkQuality(quality);
    if (settings && settings->isVisible())
        settings->setNetworkQuality(quality);
}
void Controller::handleNetworkQuality(const QVariantMap &params)
{
    const int tx = params.value(QStringLiteral("txQuality")).toInt();
    const int rx = params.value(QStringLiteral("rxQuality")).toInt();
    SetttingDialog *settings = m_windows->setttingDialog();
    if (settings && settings->isVisible())
        settings->setNetworkQuality(SystemMonitoringWidget::combinedQuality(tx, rx));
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
    Lifetime::later(Lifetime::Lesson, kRemoteVideoBindDelayMs, [this, live, uid, unifiedId]() {
        if (!m_engineHost->hasEngine())
            return;
        m_engineHost->setupRemoteVideo(uid, live ? live->videoCellWinId(unifiedId) : 0);
    });
}
void Controller::handleCameraVideo(const QVariantMap &params)
{
    const int state = params.value(QStringLiteral("state")).toInt();
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    if (state == 0) {
        // The teacher's camera stopped: its pane shows its own background again.
        if (three)
            three->setTeacherVideoUpdatesEnabled(true);
        if (two)
            two->setTeacherVideoUpdatesEnabled(true);
        whenLessonIsOver([this]() { setPptVideoBackground(2); });
    } else if (state == 1 || state == 2) {
        if (three)
            three->setTeacherVideoUpdatesEnabled(false);
        if (two)
            two->setTeacherVideoUpdatesEnabled(false);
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
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    const LiveMode mode = liveModeOf(liveMode());
    if (mode == LiveMode::TwoPane && two) {
        two->setTeacherVideoUpdatesEnabled(true);
    } else if (mode == LiveMode::ThreePane && three) {
        three->setTeacherVideoUpdatesEnabled(true);
        three->setPptVideoUpdatesEnabled(true);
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
    HttpUtil::getInstance()->canAssessment(
        QStringLiteral("%1?classCourseId=%2&studentId=%3")
            .arg(appProperty("canAssessmentUrl").toString(), Session::lessonId(), Session::studentId()));
    if (MainWidget *main = m_windows->mainWidget())
        main->runPageScript(QStringLiteral("viewInteractMsg('REFRESH')"));
    // Nor does a link: the teacher who would hear a hang-up or a lowered hand is gone.
    endLinkMicState();
    m_engineHost->leaveChannel();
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
