#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPropertyAnimation;
class QTimer;
class QWebEngineView;
class VLCPlayer;
class recordVideoTitlebar;
class recordVideoToolbar;

// Full-screen replay of a three-pane recorded lesson: the video fills the screen, the recorded
// class chat runs in a web view laid over the chat column of the picture and follows the video
// clock, and the two bars slide in when the pointer nears the top or bottom edge.
//
// Reads the application properties recordVideoPath (the video), liveMode, and tavrinH5Url, lessonId
// and studentId (the chat page). Owns its VLCPlayer. Every way of closing it (title bar, system
// close, a video that fails or never starts) releases the player, clears the Controller's
// playback-open flag and emits signalRecordVideoWidgetClose() as the last thing it does; the
// receiver deletes the window later, through the event loop.
class recordVideoWidget : public QWidget
{
    Q_OBJECT

public:
    // Where the chat area lies on a screen of the given size.
    struct ChatLayout
    {
        QSize chatSize;
        QRect chatRect;
    };
    static ChatLayout chatLayout(int screenWidth, int screenHeight);

    // How long the video may take to report its length before the replay gives up.
    static constexpr int defaultLoadingTimeoutMs = 30000;
    // What the pupil is told when a replay gives up.
    static const char *const videoFailedText;

    explicit recordVideoWidget(QWidget *parent = nullptr);
    ~recordVideoWidget() override;

    void startPlay();
    // Takes effect at the next startPlay().
    void setLoadingTimeout(int ms) { loadingTimeoutMs = ms; }

signals:
    void signalRecordVideoWidgetClose();

public slots:
    void sltRecordVideoWidgetMinisize();
    void sltRecordVideoWidgetClose();
    void loadingFinish(qlonglong duration);
    void initWebView();
    void calLayoutSize();
    void showToolbar();
    void hideToolbar();
    void sltHideToolbar();
    void sltHideTitlebar();
    void sltShowTitlebar();
    void sltTimeChanged(qlonglong time);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pointerMovedTo(int globalY);
    void playbackFailed(const QString &reason);
    void releasePlayer();
    void startBarAnimations(const QRect &toolbarFrom, const QRect &toolbarTo, const QRect &titleFrom,
                            const QRect &titleTo, bool hideAtEnd);
    void watchChatView(QObject *object);

    int screenWidth = 0;
    int screenHeight = 0;
    QWebEngineView *chatView = nullptr;
    QSize chatSize;
    QPointer<recordVideoToolbar> toolbar;
    QPointer<recordVideoTitlebar> titlebar;
    bool barsShown = false;
    VLCPlayer *player = nullptr;
    QRect chatRect;
    QWidget *renderWidget = nullptr;

    // The running slide animations; a new slide stops them so that a slide-out that ends late
    // cannot hide bars that have slid in again meanwhile.
    QPointer<QPropertyAnimation> toolbarAnimation;
    QPointer<QPropertyAnimation> titlebarAnimation;
    QTimer *loadingTimer = nullptr;
    int loadingTimeoutMs = defaultLoadingTimeoutMs;
    bool loaded = false;
    bool closed = false;
    // Whether the recorded lesson had a chat column, as it was when the replay opened.
    bool withChat = false;
};
