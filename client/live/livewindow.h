#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class CancleHandsUpWidget;
class ChoiceQuestionDialog;
class ChoiceQuestionDialogPlus;
class CorrectDialog;
class HangUpWidget;
class InteractiveInvitedDialog;
class JudgeDialog;
class LinkCellPool;
class MistakeDialog;
class PraiseDialog;
class QuestionRunner;
class StopAnswerDialog;
class QPropertyAnimation;
class QWebEngineView;
class SystemMonitoringWidget;
class ThreeSplitScreenTitleWidget;
class ThreeSplitScreenToolBarWidget;
class TransparencyWidget;

// What the two live-lesson windows (three-pane for live mode 4, two-pane for live mode 5) share:
// the title bar and tool bar that slide in near the screen's edges, the monitoring panel, the class
// page with its bridge, the link-mic cells, the link-mic invitation and the lower-hand and hang-up
// buttons on their translucent panel, the teacher's questions with their result overlays.
// Everything shown above the video is a frameless window of its own whose parent is the live
// window; only the cells are child widgets, rendered into by the engine.
//
// The Controller creates each window once, shows it for a lesson of its mode and calls the
// operations below on classroom events. The windows keep the names and operations of both layouts;
// what differs (form, geometry, cell layout, window-state rule) is theirs.
class LiveWindow : public QWidget
{
    Q_OBJECT

public:
    ~LiveWindow() override;

    int liveMode() const { return m_liveMode; }

    // Shows the window, then the monitoring panel.
    void showWithMonitor();
    void loadUrl(const QString &url);
    // The class page goes (an empty page in its place): a lesson that has ended keeps none running.
    void unloadPage();
    void setLessonName(const QString &name);
    void setNetworkQuality(int tx, int rx);
    void setCpuOccupy(int cpuOccupy);
    // Runs script in the class page; no result.
    void runJavaScript(const QString &script);
    // Hides the monitoring panel and slides the bars out.
    void hideBars();
    QWidget *teacherVideoWidget() const { return m_teacherPane; }
    void setTeacherVideoUpdatesEnabled(bool on);

    // Link mic: the lower-hand button while the hand is up, the hang-up button while linked, both
    // at the courseware pane's bottom right on the translucent panel.
    void showHandsUp();
    void hideHandsUp();
    void showCommunication();
    void hideCommunication();
    // mode 0 single invitation, 1 hands-up call; videoType 1 voice, 2 video.
    void showInteractiveInvited(int mode, int videoType, int seconds);
    void hideInteractiveInvited();

    // The link-mic cells. styleType 0 is the pupil's own cell, 1 another participant's; an empty
    // username asks the service for the participant's name and photo.
    void addVideoWindow(int styleType, quint32 uid, const QString &unifiedId, const QString &username,
                        const QString &avatar);
    // Keeps a participant's name and photo address for the cell its stream will bring.
    void rememberProfile(const QString &unifiedId, const QString &username, const QString &avatar);
    void removeVideoWindow(const QString &unifiedId);
    void removeAllChannelVideo();
    WId videoCellWinId(const QString &unifiedId) const;
    void setVideoCellWidgetUpdateEnable(const QString &unifiedId, bool enable);
    void setMicrophoneMute(const QString &unifiedId, bool mute);

    // The teacher's questions, run by the window's question runner (classroom/questionrunner.h):
    // the chat of the class page is muted while a question runs, each show operation runs its
    // dialog modally and then shows the result, the end of a question closes the dialogs.
    QuestionRunner *questionRunner() const { return m_questions; }
    void muteChat();
    void unmuteChat();
    // type 0 single choice, 1 multiple choice, options A to D.
    void showChoiceQuestion(const QStringList &options, const QStringList &correct, int type);
    // Options A to H; a new dialog for each question.
    void showChoiceQuestionPlus(const QStringList &options, const QStringList &correct);
    void showJudgeQuestion(const QStringList &correct);
    void stopAnswer();
    void hideQuestionDialogs();
    void showCorrect();
    void showMistake();

