#include "controller.h"

#include "kit/appproperties.h"
#include "rtchandler.h"

#include "classroom/redpacketrainwidget.h"
#include "live/canclehandsupwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/threesplitscreenwidget.h"
#include "live/transparencywidget.h"
#include "live/twosplitscreenwidget.h"
#include "live/videolinkwheatwidget.h"
#include "playback/recordvideowidget.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"

#include <QDebug>
#include <QTimer>

namespace {

// A live lesson signs the pupil in once its window has had time to open.
constexpr int kLiveSignInDelayMs = 1000;

} // namespace

void Controller::createLiveWindows()
{
    if (m_threeSplitScreenWidget)
        return;
    // The three-pane window first: it publishes the pane sizes the others are placed by.
    m_threeSplitScreenWidget = new ThreeSplitScreenWidget(nullptr);
    m_twoSplitScreenWidget = new TwoSplitScreenWidget(nullptr);
    // The answer overlays' sounds are heard through the engine while one exists.
    for (LiveWindow *live : {static_cast<LiveWindow *>(m_threeSplitScreenWidget),
                             static_cast<LiveWindow *>(m_twoSplitScreenWidget)})
        connect(live, &LiveWindow::soundRequested, this, &Controller::playAudio);
    // The Controller's own link-mic set is kept hidden: each live window shows its own.
    m_interactiveInvitedDialog = new InteractiveInvitedDialog(m_threeSplitScreenWidget);
    m_interactiveInvitedDialog->hide();
    m_transparencyWidget = new TransparencyWidget(m_threeSplitScreenWidget);
    m_transparencyWidget->hide();
    m_cancleHandsUpWidget = new CancleHandsUpWidget(m_transparencyWidget);
    m_cancleHandsUpWidget->hide();
    m_hangUpWidget = new HangUpWidget(m_transparencyWidget);
    m_hangUpWidget->hide();
    for (int i = 0; i < 4; ++i) {
        auto *cell = new VideoLinkWheatWidget(m_threeSplitScreenWidget);
        cell->hide();
        m_videoLinkWheatWidgets.append(cell);
    }
}

void Controller::releaseWindows()
{
    delete m_recordVideoWidget;
    // The playback window, the device check and the settings go with the main window.
    delete m_mainWidget;
    m_mainWidget = nullptr;
    m_twoSplitScreenPlaybackWidget = nullptr;
    delete m_loginWidget;
    // The Controller's own link-mic set goes with the three-pane window.
    delete m_threeSplitScreenWidget;
    m_threeSplitScreenWidget = nullptr;
    delete m_twoSplitScreenWidget;
    m_twoSplitScreenWidget = nullptr;
    m_interactiveInvitedDialog = nullptr;
    m_transparencyWidget = nullptr;
    m_cancleHandsUpWidget = nullptr;
    m_hangUpWidget = nullptr;
    m_videoLinkWheatWidgets.clear();
}

void Controller::loadLiveUrl(const QString &url)
{
    if (LiveWindow *live = liveWindow())
        live->loadUrl(url);
}

void Controller::reloadLivePage()
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->reload();
}

void Controller::setLessonName(const QString &name)
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->setLessonName(name);
    if (m_twoSplitScreenWidget)
        m_twoSplitScreenWidget->setLessonName(name);
}

void Controller::setDefaultCameraBackground(int theme)
{
    qDebug() << "Controller::setDefaultCameraBackground" << theme;
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->setDefaultCameraBackground(theme);
}

void Controller::setPptVideoBackground(int state)
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->setPptVideoBackground(state);
}

void Controller::setTeacherVideoUpdatesEnabled(bool on)
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->setTeacherVideoUpdatesEnabled(on);
}

void Controller::setPptVideoUpdatesEnabled(bool on)
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->setPptVideoUpdatesEnabled(on);
}

void Controller::showThreeSplitWidget()
{
    if (!m_threeSplitScreenWidget) {
        missingWindow("showThreeSplitWidget", "three-pane live window");
        return;
    }
    enterLiveLesson();
    m_threeSplitScreenWidget->showWithMonitor();
    setTeacherVideoUpdatesEnabled(true);
    setPptVideoUpdatesEnabled(true);
    m_rtcHandler->setWindow(QStringLiteral("hostUserId"),
                            m_threeSplitScreenWidget->teacherVideoWidget()->winId());
    m_rtcHandler->setWindow(QStringLiteral("windowUserId"),
                            m_threeSplitScreenWidget->pptVideoWidget()->winId());
    armLiveSignIn();
}

