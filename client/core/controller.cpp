#include "controller.h"
#include "controller_hosts.h"

#include "kit/session.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"

#include "kit/appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "kit/messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "kit/toastmanger.h"
#include "kit/updaterlaunch.h"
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

// One line per dispatched user event; off unless enabled ("vantrel.userevent.debug=true").
Q_LOGGING_CATEGORY(lcUserEvent, "vantrel.userevent", QtWarningMsg)

namespace {

constexpr int kAbandonedUpdateDelayMs = 1000;
QString versionQueryUrl()
{
    return QStringLiteral("%1?source=%2").arg(appProperty("versionUrl").toString()).arg(4);
}

} // namespace

const char *const Controller::updaterFailedText = UpdaterLaunch::kFailedText;

Controller *Controller::getInstance()
{
    // Created on the user-interface thread during start-up, before any SDK thread exists, and
    // never destroyed: posted events always have a receiver.
    static Controller *instance = new Controller(nullptr);
    return instance;
}

Controller::Controller(QObject *parent)
    : QObject(parent), m_rtcHandler(std::make_unique<RtcHandler>()),
      m_rtmHander(std::make_unique<RtmHander>())
{
    m_toastManger = new ToastManger(this);
    installControllerHosts(this);

    HttpUtil *http = HttpUtil::getInstance();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Whatever ends the event loop, a lesson still open is left as leaving does, and only then
        // do the windows go.
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() {
            m_closing = true;
            endLesson(LessonEnd::ProgramClosing, LeaveWay::Plain);
            releaseWindows();
        });
    }

    connect(http, &HttpUtil::finishVersion, this, &Controller::onVersion);
    connect(http, &HttpUtil::loginStatus, this, &Controller::onLoginStatus);
    connect(http, &HttpUtil::userInfo, this, &Controller::onUserInfo);
    connect(http, &HttpUtil::headPhoto, this, &Controller::onDownloadPhoto);
    connect(http, &HttpUtil::finishSignIn, this, &Controller::onSignIn);
    connect(http, &HttpUtil::finishMicrophoneEnd, this, &Controller::onMicrophoneEnd);
    connect(http, &HttpUtil::finishDrawRedPacket, this, &Controller::onDrawRedPacket);
    connect(http, &HttpUtil::finishCanAssessment, this, &Controller::onCanAssessment);
    connect(http, &HttpUtil::finishCurriculumAssessment, this, &Controller::onCurriculumAssessment);

    // The engine reports a failed local camera or microphone on its event thread, which must
    // neither block nor touch widgets: the notice is shown here, on the user-interface thread.
    ClibCorvast::setLocalDeviceErrorHook([](const char *title, const char *text) {
        const QString caption = QString::fromUtf8(title ? title : "");
        const QString message = QString::fromUtf8(text ? text : "");
        Controller *controller = Controller::getInstance();
        QMetaObject::invokeMethod(
            controller,
            [controller, caption, message]() { controller->showLocalDeviceError(caption, message); },
            Qt::QueuedConnection);
    });
}

Controller::~Controller() = default;

void Controller::beforeClose()
{
}

void Controller::closeProgram()
{
    if (m_closing)
        return;
    qInfo() << "Controller::closeProgram";
    // Left here, while nested event loops still run: once quit is asked, a synchronous request
    // (the leave) returns before it is answered.
    endLesson(LessonEnd::ProgramClosing, LeaveWay::Plain);
    m_closing = true;
    QCoreApplication::quit();
}

void Controller::showLocalDeviceError(const QString &title, const QString &text)
{
    qWarning().noquote() << title << text;
    MessageBoxDiallog::showCentredNotice(nullptr, text);
}


void Controller::storeVersionReply(const QVariantMap &map)
{
    QCoreApplication *app = QCoreApplication::instance();
    app->setProperty("updateType", map.value(QStringLiteral("updateType")).toInt());
    app->setProperty("path", map.value(QStringLiteral("path")).toString());
    app->setProperty("updateLog", map.value(QStringLiteral("updateLog")).toString());
    app->setProperty("versionCode", map.value(QStringLiteral("versionCode")).toString());
    app->setProperty("miniVersion", map.value(QStringLiteral("miniVersion")).toString());
    // The property "path" also serves pages (the feedback page): the upgrade keeps its own address,
    // from this reply only, and only while the reply offers a newer version.
    const QString path = map.value(QStringLiteral("path")).toString();
    const bool offered = !VersionUtil::isLatestVersion() || !VersionUtil::isValidVersion();
    m_upgradePath = offered && !path.isEmpty() ? path : QString();
    UserDataUtil::getInstance()->setValue(QStringLiteral("updateLog"),
                                          map.value(QStringLiteral("updateLog")).toString());
}