    // Praise and red packets over the window; the packets only while it is visible.
    void showPraise();
    void showRedPacket(int seconds);
    void showRedPacketRain(int seconds);

    // Parts the Controller and tests reach.
    ThreeSplitScreenTitleWidget *titleBar() const { return m_titleBar; }
    ThreeSplitScreenToolBarWidget *toolBar() const { return m_toolBar; }
    SystemMonitoringWidget *monitor() const { return m_monitor; }
    InteractiveInvitedDialog *invitation() const { return m_invitation; }
    TransparencyWidget *transparencyPanel() const { return m_transparency; }
    CancleHandsUpWidget *cancelHandsUpWidget() const { return m_cancelHandsUp; }
    HangUpWidget *hangUpWidget() const { return m_hangUp; }
    LinkCellPool *cellPool() const { return m_cells; }
    PraiseDialog *praiseDialog() const { return m_praise; }
    CorrectDialog *correctDialog() const;
    MistakeDialog *mistakeDialog() const;
    StopAnswerDialog *stopAnswerDialog() const;
    ChoiceQuestionDialog *choiceQuestionDialog() const;
    ChoiceQuestionDialogPlus *choiceQuestionDialogPlus() const;
    JudgeDialog *judgeDialog() const;
    QWebEngineView *classPage() const { return m_page; }
    bool barsShown() const { return m_barsShown; }
    bool barsSettled() const { return m_barsSettled; }

signals:
    // A sound of the lesson's overlays to play (through the engine while one exists).
    void soundRequested(const QString &path);

public slots:
    void onLoadFinished(bool ok);
    void onShowTitleBar();
    void onHideTitleBar();
    // Both take over bytes.
    void onUserInfo(QString &unifiedId, QByteArray *bytes);
    void onDownloadPhoto(QString &unifiedId, QByteArray *bytes);

protected:
    LiveWindow(int liveMode, QWidget *parent);

    // Called by the window once its form is built: creates the bars, the panel, the link-mic
    // controls and the cells (cellSize each).
    void setUpLive(QWebEngineView *page, QWidget *teacherPane, QSize cellSize, bool withFullScreen);
    // Watches widget's mouse moves for the bars' rule.
    void watchMouse(QWidget *widget);
    void addShortcuts();
    // Watches the four overlays' mouse moves as well (the two-pane window).
    void watchOverlays();

    // Puts the cells in use in the window's row or column.
    virtual void relayoutVideoWindows() = 0;
    // Whether adding and laying out cells first slides the bars away (the three-pane window).
    virtual bool hidesBarsForCells() const = 0;
    // What a window-state change does to the bars and the panel.
    virtual void windowStateChanged(Qt::WindowStates state) = 0;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    void showBars();
    void slideBarsOut();
    void hideBarWindows();

    const int m_liveMode;
    QWebEngineView *m_page = nullptr;
    QWidget *m_teacherPane = nullptr;
    ThreeSplitScreenTitleWidget *m_titleBar = nullptr;
    ThreeSplitScreenToolBarWidget *m_toolBar = nullptr;
    SystemMonitoringWidget *m_monitor = nullptr;
    InteractiveInvitedDialog *m_invitation = nullptr;
    TransparencyWidget *m_transparency = nullptr;
    CancleHandsUpWidget *m_cancelHandsUp = nullptr;
    HangUpWidget *m_hangUp = nullptr;
    LinkCellPool *m_cells = nullptr;
    PraiseDialog *m_praise = nullptr;
    QuestionRunner *m_questions = nullptr;

private:
    void placeOnPanel(QWidget *button);
    void animateBar(QWidget *bar, const QRect &from, const QRect &to, void (LiveWindow::*finished)());

    bool m_barsShown = false;
    bool m_barsSettled = false;
};

// The height of the whole desktop and of the primary screen, as the live layouts read them.
int liveDesktopHeight();
int liveDesktopWidth();
int livePrimaryScreenHeight();
