#include "controller.h"
#include "kit/session.h"

#include "kit/appproperties.h"
#include "classroom/stopanswerdialog.h"
#include "live/devicedetectionwidget.h"
#include "live/linkmicmessages.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"
#include "live/transparencywidget.h"
#include "live/twosplitscreenwidget.h"
#include "kit/messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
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
#include <QDialog>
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

constexpr int kLoginStatusIntervalMs = 5000;
// The full-screen replay signs the pupil in once it has had time to open.
constexpr int kReplaySignInDelayMs = 3000;
// The camera preview waits until the new engine has settled.
constexpr int kDeviceCheckPreviewDelayMs = 2000;
// The long-lived windows are built this long after the login window was shown, if it has not been
// painted by then.
constexpr int kWindowsFallbackDelayMs = 1000;

} // namespace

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
    createLoginWindow();
    createMainWindow();
    createSetttingDialog();
    createLiveWindows();
    createPlaybackAndCheckWindows();
}

void Controller::createLoginWindow()
{
    if (!m_loginWidget)
        m_loginWidget = new LoginWidget(nullptr);
}

void Controller::createMainWindow()
{
    // Kept for the whole run, hidden until the first login.
    if (!m_mainWidget)
        m_mainWidget = new MainWidget(nullptr);
}

void Controller::createSetttingDialog()
{
    createMainWindow();
    if (!m_setttingDialog) {
        m_setttingDialog = new SetttingDialog(m_mainWidget);
        // The dialog arms the preview and drops it when it closes; the engine may be gone by then.
        connect(m_setttingDialog, &SetttingDialog::previewDue, this, [this]() {
            if (m_engine && m_setttingDialog)
                m_engine->testVideo(true, m_setttingDialog->videoLabel()->winId());
        });
    }
}

void Controller::createPlaybackAndCheckWindows()
{
    createMainWindow();
    if (!m_twoSplitScreenPlaybackWidget)
        m_twoSplitScreenPlaybackWidget = new TwoSplitScreenPlaybackWidget(m_mainWidget);
    if (!m_deviceDetectionWidget)
        m_deviceDetectionWidget = new DeviceDetectionWidget(m_mainWidget);
}

bool Controller::windowsBuilt() const
{
    // The login window is not counted: it may be gone (closed) while the others are still built.
    return m_mainWidget && m_setttingDialog && m_threeSplitScreenWidget && m_twoSplitScreenPlaybackWidget &&
           m_deviceDetectionWidget;
}

void Controller::createWindowsAfterLoginPainted()
{
    if (m_windowsPending || windowsBuilt() || !m_loginWidget)
        return;
    m_windowsPending = true;
    m_windowsStepping = false;
    m_loginWidget->installEventFilter(this);
    // A window that is never painted (no display to show it on) must not leave the others unbuilt.
    QTimer::singleShot(kWindowsFallbackDelayMs, this, &Controller::startWindowSteps);
}

bool Controller::eventFilter(QObject *watched, QEvent *event)
{
    // The steps begin after this paint has reached the screen.
    if (watched == m_loginWidget && event->type() == QEvent::Paint)
        startWindowSteps();
    return QObject::eventFilter(watched, event);
}

void Controller::startWindowSteps()
{
    if (m_loginWidget)
        m_loginWidget->removeEventFilter(this);
    if (!m_windowsPending || m_windowsStepping)
        return;
    m_windowsStepping = true;
    QTimer::singleShot(0, this, &Controller::createNextWindows);
}

void Controller::createNextWindows()
{
    if (!m_windowsPending)
        return;
    // One window per step, in createWindows' order: the pupil's input in the login window is handled
    // between them.
    if (!m_mainWidget)
        createMainWindow();
    else if (!m_setttingDialog)
        createSetttingDialog();
    else if (!m_threeSplitScreenWidget)
        createLiveWindows();
    else
        createPlaybackAndCheckWindows();
    if (windowsBuilt()) {
        m_windowsPending = false;
        m_windowsStepping = false;
        return;
    }
    QTimer::singleShot(0, this, &Controller::createNextWindows);
}

SetttingDialog *Controller::setttingDialog() const
{
    return m_setttingDialog;
}

DeviceDetectionWidget *Controller::deviceDetectionWidget()
{
    createWindows();
    return m_deviceDetectionWidget;
}

LoginWidget *Controller::loginWidget()
{
    createWindows();
    return m_loginWidget;
}

void Controller::showLoginWidget()
{
    if (!canShowWindows()) {
        qWarning() << "Controller: no windows in a process without a graphical application";
        return;
    }
    createLoginWindow();
    m_loginWidget->show();
    createWindowsAfterLoginPainted();
}

