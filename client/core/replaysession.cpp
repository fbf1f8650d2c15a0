/*
 * Runs one replay of a recorded lesson. It holds a VLCPlayer for a two-pane replay, a single-shot
 * loading timer, a loading dialog centred on the screen, and the full-screen window of a
 * three-pane replay. createPlayer must run before openVideo and play, which use m_player directly;
 * the other player controls check for a player first. Open and play errors and the player's error
 * signal reach playerFailed only after the current event, and only if that player is still
 * m_player. A failure arriving after releasePlayer or a new createPlayer is therefore dropped.
 * setOpen ties the open flag to the Replay lifetime.
 */
#include "replaysession.h"

#include "kit/lifetime.h"

#include "playback/recordvideowidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/loginprogressdialog.h"
#include "vlcinstancestarter.h"
#include "vlcplayer.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

ReplaySession::ReplaySession(QObject *parent) : QObject(parent)
{
}

ReplaySession::~ReplaySession() = default;

void ReplaySession::startPlayerAhead()
{
    VLCInstanceStarter::startAhead();
}

void ReplaySession::createPlayer(TwoSplitScreenPlaybackWidget *window)
{
    if (m_player)
        return;
    // No parent: the player is owned here until releasePlayer hands it to deleteLater.
    m_player = new VLCPlayer(nullptr);
    if (window) {
        // The window's connections are removed by releasePlayer's full disconnect along with this
        // object's own.
        connect(m_player, &VLCPlayer::duration, window, &TwoSplitScreenPlaybackWidget::onLoadingVideoFinish);
        connect(m_player, &VLCPlayer::timeChanged, window, &TwoSplitScreenPlaybackWidget::onCurrentTime);
        connect(m_player, &VLCPlayer::positionChanged, window,
                &TwoSplitScreenPlaybackWidget::onPositionChanged);
    }
    // duration is the signal the loading timer waits for, so a video that reports its length
    // cancels the timeout failure.
    connect(m_player, &VLCPlayer::duration, this, [this]() {
        if (m_loadingTimer)
            m_loadingTimer->stop();
    });
    // Queued: the failure releases the player, which must not happen inside its own emission.
    QPointer<VLCPlayer> player(m_player);
    connect(
        m_player, &VLCPlayer::errorOccurred, this,
        [this, player]() {
            // Comparing against m_player drops an error queued by a player that was released or
            // replaced before the event ran.
            if (player && player == m_player)
                emit playerFailed(QStringLiteral("the player reported an error"));
        },
        Qt::QueuedConnection);
}

bool ReplaySession::openVideo(const QString &path)
{
    // Any non-zero result from Init counts as failure.
    if (m_player->Init(path) != 0) {
        // The caller still gets false at once; only the signal waits for the event loop.
        failLater(QStringLiteral("the video could not be opened"));
        return false;
    }
    return true;
}

void ReplaySession::play(WId pane)
{
    if (m_player->Play(static_cast<unsigned int>(pane)) != 0) {
        failLater(QStringLiteral("the video could not be played"));
        return;
    }
    // Created once, parented to this session and reused by every later play(), so restarting it
    // re-arms the timeout rather than stacking timers.
    if (!m_loadingTimer) {
        m_loadingTimer = new QTimer(this);
        m_loadingTimer->setSingleShot(true);
        connect(m_loadingTimer, &QTimer::timeout, this,
                [this]() { emit playerFailed(QStringLiteral("the video did not start in time")); });
    }
    // A timeout of 0 or below falls back to the default; setLoadingTimeout(8000) makes the next
    // play wait 8 s for duration.
    m_loadingTimer->start(m_loadingTimeoutMs > 0 ? m_loadingTimeoutMs
                                                 : recordVideoWidget::defaultLoadingTimeoutMs);
}

void ReplaySession::failLater(const QString &reason)
{
    // Reported once the caller has finished opening the playback.
    QPointer<VLCPlayer> player(m_player);
    // The QPointer becomes null if the player is deleted first, and the equality test rejects a
    // player already released, so a stale failure is never reported.
    QTimer::singleShot(0, this, [this, player, reason]() {
        if (player && player == m_player)
            emit playerFailed(reason);
    });
}

