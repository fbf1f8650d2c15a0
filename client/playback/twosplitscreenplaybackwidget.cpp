/*
 * Lays out a full-screen replay window on the primary screen, with the video pane on the left and
 * the chat-replay web view filling the rest, and slides the separate title and tool bars in and
 * out as the pointer moves. The constructor sizes both panes and publishes their sizes as
 * application properties. watchPane and eventFilter follow mouse moves in both panes and in every
 * widget below them. showBars and slideBarsOut drive two geometry slides, gated by barsShown and
 * barsSettled. The player slots feed the toolbar and the page's script, preparePlayback resets the
 * bar state before each replay, and closeEvent ends the replay through PlaybackHost.
 */
#include "twosplitscreenplaybackwidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "kit/appproperties.h"
#include "kit/windowlook.h"
#include "playbackhost.h"
#include "live/threesplitscreentitlewidget.h"
#include "portal/bridge.h"
#include "twosplitscreenplaybacktoolbarwidget.h"

namespace {

constexpr int kTitleBarHeight = 60;
constexpr int kToolBarHeight = 100;
constexpr int kSlideMs = 200;

} // namespace

// %1 takes the whole seconds computed in onCurrentTime, so the page is sent, for example,
// computeDanmaku(12).
const char *const TwoSplitScreenPlaybackWidget::danmakuScript = "computeDanmaku(%1)";

// Worked examples: 1920x1080 gives a ratio of about 1.7778, below 1.78, so the pane is 1920 / 4 *
// 3 = 1440 wide; 2560x1080 gives about 2.37, so the pane is 1080 / 3 * 4 = 1440 wide.
int TwoSplitScreenPlaybackWidget::videoPaneWidth(int width, int height)
{
    // The ratio is rounded to single precision and then compared with the double 1.78, so that a
    // ratio of 1.78 itself (1.77999997 as a float) counts as narrower.
    const float ratio = float(double(width) / double(height));
    if (double(ratio) < 1.78)
        return int(width / 4.0 * 3.0);
    return int(height / 3.0 * 4.0);
}

// With desktopHeight and screenHeight both 1080, any y below 270 shows the bars; y above 810 shows
// them only while x is below 1440 - 200 = 1240. Every other point slides them out.
bool TwoSplitScreenPlaybackWidget::pointerInBarZone(int x, int y, int desktopHeight, int screenHeight)
{
    const double d = desktopHeight;
    if (y < d * 0.25)
        return true;
    return y > d - d * 0.25 && x < screenHeight / 3.0 * 4.0 - 200;
}

TwoSplitScreenPlaybackWidget::TwoSplitScreenPlaybackWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setFramelessLook(this, Qt::Window, WindowBackground::Opaque);

    // The window takes exactly the primary screen's size, and every pane size below is derived
    // from it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setFixedSize(screen.size());
    const int width = screen.width();
    const int height = screen.height();
    const int videoWidth = videoPaneWidth(width, height);
    videoWidget()->setFixedWidth(videoWidth);
    // The web view takes the width left over to the right of the video pane and the full height.
    webEngineView->setFixedSize(width - videoWidth, height);
    webEngineView->move(videoWidth, 0);
    setAppProperty("videoWidgetWidth", videoWidth);
    setAppProperty("videoWidgetHeight", height);
    setAppProperty("webEngineViewWidth", width - videoWidth);

    titleWidget = new ThreeSplitScreenTitleWidget(this);
    toolBarWidget = new TwoSplitScreenPlaybackToolBarWidget(this);
    titleWidget->setFixedWidth(width);
    titleWidget->setFixedHeight(kTitleBarHeight);
    toolBarWidget->setFixedWidth(width);
    toolBarWidget->setFixedHeight(kToolBarHeight);

    // Both panes are watched, together with their present widget children, so pointer moves
    // anywhere over them drive the bars.
    watchPane(videoWidget());
    watchPane(webEngineView);
    // Each finished load registers a fresh bridge for the page that has just loaded.
    connect(webEngineView, &QWebEngineView::loadFinished, this,
            &TwoSplitScreenPlaybackWidget::onLoadFinished);

    // A quarter of the desktop height, with a 4:3 width: a 1080-high desktop gives 270 x 360.
    const int linkHeight = int(QApplication::desktop()->height() / 4.0);
    setAppProperty("linkVideoAvailableHeight", linkHeight);
    setAppProperty("linkVideoAvailableWidth", int(linkHeight / 3.0 * 4.0));

    // Auto-repeat is off, so holding Ctrl+L opens the folder once.
    auto *openLogAction = new QAction(QStringLiteral("&openLogAction"), this);
    openLogAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    openLogAction->setAutoRepeat(false);
    connect(openLogAction, &QAction::triggered, this, &TwoSplitScreenPlaybackWidget::openLogFolder);
    addAction(openLogAction);
    auto *closeAction = new QAction(QStringLiteral("&closeAction"), this);
    closeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F4")));
    closeAction->setAutoRepeat(false);
    // The keyboard's close ends the replay like any other close.
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
}