void Controller::showTwoSplitWidget()
{
    if (!m_twoSplitScreenWidget) {
        missingWindow("showTwoSplitWidget", "two-pane live window");
        return;
    }
    enterLiveLesson();
    m_twoSplitScreenWidget->showWithMonitor();
    m_twoSplitScreenWidget->setTeacherVideoUpdatesEnabled(true);
    m_rtcHandler->setWindow(QStringLiteral("cameraId"),
                            m_twoSplitScreenWidget->teacherVideoWidget()->winId());
    armLiveSignIn();
}

void Controller::enterLiveLesson()
{
    m_liveLessonEntered = true;
    // A new lesson starts with no hand up and no link, whatever an earlier one left.
    AppProperties::clearLinkMicFlags();
}

void Controller::armLiveSignIn()
{
    const int generation = m_lessonGeneration.load();
    QTimer::singleShot(kLiveSignInDelayMs, this, [this, generation]() {
        // The sign-in belongs to the lesson that armed it: not after that lesson ended, and not for
        // one whose join failed.
        if (generation != m_lessonGeneration.load() || !m_liveLessonEntered || !m_channelJoined) {
            qDebug() << "Controller: no sign-in, the lesson was not joined or has ended";
            return;
        }
        sendSignIn();
    });
}

void Controller::sendLeaveRequest()
{
    // Both live windows are hidden on every way out; the service hears of one leave, and only of a
    // lesson that was entered (not of a replay, nor of a login that ends outside a lesson).
    if (!m_liveLessonEntered)
        return;
    m_liveLessonEntered = false;
    HttpUtil::getInstance()->leaveLive(appProperty("leaveLiveUrl").toString());
}

void Controller::hideThreeSplitWidget()
{
    qDebug() << "void Controller::hideThreeSplitWidget()";
    if (m_threeSplitScreenWidget) {
        m_threeSplitScreenWidget->hide();
        m_threeSplitScreenWidget->transparencyPanel()->hide();
        m_threeSplitScreenWidget->hideInteractiveInvited();
        m_threeSplitScreenWidget->hideBars();
    }
    sendLeaveRequest();
}

void Controller::hideTwoSplitWidget()
{
    qDebug() << "void Controller::hideTwoSplitWidget()";
    if (m_twoSplitScreenWidget) {
        m_twoSplitScreenWidget->hide();
        m_twoSplitScreenWidget->transparencyPanel()->hide();
        m_twoSplitScreenWidget->hideInteractiveInvited();
        m_twoSplitScreenWidget->hideBars();
    }
    sendLeaveRequest();
}

void Controller::hideLiveBars()
{
    if (m_threeSplitScreenWidget)
        m_threeSplitScreenWidget->hideBars();
    if (m_twoSplitScreenWidget)
        m_twoSplitScreenWidget->hideBars();
}

void Controller::hideLiveOverlays()
{
    hideLiveBars();
    if (m_transparencyWidget) {
        m_transparencyWidget->hide();
        m_cancleHandsUpWidget->hide();
        m_hangUpWidget->hide();
    }
}

void Controller::removeAllChannelVideo()
{
    if (LiveWindow *live = liveWindow())
        live->removeAllChannelVideo();
}

void Controller::setWebViewVisible(bool visible)
{
    if (m_twoSplitScreenWidget)
        m_twoSplitScreenWidget->setWebViewVisible(visible);
}

void Controller::showPraise()
{
    qDebug() << "Controller::showPraise";
    if (LiveWindow *live = liveWindow())
        live->showPraise();
}

void Controller::showRedPacket(int seconds)
{
    qDebug() << "Controller::showRedPacket" << seconds;
    if (LiveWindow *live = liveWindow())
        live->showRedPacket(seconds);
}

void Controller::showRedPacketRain(int seconds)
{
    qDebug() << "Controller::showRedPacketRain" << seconds;
    if (LiveWindow *live = liveWindow())
        live->showRedPacketRain(seconds);
}