void Controller::showMainWidget()
{
    if (!m_mainWidget && canShowWindows())
        createWindows();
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

QWidget *Controller::mainWindowParent() const
{
    return m_mainWidget;
}

void Controller::runKickedPath(LessonEnd end)
{
    // The program is ending already: its own clean-up has left the lesson.
    if (m_closing)
        return;
    releaseSdk();
    hideMainWidget();
    unloadMainWidgetPage();
    // The settings belong to the login that ended; their modal run must not outlive it.
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->reject();
    endLesson(end, LeaveWay::Plain);
    showLoginWidget();
}

void Controller::missingWindow(const char *operation, const char *window) const
{
    qWarning().noquote() << QStringLiteral("Controller::%1: the %2 does not exist yet")
                                .arg(QLatin1String(operation), QLatin1String(window));
}

void Controller::loadMainWidgetUrl(const QString &url)
{
    if (!m_mainWidget && canShowWindows())
        createWindows();
    if (m_mainWidget)
        m_mainWidget->loadUrl(url);
    else
        missingWindow("loadMainWidgetUrl", "main window");
}

void Controller::unloadMainWidgetPage()
{
    if (m_mainWidget)
        m_mainWidget->loadUrl(QStringLiteral("about:blank"));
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
    if (!m_setttingDialog) {
        missingWindow("openSettings", "settings dialog");
        return;
    }
    if (!m_engine) {
        initSdk();
        resetAudioDevices();
    }
    enumDevices();
    m_setttingDialog->armPreview();
    testNetwork(true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_setttingDialog->move(area.x() + int((area.width() - m_setttingDialog->width()) * 0.5),
                               area.y() + int((area.height() - m_setttingDialog->height()) * 0.5));
    }
    HttpUtil::getInstance()->getVersion(
        QStringLiteral("%1?source=%2").arg(appProperty("versionUrl").toString()).arg(4), true);
    m_setttingDialog->setVersion(QCoreApplication::applicationVersion());
    m_setttingDialog->exec();
}

void Controller::showDeviceCheck()
{
    qDebug() << "Controller::showDeviceCheck";
    initSdk();
    enumDevices();
    resetAudioDevices();
    testNetwork(true);

    DeviceDetectionWidget *check = deviceDetectionWidget();
    if (!check) {
        missingWindow("showDeviceCheck", "device check window");
        return;
    }
    if (!m_deviceCheckPreviewTimer) {
        m_deviceCheckPreviewTimer = new QTimer(this);
        m_deviceCheckPreviewTimer->setSingleShot(true);
        m_deviceCheckPreviewTimer->setInterval(kDeviceCheckPreviewDelayMs);
        connect(m_deviceCheckPreviewTimer, &QTimer::timeout, this, [this]() {
            // A pupil who closed the check or entered already must not get a camera started
            // into the hidden label.
            if (!m_engine || !m_deviceDetectionWidget || !m_deviceDetectionWidget->isVisible())
                return;
            const WId window = m_deviceDetectionWidget->videoLabel()->winId();
            m_engine->testVideo(true, static_cast<corvast::WindowHandle>(window));
        });
    }
    m_deviceCheckPreviewTimer->start();

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        check->move(int((area.width() - check->width()) * 0.5), int((area.height() - check->height()) * 0.5));
    }
    check->show();
}

void Controller::hideTwoSplitScreenPlaybackWidget()
{
    m_playbackOpen = false;
    qDebug() << "void Controller::hideTwoSplitScreenPlaybackWidget()";
    if (!m_twoSplitScreenPlaybackWidget) {
        missingWindow("hideTwoSplitScreenPlaybackWidget", "two-pane playback window");
        return;
    }
    m_twoSplitScreenPlaybackWidget->hide();
    m_twoSplitScreenPlaybackWidget->hideBars();
    if (m_mainWidget)
        m_mainWidget->raise();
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
    m_signInGeneration = m_lessonGeneration.load();
    HttpUtil::getInstance()->signIn(address);
}

void Controller::showTwoSplitScreenPlaybackWidget()
{
    qDebug() << "void Controller::showTwoSplitScreenPlaybackWidget()";
    if (!canShowWindows()) {
        qWarning() << "Controller: no replay in a process without a graphical application";
        return;
    }
    if (m_playbackOpen)
        return;
    createWindows();
    TwoSplitScreenPlaybackWidget *window = m_twoSplitScreenPlaybackWidget;
    m_playbackOpen = true;
    showLoadingDialog();
    window->setLessonName(Session::lessonName());
    window->preparePlayback();
    // The window shows itself when the player reports the video's length; a video that fails or
    // never starts ends the replay (playerFailed).
    createPlayer();
    startPlayer();

    // The identifiers come from a page: encoded, so that each stays one part of the address.
    auto value = [](const char *name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(appProperty(name).toString()));
    };
    const QString chatUrl =
        QStringLiteral("%1/slecture/interact/chat-replay/%2?studentId=%3")
            .arg(AppProperties::tavrinH5Url(), value("lessonId"), value("studentId"));
    qDebug() << "chaturl:" << chatUrl;
    window->loadUrl(chatUrl);
}

