#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "kit/lifetime.h"
#include "libcorvast.h"
#include "live/livehost.h"
#include "rtcsdkcallback.h"
#include "videocelltable.h"

class DeviceDetectionWidget;
class EngineHost;
class LinkMicSession;
class LiveWindow;
class LoginWidget;
class MainWidget;
class QEvent;
class QJsonObject;
class QTimerEvent;
class ReplaySession;
class RtcHandler;
class RtmHander;
class SetttingDialog;
class ThreeSplitScreenWidget;
class ToastManger;
class TwoSplitScreenPlaybackWidget;
class TwoSplitScreenWidget;
class WindowSet;

// The program's process-wide facade. It keeps every operation the windows call, and hands them to
// the objects that own the state: the window set (the long-lived windows and their staged build),
// the engine host (the engine object, its two callback objects, the device lists), the replay
// session (the two-pane player, the playback-open flag, the loading indicator) and the link-mic
// session (hands up, on air, the teacher's offer, the link's interaction id). What ties them
// together stays here: the dispatch of the engine's events (UserEvent) on the user-interface
// thread, the replies of the asynchronous HTTP calls, and the one clean-up of every way out of a
// lesson, which clears each session in turn.
//
// Everything runs on the user-interface thread except getInstance, postUserEvent, liveMode and
// videoCellWinId, which the callback objects also call on the SDK threads.
//
// The header is grouped by area; each section names the file that holds it.
class Controller : public QObject
{
    Q_OBJECT

    // Start-up, updater and closing (controller.cpp)
public:
    // Result of an engine or player wrapper called while its object does not exist.
    static constexpr int NoObject = -1;

    static Controller *getInstance();

    // The start-up version check: opens the login window, or starts the updater and ends the
    // program. Called once by main before the event loop.
    void startup();
    // Argument list of the updater for mode "update" or "reminder": product code, packet address,
    // packet name, mode, installed version, offered version, local-server name, application name,
    // release notes without blanks.
    static QStringList updaterArguments(const QString &mode, const QString &path,
                                        const QString &installedVersion, const QString &offeredVersion,
                                        const QString &applicationName, const QString &updateLog);
    // Starts the updater beside the program and ends the program as closeProgram does; when it
    // cannot be started, says so and opens the login window instead.
    void startUpdater(const QString &mode, const QString &offeredVersion);
    // The text shown when the updater cannot be started.
    static const char *const updaterFailedText;
    // The packet address of the newest version reply that offers an update; empty while no offer
    // stands. The upgrade button shows only while there is one.
    QString upgradePath() const { return m_upgradePath; }

    // Ends the program through its normal exit, from any state and also from inside a nested event
    // loop (a termination signal, say): a lesson is left as leaving does, then the event loop quits,
    // once the service has answered the leave or after a short while. Runs once: a later call (a
    // second signal) changes nothing.
    void closeProgram();
    // Set by closeProgram; main does not enter the event loop when it is set before.
    bool isClosing() const { return m_closing; }
    void beforeClose();

    ToastManger *getToastManger() const { return m_toastManger; }

private:
    explicit Controller(QObject *parent = nullptr);
    ~Controller() override;

    void storeVersionReply(const QVariantMap &map);
    // After the event loop has ended: until the leave on its way is answered, for a short while.
    void waitForLeave();

    bool m_closing = false;
    QString m_upgradePath;
    ToastManger *m_toastManger = nullptr;

