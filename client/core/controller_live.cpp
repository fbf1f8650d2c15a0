#include "controller.h"
#include "heaptrim.h"
#include "portal/mainwidget.h"

#include "kit/session.h"

#include "enginehost.h"
#include "linkmicsession.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "live/threesplitscreenwidget.h"
#include "live/transparencywidget.h"
#include "live/twosplitscreenwidget.h"
#include "rtchandler.h"
#include "service/httputil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QUrl>

namespace {

// A live lesson signs the pupil in once its window has had time to open.
constexpr int kLiveSignInDelayMs = 1000;
constexpr int kReleasedPageTrimDelayMs = 3000;

} // namespace

LiveWindow *Controller::liveWindow() const
{
    switch (liveModeOf(liveMode())) {
    case LiveMode::ThreePane:
        return m_windows->threeSplitScreenWidget();
    case LiveMode::TwoPane:
        return m_windows->twoSplitScreenWidget();
    case LiveMode::Unknown:
        break;
    }
    return nullptr;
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

void Controller::loadLiveUrl(const QString &url)
{
    if (LiveWindow *live = liveWindow())
        live->loadUrl(url);
}

void Controller::reloadLivePage()
{
    if (ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget())
        three->reload();
}

void Controller::setLessonName(const QString &name)
{
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    if (three)
        three->setLessonName(name);
    if (two)
        two->setLessonName(name);
}

void Controller::setDefaultCameraBackground(int theme)
{
    qDebug() << "Controller::setDefaultCameraBackground" << theme;
    if (ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget())
        three->setDefaultCameraBackground(theme);
}

void Controller::setPptVideoBackground(int state)
{
    if (ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget())
        three->setPptVideoBackground(state);
}

void Controller::setTeacherVideoUpdatesEnabled(bool on)
{
    if (ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget())
        three->setTeacherVideoUpdatesEnabled(on);
}

void Controller::setPptVideoUpdatesEnabled(bool on)
{
    if (ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget())
        three->setPptVideoUpdatesEnabled(on);
}

void Controller::showThreeSplitWidget()
{
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    if (!three) {
        missingWindow("showThreeSplitWidget", "three-pane live window");
        return;
    }
    enterLiveLesson();
    three->showWithMonitor();
    setTeacherVideoUpdatesEnabled(true);
    setPptVideoUpdatesEnabled(true);
    RtcHandler *rtc = m_engineHost->rtcHandler();
    rtc->setWindow(QStringLiteral("hostUserId"), three->teacherVideoWidget()->winId());
    rtc->setWindow(QStringLiteral("windowUserId"), three->pptVideoWidget()->winId());
    armLiveSignIn();
}

void Controller::showTwoSplitWidget()
{
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    if (!two) {
        missingWindow("showTwoSplitWidget", "two-pane live window");
        return;
    }
    enterLiveLesson();
    two->showWithMonitor();
    two->setTeacherVideoUpdatesEnabled(true);
    m_engineHost->rtcHandler()->setWindow(QStringLiteral("cameraId"), two->teacherVideoWidget()->winId());
    armLiveSignIn();
}

void Controller::beginLesson()
{
    // The course page stays usable while a replay loads: a lesson begun meanwhile ends it, or its
    // window would come up over the lesson once the video answers.
    endReplay();
    Lifetime::begin(Lifetime::Lesson);
}

void Controller::enterLiveLesson()
{
    m_liveLessonEntered = true;
    // Begun with the device check; a lesson shown without one is a lesson too.
    if (!Lifetime::current(Lifetime::Lesson))
        beginLesson();
    // The course page is hidden for the length of the lesson. Its web contents go at once, what
    // they held on the engine's threads a little later.
    if (MainWidget *main = m_windows->mainWidget()) {
        main->releasePage();
        returnFreedHeapLater(kReleasedPageTrimDelayMs);
    }
    // A new lesson starts with no hand up and no link, whatever an earlier one left.
    m_linkMic->clear();
}

void Controller::armLiveSignIn()
{
    // The sign-in belongs to the lesson that armed it: never after that lesson ended, and not for
    // one whose join failed.
    Lifetime::later(Lifetime::Lesson, kLiveSignInDelayMs, [this]() {
        if (!m_liveLessonEntered || !m_engineHost->channelJoined()) {
            qDebug() << "Controller: no sign-in, the lesson was not joined or has ended";
            return;
        }
        sendSignIn(signInAddress(), Lifetime::Lesson);
    });
}

QString Controller::signInAddress() const
{
    // The identifiers as they are now; encoded, so that they stay one parameter each.
    auto value = [](const char *name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(appProperty(name).toString()));
    };
    return QStringLiteral("%1?lesson_id=%2&student_id=%3")
        .arg(appProperty("signInUrl").toString(), value("lessonId"), value("studentId"));
}