TwoSplitScreenPlaybackWidget::~TwoSplitScreenPlaybackWidget() = default;

void TwoSplitScreenPlaybackWidget::setLessonName(QString name)
{
    titleWidget->setLessonName(name);
}

void TwoSplitScreenPlaybackWidget::loadUrl(QString url)
{
    qDebug() << "chaturl:" << url;
    webEngineView->load(QUrl(url));
    webEngineView->setMouseTracking(true);
}

void TwoSplitScreenPlaybackWidget::preparePlayback()
{
    // Stopping the slides first keeps a slide from the previous replay from finishing later and
    // marking the bars settled or hiding them.
    toolBarWidget->resetPlayback();
    // A replay left while minimised would otherwise open minimised, out of the pupil's sight.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    stopBarAnimations();
    titleWidget->hide();
    toolBarWidget->hide();
    // With both flags cleared, the next pointer move in the bar zone slides the bars in afresh.
    barsShown = false;
    barsSettled = false;
}

// The bars disappear at once. slideBarsOut also runs the outward slide only when they are shown
// and settled, and that slide's finish clears barsShown.
void TwoSplitScreenPlaybackWidget::hideBars()
{
    titleWidget->hide();
    toolBarWidget->hide();
    slideBarsOut();
}

// The QPointer members are null once an animation has deleted itself, so only slides still running
// are touched.
void TwoSplitScreenPlaybackWidget::stopBarAnimations()
{
    // Stopping deletes them (DeleteWhenStopped) without their finished() handlers running.
    for (QPropertyAnimation *animation : {titleAnimation.data(), toolBarAnimation.data()}) {
        if (animation) {
            animation->disconnect(this);
            animation->stop();
        }
    }
}

