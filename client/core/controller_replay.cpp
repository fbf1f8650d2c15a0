#include "controller.h"

#include "replaysession.h"
#include "windowset.h"

#include "kit/appproperties.h"
#include "kit/lifetime.h"
#include "kit/messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/mainwidget.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

static_assert(ReplaySession::NoObject == Controller::NoObject, "one result for a missing player");

namespace {

// The full-screen replay signs the pupil in once it has had time to open.
constexpr int kReplaySignInDelayMs = 3000;

} // namespace

bool Controller::isPlaybackOpen() const
{
    return m_replay->isOpen();
}

void Controller::resetPlaybackFlag()
{
    m_replay->setOpen(false);
}

void Controller::showThreeSplitScreenPlayBackWidget()
{
    qDebug() << "============void Controller::showThreeSplitScreenPlayBackWidget()====================";
    if (!WindowSet::canShowWindows()) {
        qWarning() << "Controller: no replay in a process without a graphical application";
        return;
    }
    if (m_replay->isOpen())
        return;
    m_replay->setOpen(true);
    m_replay->startPlayerAhead();
    showLoadingDialog();

    // The window shows itself once the video reports its length, or gives up and closes; every
    // close ends in sltRecordVideoWidgetClose.
    recordVideoWidget *window = m_replay->openFullScreen(mainWindowParent());
    connect(window, &recordVideoWidget::signalRecordVideoWidgetClose, this,
            &Controller::sltRecordVideoWidgetClose);
    window->hide();
    window->startPlay();

    // Signed in once the replay has had time to open; not if it has closed by then. For the lesson
    // it opened: the course page may store another one's meanwhile (a lesson entry that fails).
    Lifetime::later(Lifetime::Replay, kReplaySignInDelayMs,
                    [this, address = signInAddress()]() { sendSignIn(address, Lifetime::Replay); });
}

void Controller::sltRecordVideoWidgetClose()
{
    m_replay->fullScreenClosed(qobject_cast<recordVideoWidget *>(sender()));
    showMainWidget();
}

void Controller::closeFullScreenReplay()
{
    recordVideoWidget *window = m_replay->fullScreen();
    if (!window)
        return;
    disconnect(window, &recordVideoWidget::signalRecordVideoWidgetClose, this,
               &Controller::sltRecordVideoWidgetClose);
    window->close();
    m_replay->fullScreenClosed(window);
}

void Controller::endReplay()
{
    closeFullScreenReplay();
    // Whatever is still open now is a two-pane replay, shown or still loading (its window hidden
    // until the video reports its length).
    if (m_replay->hasPlayer() || m_replay->isOpen())
        closeTwoPaneReplay();
}

void Controller::closeTwoPaneReplay()
{
    releasePlayer();
    hideTwoSplitScreenPlaybackWidget();
    closeLoadingDialog();
}

void Controller::showTwoSplitScreenPlaybackWidget()
{
    qDebug() << "void Controller::showTwoSplitScreenPlaybackWidget()";
    if (!WindowSet::canShowWindows()) {
        qWarning() << "Controller: no replay in a process without a graphical application";
        return;
    }
    if (m_replay->isOpen())
        return;
    m_replay->startPlayerAhead();
    createWindows();
    TwoSplitScreenPlaybackWidget *window = m_windows->twoSplitScreenPlaybackWidget();
    m_replay->setOpen(true);
    showLoadingDialog();
    window->setLessonName(appProperty("lessonName").toString());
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
            .arg(appProperty("tavrinH5Url").toString(), value("lessonId"), value("studentId"));
    qDebug() << "chaturl:" << chatUrl;
    window->loadUrl(chatUrl);
}

void Controller::hideTwoSplitScreenPlaybackWidget()
{
    m_replay->setOpen(false);
    qDebug() << "void Controller::hideTwoSplitScreenPlaybackWidget()";
    TwoSplitScreenPlaybackWidget *window = m_windows->twoSplitScreenPlaybackWidget();
    if (!window) {
        missingWindow("hideTwoSplitScreenPlaybackWidget", "two-pane playback window");
        return;
    }
    window->hide();
    window->hideBars();
    if (MainWidget *main = m_windows->mainWidget())
        main->raise();
}

void Controller::leaveTwoSplitScreenPlayback()
{
    // Only the two-pane replay has a Controller player; the flag may belong to a full-screen one.
    if (!m_replay->hasPlayer())
        return;
    closeTwoPaneReplay();
    showMainWidget();
}

void Controller::showLoadingDialog()
{
    m_replay->showLoadingDialog(mainWindowParent());
}

void Controller::closeLoadingDialog()
{
    m_replay->closeLoadingDialog();
}

void Controller::createPlayer()
{
    m_replay->createPlayer(m_windows->twoSplitScreenPlaybackWidget());
}

void Controller::startPlayer()
{
    if (!m_replay->hasPlayer()) {
        qWarning() << "Controller::startPlayer: no player";
        return;
    }
    if (!m_replay->openVideo(appProperty("recordVideoPath").toString()))
        return;
    const WId pane = twoPanePlaybackVideoPane();
    if (pane == 0) {
        missingWindow("startPlayer", "two-pane playback window");
        return;
    }
    m_replay->play(pane);
}

WId Controller::twoPanePlaybackVideoPane() const
{
    TwoSplitScreenPlaybackWidget *window = m_windows->twoSplitScreenPlaybackWidget();
    return window ? window->videoWidget()->winId() : 0;
}

void Controller::playerFailed(const QString &reason)
{
    qWarning().noquote() << "Controller: replay of" << appProperty("recordVideoPath").toString()
                         << "failed:" << reason;
    closeTwoPaneReplay();
    showMainWidget();
    if (!WindowSet::canShowWindows())
        return;
    // A notice the pupil dismisses; nothing waits for it.
    auto *box =
        new MessageBoxDiallog(mainWindowParent(), QString::fromUtf8(recordVideoWidget::videoFailedText));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setPage(1);
    box->open();
}

bool Controller::hasPlayer() const
{
    return m_replay->hasPlayer();
}

void Controller::setPlayerLoadingTimeout(int ms)
{
    m_replay->setLoadingTimeout(ms);
}

void Controller::pausePlayer()
{
    m_replay->pause();
}

int Controller::resumePlayer()
{
    return m_replay->resume();
}

int Controller::setPlayerRate(float rate)
{
    return m_replay->setRate(rate);
}

void Controller::setPlayerVolume(int value)
{
    m_replay->setVolume(value);
}

void Controller::seekPlayer(float fraction)
{
    m_replay->seek(fraction);
}

void Controller::releasePlayer()
{
    m_replay->releasePlayer();
}