void Controller::startup()
{
    // The login window alone: the others, and the web engine they start, are built once it shows.
    if (canShowWindows())
        createLoginWindow();
    else
        qWarning() << "Controller: no windows in a process without a graphical application";
    const QByteArray reply = HttpUtil::getInstance()->getVersion(versionQueryUrl(), false);
    QVariantMap map;
    JsonUtil::getVersionInfo(reply, map);
    storeVersionReply(map);

    switch (map.value(QStringLiteral("updateType")).toInt()) {
    case 1:
        if (VersionUtil::isLatestVersion())
            showLoginWidget();
        else
            startUpdater(QStringLiteral("update"), appProperty("versionCode").toString());
        return;
    case 2:
        if (appProperty("abandonUpdate").toBool()) {
            QTimer::singleShot(kAbandonedUpdateDelayMs, this, [this]() { showLoginWidget(); });
            return;
        }
        if (!VersionUtil::isValidVersion())
            startUpdater(QStringLiteral("update"), appProperty("miniVersion").toString());
        else if (!VersionUtil::isLatestVersion())
            startUpdater(QStringLiteral("reminder"), appProperty("versionCode").toString());
        else
            showLoginWidget();
        return;
    default:
        // No update, and any type this version does not know: the pupil gets the login window
        // rather than a program without a window.
        showLoginWidget();
        return;
    }
}

QStringList Controller::updaterArguments(const QString &mode, const QString &path,
                                         const QString &installedVersion, const QString &offeredVersion,
                                         const QString &applicationName, const QString &updateLog)
{
    return UpdaterLaunch::arguments(mode, path, installedVersion, offeredVersion, applicationName, updateLog);
}

void Controller::startUpdater(const QString &mode, const QString &offeredVersion)
{
    const QStringList arguments =
        updaterArguments(mode, m_upgradePath, QCoreApplication::applicationVersion(), offeredVersion,
                         QCoreApplication::applicationName(), appProperty("updateLog").toString());
    UpdaterLaunch::startAndQuit(arguments, "Controller::startUpdater");
    // Still here: quitting now would leave the pupil with nothing; say so and carry on with this
    // version.
    MessageBoxDiallog box(nullptr, QString::fromUtf8(updaterFailedText));
    box.setPage(1);
    box.exec();
    showLoginWidget();
}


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

    // Queued for a lesson that has ended since (by an engine released meanwhile): dropped.
    if (userEvent->generation() != m_lessonGeneration.load()) {
        qCDebug(lcUserEvent).noquote() << "dropped, its lesson has ended:" << kind;
        return true;
    }
    bringBackLiveWindow(kind);
    dispatch(kind, payload ? *payload : QVariantMap());
    return true;
}

LiveWindow *Controller::liveWindow() const
{
    switch (liveModeOf(liveMode())) {
    case LiveMode::ThreePane:
        return m_threeSplitScreenWidget;
    case LiveMode::TwoPane:
        return m_twoSplitScreenWidget;
    case LiveMode::Unknown:
        break;
    }
    return nullptr;
}

void Controller::bringBackLiveWindow(const QString &kind)
{
    // Judged on the live window of the current live mode, the one that would be shown; only while
    // a lesson runs (events that arrive while the pupil leaves must not bring its window back).
    QWidget *live = liveWindow();
    if (!live || !m_liveLessonEntered)
        return;
    const bool inFront = live->isFullScreen() && !live->isMinimized() && !live->isHidden() &&
                         live->isActiveWindow() && live->isWindow();
    if (inFront || UserEventKind::isQuiet(kind))
        return;
    live->showFullScreen();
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

WId Controller::videoCellWinId(const QString &unifiedId) const
{
    return m_videoCells.winId(liveMode(), unifiedId);
}

void Controller::setVideoCellWinId(int mode, const QString &unifiedId, WId winId)
{
    m_videoCells.set(mode, unifiedId, winId);
}

void Controller::clearVideoCellWinIds(int mode)
{
    m_videoCells.clear(mode);
}

void Controller::startQuestionClock()
{
    m_questionClock.restart();
}

int Controller::questionElapsedSeconds() const
{
    if (!m_questionClock.isValid())
        return 0;
    return static_cast<int>(m_questionClock.elapsed() / 1000);
}