void ReplaySession::pause()
{
    if (m_player)
        m_player->Pause();
    else
        qWarning() << "Controller::pausePlayer: no player";
}

int ReplaySession::resume()
{
    if (!m_player) {
        qWarning() << "Controller::resumePlayer: no player";
        return NoObject;
    }
    // Play with no pane argument, returning its result unchanged.
    return m_player->Play();
}

int ReplaySession::setRate(float rate)
{
    if (!m_player) {
        qWarning() << "Controller::setPlayerRate: no player";
        return NoObject;
    }
    return m_player->SetRate(rate);
}

void ReplaySession::setVolume(int value)
{
    if (m_player)
        m_player->SetVolume(value);
    else
        qWarning() << "Controller::setPlayerVolume: no player";
}

void ReplaySession::seek(float fraction)
{
    if (m_player)
        m_player->SeekTo(fraction);
    else
        qWarning() << "Controller::seekPlayer: no player";
}

void ReplaySession::releasePlayer()
{
    if (!m_player)
        return;
    if (m_loadingTimer)
        m_loadingTimer->stop();
    // m_player is cleared before the player is touched, so any handler reached from here already
    // sees no player.
    VLCPlayer *player = m_player;
    m_player = nullptr;
    // Drops every connection from the player, including the window's. An error already queued
    // still runs but fails the player == m_player test.
    disconnect(player, nullptr, nullptr, nullptr);
    player->Release();
    player->deleteLater();
}

void ReplaySession::showLoadingDialog(QWidget *parent)
{
    // Only one dialog at a time; a second call while it is alive does nothing.
    if (m_loadingDialog)
        return;
    auto *dialog = new LoginProgressDialog(parent);
    dialog->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    // In the middle of the screen: the main window may be hidden or minimised.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centring example: an available area of 1920x1040 at (0,0) and a 400x200 dialog give the
        // position (760, 420).
        dialog->move(area.x() + int((area.width() - dialog->width()) * 0.5),
                     area.y() + int((area.height() - dialog->height()) * 0.5));
    }
    dialog->show();
    m_loadingDialog = dialog;
}

void ReplaySession::closeLoadingDialog()
{
    // The QPointer is null if the dialog was already destroyed, so nothing is hidden twice.
    if (m_loadingDialog) {
        m_loadingDialog->hide();
        m_loadingDialog->deleteLater();
    }
    m_loadingDialog = nullptr;
}

recordVideoWidget *ReplaySession::openFullScreen(QWidget *parent)
{
    auto *window = new recordVideoWidget(parent);
    // Only the latest window is tracked; fullScreen() returns it until it closes or is deleted.
    m_fullScreen = window;
    return window;
}

recordVideoWidget *ReplaySession::fullScreen() const
{
    return m_fullScreen;
}

void ReplaySession::fullScreenClosed(recordVideoWidget *window)
{
    // A null argument means the tracked window.
    if (!window)
        window = m_fullScreen;
    // Emitted from within the window's own close handling: it is deleted through the event loop.
    if (window)
        window->deleteLater();
    // A window other than the tracked one is still deleted, but the tracked pointer is kept.
    if (window == m_fullScreen)
        m_fullScreen = nullptr;
    // Whichever way the window closed, the replay has ended and the next may open.
    setOpen(false);
    closeLoadingDialog();
}

void ReplaySession::deleteFullScreen()
{
    // Deleting through a null QPointer does nothing, and the QPointer clears itself after the
    // delete.
    delete m_fullScreen;
}

void ReplaySession::setOpen(bool open)
{
    // Repeated calls with the same value return early, so each Lifetime::begin is matched by
    // exactly one end.
    if (open == m_open)
        return;
    m_open = open;
    if (open)
        Lifetime::begin(Lifetime::Replay);
    else
        Lifetime::end(Lifetime::Replay);
}

void ReplaySession::clear()
{
    // The player goes first, which also stops the loading timer.
    releasePlayer();
    closeLoadingDialog();
}