void Controller::leaveTwoSplitScreenPlayback()
{
    // Only the two-pane replay has a Controller player; the flag may belong to a full-screen one.
    if (!m_player)
        return;
    releasePlayer();
    hideTwoSplitScreenPlaybackWidget();
    closeLoadingDialog();
    showMainWidget();
}

QString Controller::cancelHandUpMessage()
{
    return linkmic::cancelHandUpMessage();
}

QString Controller::hangUpMessage()
{
    return linkmic::hangUpMessage();
}

void Controller::leaveLesson(LeaveWay way)
{
    hideLiveOverlays();
    removeAllChannelVideo();
    hideThreeSplitWidget();
    hideTwoSplitWidget();
    hideTwoSplitScreenPlaybackWidget();
    closeLoadingDialog();
    showMainWidget();
    endLesson(LessonEnd::Leave, way);
    beforeClose();
}

void Controller::endLesson(LessonEnd end, LeaveWay way)
{
    const bool entered = m_liveLessonEntered;
    if (end == LessonEnd::ProgramClosing) {
        // Closing leaves as the title bar would.
        if (!entered)
            way = LeaveWay::Plain;
        else if (AppProperties::communication())
            way = LeaveWay::Linked;
        else if (AppProperties::handsUp())
            way = LeaveWay::HandUp;
    }
    hideLessonWindows();
    sendLeaveRequest();

    // The link-mic message goes while the engine object still exists, and only while the session
    // can still send it: a login ended elsewhere or expired has no classroom to tell.
    const bool sessionStands = end == LessonEnd::Leave || end == LessonEnd::ProgramClosing;
    if (sessionStands && way == LeaveWay::HandUp) {
        cancelHand(cancelHandUpMessage());
    } else if (sessionStands && way == LeaveWay::Linked) {
        hangUp(hangUpMessage());
        // Skipped when the role change of the hang-up already reported this link.
        requestMicrophoneEnd(false);
    }
    // A flag left set would choose the next lesson's way out.
    AppProperties::clearLinkMicFlags();
    AppProperties::setProblemStarted(false);

    releaseSdk();
    releasePlayer();
    // Also without an engine: the lesson's timers (the sign-in) and the replies still on their way
    // (the room status) belong to the lesson just left. (A released engine has moved it on already.)
    if (entered)
        nextLessonGeneration();
}

void Controller::hideLessonWindows()
{
    QList<QWidget *> lessonWindows;
    for (LiveWindow *live : {static_cast<LiveWindow *>(m_threeSplitScreenWidget),
                             static_cast<LiveWindow *>(m_twoSplitScreenWidget)}) {
        if (!live)
            continue;
        lessonWindows << live;
        // A question ends with its lesson: its dialog closes and posts nothing afterwards.
        if (AppProperties::problemStarted()) {
            live->stopAnswer();
            live->stopAnswerDialog()->hide();
        }
        // The link-mic cells, their name tags and the buttons are windows of their own that hiding
        // the live window leaves on screen; the buttons clear their flags as they go.
        live->hideInteractiveInvited();
        live->hideHandsUp();
        live->hideCommunication();
        live->removeAllChannelVideo();
        live->hide();
        live->transparencyPanel()->hide();
        live->hideBars();
    }
    hideLiveOverlays();
    if (m_twoSplitScreenPlaybackWidget) {
        lessonWindows << m_twoSplitScreenPlaybackWidget;
        if (m_twoSplitScreenPlaybackWidget->isVisible())
            hideTwoSplitScreenPlaybackWidget();
    }

    // Whatever else the lesson opened as a window of its own (overlays, the rating panel, toasts),
    // and every message box still asking (leave, lower the hand): a question answered after the
    // lesson is gone must not act on the next one.
    auto belongsToLesson = [&lessonWindows](QWidget *widget) {
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (lessonWindows.contains(w))
                return true;
        }
        return false;
    };
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (!qobject_cast<MessageBoxDiallog *>(window) && !belongsToLesson(window))
            continue;
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->windowModality() != Qt::NonModal)
            dialog->reject();
        else
            window->hide();
    }

    // The device check of a lesson not entered yet: its tests go with the engine.
    if (m_deviceDetectionWidget && m_deviceDetectionWidget->isVisible()) {
        m_deviceDetectionWidget->stopTests();
        m_deviceDetectionWidget->hide();
    }
    closeLoadingDialog();
}

void Controller::endLinkMicState()
{
    for (LiveWindow *live : {static_cast<LiveWindow *>(m_threeSplitScreenWidget),
                             static_cast<LiveWindow *>(m_twoSplitScreenWidget)}) {
        if (!live)
            continue;
        live->hideInteractiveInvited();
        live->hideHandsUp();
        live->hideCommunication();
        live->removeAllChannelVideo();
    }
    AppProperties::clearLinkMicFlags();
}
