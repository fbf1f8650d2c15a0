#include "controller.h"

#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "toastmanger.h"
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

// RTC/RTM application identifiers of the production and of the test service.
constexpr char kOnlineAppId[] = "5d2b8e1f0c4a7e39b6d1f8a2c5e07b94";
constexpr char kTestAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";

QVariant appProperty(const char *name)
{
    // Also used by engine-only programs that run a plain QCoreApplication.
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? app->property(name) : QVariant();
}

const char kUpdaterProgram[] = "update";
const char kUpgradePacketName[] = "vantrelixUpgradePacket.rar";
// Name of the program's local server, to which the updater reports.
const char kLocalServerName[] = "Vantrel";
constexpr int kProductCode = 2;
constexpr int kLoginStatusIntervalMs = 5000;
constexpr int kAbandonedUpdateDelayMs = 1000;
// The full-screen replay signs the pupil in once it has had time to open.
constexpr int kReplaySignInDelayMs = 3000;

QString versionQueryUrl()
{
    return QStringLiteral("%1?source=%2").arg(appProperty("versionUrl").toString()).arg(4);
}

} // namespace

const char *const Controller::updaterFailedText = "升级程序无法启动，请稍后重试";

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

    HttpUtil *http = HttpUtil::getInstance();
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

void Controller::showLocalDeviceError(const QString &title, const QString &text)
{
    qWarning().noquote() << title << text;
    MessageBoxDiallog box(nullptr, text);
    box.setPage(1);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        box.move(int((area.width() - box.width()) * 0.5), int((area.height() - box.height()) * 0.5));
    }
    box.exec();
}

// ---- Windows ----

bool Controller::canShowWindows()
{
    // The engine facade also serves processes without a window system (console tools, tests).
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void Controller::createWindows()
{
    if (!canShowWindows()) {
        qWarning() << "Controller: no windows in a process without a graphical application";
        return;
    }
    if (!m_loginWidget)
        m_loginWidget = new LoginWidget(nullptr);
    // Kept for the whole run, hidden until the first login.
    if (!m_mainWidget)
        m_mainWidget = new MainWidget(nullptr);
}

LoginWidget *Controller::loginWidget()
{
    createWindows();
    return m_loginWidget;
}

void Controller::showLoginWidget()
{
    if (LoginWidget *login = loginWidget())
        login->show();
}

void Controller::showMainWidget()
{
    if (m_mainWidget)
        m_mainWidget->showAndRefresh();
    else
        missingWindow("showMainWidget", "main window");
    startLoginStatusTimer();
}

void Controller::hideMainWidget()
{
    if (m_mainWidget)
        m_mainWidget->hide();
    else
        missingWindow("hideMainWidget", "main window");
    stopLoginStatusTimer();
}

void Controller::startLoginStatusTimer()
{
    qDebug() << "开始登录状态查询定时";
    // One poll at a time: showing the main window again must not leave an earlier timer running.
    if (m_loginStatusTimerId != 0)
        killTimer(m_loginStatusTimerId);
    m_loginStatusTimerId = startTimer(kLoginStatusIntervalMs, Qt::CoarseTimer);
    setProperty("timerId", m_loginStatusTimerId);
}

void Controller::stopLoginStatusTimer()
{
    qDebug() << "停止登录状态查询定时";
    if (m_loginStatusTimerId != 0)
        killTimer(m_loginStatusTimerId);
    m_loginStatusTimerId = 0;
    setProperty("timerId", 0);
}

void Controller::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_loginStatusTimerId) {
        QObject::timerEvent(event);
        return;
    }
    HttpUtil::getInstance()->getLoginStatus(appProperty("loginStatusUrl").toString());
}

void Controller::hideThreeSplitWidget()
{
    qDebug() << "void Controller::hideThreeSplitWidget()";
    missingWindow("hideThreeSplitWidget", "three-pane live window");
    HttpUtil::getInstance()->leaveLive(appProperty("leaveLiveUrl").toString());
}

void Controller::hideTwoSplitWidget()
{
    qDebug() << "void Controller::hideTwoSplitWidget()";
    missingWindow("hideTwoSplitWidget", "two-pane live window");
    HttpUtil::getInstance()->leaveLive(appProperty("leaveLiveUrl").toString());
}