// The slide is parented to this window but not started; callers start it with DeleteWhenStopped,
// so it frees itself when it ends.
QPropertyAnimation *TwoSplitScreenPlaybackWidget::slide(QWidget *bar, const QRect &from, const QRect &to)
{
    auto *animation = new QPropertyAnimation(bar, "geometry", this);
    animation->setDuration(kSlideMs);
    animation->setEasingCurve(QEasingCurve::OutCirc);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

// barsShown makes repeated moves inside the zone no-ops. With a desktop 1080 high, the 100-high
// toolbar slides from y 1080 to 980, and the title from -60 to 0.
void TwoSplitScreenPlaybackWidget::showBars()
{
    if (barsShown)
        return;
    titleWidget->show();
    toolBarWidget->show();
    barsShown = true;

    const int desktopHeight = QApplication::desktop()->height();
    const int th = titleWidget->height();
    const int tw = titleWidget->width();
    const int bh = toolBarWidget->height();
    const int bw = toolBarWidget->width();
    stopBarAnimations();
    titleAnimation = slide(titleWidget, QRect(0, -th, tw, th), QRect(0, 0, tw, th));
    toolBarAnimation =
        slide(toolBarWidget, QRect(0, desktopHeight, bw, bh), QRect(0, desktopHeight - bh, bw, bh));
    // Only the toolbar's finish is connected; both slides share kSlideMs, so it also marks the end
    // of the title's slide.
    connect(toolBarAnimation, &QPropertyAnimation::finished, this,
            &TwoSplitScreenPlaybackWidget::onShowTitleBar);
    titleAnimation->start(QAbstractAnimation::DeleteWhenStopped);
    toolBarAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Acts only after the slide-in has finished. Clearing barsSettled at once makes further moves
// outside the zone no-ops while the bars slide out.
void TwoSplitScreenPlaybackWidget::slideBarsOut()
{
    if (!barsShown || !barsSettled)
        return;
    barsSettled = false;

    QDesktopWidget *desktop = QApplication::desktop();
    const int desktopHeight = desktop->height();
    const int th = titleWidget->height();
    const int bh = toolBarWidget->height();
    const int bw = toolBarWidget->width();
    stopBarAnimations();
    titleAnimation =
        slide(titleWidget, QRect(0, 0, desktop->width(), th), QRect(0, -th, desktop->width(), th));
    toolBarAnimation =
        slide(toolBarWidget, QRect(0, desktopHeight - bh, bw, bh), QRect(0, desktopHeight, bw, bh));
    // Until this finish runs, barsShown stays true, so showBars returns early during the
    // slide-out.
    connect(toolBarAnimation, &QPropertyAnimation::finished, this,
            &TwoSplitScreenPlaybackWidget::onHideTitleBar);
    titleAnimation->start(QAbstractAnimation::DeleteWhenStopped);
    toolBarAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Only from here on can slideBarsOut take the bars away again.
void TwoSplitScreenPlaybackWidget::onShowTitleBar()
{
    barsSettled = true;
    titleWidget->update();
    toolBarWidget->update();
}

void TwoSplitScreenPlaybackWidget::onHideTitleBar()
{
    barsShown = false;
    titleWidget->hide();
    toolBarWidget->hide();
}

void TwoSplitScreenPlaybackWidget::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    // Every load, also a failed one, gets its own channel and bridge: a page's scripts reach the
    // program only through the channel of the page they run in.
    registerBridge(webEngineView->page());
}

// total is handed on in milliseconds; the window first appears here, once the loading dialog is
// closed.
void TwoSplitScreenPlaybackWidget::onLoadingVideoFinish(qlonglong total)
{
    if (PlaybackHost *host = PlaybackHost::get())
        host->closeLoadingDialog();
    show();
    toolBarWidget->setTotalTime(total);
}

void TwoSplitScreenPlaybackWidget::onCurrentTime(qlonglong currentTime)
{
    qDebug() << "TwoSplitScreenPlaybackWidget::onCurrentTime" << currentTime;
    // Truncates to whole seconds: 12345 ms becomes 12.
    const int seconds = int(currentTime / 1000.0);
    webEngineView->page()->runJavaScript(QString::fromLatin1(danmakuScript).arg(seconds));
    toolBarWidget->setCurrentTime(currentTime);
}

void TwoSplitScreenPlaybackWidget::onPositionChanged(float pos)
{
    // The position is scaled by 100 and truncated, so a pos of 0.256 gives 25.
    toolBarWidget->setProgress(qlonglong(pos * 100.0f));
}

bool TwoSplitScreenPlaybackWidget::event(QEvent *e)
{
    // Any state change that leaves the window in a state other than exactly full screen hides both
    // bars; barsShown is left as it was.
    if (e->type() == QEvent::WindowStateChange && windowState() != Qt::WindowFullScreen) {
        titleWidget->hide();
        toolBarWidget->hide();
    }
    return QWidget::event(e);
}

void TwoSplitScreenPlaybackWidget::watchPane(QObject *object)
{
    // The web view takes its mouse input in child widgets that it creates as pages load.
    object->installEventFilter(this);
    // Recurses over widget children only; children added later are caught by ChildAdded in
    // eventFilter.
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watchPane(child);
    }
}

bool TwoSplitScreenPlaybackWidget::eventFilter(QObject *watched, QEvent *event)
{
    // New widget children of any watched widget are watched as well, which covers the widgets the
    // web view creates as pages load.
    if (event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType() && watched != this)
            watchPane(child);
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);

    QWidget *pane = videoWidget();
    // A move from a descendant of the web view is measured in the web view's coordinates; moves
    // from any other widget are passed on untouched.
    if (watched != pane && watched != webEngineView) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !webEngineView->isAncestorOf(widget))
            return QWidget::eventFilter(watched, event);
        pane = webEngineView;
    } else if (watched == webEngineView) {
        pane = webEngineView;
    }
    // The global position is mapped into the chosen pane, so the zone test works in that pane's
    // coordinates.
    const QPoint at = pane->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPos());
    const int desktopHeight = QApplication::desktop()->height();
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    if (pointerInBarZone(at.x(), at.y(), desktopHeight, screenHeight))
        showBars();
    else
        slideBarsOut();
    // The page itself still sees the pointer (hover, selection); the panes' own moves end here.
    return watched == videoWidget() || watched == webEngineView;
}

void TwoSplitScreenPlaybackWidget::closeEvent(QCloseEvent *event)
{
    // However the window is closed, the replay ends: nothing may play on into a hidden pane, and
    // the next replay must be able to open.
    if (PlaybackHost *host = PlaybackHost::get())
        host->leaveTwoSplitScreenPlayback();
    QWidget::closeEvent(event);
}

// Opens the folder holding the log file in the desktop's file browser; an empty log path does
// nothing.
void TwoSplitScreenPlaybackWidget::openLogFolder()
{
    const QString logFile = AppProperties::logFileNamePath();
    if (logFile.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(logFile).absolutePath()));
}
