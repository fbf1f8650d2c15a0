#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "libcorvast.h"
#include "live/livehost.h"
#include "videocelltable.h"

class DeviceDetectionWidget;
class LoginProgressDialog;
class LoginWidget;
class MainWidget;
class RtcHandler;
class RtmHander;
class SetttingDialog;
class ToastManger;
class TwoSplitScreenPlaybackWidget;
class CancleHandsUpWidget;
class HangUpWidget;
class InteractiveInvitedDialog;
class LiveWindow;
class ThreeSplitScreenWidget;
class TransparencyWidget;
class TwoSplitScreenWidget;
class VideoLinkWheatWidget;
class VLCPlayer;
class recordVideoWidget;
class QEvent;
class QJsonObject;
class QTimer;

// The program's process-wide facade: owns the engine object and its two callback objects, the
// long-lived windows and the toast manager, receives the replies of the asynchronous HTTP calls
// and dispatches the engine's events (UserEvent) on the user-interface thread.
//
// Everything runs on the user-interface thread except getInstance, postUserEvent, liveMode and
// videoCellWinId, which the callback objects also call on the SDK threads.
//
// The implementation is split by area; each section below names its file:
// controller.cpp (construction, start-up and updater, the user-event dispatch frame),
// controller_windows.cpp, controller_engine.cpp, controller_player.cpp, controller_replies.cpp,
// controller_events.cpp (the handlings of the engine's events), controller_questions.cpp (the
// teacher's questions) and controller_linkmic.cpp (link mic).
class Controller : public QObject
{
    Q_OBJECT

public:
    // Result of an engine or player wrapper called while its object does not exist.
    static constexpr int NoObject = -1;

    // controller.cpp
    static Controller *getInstance();
    // Deletes the long-lived windows; their web pages must go before the web engine's profile,
    // which goes with the application object. Runs when the event loop ends; tests that built the
    // windows call it before they end.
    void releaseWindows();

    void beforeClose();

    // Ends the program through its normal exit, from any state and also from inside a nested event
    // loop (a termination signal, say): a lesson is left as leaving does, then the event loop quits.
    void closeProgram();
    // Set by closeProgram; main does not enter the event loop when it is set before.
    bool isClosing() const { return m_closing; }

    // The start-up version check: opens the login window, or starts the updater and ends the
    // program. Called once by main before the event loop.
    void startup();

    // Argument list of the updater for mode "update" or "reminder": product code, packet address,
    // packet name, mode, installed version, offered version, local-server name, application name,
    // release notes without blanks.
    static QStringList updaterArguments(const QString &mode, const QString &path,
                                        const QString &installedVersion, const QString &offeredVersion,
                                        const QString &applicationName, const QString &updateLog);
    // Starts the updater beside the program and ends the program; when it cannot be started, says
    // so and opens the login window instead. Returns only in that case.
    void startUpdater(const QString &mode, const QString &offeredVersion);
    // The text shown when the updater cannot be started.
    static const char *const updaterFailedText;

    // Windows (controller_windows.cpp). The operations act on the windows that exist; a call for a window
    // that is not built yet is logged and otherwise ignored. The long-lived windows are built on first use,
    // so that engine-only users of the Controller need no window system. main's start-up check builds
    // the login window alone and shows it; the other long-lived windows (the web engine with them) are
    // built once it has been painted, one per turn of the event loop, and at the latest when the main
    // window is asked for. loginWidget() and deviceDetectionWidget() build them all at once.
    LoginWidget *loginWidget();
    DeviceDetectionWidget *deviceDetectionWidget();
    MainWidget *mainWidget() const { return m_mainWidget; }
    ThreeSplitScreenWidget *getThreeSplitScreenWidget() const { return m_threeSplitScreenWidget; }
    // The live window of the current live mode; null for another mode (controller.cpp).
    LiveWindow *liveWindow() const;
    TwoSplitScreenWidget *getTwoSplitScreenWidget() const { return m_twoSplitScreenWidget; }
    // The settings dialog, built with the main window and kept for the whole run.
    SetttingDialog *setttingDialog() const;
    void showLoginWidget();
    void showMainWidget();
    void hideMainWidget();
    void startLoginStatusTimer();
    void stopLoginStatusTimer();
    bool isLoginStatusPolling() const { return m_loginStatusTimerId != 0; }
    void loadMainWidgetUrl(const QString &url);
    // Leaves the main window's page: its page belongs to the login that is ending.
    void unloadMainWidgetPage();
    void setBackButtonVisible(bool visible);
    void openSettings();
    void showDeviceCheck();
    // The live windows (controller_live.cpp), from loadLiveUrl to showRedPacketRain; they act on
    // the live window of the current live mode unless they name one.
    void loadLiveUrl(const QString &url);
    void reloadLivePage();
    void setLessonName(const QString &name);
    void setDefaultCameraBackground(int theme);
    void setPptVideoBackground(int state);
    void showThreeSplitWidget();
    void showTwoSplitWidget();
    void hideThreeSplitWidget();
    void hideTwoSplitWidget();
    void hideTwoSplitScreenPlaybackWidget();
    void hideLiveBars();
    void hideLiveOverlays();
    void removeAllChannelVideo();
    void setWebViewVisible(bool visible);
    // controller_live.cpp: painting of the teacher and courseware panes while video is rendered.
    void setTeacherVideoUpdatesEnabled(bool on);
    void setPptVideoUpdatesEnabled(bool on);
    void showPraise();
    void showRedPacket(int seconds);
    void showRedPacketRain(int seconds);
    void showThreeSplitScreenPlayBackWidget();
    void showTwoSplitScreenPlaybackWidget();
    TwoSplitScreenPlaybackWidget *twoSplitScreenPlaybackWidget() const
    {
        return m_twoSplitScreenPlaybackWidget;
    }