QWidget *Controller::mainWindowParent() const
{
    return m_mainWidget;
}

void Controller::runKickedPath()
{
    releaseSdk();
    hideMainWidget();
    hideThreeSplitWidget();
    hideTwoSplitWidget();
    showLoginWidget();
}

// ---- Version check and updater ----

void Controller::storeVersionReply(const QVariantMap &map)
{
    QCoreApplication *app = QCoreApplication::instance();
    app->setProperty("updateType", map.value(QStringLiteral("updateType")).toInt());
    app->setProperty("path", map.value(QStringLiteral("path")).toString());
    app->setProperty("updateLog", map.value(QStringLiteral("updateLog")).toString());
    app->setProperty("versionCode", map.value(QStringLiteral("versionCode")).toString());
    app->setProperty("miniVersion", map.value(QStringLiteral("miniVersion")).toString());
    UserDataUtil::getInstance()->setValue(QStringLiteral("updateLog"),
                                          map.value(QStringLiteral("updateLog")).toString());
}

void Controller::startup()
{
    createWindows();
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
    QString notes = updateLog.trimmed();
    notes.remove(QLatin1Char(' '));
    return {QString::number(kProductCode),
            path,
            QString::fromLatin1(kUpgradePacketName),
            mode,
            installedVersion,
            offeredVersion,
            QString::fromLatin1(kLocalServerName),
            applicationName,
            notes};
}

void Controller::startUpdater(const QString &mode, const QString &offeredVersion)
{
    const QString program = vantrel::system::siblingProgram(QString::fromLatin1(kUpdaterProgram));
    const QStringList arguments = updaterArguments(
        mode, appProperty("path").toString(), QCoreApplication::applicationVersion(), offeredVersion,
        QCoreApplication::applicationName(), appProperty("updateLog").toString());
    if (vantrel::system::startDetached(program, arguments, QCoreApplication::applicationDirPath())) {
        QCoreApplication::quit();
        QCoreApplication::exit(0);
        std::exit(0);
    }
    // Quitting now would leave the pupil with nothing: say so and carry on with this version.
    qWarning().noquote() << "Controller::startUpdater: cannot start" << program;
    MessageBoxDiallog box(nullptr, QString::fromUtf8(updaterFailedText));
    box.setPage(1);
    box.exec();
    showLoginWidget();
}

void Controller::missingWindow(const char *operation, const char *window) const
{
    qWarning().noquote() << QStringLiteral("Controller::%1: the %2 does not exist yet")
                                .arg(QLatin1String(operation), QLatin1String(window));
}

void Controller::loadMainWidgetUrl(const QString &url)
{
    if (m_mainWidget)
        m_mainWidget->loadUrl(url);
    else
        missingWindow("loadMainWidgetUrl", "main window");
}

void Controller::setBackButtonVisible(bool visible)
{
    if (m_mainWidget)
        m_mainWidget->setBackButtonVisible(visible);
    else
        missingWindow("setBackButtonVisible", "main window");
}

void Controller::openSettings()
{
    missingWindow("openSettings", "settings dialog");
}

void Controller::showDeviceCheck()
{
    missingWindow("showDeviceCheck", "device check window");
}

void Controller::loadLiveUrl(const QString &url)
{
    Q_UNUSED(&url)
    missingWindow("loadLiveUrl", "live window");
}

void Controller::reloadLivePage()
{
    missingWindow("reloadLivePage", "three-pane live window");
}

void Controller::setLessonName(const QString &name)
{
    Q_UNUSED(&name)
    missingWindow("setLessonName", "live windows");
}

void Controller::setDefaultCameraBackground(int theme)
{
    Q_UNUSED(theme)
    missingWindow("setDefaultCameraBackground", "three-pane live window");
}

void Controller::setPptVideoBackground(int state)
{
    Q_UNUSED(state)
    missingWindow("setPptVideoBackground", "three-pane live window");
}

void Controller::showThreeSplitWidget()
{
    missingWindow("showThreeSplitWidget", "three-pane live window");
}

void Controller::showTwoSplitWidget()
{
    missingWindow("showTwoSplitWidget", "two-pane live window");
}

