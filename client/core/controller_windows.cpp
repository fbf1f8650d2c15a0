/*
 * Implements the Controller's window side. Accessors hand out the WindowSet's windows, and the
 * login and device-check accessors first ask for the windows to be built. The show methods tie
 * windows to the login and lesson lifetimes. openSettings and showDeviceCheck prepare the engine
 * host (devices, audio, network test) before the dialog or window opens. The device check arms a
 * delayed camera preview into its video label. Everything works through the shared m_windows,
 * m_engineHost and m_replay.
 */
#include "controller.h"
#include "kit/session.h"

#include "enginehost.h"
#include "replaysession.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "live/devicedetectionwidget.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"
#include "settings/setttingdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

namespace {

// The camera preview waits until the new engine has settled.
constexpr int kDeviceCheckPreviewDelayMs = 2000;

} // namespace

LoginWidget *Controller::loginWidget()
{
    createWindows();
    return m_windows->loginWidget();
}

DeviceDetectionWidget *Controller::deviceDetectionWidget()
{
    createWindows();
    return m_windows->deviceDetectionWidget();
}

MainWidget *Controller::mainWidget() const
{
    return m_windows->mainWidget();
}

ThreeSplitScreenWidget *Controller::getThreeSplitScreenWidget() const
{
    return m_windows->threeSplitScreenWidget();
}

TwoSplitScreenWidget *Controller::getTwoSplitScreenWidget() const
{
    return m_windows->twoSplitScreenWidget();
}

SetttingDialog *Controller::setttingDialog() const
{
    return m_windows->setttingDialog();
}

TwoSplitScreenPlaybackWidget *Controller::twoSplitScreenPlaybackWidget() const
{
    return m_windows->twoSplitScreenPlaybackWidget();
}

QWidget *Controller::mainWindowParent() const
{
    return m_windows->mainWidget();
}

void Controller::createWindows()
{
    // Without a graphical application nothing is built, so the accessors return whatever the
    // window set already holds, possibly null; the show methods check for that.
    if (!WindowSet::canShowWindows()) {
        qWarning() << "Controller: no windows in a process without a graphical application";
        return;
    }
    m_windows->createAll();
}

void Controller::missingWindow(const char *operation, const char *window) const
{
    qWarning().noquote() << QStringLiteral("Controller::%1: the %2 does not exist yet")
                                .arg(QLatin1String(operation), QLatin1String(window));
}

void Controller::releaseWindows()
{
    // The replay's full-screen window is deleted first, then the window set releases its own
    // windows.
    m_replay->deleteFullScreen();
    m_windows->release();
}

void Controller::showLoginWidget()
{
    // The login window is where a login has ended (logged out, thrown out) or not begun.
    endReplay();
    // Ending the login lifetime happens even in a process that cannot show windows, before the
    // check below.
    Lifetime::end(Lifetime::Login);
    if (!WindowSet::canShowWindows()) {
        qWarning() << "Controller: no windows in a process without a graphical application";
        return;
    }
    m_windows->createLoginWindow();
    m_windows->loginWidget()->show();
    // Only the login window is built and shown before this call; the rest of the set is requested
    // after it.
    m_windows->createAfterLoginPainted();
}

void Controller::showMainWidget()
{
    // The course page belongs to a login: the first time it shows after the login window, one
    // begins.
    if (!Lifetime::current(Lifetime::Login))
        Lifetime::begin(Lifetime::Login);
    // Builds the whole set only when the main window is missing and a graphical application
    // exists; otherwise the branch below logs the missing window.
    if (!m_windows->mainWidget() && WindowSet::canShowWindows())
        createWindows();
    if (MainWidget *main = m_windows->mainWidget())
        main->showAndRefresh();
    else
        missingWindow("showMainWidget", "main window");
    // The login-status timer runs only while the main window is shown; hideMainWidget stops it
    // even when the window is missing.
    startLoginStatusTimer();
}

void Controller::hideMainWidget()
{
    if (MainWidget *main = m_windows->mainWidget())
        main->hide();
    else
        missingWindow("hideMainWidget", "main window");
    stopLoginStatusTimer();
}

void Controller::loadMainWidgetUrl(const QString &url)
{
    if (!m_windows->mainWidget() && WindowSet::canShowWindows())
        createWindows();
    if (MainWidget *main = m_windows->mainWidget())
        main->loadUrl(url);
    else
        missingWindow("loadMainWidgetUrl", "main window");
}

void Controller::unloadMainWidgetPage()
{
    // Unlike the other main-window operations, a missing window here is not logged.
    if (MainWidget *main = m_windows->mainWidget())
        main->loadUrl(QStringLiteral("about:blank"));
}

void Controller::setBackButtonVisible(bool visible)
{
    if (MainWidget *main = m_windows->mainWidget())
        main->setBackButtonVisible(visible);
    else
        missingWindow("setBackButtonVisible", "main window");
}

void Controller::openSettings()
{
    SetttingDialog *settings = m_windows->setttingDialog();
    if (!settings) {
        missingWindow("openSettings", "settings dialog");
        return;
    }
    // An engine is created only when none exists, and its audio devices are reset right after
    // (microphone at 255, microphone and speaker unmuted); device listing and the network test run
    // either way.
    if (!hasEngine()) {
        initSdk();
        resetAudioDevices();
    }
    enumDevices();
    settings->armPreview();
    testNetwork(true);
    // Centres within the available area, for example a 1920x1040 area at (0,0) and a 600x400
    // dialog give (660,320).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        settings->move(area.x() + int((area.width() - settings->width()) * 0.5),
                       area.y() + int((area.height() - settings->height()) * 0.5));
    }
    HttpUtil::getInstance()->getVersion(
        QStringLiteral("%1?source=%2").arg(appProperty("versionUrl").toString()).arg(4), true);
    settings->setVersion(QCoreApplication::applicationVersion());
    // exec blocks in a local event loop until the dialog closes.
    settings->exec();
}

void Controller::showDeviceCheck()
{
    qDebug() << "Controller::showDeviceCheck";
    // The lesson begins with its device check: what the check arms or waits on belongs to it.
    beginLesson();
    // Unlike openSettings, initSdk runs whether or not an engine already exists.
    initSdk();
    enumDevices();
    resetAudioDevices();
    testNetwork(true);

    DeviceDetectionWidget *check = deviceDetectionWidget();
    if (!check) {
        missingWindow("showDeviceCheck", "device check window");
        return;
    }
    // QPointer becomes null if the widget is deleted before the timer fires, so the callback never
    // touches a dead window.
    QPointer<DeviceDetectionWidget> shown(check);
    m_engineHost->armPreview(kDeviceCheckPreviewDelayMs, [shown]() -> WId {
        // A pupil who closed the check or entered already must not get a camera started into the
        // hidden label.
        if (!shown || !shown->isVisible())
            return 0;
        // A nonzero handle makes the host start testVideo into this label; returning 0 above makes
        // it skip the start.
        return shown->videoLabel()->winId();
    });

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        check->move(int((area.width() - check->width()) * 0.5), int((area.height() - check->height()) * 0.5));
    }
    check->show();
}