    // Leaving a lesson or a two-pane replay through the title bar's close, once the pupil has
    // confirmed a leave with the hand up or while linked: hides every live and playback window,
    // brings the main window back, then lowers the hand (HandUp) or hangs up and tells the service
    // (Linked), and only then releases the engine object and the player.
    using LeaveWay = ::LeaveWay;
    void leaveLesson(LeaveWay way);
    // The ways out of a lesson. Every one runs the same clean-up (endLesson): the lesson's windows
    // (cells, name tags, link-mic buttons, dialogs) hidden, its flags cleared, its engine released
    // and what that engine queued dropped, its timers and late replies ignored. The link-mic
    // messages of leaving go only where the session can still send them (not after a kick-out nor
    // with an expired login).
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
    // The packet address of the newest version reply that offers an update; empty while no offer
    // stands. The upgrade button shows only while there is one.
    QString upgradePath() const { return m_upgradePath; }
    // Tells the service that the link of the property interactionId has ended (controller_linkmic.cpp),
    // at most once per link and never without an id; the asynchronous reply reaches onMicrophoneEnd.
    // Whether a request went.
    bool requestMicrophoneEnd(bool async);
    // Any other end of the two-pane replay (the window's close, Ctrl+F4): the player is released,
    // the playback-open flag cleared and the main window shown. Nothing while no two-pane replay
    // is open.
    void leaveTwoSplitScreenPlayback();
    // The two link-mic messages of leaving, as JSON text.
    static QString cancelHandUpMessage();
    static QString hangUpMessage();

    // Engine facade (controller_engine.cpp).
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
    bool hasEngine() const { return m_engine != nullptr; }

    // Player facade of the two-pane playback (controller_player.cpp). A video that fails, or does not start
    // within recordVideoWidget::defaultLoadingTimeoutMs, ends the playback: the player is released, the
    // playback-open flag cleared, the loading indicator closed, the main window shown and the
    // pupil told. setPlayerRate (a slot) completes the facade.
    void createPlayer();
    void startPlayer();
    void pausePlayer();
    // The player's result; NoObject without a player.
    int resumePlayer();
    void setPlayerVolume(int value);
    void seekPlayer(float fraction);
    void releasePlayer();
    bool hasPlayer() const { return m_player != nullptr; }
    // How long the two-pane video may take to report its length; 0 restores the default
    // (recordVideoWidget::defaultLoadingTimeoutMs). Takes effect at the next startPlayer().
    void setPlayerLoadingTimeout(int ms) { m_playerLoadingTimeoutMs = ms; }

    // Set from the opening of a playback window until it closes; while set, no other opens.
    bool isPlaybackOpen() const { return m_playbackOpen; }

    // Accessors (controller.cpp).
    int liveMode() const { return m_liveMode.load(); }
    void setLiveMode(int mode) { m_liveMode.store(mode); }
    ToastManger *getToastManger() const { return m_toastManger; }
    RtcHandler *rtcHandler() const { return m_rtcHandler.get(); }
    RtmHander *rtmHander() const { return m_rtmHander.get(); }

    // Native window of the link-mic cell named unifiedId in the live window of the current live
    // mode; 0 when there is none. Safe on any thread: the live windows publish their cells here
    // (setVideoCellWinId) on the user-interface thread as they name and free them.
    WId videoCellWinId(const QString &unifiedId) const;
    // Called by the live window of liveMode (4 or 5) when a cell takes the name unifiedId;
    // winId 0 when the cell is freed.
    void setVideoCellWinId(int liveMode, const QString &unifiedId, WId winId);
    void clearVideoCellWinIds(int liveMode);