void Controller::hideTwoSplitScreenPlaybackWidget()
{
    m_playbackOpen = false;
    qDebug() << "void Controller::hideTwoSplitScreenPlaybackWidget()";
    missingWindow("hideTwoSplitScreenPlaybackWidget", "two-pane playback window");
}

void Controller::hideLiveBars()
{
    missingWindow("hideLiveBars", "live windows");
}

void Controller::hideLiveOverlays()
{
    missingWindow("hideLiveOverlays", "live windows");
}

void Controller::removeAllChannelVideo()
{
    missingWindow("removeAllChannelVideo", "live window");
}

void Controller::setWebViewVisible(bool visible)
{
    Q_UNUSED(visible)
    missingWindow("setWebViewVisible", "two-pane live window");
}

void Controller::showPraise()
{
    missingWindow("showPraise", "live window");
}

void Controller::showRedPacket(int seconds)
{
    Q_UNUSED(seconds)
    missingWindow("showRedPacket", "live window");
}

void Controller::showRedPacketRain(int seconds)
{
    Q_UNUSED(seconds)
    missingWindow("showRedPacketRain", "live window");
}

void Controller::showThreeSplitScreenPlayBackWidget()
{
    qDebug() << "============void Controller::showThreeSplitScreenPlayBackWidget()====================";
    if (!canShowWindows()) {
        qWarning() << "Controller: no replay in a process without a graphical application";
        return;
    }
    if (m_playbackOpen)
        return;
    m_playbackOpen = true;
    showLoadingDialog();

    // The window shows itself once the video reports its length, or gives up and closes; every
    // close ends in sltRecordVideoWidgetClose.
    auto *window = new recordVideoWidget(mainWindowParent());
    m_recordVideoWidget = window;
    connect(window, &recordVideoWidget::signalRecordVideoWidgetClose, this,
            &Controller::sltRecordVideoWidgetClose);
    window->hide();
    window->startPlay();

    QTimer::singleShot(kReplaySignInDelayMs, this, [this]() { sendSignIn(); });
}

void Controller::showLoadingDialog()
{
    if (m_loadingDialog)
        return;
    auto *dialog = new LoginProgressDialog(mainWindowParent());
    dialog->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    // In the middle of the screen: the main window may be hidden or minimised.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog->move(area.x() + int((area.width() - dialog->width()) * 0.5),
                     area.y() + int((area.height() - dialog->height()) * 0.5));
    }
    dialog->show();
    m_loadingDialog = dialog;
}

void Controller::closeLoadingDialog()
{
    if (m_loadingDialog) {
        m_loadingDialog->hide();
        m_loadingDialog->deleteLater();
    }
    m_loadingDialog = nullptr;
}

void Controller::resetPlaybackFlag()
{
    m_playbackOpen = false;
}

void Controller::sltRecordVideoWidgetClose()
{
    // Emitted from within the window's own close handling: it is deleted through the event loop.
    auto *window = qobject_cast<recordVideoWidget *>(sender());
    if (!window)
        window = m_recordVideoWidget;
    if (window)
        window->deleteLater();
    if (window == m_recordVideoWidget)
        m_recordVideoWidget = nullptr;
    // Whichever way the window closed, the next replay may open.
    m_playbackOpen = false;
    closeLoadingDialog();
    showMainWidget();
}

void Controller::sendSignIn()
{
    // The identifiers as they are now; encoded, so that they stay one parameter each.
    auto value = [](const char *name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(appProperty(name).toString()));
    };
    const QString address =
        QStringLiteral("%1?lesson_id=%2&student_id=%3")
            .arg(appProperty("signInUrl").toString(), value("lessonId"), value("studentId"));
    HttpUtil::getInstance()->signIn(address);
}

void Controller::showTwoSplitScreenPlaybackWidget()
{
    missingWindow("showTwoSplitScreenPlaybackWidget", "two-pane playback window");
}

// ---- Engine facade ----

ClibCorvast *Controller::engineOrWarn(const char *operation) const
{
    if (!m_engine)
        qWarning().noquote()
            << QStringLiteral("Controller::%1: no engine object").arg(QLatin1String(operation));
    return m_engine;
}

