#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class LoginProgressDialog;
class QTimer;
class TwoSplitScreenPlaybackWidget;
class VLCPlayer;
class recordVideoWidget;

// A replay of a recorded lesson: whether a playback window is open, the two-pane replay's player
// with the guard on its start, the loading indicator, and the full-screen playback window of a
// three-pane replay (which drives its own player).
//
// A two-pane video that fails, or does not report its length within the loading timeout, is
// reported once through playerFailed(); the Controller ends the replay then. The player operations
// log and do nothing (NoObject where they return a result) without a player.
class ReplaySession : public QObject
{
    Q_OBJECT

public:
    static constexpr int NoObject = -1;

    explicit ReplaySession(QObject *parent = nullptr);
    ~ReplaySession() override;

    // Set from the opening of a playback window until it closes; while set, no other opens. The
    // replay's lifetime (what it armed, such as its sign-in) begins and ends with the flag.
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // Starts making the libvlc instance of the replay's player (the two-pane one here, or the one
    // the full-screen window makes) while the windows are prepared.
    void startPlayerAhead();
    // A player, its length, time and position shown by window (when there is one). Nothing while
    // a player exists.
    void createPlayer(TwoSplitScreenPlaybackWidget *window);
    bool hasPlayer() const { return m_player != nullptr; }
    // Opens the video at path; false when it cannot, the failure reported once the caller is done.
    bool openVideo(const QString &path);
    // Plays the opened video into pane and starts the guard on its start.
    void play(WId pane);
    void pause();
    int resume();
    int setRate(float rate);
    void setVolume(int value);
    void seek(float fraction);
    // Stops the guard, releases the player and deletes it through the event loop (a handler of
    // one of its signals may have led here).
    void releasePlayer();
    // How long the video may take to report its length; 0 restores
    // recordVideoWidget::defaultLoadingTimeoutMs. Takes effect at the next play().
    void setLoadingTimeout(int ms) { m_loadingTimeoutMs = ms; }

    // The loading indicator in the middle of the screen, once.
    void showLoadingDialog(QWidget *parent);
    void closeLoadingDialog();

    // The full-screen playback window of a three-pane replay, a child of parent.
    recordVideoWidget *openFullScreen(QWidget *parent);
    recordVideoWidget *fullScreen() const;
    // window (the open one when null) has closed: it goes through the event loop, and the next
    // replay may open.
    void fullScreenClosed(recordVideoWidget *window);
    void deleteFullScreen();

    // The replay ends with the lesson: no player, no loading indicator. A full-screen replay and
    // the open flag stay, as its own window closes them.
    void clear();

signals:
    void playerFailed(const QString &reason);

private:
    void failLater(const QString &reason);

    bool m_open = false;
    VLCPlayer *m_player = nullptr;
    // Guards the player's start; stopped when the video reports its length.
    QTimer *m_loadingTimer = nullptr;
    int m_loadingTimeoutMs = 0;
    QPointer<LoginProgressDialog> m_loadingDialog;
    QPointer<recordVideoWidget> m_fullScreen;
};