    void startQuestionClock();
    int questionElapsedSeconds() const;

    void setMicrophones(const std::vector<DeviceInfo> &devices) { m_microphones = devices; }
    void setSpeakers(const std::vector<DeviceInfo> &devices) { m_speakers = devices; }
    void setCameras(const std::vector<DeviceInfo> &devices) { m_cameras = devices; }
    std::vector<DeviceInfo> microphones() const { return m_microphones; }
    std::vector<DeviceInfo> speakers() const { return m_speakers; }
    std::vector<DeviceInfo> cameras() const { return m_cameras; }

    // Queues a UserEvent to the Controller; takes ownership of both (payload may be null).
    // Callable from any thread.
    void postUserEvent(QByteArray *kind, QVariantMap *payload);

public slots:
    // Replies of the asynchronous HTTP calls (controller_replies.cpp); each slot owns the byte array it
    // receives.
    void onVersion(QByteArray *bytes);
    void onLoginStatus(QByteArray *bytes);
    void onUserInfo(QString &unifiedId, QByteArray *bytes);
    void onDownloadPhoto(QString &unifiedId, QByteArray *bytes);
    void onSignIn(QByteArray *bytes);
    void onMicrophoneEnd(QByteArray *bytes);
    void onDrawRedPacket(QByteArray *bytes);
    void onCanAssessment(QByteArray *bytes);
    void onCurriculumAssessment(QByteArray *bytes);