void Controller::initSdk()
{
    // The library's destructor releases neither the RTC engine nor the RTM service, so a left-over
    // engine object (from the settings) goes through the whole release sequence first.
    if (m_engine)
        releaseSdk();

    const bool online = appProperty("online").toBool();
    const QByteArray appId = online ? kOnlineAppId : kTestAppId;
    const QByteArray channel = appProperty("channel").toString().toUtf8();
    const QByteArray rtcToken = appProperty("rtcToken").toString().toUtf8();
    const QByteArray rtmToken = appProperty("rtmToken").toString().toUtf8();
    const int studentId = appProperty("studentId").toInt();
    const int rtmUserId = appProperty("rtmUserId").toInt();
    const int hostUserId = appProperty("hostUserId").toInt();
    const int windowUserId = appProperty("windowUserId").toInt();
    const int videoUserId = appProperty("videoUserId").toInt();

    m_engine = new ClibCorvast(appId.constData(), channel.constData(), studentId, rtmUserId, hostUserId,
                               windowUserId, videoUserId, rtcToken.constData(), rtmToken.constData(),
                               m_rtcHandler.get(), m_rtmHander.get());
    m_rtcHandler->init(m_engine, channel.constData(), static_cast<unsigned int>(hostUserId),
                       static_cast<unsigned int>(windowUserId), static_cast<unsigned int>(videoUserId));
    m_rtmHander->init(m_engine);
    m_engine->rtcInit();
}

int Controller::joinChannel()
{
    ClibCorvast *engine = engineOrWarn("joinChannel");
    if (!engine)
        return NoObject;
    int result = engine->rtcSetClientRole(true, false);
    if (result != 0)
        return result;
    result = engine->rtcJoinChannel();
    if (result != 0)
        return result;
    return engine->rtmLogin();
}

void Controller::resetAudioDevices()
{
    if (!m_engine)
        return;
    m_engine->setMacphoneVolume(255);
    m_engine->setMacphoneMute(false);
    m_engine->setSpeakerMute(false);
}

void Controller::disposeEngine()
{
    ClibCorvast *engine = m_engine;
    m_engine = nullptr;
    // The callback objects forget the engine first: a callback that still comes in finds none.
    m_rtcHandler->forgetEngine();
    m_rtmHander->forgetEngine();
    engine->rtcLeaveChannel();
    engine->rtcRelease();
    engine->rtmLeaveChannel();
    engine->rtmLogout();
    QThread::msleep(1000);
    delete engine;
}

void Controller::releaseSdk()
{
    if (!m_engine)
        return;
    disposeEngine();
}

int Controller::enumDevices()
{
    ClibCorvast *engine = engineOrWarn("enumDevices");
    return engine ? engine->enumDevices() : NoObject;
}

int Controller::testNetwork(bool start)
{
    ClibCorvast *engine = engineOrWarn("testNetwork");
    return engine ? engine->testNetwork(start) : NoObject;
}

void Controller::testSpeaker(bool start)
{
    ClibCorvast *engine = engineOrWarn("testSpeaker");
    if (!engine)
        return;
    if (!start) {
        engine->testSpeaker(nullptr);
        return;
    }
    QByteArray path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/resources/musics/test.mp3")).toUtf8();
    engine->testSpeaker(path.data());
}

int Controller::testAudio(bool start)
{
    ClibCorvast *engine = engineOrWarn("testAudio");
    return engine ? engine->testAudio(start) : NoObject;
}

int Controller::testVideo(bool start)
{
    ClibCorvast *engine = engineOrWarn("testVideo");
    return engine ? engine->testVideo(start, 0) : NoObject;
}

int Controller::setMicrophoneVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setMicrophoneVolume");
    return engine ? engine->setMacphoneVolume(value) : NoObject;
}

int Controller::setSpeakerVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setSpeakerVolume");
    return engine ? engine->setSpeakerVolume(value) : NoObject;
}

int Controller::microphoneVolume()
{
    ClibCorvast *engine = engineOrWarn("microphoneVolume");
    int volume = 0;
    if (engine && engine->getMacphoneVolume(volume) != 0)
        volume = 0;
    return volume;
}

int Controller::speakerVolume()
{
    ClibCorvast *engine = engineOrWarn("speakerVolume");
    int volume = 0;
    if (engine && engine->getSpeakerVolume(volume) != 0)
        volume = 0;
    return volume;
}

