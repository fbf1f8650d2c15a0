#include "controller.h"

#include "appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "settings/setttingdialog.h"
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


namespace {

constexpr int kLoginStatusIntervalMs = 5000;
// The full-screen replay signs the pupil in once it has had time to open.
constexpr int kReplaySignInDelayMs = 3000;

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
    if (!m_loginWidget)
        m_loginWidget = new LoginWidget(nullptr);
    // Kept for the whole run, hidden until the first login.
    if (!m_mainWidget)
        m_mainWidget = new MainWidget(nullptr);
    if (!m_setttingDialog) {
        m_setttingDialog = new SetttingDialog(m_mainWidget);
        // The dialog arms the preview and drops it when it closes; the engine may be gone by then.
        connect(m_setttingDialog, &SetttingDialog::previewDue, this, [this]() {
            if (m_engine && m_setttingDialog)
                m_engine->testVideo(true, m_setttingDialog->videoLabel()->winId());
        });
    }
}

SetttingDialog *Controller::setttingDialog() const
{
    return m_setttingDialog;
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
    unloadMainWidgetPage();
    hideThreeSplitWidget();
    hideTwoSplitWidget();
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