    // The long-lived windows (controller_windows.cpp; the set itself: windowset.h). The operations
    // act on the windows that exist; a call for a window that is not built yet is logged and
    // otherwise ignored. main's start-up check builds the login window alone and shows it; the
    // others (the web engine with them) follow once it has been painted, one per turn of the event
    // loop, and at the latest when the main window is asked for. loginWidget() and
    // deviceDetectionWidget() build them all at once.
public:
    LoginWidget *loginWidget();
    DeviceDetectionWidget *deviceDetectionWidget();
    MainWidget *mainWidget() const;
    ThreeSplitScreenWidget *getThreeSplitScreenWidget() const;
    TwoSplitScreenWidget *getTwoSplitScreenWidget() const;
    // The settings dialog, built with the main window and kept for the whole run.
    SetttingDialog *setttingDialog() const;
    TwoSplitScreenPlaybackWidget *twoSplitScreenPlaybackWidget() const;
    void showLoginWidget();
    void showMainWidget();
    void hideMainWidget();
    void loadMainWidgetUrl(const QString &url);
    // Leaves the main window's page: its page belongs to the login that is ending.
    void unloadMainWidgetPage();
    void setBackButtonVisible(bool visible);
    void openSettings();
    void showDeviceCheck();
    // Deletes the long-lived windows; their web pages must go before the web engine's profile,
    // which goes with the application object. Runs when the event loop ends; tests that built the
    // windows call it before they end.
    void releaseWindows();

private:
    // All long-lived windows, at once (none in a process without a graphical application).
    void createWindows();
    void missingWindow(const char *operation, const char *window) const;
    // The main window as the parent of message boxes (none until it is built).
    QWidget *mainWindowParent() const;

    std::unique_ptr<WindowSet> m_windows;

    // Ways out of a lesson and the login-status poll (controller_waysout.cpp)
public:
    // Leaving a lesson or a two-pane replay through the title bar's close, once the pupil has
    // confirmed a leave with the hand up or while linked: ends the lesson (endLesson: every live
    // and playback window hidden, the hand lowered (HandUp) or the link hung up and its end
    // reported (Linked), the engine object and the player released), then brings the main window
    // back.
    using LeaveWay = ::LeaveWay;
    void leaveLesson(LeaveWay way);
    // The ways out of a lesson. Every one runs the same clean-up (endLesson): the lesson's windows
    // (cells, name tags, link-mic buttons, dialogs) hidden, its flags cleared (the link-mic
    // session's among them), its engine released and what that engine queued dropped, its player
    // released, its timers and late replies ignored. The link-mic messages of leaving go only where
    // the session can still send them (not after a kick-out nor with an expired login). The
    // clean-up is final from its first step and waits for nothing: the service hears of the leave
    // asynchronously, and its answer changes nothing on screen.
    enum class LessonEnd
    {
        Leave,
        KickedOut,
        LoginExpired,
        ProgramClosing,
    };
    // Changes whenever a lesson ends or its engine is released; what was armed or queued for an
    // earlier generation is dropped.
    int lessonGeneration() const { return m_lessonGeneration.load(); }

    // While the main window shows, the service is asked every few seconds whether the login still
    // stands; the reply reaches onLoginStatus while the login that asked stands.
    void startLoginStatusTimer();
    void stopLoginStatusTimer();
    bool isLoginStatusPolling() const { return m_loginStatusTimerId != 0; }

    // The login ended elsewhere (kick-out) or expired (the login-status query or a page says so):
    // the lesson ends without a word to the classroom, and the login window shows.
    void runKickedPath(LessonEnd end);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The first half of it, everything but the login window; false (and nothing done) while the
    // program is closing.
    bool endLogin(LessonEnd end);
    // The shared clean-up of every way out (see LessonEnd); way decides the link-mic messages where
    // they may still go.
    void endLesson(LessonEnd end, LeaveWay way);
    void hideLessonWindows();
    void nextLessonGeneration();

    std::atomic<int> m_lessonGeneration{1};
    int m_loginStatusTimerId = 0;
    // Leave requests whose reply has not come yet.
    int m_leavesInFlight = 0;