void Controller::setSpeaker(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("loudspeakerId"), id);
    if (ClibCorvast *engine = engineOrWarn("setSpeaker"))
        engine->setSpeaker(id.toUtf8().constData());
}

void Controller::setMicrophone(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("microphoneId"), id);
    if (ClibCorvast *engine = engineOrWarn("setMicrophone"))
        engine->setMacphone(id.toUtf8().constData());
}

void Controller::setCamera(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("cameraId"), id);
    if (ClibCorvast *engine = engineOrWarn("setCamera"))
        engine->setCamera(id.toUtf8().constData());
}

void Controller::playAudio(const QString &path)
{
    if (!m_engine)
        return;
    QByteArray bytes = path.toUtf8();
    m_engine->playAudio(bytes.data());
}

void Controller::allowHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("allowHand"))
        engine->allowHand(json.toUtf8().constData());
}

void Controller::cancelHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("cancelHand"))
        engine->cancelHand(json.toUtf8().constData());
}

void Controller::connectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("connectChat"))
        engine->connectChat(json.toUtf8().constData(), true);
}

void Controller::disconnectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("disconnectChat"))
        engine->disconnectChat(json.toUtf8().constData());
}

void Controller::hangUp(const QString &json)
{
    if (!m_engine)
        return;
    m_engine->rtcSetClientRole(true, false);
    if (!json.isEmpty())
        m_engine->disconnectChat(json.toUtf8().constData());
}

void Controller::setPlaybackVolume(int value)
{
    if (!m_engine)
        return;
    m_engine->rtcAdjustPlaybackSignalVolume(value);
}

// ---- Player facade ----

void Controller::createPlayer()
{
    if (m_player)
        return;
    m_player = new VLCPlayer(nullptr);
    if (m_twoSplitScreenPlaybackWidget) {
        QObject *window = m_twoSplitScreenPlaybackWidget;
        connect(m_player, SIGNAL(duration(qlonglong)), window, SLOT(onLoadingVideoFinish(qlonglong)));
        connect(m_player, SIGNAL(timeChanged(qlonglong)), window, SLOT(onCurrentTime(qlonglong)));
        connect(m_player, SIGNAL(positionChanged(float)), window, SLOT(onPositionChanged(float)));
    }
    connect(m_player, &VLCPlayer::duration, this, [this]() {
        if (m_playerLoadingTimer)
            m_playerLoadingTimer->stop();
    });
    // Queued: the failure releases the player, which must not happen inside its own emission.
    QPointer<VLCPlayer> player(m_player);
    connect(
        m_player, &VLCPlayer::errorOccurred, this,
        [this, player]() {
            if (player && player == m_player)
                playerFailed(QStringLiteral("the player reported an error"));
        },
        Qt::QueuedConnection);
}

void Controller::startPlayer()
{
    if (!m_player) {
        qWarning() << "Controller::startPlayer: no player";
        return;
    }
    if (m_player->Init(appProperty("recordVideoPath").toString()) != 0) {
        failPlayerLater(QStringLiteral("the video could not be opened"));
        return;
    }
    const WId pane = twoPanePlaybackVideoPane();
    if (pane == 0) {
        missingWindow("startPlayer", "two-pane playback window");
        return;
    }
    if (m_player->Play(static_cast<unsigned int>(pane)) != 0) {
        failPlayerLater(QStringLiteral("the video could not be played"));
        return;
    }
    if (!m_playerLoadingTimer) {
        m_playerLoadingTimer = new QTimer(this);
        m_playerLoadingTimer->setSingleShot(true);
        connect(m_playerLoadingTimer, &QTimer::timeout, this,
                [this]() { playerFailed(QStringLiteral("the video did not start in time")); });
    }
    m_playerLoadingTimer->start(recordVideoWidget::defaultLoadingTimeoutMs);
}

WId Controller::twoPanePlaybackVideoPane() const
{
    // The video pane is the window's "videoWidget".
    if (!m_twoSplitScreenPlaybackWidget)
        return 0;
    QWidget *pane = m_twoSplitScreenPlaybackWidget->findChild<QWidget *>(QStringLiteral("videoWidget"));
    return pane ? pane->winId() : 0;
}

