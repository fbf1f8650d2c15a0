#pragma once

#include <QPointer>
#include <QWidget>

#include "ui_twosplitscreenplaybackwidget.h"

class QPropertyAnimation;
class ThreeSplitScreenTitleWidget;
class TwoSplitScreenPlaybackToolBarWidget;

// Replay of a two-pane recorded lesson: the video on the left (the Controller's player draws into
// videoWidget()), the service's chat-replay page on the right, following the video clock. The
// title bar and the toolbar are frameless windows of their own that slide in when the pointer
// nears the top or the bottom of the screen.
//
// Built once by the Controller and kept hidden between replays. It does not own the player: the
// Controller creates it, connects its signals to the three player slots below and releases it.
// The window shows itself when the player reports the video's length. Any close of the window
// (system close, Ctrl+F4) ends the replay as the title bar's close does.
class TwoSplitScreenPlaybackWidget : public QWidget, public Ui::TwoSplitScreenPlaybackWidget
{
    Q_OBJECT

public:
    explicit TwoSplitScreenPlaybackWidget(QWidget *parent = nullptr);
    ~TwoSplitScreenPlaybackWidget() override;

    // Width of the video pane on a primary screen of width x height.
    static int videoPaneWidth(int width, int height);
    // What a pointer move at (x, y) in a pane does to the bars: true shows them, false slides
    // them out. desktopHeight is the whole desktop's height, screenHeight the primary screen's.
    static bool pointerInBarZone(int x, int y, int desktopHeight, int screenHeight);

    static const char *const danmakuScript;

    void setLessonName(QString name);
    QWidget *videoWidget() const { return Ui::TwoSplitScreenPlaybackWidget::videoWidget; }
    void loadUrl(QString url);
    // Before each replay: a new player starts playing at rate 1 with sound, with the bars hidden.
    void preparePlayback();
    void hideBars();

    ThreeSplitScreenTitleWidget *titleBar() const { return titleWidget; }
    TwoSplitScreenPlaybackToolBarWidget *toolBar() const { return toolBarWidget; }
    bool areBarsShown() const { return barsShown; }

public slots:
    void onShowTitleBar();
    void onHideTitleBar();
    void onLoadFinished(bool ok);
    void onLoadingVideoFinish(qlonglong total);
    void onCurrentTime(qlonglong currentTime);
    void onPositionChanged(float pos);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showBars();
    void slideBarsOut();
    void stopBarAnimations();
    QPropertyAnimation *slide(QWidget *bar, const QRect &from, const QRect &to);
    void watchPane(QObject *object);
    void openLogFolder();

    ThreeSplitScreenTitleWidget *titleWidget = nullptr;
    TwoSplitScreenPlaybackToolBarWidget *toolBarWidget = nullptr;
    bool barsShown = false;
    bool barsSettled = false;
    // The running slides, stopped when a new replay starts.
    QPointer<QPropertyAnimation> titleAnimation;
    QPointer<QPropertyAnimation> toolBarAnimation;
};
