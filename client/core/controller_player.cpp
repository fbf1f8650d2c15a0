/*
 * Drives the two-pane replay's video player. createPlayer builds one VLCPlayer and wires its
 * length, time and position signals to the two-pane playback window. startPlayer opens the
 * recorded video, plays it into that window's video pane and arms a single-shot loading timer. The
 * remaining methods pass pause, resume, rate, volume and seek on to the player. Every failure ends
 * in playerFailed, which takes the replay down and brings back the main window. m_player and
 * m_playerLoadingTimer are shared state, and createPlayer must run before startPlayer.
 */
#include "controller.h"

#include "kit/appproperties.h"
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
#include "kit/toastmanger.h"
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

void Controller::createPlayer()
{
    // A second call keeps the existing player and its connections; it does not rebuild them.
    if (m_player)
        return;
    m_player = new VLCPlayer(nullptr);
    // The window is only wired if it exists now; a playback window created after the player gets
    // none of these signals.
    if (TwoSplitScreenPlaybackWidget *window = m_twoSplitScreenPlaybackWidget) {
        connect(m_player, &VLCPlayer::duration, window, &TwoSplitScreenPlaybackWidget::onLoadingVideoFinish);
        connect(m_player, &VLCPlayer::timeChanged, window, &TwoSplitScreenPlaybackWidget::onCurrentTime);
        connect(m_player, &VLCPlayer::positionChanged, window,
                &TwoSplitScreenPlaybackWidget::onPositionChanged);
    }
    // The length arrives once the video has loaded, so the loading timer must stop here or it
    // would still report a failure.
    connect(m_player, &VLCPlayer::duration, this, [this]() {
        if (m_playerLoadingTimer)
            m_playerLoadingTimer->stop();
    });
    // Queued: the failure releases the player, which must not happen inside its own emission.
    QPointer<VLCPlayer> player(m_player);
    connect(
        m_player, &VLCPlayer::errorOccurred, this,
        [this, player]() {
            // Drops an error whose queued call runs after this player was released or replaced.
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
    // Any nonzero result counts as failure.
    if (m_player->Init(AppProperties::recordVideoPath()) != 0) {
        failPlayerLater(QStringLiteral("the video could not be opened"));
        return;
    }
    const WId pane = twoPanePlaybackVideoPane();
    // A zero handle means there is no playback window to draw into.
    if (pane == 0) {
        missingWindow("startPlayer", "two-pane playback window");
        return;
    }
    if (m_player->Play(static_cast<unsigned int>(pane)) != 0) {
        failPlayerLater(QStringLiteral("the video could not be played"));
        return;
    }
    // Created once and reused by later replays; single-shot, so it fires at most once per start.
    if (!m_playerLoadingTimer) {
        m_playerLoadingTimer = new QTimer(this);
        m_playerLoadingTimer->setSingleShot(true);
        connect(m_playerLoadingTimer, &QTimer::timeout, this,
                [this]() { playerFailed(QStringLiteral("the video did not start in time")); });
    }
    // A timeout of 0 or below falls back to the widget's default. For example, 0 uses the default,
    // and 8000 waits 8000 ms.
    m_playerLoadingTimer->start(m_playerLoadingTimeoutMs > 0 ? m_playerLoadingTimeoutMs
                                                             : recordVideoWidget::defaultLoadingTimeoutMs);
}

WId Controller::twoPanePlaybackVideoPane() const
{
    if (!m_twoSplitScreenPlaybackWidget)
        return 0;
    return m_twoSplitScreenPlaybackWidget->videoWidget()->winId();
}

void Controller::failPlayerLater(const QString &reason)
{
    // Reported once the caller has finished opening the playback.
    QPointer<VLCPlayer> player(m_player);
    // A zero delay runs after the current event finishes. The identity check skips the report if
    // the player has since been released or replaced.
    QTimer::singleShot(0, this, [this, player, reason]() {
        if (player && player == m_player)
            playerFailed(reason);
    });
}

// Order matters: the timer stops before the release, so it cannot fire a second failure for the
// same replay.
void Controller::playerFailed(const QString &reason)
{
    qWarning().noquote() << "Controller: replay of" << AppProperties::recordVideoPath()
                         << "failed:" << reason;
    if (m_playerLoadingTimer)
        m_playerLoadingTimer->stop();
    releasePlayer();
    hideTwoSplitScreenPlaybackWidget();
    closeLoadingDialog();
    showMainWidget();
    // Without a graphical application there is nothing to parent the notice to.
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
        // A missing player returns NoObject. Otherwise the player's own Play result is returned.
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
    // Without a player this is a no-op, so repeated releases are harmless.
    if (!m_player)
        return;
    if (m_playerLoadingTimer)
        m_playerLoadingTimer->stop();
    VLCPlayer *player = m_player;
    // Clearing the member first makes the queued error and deferred-failure checks see a different
    // player, so they do nothing.
    m_player = nullptr;
    // Cuts every connection, so the window and the Controller receive nothing more from this
    // player.
    disconnect(player, nullptr, nullptr, nullptr);
    player->Release();
    // A handler of one of its signals may have led here.
    player->deleteLater();
}