void Controller::failPlayerLater(const QString &reason)
{
    // Reported once the caller has finished opening the playback.
    QPointer<VLCPlayer> player(m_player);
    QTimer::singleShot(0, this, [this, player, reason]() {
        if (player && player == m_player)
            playerFailed(reason);
    });
}

void Controller::playerFailed(const QString &reason)
{
    qWarning().noquote() << "Controller: replay of" << appProperty("recordVideoPath").toString()
                         << "failed:" << reason;
    if (m_playerLoadingTimer)
        m_playerLoadingTimer->stop();
    releasePlayer();
    hideTwoSplitScreenPlaybackWidget();
    closeLoadingDialog();
    showMainWidget();
    if (!canShowWindows())
        return;
    // A notice the pupil dismisses; nothing waits for it.
    auto *box =
        new MessageBoxDiallog(mainWindowParent(), QString::fromUtf8(recordVideoWidget::videoFailedText));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setPage(1);
    box->open();
}

void Controller::pausePlayer()
{
    if (m_player)
        m_player->Pause();
    else
        qWarning() << "Controller::pausePlayer: no player";
}

int Controller::resumePlayer()
{
    if (!m_player) {
        qWarning() << "Controller::resumePlayer: no player";
        return NoObject;
    }
    return m_player->Play();
}

int Controller::setPlayerRate(float rate)
{
    if (!m_player) {
        qWarning() << "Controller::setPlayerRate: no player";
        return NoObject;
    }
    return m_player->SetRate(rate);
}

void Controller::setPlayerVolume(int value)
{
    if (m_player)
        m_player->SetVolume(value);
    else
        qWarning() << "Controller::setPlayerVolume: no player";
}

void Controller::seekPlayer(float fraction)
{
    if (m_player)
        m_player->SeekTo(fraction);
    else
        qWarning() << "Controller::seekPlayer: no player";
}

void Controller::releasePlayer()
{
    if (!m_player)
        return;
    if (m_playerLoadingTimer)
        m_playerLoadingTimer->stop();
    VLCPlayer *player = m_player;
    m_player = nullptr;
    disconnect(player, nullptr, nullptr, nullptr);
    player->Release();
    // A handler of one of its signals may have led here.
    player->deleteLater();
}

// ---- Accessors ----

WId Controller::videoCellWinId(const QString &unifiedId) const
{
    const int mode = liveMode();
    QMutexLocker lock(&m_cellMutex);
    if (mode == 4)
        return m_threeSplitCells.value(unifiedId, 0);
    if (mode == 5)
        return m_twoSplitCells.value(unifiedId, 0);
    return 0;
}

void Controller::setVideoCellWinId(int mode, const QString &unifiedId, WId winId)
{
    QMutexLocker lock(&m_cellMutex);
    QHash<QString, WId> *cells = mode == 4 ? &m_threeSplitCells : mode == 5 ? &m_twoSplitCells : nullptr;
    if (!cells)
        return;
    if (winId == 0)
        cells->remove(unifiedId);
    else
        cells->insert(unifiedId, winId);
}