    // User events: the dispatch frame and the device, network and room events
    // (controller_events.cpp)
public:
    // Queues a UserEvent to the Controller; takes ownership of both (payload may be null).
    // Callable from any thread.
    void postUserEvent(QByteArray *kind, QVariantMap *payload);

protected:
    // Dispatches a UserEvent of the current lesson generation; one queued for an ended lesson is
    // dropped.
    bool event(QEvent *e) override;

private:
    void bringBackLiveWindow(const QString &kind);
    void dispatch(const QString &kind, const QVariantMap &params);
    // The handlings act on the windows that exist.
    void handleKickOut(const QVariantMap &params);
    void handleEnumDevice(const QVariantMap &params);
    void handleCpuOccupy(const QVariantMap &params);
    void handleNetworkDetection(const QVariantMap &params);
    void handleNetworkQuality(const QVariantMap &params);
    void handleUserJoined(const QVariantMap &params);
    void handleCameraVideo(const QVariantMap &params);
    void handlePptVideo(const QVariantMap &params);
    void handleLinkVideo(const QVariantMap &params);
    void handleMute(const QVariantMap &params);
    void handleNetworkDisconnected(const QVariantMap &params);
    void handleTeacherLeaveLiveRoom(const QVariantMap &params);
    // The room-status query, answered without a nested event loop: whenOver runs when the service
    // says the lesson is over, unless the lesson asked about has ended by then.
    void whenLessonIsOver(std::function<void()> whenOver);
    // The teacher left a lesson that is over: its question and link mic end, the rating is offered
    // and the channel left; the pupil stays in the live window.
    void endTaughtLesson();

    bool m_kickOutNoticeOpen = false;

    // The live lesson (controller_live.cpp). The operations act on the live window of the current
    // live mode unless they name one.
public:
    int liveMode() const { return m_liveMode.load(); }
    void setLiveMode(int mode) { m_liveMode.store(mode); }
    // The live window of the current live mode; null for another mode.
    LiveWindow *liveWindow() const;
    void loadLiveUrl(const QString &url);
    void reloadLivePage();
    void setLessonName(const QString &name);
    void setDefaultCameraBackground(int theme);
    void setPptVideoBackground(int state);
    void showThreeSplitWidget();
    void showTwoSplitWidget();
    void hideThreeSplitWidget();
    void hideTwoSplitWidget();
    void hideLiveBars();
    void hideLiveOverlays();
    void removeAllChannelVideo();
    void setWebViewVisible(bool visible);
    // Painting of the teacher and courseware panes while video is rendered.
    void setTeacherVideoUpdatesEnabled(bool on);
    void setPptVideoUpdatesEnabled(bool on);
    void showPraise();
    void showRedPacket(int seconds);
    void showRedPacketRain(int seconds);

    // Native window of the link-mic cell named unifiedId in the live window of the current live
    // mode; 0 when there is none. Safe on any thread: the live windows publish their cells here
    // (setVideoCellWinId) on the user-interface thread as they name and free them.
    WId videoCellWinId(const QString &unifiedId) const;
    // Called by the live window of liveMode (4 or 5) when a cell takes the name unifiedId;
    // winId 0 when the cell is freed.
    void setVideoCellWinId(int liveMode, const QString &unifiedId, WId winId);
    void clearVideoCellWinIds(int liveMode);

private:
    // A lesson begins (its device check, or a lesson shown without one): a replay still open or
    // loading ends first.
    void beginLesson();
    void enterLiveLesson();
    void armLiveSignIn();
    // The sign-in address of the lesson in the application properties.
    QString signInAddress() const;
    // Signs in at address for the live lesson or the replay (of) that stands now; the reply reaches
    // onSignIn while that one stands.
    void sendSignIn(const QString &address, Lifetime::Kind of);
    void sendLeaveRequest();
    // Whether a live lesson is open; logs that operation is ignored when none is.
    bool lessonStands(const char *operation) const;

    std::atomic<int> m_liveMode{1};
    // Set when a live window is shown for a lesson; the service is told of the leave once.
    bool m_liveLessonEntered = false;
    int m_microphoneEndGeneration = -1; // the same for the last report of a link's end
    VideoCellTable m_videoCells;