void Controller::sendSignIn(const QString &address, Lifetime::Kind of)
{
    // Its answer belongs to the lesson or replay that signs in here, whatever has signed in since.
    HttpUtil::getInstance()->signIn(address, of);
}

void Controller::sendLeaveRequest()
{
    // Nothing waits for the reply, and it changes nothing on screen: the lesson is over whatever
    // the service answers. Only closing the program waits for it, a little (closeProgram).
    ++m_leavesInFlight;
    HttpUtil::getInstance()->leaveLive(appProperty("leaveLiveUrl").toString(), this,
                                       [this](const QByteArray &) {
                                           --m_leavesInFlight;
                                           qDebug() << "Controller: the service has answered the leave";
                                           // A closing program waited only for this.
                                           if (m_closing && m_leavesInFlight == 0)
                                               QCoreApplication::quit();
                                       });
}

void Controller::hideThreeSplitWidget()
{
    qDebug() << "void Controller::hideThreeSplitWidget()";
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    if (three) {
        three->hide();
        three->transparencyPanel()->hide();
        three->hideInteractiveInvited();
        three->hideBars();
    }
}

void Controller::hideTwoSplitWidget()
{
    qDebug() << "void Controller::hideTwoSplitWidget()";
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    if (two) {
        two->hide();
        two->transparencyPanel()->hide();
        two->hideInteractiveInvited();
        two->hideBars();
    }
}

void Controller::hideLiveBars()
{
    ThreeSplitScreenWidget *three = m_windows->threeSplitScreenWidget();
    TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget();
    if (three)
        three->hideBars();
    if (two)
        two->hideBars();
}

void Controller::hideLiveOverlays()
{
    hideLiveBars();
    m_windows->hideLinkMicSet();
}

void Controller::removeAllChannelVideo()
{
    if (LiveWindow *live = liveWindow())
        live->removeAllChannelVideo();
}

void Controller::setWebViewVisible(bool visible)
{
    if (TwoSplitScreenWidget *two = m_windows->twoSplitScreenWidget())
        two->setWebViewVisible(visible);
}

bool Controller::lessonStands(const char *operation) const
{
    // The class page may still speak after the pupil has left: nothing of that lesson shows.
    if (m_liveLessonEntered)
        return true;
    qDebug() << "Controller:" << operation << "ignored, no lesson is open";
    return false;
}

void Controller::showPraise()
{
    qDebug() << "Controller::showPraise";
    if (!lessonStands("showPraise"))
        return;
    if (LiveWindow *live = liveWindow())
        live->showPraise();
}

void Controller::showRedPacket(int seconds)
{
    qDebug() << "Controller::showRedPacket" << seconds;
    if (!lessonStands("showRedPacket"))
        return;
    if (LiveWindow *live = liveWindow())
        live->showRedPacket(seconds);
}

void Controller::showRedPacketRain(int seconds)
{
    qDebug() << "Controller::showRedPacketRain" << seconds;
    if (!lessonStands("showRedPacketRain"))
        return;
    if (LiveWindow *live = liveWindow())
        live->showRedPacketRain(seconds);
}