void Controller::clearVideoCellWinIds(int mode)
{
    QMutexLocker lock(&m_cellMutex);
    if (mode == 4)
        m_threeSplitCells.clear();
    else if (mode == 5)
        m_twoSplitCells.clear();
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

// ---- HTTP replies ----

void Controller::onVersion(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "onVersion:" << static_cast<void *>(bytes);
    QVariantMap map;
    JsonUtil::getVersionInfo(*reply, map);
    storeVersionReply(map);
    if (!VersionUtil::isLatestVersion())
        missingWindow("onVersion", "settings dialog");
}

void Controller::onLoginStatus(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "Controller::onLoginStatus";
    const QJsonDocument document = QJsonDocument::fromJson(reply ? *reply : QByteArray());
    if (!document.isObject())
        return;
    const QJsonValue value = document.object().value(QLatin1String("value"));
    // Only the number 1 means the login is no longer valid; a text "1" is not that number.
    if (value.isDouble() && value.toInt() == 1) {
        qDebug() << "被踢出了直播间";
        runKickedPath();
    }
}
// The handlings arrive with the windows they feed; until then the reply is only released.

void Controller::onUserInfo(QString &unifiedId, QByteArray *bytes)
{
    Q_UNUSED(unifiedId)
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onDownloadPhoto(QString &unifiedId, QByteArray *bytes)
{
    Q_UNUSED(unifiedId)
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onSignIn(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onMicrophoneEnd(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onDrawRedPacket(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onCanAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onCurriculumAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

// ---- User events ----

void Controller::postUserEvent(QByteArray *kind, QVariantMap *payload)
{
    auto *event = new UserEvent(UserEvent::Type);
    event->setKind(kind);
    event->setPayload(payload);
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

    bringBackLiveWindow(kind);
    dispatch(kind, payload ? *payload : QVariantMap());
    return true;
}

QWidget *Controller::liveWindow() const
{
    // The three-pane (4) and two-pane (5) live windows join here when they are built.
    return nullptr;
}

void Controller::bringBackLiveWindow(const QString &kind)
{
    // Judged on the live window of the current live mode, the one that would be shown.
    QWidget *live = liveWindow();
    if (!live)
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

// The handlings below act on the device check, the settings dialog and the live windows; each
// gains its work as the window it drives is built.

void Controller::handleKickOut(const QVariantMap &)
{
    if (!canShowWindows()) {
        runKickedPath();
        return;
    }
    MessageBoxDiallog box(mainWindowParent(),
                          QStringLiteral("您的账号已在其他设备登录。如非本人操作，建议检查账号安全"));
    box.setPage(1);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        box.move(int((area.width() - box.width()) * 0.5), int((area.height() - box.height()) * 0.5));
    }
    box.exec();
    // The login is gone elsewhere: whether the pupil acknowledged or dismissed the notice, the
    // client returns to the login window.
    runKickedPath();
}

void Controller::handleEnumDevice(const QVariantMap &)
{
}
void Controller::handleCpuOccupy(const QVariantMap &)
{
}
void Controller::handleNetworkDetection(const QVariantMap &)
{
}
void Controller::handleNetworkQuality(const QVariantMap &)
{
}
void Controller::handleUserJoined(const QVariantMap &)
{
}
void Controller::handleCameraVideo(const QVariantMap &)
{
}
void Controller::handlePptVideo(const QVariantMap &)
{
}
void Controller::handleLinkVideo(const QVariantMap &)
{
}
void Controller::handleMute(const QVariantMap &)
{
}
void Controller::handleNetworkDisconnected(const QVariantMap &)
{
}
void Controller::handleSingleLinkMicrophone(const QVariantMap &)
{
}
void Controller::handleSingleConnectFailed(const QVariantMap &)
{
}
void Controller::handleSingleConnectSuccess(const QVariantMap &)
{
}
void Controller::handleSingleBegainOneselfVideo(const QVariantMap &)
{
}
void Controller::handleRoleChangedSuccess(const QVariantMap &)
{
}
void Controller::handleTeacherHangUp(const QVariantMap &)
{
}
void Controller::handleOtherHangUp(const QVariantMap &)
{
}
void Controller::handleSingleTeacherConnectOther(const QVariantMap &)
{
}
void Controller::handleSingleTeacherCancelLink(const QVariantMap &)
{
}
void Controller::handleMultipleLinkMicrophone(const QVariantMap &)
{
}
void Controller::handleMultipleLinkHandsUpFailure(const QVariantMap &)
{
}
void Controller::handleMultipleLinkHandsUpSucceed(const QVariantMap &)
{
}
void Controller::handleMultipleLinkCancleHandsUpFailure(const QVariantMap &)
{
}
void Controller::handleMultipleLinkCancleHandsUpSucceed(const QVariantMap &)
{
}
void Controller::handleMultipleLinkTeacherAgreeOnself(const QVariantMap &)
{
}
void Controller::handleMultipleLinkTeacherAgreeOther(const QVariantMap &)
{
}
void Controller::handleMultipleLinkTeacherHangup(const QVariantMap &)
{
}
void Controller::handleHomeWork(const QVariantMap &)
{
}

void Controller::handleTeacherLeaveLiveRoom(const QVariantMap &)
{
    qDebug() << "================teacherLeaveLiveRoom==================";
    qDebug() << "================老师已经离开直播间==================";
}