    // Engine facade (controller_engine.cpp; the engine itself: enginehost.h)
public:
    void initSdk();
    int joinChannel();
    void resetAudioDevices();
    void releaseSdk();
    int enumDevices();
    int testNetwork(bool start);
    void testSpeaker(bool start);
    int testAudio(bool start);
    int testVideo(bool start);
    int setMicrophoneVolume(int value);
    int setSpeakerVolume(int value);
    int microphoneVolume();
    int speakerVolume();
    void setSpeaker(const QString &id);
    void setMicrophone(const QString &id);
    void setCamera(const QString &id);
    void playAudio(const QString &path);
    void allowHand(const QString &json);
    void cancelHand(const QString &json);
    void connectChat(const QString &json);
    void disconnectChat(const QString &json);
    void hangUp(const QString &json);
    void setPlaybackVolume(int value);
    bool hasEngine() const;

    RtcHandler *rtcHandler() const;
    RtmHander *rtmHander() const;

    void setMicrophones(const std::vector<DeviceInfo> &devices);
    void setSpeakers(const std::vector<DeviceInfo> &devices);
    void setCameras(const std::vector<DeviceInfo> &devices);
    std::vector<DeviceInfo> microphones() const;
    std::vector<DeviceInfo> speakers() const;
    std::vector<DeviceInfo> cameras() const;

private:
    void showLocalDeviceError(const QString &title, const QString &text);
    // Releases the engine object; what it queued is dropped with the lesson generation.
    void disposeEngine();

    std::unique_ptr<EngineHost> m_engineHost;

    // Replay of a recorded lesson (controller_replay.cpp; the session itself: replaysession.h).
    // A two-pane video that fails, or does not start within recordVideoWidget::defaultLoadingTimeoutMs,
    // ends the playback: the player is released, the playback-open flag cleared, the loading
    // indicator closed, the main window shown and the pupil told.
public:
    void showThreeSplitScreenPlayBackWidget();
    void showTwoSplitScreenPlaybackWidget();
    void hideTwoSplitScreenPlaybackWidget();
    // Any other end of the two-pane replay (the window's close, Ctrl+F4): the player is released,
    // the playback-open flag cleared and the main window shown. Nothing while no two-pane replay
    // is open.
    void leaveTwoSplitScreenPlayback();
    // Set from the opening of a playback window until it closes; while set, no other opens.
    bool isPlaybackOpen() const;

    // Player facade of the two-pane playback; setPlayerRate (a slot) completes it.
    void createPlayer();
    void startPlayer();
    void pausePlayer();
    // The player's result; NoObject without a player.
    int resumePlayer();
    void setPlayerVolume(int value);
    void seekPlayer(float fraction);
    void releasePlayer();
    bool hasPlayer() const;
    // How long the two-pane video may take to report its length; 0 restores the default
    // (recordVideoWidget::defaultLoadingTimeoutMs). Takes effect at the next startPlayer().
    void setPlayerLoadingTimeout(int ms);

public slots:
    void resetPlaybackFlag();
    void closeLoadingDialog();
    // Connected to the full-screen playback window's signalRecordVideoWidgetClose().
    void sltRecordVideoWidgetClose();
    // The player's result for rate (0.5 .. 2.0); NoObject without a player.
    int setPlayerRate(float rate);

private:
    void showLoadingDialog();
    // Native window of the two-pane playback window's video pane; 0 while that window is missing.
    WId twoPanePlaybackVideoPane() const;
    void playerFailed(const QString &reason);
    // The full-screen replay closes with the login it was opened in, and brings back no window.
    void closeFullScreenReplay();
    // Any replay, shown or still loading, ends with the login it was opened in: its windows, player
    // and loading indicator go, and it no longer counts as open. Brings back no window.
    void endReplay();
    // The two-pane replay's player, window and loading indicator go, and the next replay may open.
    // Brings back no window.
    void closeTwoPaneReplay();

    std::unique_ptr<ReplaySession> m_replay;