    // The playback windows' ends (controller_windows.cpp; setPlayerRate in controller_player.cpp).
    void resetPlaybackFlag();
    void closeLoadingDialog();
    // Connected to the full-screen playback window's signalRecordVideoWidgetClose().
    void sltRecordVideoWidgetClose();
    // The player's result for rate (0.5 .. 2.0); NoObject without a player.
    int setPlayerRate(float rate);

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *event) override;
    // Watches the login window's first paint (controller_windows.cpp).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Controller(QObject *parent = nullptr);
    ~Controller() override;

    // controller_engine.cpp
    ClibCorvast *engineOrWarn(const char *operation) const;
    void showLocalDeviceError(const QString &title, const QString &text);
    void disposeEngine();
    // controller.cpp
    void bringBackLiveWindow(const QString &kind);
    void dispatch(const QString &kind, const QVariantMap &params);

    // Handlings of the event kinds (controller_events.cpp); they act on the windows that exist.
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

    // Link mic (controller_linkmic.cpp): the teacher's invitations and hands-up calls, the outcome of
    // the pupil's answers, the role switches and the cells of the pupil and classmates on air.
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

    // controller_questions.cpp: "PROBLEM_START" opens the question's dialog in the live window (the
    // call returns once it has closed), "PROBLEM_END" closes it.
    void handleHomeWork(const QVariantMap &params);
    // Ends the running question as "PROBLEM_END" does: its dialog closes and the chat is free again.
    void endQuestion();

    // A toast centred on the primary screen over the live window; queued ones wait for the earlier.
    void showLinkMicToast(const QString &message, bool queued);
    // Speaker (voice only when videoType is 1) or back to audience; nothing without an engine.
    void switchLinkRole(bool speaker);
    // Binds uid's video to the cell named unifiedId of the current live window after delayMs, if the
    // link is then a video link and the engine still exists.
    void bindRemoteVideoLater(quint32 uid, const QString &unifiedId, int delayMs);
    // Whether another participant's announcement may add its cell now: it names that participant,
    // and the participant is on air.
    bool admitOtherCell(quint32 uid, const QString &unifiedId, const QVariantMap &params);
    void startLink();

    // controller_windows.cpp (storeVersionReply: controller.cpp; the player's failures:
    // controller_player.cpp)
    void missingWindow(const char *operation, const char *window) const;
    static bool canShowWindows();
    // All long-lived windows, at once.
    void createWindows();
    // The steps of createWindows, in its order; each builds what is still missing.
    void createLoginWindow();
    void createMainWindow();
    void createSetttingDialog();
    void createPlaybackAndCheckWindows();
    // Builds the windows still missing after the login window's first paint, one step per turn of
    // the event loop, so that the pupil sees the login window without waiting for them.
    void createWindowsAfterLoginPainted();
    void startWindowSteps();
    void createNextWindows();
    // The long-lived windows other than the login window all exist.
    bool windowsBuilt() const;
    void storeVersionReply(const QVariantMap &map);
    // The login ended elsewhere (kick-out) or expired: the lesson ends without a word to the
    // classroom, and the login window shows.
    void runKickedPath(LessonEnd end);
    // The shared clean-up of every way out (see LessonEnd); way decides the link-mic messages where
    // they may still go.
    void endLesson(LessonEnd end, LeaveWay way);
    void hideLessonWindows();
    // The teacher is gone with the lesson over: the link-mic state ends without a message.
    void endLinkMicState();
    void nextLessonGeneration();
    // The main window as the parent of message boxes (none until it is built).
    QWidget *mainWindowParent() const;
    void showLoadingDialog();
    // The sign-in request of the lesson in the application properties; the reply reaches onSignIn.
    void sendSignIn();
    // Native window of the two-pane playback window's video pane; 0 while that window is missing.
    WId twoPanePlaybackVideoPane() const;
    void failPlayerLater(const QString &reason);
    // controller_replies.cpp: a classroom-activity reply as a JSON object with its numeric "code";
    // false (logged) for anything else.
    static bool classroomReply(const QByteArray *reply, const char *slot, QJsonObject *object, int *code);
    static void showCoinAward(QWidget *parent, int type, int coins);
    void playerFailed(const QString &reason);

    QPointer<LoginWidget> m_loginWidget;
    // A later build of the remaining windows is waiting for the login window's paint or under way.
    bool m_windowsPending = false;
    bool m_windowsStepping = false;
    int m_loginStatusTimerId = 0;
    MainWidget *m_mainWidget = nullptr;
    // controller_live.cpp: the live windows and the Controller's own link-mic set, built with the
    // other long-lived windows and hidden with the live overlays.
    void createLiveWindows();
    void enterLiveLesson();
    void armLiveSignIn();
    void sendLeaveRequest();
    ThreeSplitScreenWidget *m_threeSplitScreenWidget = nullptr;
    TwoSplitScreenWidget *m_twoSplitScreenWidget = nullptr;
    InteractiveInvitedDialog *m_interactiveInvitedDialog = nullptr;
    TransparencyWidget *m_transparencyWidget = nullptr;
    CancleHandsUpWidget *m_cancleHandsUpWidget = nullptr;
    HangUpWidget *m_hangUpWidget = nullptr;
    QList<VideoLinkWheatWidget *> m_videoLinkWheatWidgets;
    // Set when a live window is shown for a lesson; the service is told of the leave once.
    bool m_liveLessonEntered = false;
    // The lesson's channel was joined; a failed join signs nobody in.
    bool m_channelJoined = false;
    std::atomic<int> m_lessonGeneration{1};
    int m_signInGeneration = -1; // the lesson generation the last sign-in was sent in; -1: none sent
    bool m_closing = false;
    QString m_upgradePath;
    bool m_kickOutNoticeOpen = false;
    // Child of the main window, kept for the whole run.
    QPointer<DeviceDetectionWidget> m_deviceDetectionWidget;
    // The camera preview that starts a while after the device check opens; withdrawn when the
    // camera test stops, and it starts only into a device check that is still shown.
    QTimer *m_deviceCheckPreviewTimer = nullptr;
    QPointer<SetttingDialog> m_setttingDialog;
    ClibCorvast *m_engine = nullptr;
    VLCPlayer *m_player = nullptr;
    // Guards the two-pane player's start; see the player facade.
    QTimer *m_playerLoadingTimer = nullptr;
    int m_playerLoadingTimeoutMs = 0;
    // The two-pane playback window, built with the long-lived windows, a child of the main window.
    TwoSplitScreenPlaybackWidget *m_twoSplitScreenPlaybackWidget = nullptr;
    // The full-screen playback window while a three-pane replay is open.
    QPointer<recordVideoWidget> m_recordVideoWidget;
    QPointer<LoginProgressDialog> m_loadingDialog;
    bool m_playbackOpen = false;
    std::unique_ptr<RtcHandler> m_rtcHandler;
    std::unique_ptr<RtmHander> m_rtmHander;
    QElapsedTimer m_questionClock;
    std::atomic<int> m_liveMode{1};
    ToastManger *m_toastManger = nullptr;
    std::vector<DeviceInfo> m_microphones;
    std::vector<DeviceInfo> m_speakers;
    std::vector<DeviceInfo> m_cameras;

    VideoCellTable m_videoCells;

    // controller_linkmic.cpp: 0 single invitation, 1 hands-up call; -1 before the first offer of
    // the run, when a teacher's hang-up shows no toast.
    int m_linkMicMode = -1;
    // The interactionId whose link end was last reported; the next link clears it.
    QString m_microphoneEndReportedId;
};
