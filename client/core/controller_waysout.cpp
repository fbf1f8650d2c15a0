#include "controller.h"
#include "heaptrim.h"

#include "linkmicsession.h"
#include "replaysession.h"
#include "userevent.h"
#include "windowset.h"

#include "classroom/questionrunner.h"
#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "kit/messageboxdiallog.h"
#include "kit/toastmanger.h"
#include "live/devicedetectionwidget.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"
#include "live/transparencywidget.h"
#include "live/twosplitscreenwidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QTimer>
#include <QTimerEvent>

namespace {

constexpr int kLoginStatusIntervalMs = 5000;

enum class Dismiss
{
    Hide,  // kept for the next time (the lesson's windows)
    Close, // gone (what a login opened: a window that frees itself when closed goes)
};

// Every window on screen that one of owners owns, at any depth, and with boxes every message box
// still asking: a modal dialog is rejected, so that its run ends and its answer acts on nothing;
// anything else is hidden or closed.
void dismissWindowsOf(const QList<QWidget *> &owners, bool boxes, Dismiss dismiss)
{
    auto owned = [&owners](QWidget *widget) {
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (owners.contains(w))
                return true;
        }
        return false;
    };
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (!(boxes && qobject_cast<MessageBoxDiallog *>(window)) && !owned(window))
            continue;
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->windowModality() != Qt::NonModal)
            dialog->reject();
        else if (dismiss == Dismiss::Close)
            window->close();
        else
            window->hide();
    }
}

} // namespace

void Controller::leaveLesson(LeaveWay way)
{
    // The lesson ends before anything else: from here nothing of it is handled or shown.
    endLesson(LessonEnd::Leave, way);
    hideThreeSplitWidget();
    hideTwoSplitWidget();
    showMainWidget();
    beforeClose();
}

bool Controller::endLogin(LessonEnd end)
{
    // The program is ending already: its own clean-up has left the lesson.
    if (m_closing)
        return false;
    releaseSdk();
    hideMainWidget();
    unloadMainWidgetPage();
    // A replay of the login that ended goes with it, loading or shown: closed by itself, it would
    // bring the main window back.
    endReplay();
    endLesson(end, LeaveWay::Plain);
    // So do the main window's own dialogs (the settings, the about dialog): a modal run among them
    // must not outlive the login, nor stay over the login window.
    if (MainWidget *main = m_windows->mainWidget())
        dismissWindowsOf({main}, false, Dismiss::Close);
    // And whatever else the login started: its timers, the pages it opened (the feedback page), the
    // code still waiting on a modal run of it.
    Lifetime::end(Lifetime::Login);
    return true;
}

void Controller::runKickedPath(LessonEnd end)
{
    if (endLogin(end))
        showLoginWidget();
}

void Controller::endLesson(LessonEnd end, LeaveWay way)
{
    const bool entered = m_liveLessonEntered;
    if (end == LessonEnd::ProgramClosing) {
        // Closing leaves as the title bar would.
        if (!entered)
            way = LeaveWay::Plain;
        else if (m_linkMic->isLinked())
            way = LeaveWay::Linked;
        else if (m_linkMic->isHandUp())
            way = LeaveWay::HandUp;
    }
    // Final from the first moment: what the lesson queued is dropped, and nothing that arrives
    // from here on brings its window back. Nothing below waits for anything.
    m_liveLessonEntered = false;
    if (entered)
        nextLessonGeneration();
    // What the lesson armed (its sign-in, its video bindings) and the code waiting on a modal run of
    // it (the device check's) act no more.
    Lifetime::end(Lifetime::Lesson);
    hideLessonWindows();

    // The link-mic message goes while the engine object still exists, and only while the session
    // can still send it: a login ended elsewhere or expired has no classroom to tell.
    const bool sessionStands = end == LessonEnd::Leave || end == LessonEnd::ProgramClosing;
    if (sessionStands && way == LeaveWay::HandUp) {
        cancelHand(cancelHandUpMessage());
    } else if (sessionStands && way == LeaveWay::Linked) {
        hangUp(hangUpMessage());
        // Skipped when the role change of the hang-up already reported this link.
        requestMicrophoneEnd(true);
    }
    // A flag left set would choose the next lesson's way out.
    m_linkMic->clear();
    setAppProperty("PROBLEM_START", false);

    // After this no event of the lesson's engine arrives, and what it queued meanwhile is dropped.
    releaseSdk();
    m_replay->clear();
    // Also without an engine: the lesson's timers (the sign-in) and the replies still on their way
    // (the room status) belong to the lesson just left. (A released engine has moved it on already.)
    if (entered) {
        nextLessonGeneration();
        // The service hears of one leave, and only of a lesson that was entered (not of a replay,
        // nor of a login that ends outside a lesson).
        sendLeaveRequest();
    }
    returnFreedHeapLater();
}

void Controller::hideLessonWindows()
{
    QList<QWidget *> lessonWindows;
    for (LiveWindow *live : {static_cast<LiveWindow *>(m_windows->threeSplitScreenWidget()),
                             static_cast<LiveWindow *>(m_windows->twoSplitScreenWidget())}) {
        if (!live)
            continue;
        lessonWindows << live;
        // A question ends with its lesson: its dialog closes, posts nothing afterwards, and an
        // answer still on its way shows no result.
        live->questionRunner()->endLesson();
        // The link-mic cells, their name tags and the buttons are windows of their own that hiding
        // the live window leaves on screen; the buttons clear their flags as they go.
        live->hideInteractiveInvited();
        live->hideHandsUp();
        live->hideCommunication();
        live->removeAllChannelVideo();
        live->hide();
        live->transparencyPanel()->hide();
        live->hideBars();
        // Its class page goes too: still connected to the lesson's classroom in the hidden window,
        // it would put the ended lesson's red packets and praise into the next one.
        live->unloadPage();
    }
    hideLiveOverlays();
    // The lesson's queued notices: hidden, the one on screen would still hand over to the next when
    // its time runs out, over whatever window comes after the lesson.
    m_toastManger->clear();
    if (TwoSplitScreenPlaybackWidget *playback = m_windows->twoSplitScreenPlaybackWidget()) {
        lessonWindows << playback;
        if (playback->isVisible())
            hideTwoSplitScreenPlaybackWidget();
    }

    // Whatever else the lesson opened as a window of its own (overlays, the rating panel, toasts),
    // and every message box still asking (leave, lower the hand): a question answered after the
    // lesson is gone must not act on the next one.
    dismissWindowsOf(lessonWindows, true, Dismiss::Hide);

    // The device check of a lesson not entered yet: its tests go with the engine.
    DeviceDetectionWidget *check = m_windows->deviceDetectionWidget();
    if (check && check->isVisible()) {
        check->stopTests();
        check->hide();
    }
    closeLoadingDialog();
}

void Controller::nextLessonGeneration()
{
    // Events queued for the lesson that ends here are dropped as they come up (they carry the older
    // generation); one about the login, a kick-out, still runs.
    ++m_lessonGeneration;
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
    // The answer is about the login that asked: one that comes after that login ended (a logout
    // and a new login meanwhile) is dropped, it says nothing about the login that stands now.
    QObject *login = Lifetime::current(Lifetime::Login);
    HttpUtil::getInstance()->getLoginStatus(appProperty("loginStatusUrl").toString(), login ? login : this,
                                            [this](const QByteArray &reply) {
                                                onLoginStatus(new QByteArray(reply));
                                            });
}