    // Link mic (controller_linkmic.cpp; the session itself: linkmicsession.h): the teacher's
    // invitations and hands-up calls, the outcome of the pupil's answers, the role switches and the
    // cells of the pupil and classmates on air.
public:
    // Tells the service that the link of the property interactionId has ended, at most once per
    // link and never without an id; the asynchronous reply reaches onMicrophoneEnd. Whether a
    // request went.
    bool requestMicrophoneEnd(bool async);
    // The two link-mic messages of leaving, as JSON text.
    static QString cancelHandUpMessage();
    static QString hangUpMessage();

private:
    void handleSingleLinkMicrophone(const QVariantMap &params);
    void handleSingleConnectFailed(const QVariantMap &params);
    void handleSingleConnectSuccess(const QVariantMap &params);
    void handleSingleBegainOneselfVideo(const QVariantMap &params);
    void handleRoleChangedSuccess(const QVariantMap &params);
    void handleTeacherHangUp(const QVariantMap &params);
    void handleOtherHangUp(const QVariantMap &params);
    void handleSingleTeacherConnectOther(const QVariantMap &params);
    void handleSingleTeacherCancelLink(const QVariantMap &params);
    void handleMultipleLinkMicrophone(const QVariantMap &params);
    void handleMultipleLinkHandsUpFailure(const QVariantMap &params);
    void handleMultipleLinkHandsUpSucceed(const QVariantMap &params);
    void handleMultipleLinkCancleHandsUpFailure(const QVariantMap &params);
    void handleMultipleLinkCancleHandsUpSucceed(const QVariantMap &params);
    void handleMultipleLinkTeacherAgreeOnself(const QVariantMap &params);
    void handleMultipleLinkTeacherAgreeOther(const QVariantMap &params);
    void handleMultipleLinkTeacherHangup(const QVariantMap &params);

    // A toast centred on the primary screen over the live window; queued ones wait for the earlier.
    void showLinkMicToast(const QString &message, bool queued);
    // Speaker (voice only when videoType is 1) or back to audience; nothing without an engine.
    void switchLinkRole(bool speaker);
    // Binds uid's video to the cell named unifiedId of the current live window after delayMs, if the
    // lesson still stands, the link is then a video link and the engine still exists.
    void bindRemoteVideoLater(quint32 uid, const QString &unifiedId, int delayMs);
    // Whether another participant's announcement may add its cell now: it names that participant,
    // and the participant is on air.
    bool admitOtherCell(quint32 uid, const QString &unifiedId, const QVariantMap &params);
    // The teacher is gone with the lesson over: the link-mic state ends without a message.
    void endLinkMicState();

    std::unique_ptr<LinkMicSession> m_linkMic;

    // The teacher's questions (controller_questions.cpp)
public:
    void startQuestionClock();
    int questionElapsedSeconds() const;

private:
    // "PROBLEM_START" opens the question's dialog in the live window (the call returns once it has
    // closed), "PROBLEM_END" closes it.
    void handleHomeWork(const QVariantMap &params);
    // Ends the running question as "PROBLEM_END" does: its dialog closes and the chat is free again.
    void endQuestion();

    QElapsedTimer m_questionClock;

    // Replies of the asynchronous HTTP calls (controller_replies.cpp); each slot owns the byte array
    // it receives.
public slots:
    void onVersion(QByteArray *bytes);
    void onLoginStatus(QByteArray *bytes);
    void onUserInfo(QString &unifiedId, QByteArray *bytes);
    void onDownloadPhoto(QString &unifiedId, QByteArray *bytes);
    void onSignIn(QByteArray *bytes);
    void onMicrophoneEnd(QByteArray *bytes);
    void onDrawRedPacket(QByteArray *bytes);
    void onCanAssessment(QByteArray *bytes);
    void onCurriculumAssessment(QByteArray *bytes);

private:
    // A classroom-activity reply as a JSON object with its numeric "code"; false (logged) for
    // anything else.
    static bool classroomReply(const QByteArray *reply, const char *slot, QJsonObject *object, int *code);
    // Whether the lesson a classroom reply belongs to is still on; a reply that comes after the pupil
    // left it shows nothing over whatever came next (logged with slot).
    static bool lessonStillOn(const char *slot);
    static void showCoinAward(QWidget *parent, int type, int coins);
};
