#include "controller.h"
#include "controller_hosts.h"

#include "enginehost.h"
#include "kit/session.h"
#include "linkmicsession.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "replaysession.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "kit/messageboxdiallog.h"
#include "kit/toastmanger.h"
#include "kit/updaterlaunch.h"
#include "libcorvast.h"
#include "playback/recordvideowidget.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "settings/setttingdialog.h"
#include "userdatautil.h"
#include "versionutil.h"

#include "processstart.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr int kAbandonedUpdateDelayMs = 1000;
// How long a closing program gives the service to answer the leave; a desktop logout does not wait
// much longer before it kills what is still running.
constexpr int kClosingLeaveWaitMs = 2000;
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
    : QObject(parent), m_windows(std::make_unique<WindowSet>()), m_engineHost(std::make_unique<EngineHost>()),
      m_replay(std::make_unique<ReplaySession>()), m_linkMic(std::make_unique<LinkMicSession>())
{
    m_toastManger = new ToastManger(this);
    installControllerHosts(this);

    HttpUtil *http = HttpUtil::getInstance();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Whatever else ends the event loop (a close button's quit), a lesson still open is left as
        // closeProgram leaves it, with the same short wait for the service, and only then do the
        // windows go.
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() {
            if (!m_closing) {
                m_closing = true;
                endLesson(LessonEnd::ProgramClosing, LeaveWay::Plain);
                waitForLeave();
            }
            releaseWindows();
        });
    }
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Only a way out ends the program: the login, main and live windows closed (their own
        // buttons or the window system's close, which they hand to closeProgram), the quit signals,
        // the updater's start. Qt would also end it whenever no parentless window is left on screen,
        // which this program passes through at every change of window: a notice whose parent is
        // hidden, the device check, a toast timing out under a dialog.
        gui->setQuitOnLastWindowClosed(false);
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

    // The answer overlays' sounds are heard through the engine while one exists.
    connect(m_windows.get(), &WindowSet::soundRequested, this, &Controller::playAudio);
    connect(m_windows.get(), &WindowSet::setttingPreviewDue, this, [this]() {
        // The dialog arms the preview and drops it when it closes; the engine may be gone by then.
        SetttingDialog *dialog = m_windows->setttingDialog();
        if (m_engineHost->hasEngine() && dialog)
            m_engineHost->startPreview(dialog->videoLabel()->winId());
    });
    connect(m_replay.get(), &ReplaySession::playerFailed, this, &Controller::playerFailed);

    // The engine reports a failed local camera or microphone on its event thread, which must
    // neither block nor touch widgets: the notice is shown here, on the user-interface thread, unless
    // the engine that reported it has been released meanwhile (its lesson has ended).
    ClibCorvast::setLocalDeviceErrorHook([](const char *title, const char *text) {
        const QString caption = QString::fromUtf8(title ? title : "");
        const QString message = QString::fromUtf8(text ? text : "");
        Controller *controller = Controller::getInstance();
        const int generation = controller->lessonGeneration();
        QMetaObject::invokeMethod(
            controller,
            [controller, caption, message, generation]() {
                if (generation != controller->lessonGeneration()) {
                    qInfo().noquote() << "Controller: a released engine's device error, not shown:" << message;
                    return;
                }
                controller->showLocalDeviceError(caption, message);
            },
            Qt::QueuedConnection);
    });
}

Controller::~Controller() = default;

void Controller::beforeClose()
{
}

void Controller::closeProgram()
{
    // Set first: a second quit signal while this clean-up runs only lets it finish.
    if (m_closing)
        return;
    m_closing = true;
    qInfo() << "Controller::closeProgram";
    endLesson(LessonEnd::ProgramClosing, LeaveWay::Plain);
    if (m_leavesInFlight == 0) {
        QCoreApplication::quit();
        return;
    }
    // The leave is on its way: the event loop runs on (nothing of the lesson is left to handle)
    // until the service has answered it (sendLeaveRequest quits then), but not for longer than this.
    QTimer::singleShot(kClosingLeaveWaitMs, this, []() {
        qInfo() << "Controller::closeProgram: the leave was not answered in time";
        QCoreApplication::quit();
    });
}

void Controller::waitForLeave()
{
    if (m_leavesInFlight == 0)
        return;
    // The event loop has ended already: one of its own runs until the service has answered the
    // leave (sendLeaveRequest quits it then), for as long as closeProgram would wait.
    QEventLoop loop;
    QTimer::singleShot(kClosingLeaveWaitMs, &loop, [&loop]() {
        qInfo() << "Controller: the leave was not answered in time";
        loop.quit();
    });
    loop.exec();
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
    if (WindowSet::canShowWindows())
        m_windows->createLoginWindow();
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
    if (UpdaterLaunch::start(arguments, "Controller::startUpdater")) {
        closeProgram();
        return;
    }
    // Quitting now would leave the pupil with nothing; say so and carry on with this version.
    MessageBoxDiallog box(nullptr, QString::fromUtf8(updaterFailedText));
    box.setPage(1);
    box.exec();
    showLoginWidget();
}
