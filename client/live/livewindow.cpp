/*
 * Implements what both live windows share. setUpLive builds the bars, the monitoring panel, the
 * invitation, the translucent link-mic panel with its two buttons, the question runner, the praise
 * dialog and the cell pool, and most later operations forward to one of these. Mouse moves on
 * watched widgets go through eventFilter, which applies liveBarsWanted. That drives a two-flag
 * slide state, m_barsShown and m_barsSettled, through showBars, slideBarsOut and the animation
 * callbacks. Cell changes go to the LinkCellPool and then to the subclass's relayoutVideoWindows.
 * setUpLive must run before the other operations, since they dereference the parts it creates.
 */
#include "livewindow.h"

#include "kit/session.h"

#include "canclehandsupwidget.h"
#include "hangupwidget.h"
#include "interactiveinviteddialog.h"
#include "linkcellpool.h"
#include "livegeometry.h"
#include "livehost.h"
#include "systemmonitoringwidget.h"
#include "threesplitscreentitlewidget.h"
#include "threesplitscreentoolbarwidget.h"
#include "transparencywidget.h"
#include "videolinkwheatwidget.h"

#include "classroom/praisedialog.h"
#include "classroom/questionrunner.h"
#include "classroom/redpacketrainwidget.h"
#include "classroom/redpacketwidget.h"
#include "kit/appproperties.h"
#include "kit/windowactions.h"
#include "portal/bridge.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Height of both bars in pixels. setUpLive fixes the bars to the window's width as read at that
// moment, so the window must already have its final width.
constexpr int kBarHeight = 60;
// Length of each slide animation in milliseconds.
constexpr int kSlideMs = 200;

// How the log lines of the chat switch name the layout of a live mode.
QString layoutName(int liveMode)
{
    return liveModeOf(liveMode) == LiveMode::TwoPane ? QStringLiteral("两分屏") : QStringLiteral("三分屏");
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initLiveResources()
{
    Q_INIT_RESOURCE(live);
}

// Spans every screen together, as QApplication::desktop() does. The slide end positions and the
// mouse rule read it.
int liveDesktopHeight()
{
    return QApplication::desktop()->height();
}

int liveDesktopWidth()
{
    return QApplication::desktop()->width();
}

int livePrimaryScreenHeight()
{
    // Returns zero when there is no primary screen. liveBarsWanted then has an x bound of -200, so
    // only the top band brings the bars in.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

LiveWindow::LiveWindow(int liveMode, QWidget *parent) : QWidget(parent), m_liveMode(liveMode)
{
    // Runs in the base constructor, so the resources are registered before any subclass body
    // builds its form.
    initLiveResources();
}

LiveWindow::~LiveWindow() = default;

void LiveWindow::setUpLive(QWebEngineView *page, QWidget *teacherPane, QSize cellSize, bool withFullScreen)
{
    m_page = page;
    m_teacherPane = teacherPane;

    // Everything made here has this window as its Qt parent and is deleted with it.
    m_titleBar = new ThreeSplitScreenTitleWidget(this);
    m_toolBar = new ThreeSplitScreenToolBarWidget(this, withFullScreen);
    m_toolBar->setLivePage(page);
    m_monitor = new SystemMonitoringWidget(this);
    m_titleBar->setFixedSize(width(), kBarHeight);
    m_toolBar->setFixedSize(width(), kBarHeight);

    // Every load that finishes from here on, reloads included, reaches onLoadFinished.
    connect(m_page, &QWebEngineView::loadFinished, this, &LiveWindow::onLoadFinished);

    m_invitation = new InteractiveInvitedDialog(this);
    m_invitation->hide();
    m_transparency = new TransparencyWidget(this);
    m_transparency->hide();
    // Both link-mic buttons are children of the translucent panel. Hiding the panel hides
    // whichever of them is up, and placeOnPanel positions them in the panel's coordinates.
    m_cancelHandsUp = new CancleHandsUpWidget(m_transparency);
    m_cancelHandsUp->hide();
    m_hangUp = new HangUpWidget(m_transparency);
    m_hangUp->hide();
    // The panel's own mouse moves are filtered too, so moving over it still brings the bars in or
    // out.
    watchMouse(m_transparency);
    // The runner gets the layout name for its log lines. Its script requests run in this window's
    // page, and its sound requests are re-emitted as this window's signal.
    m_questions = new QuestionRunner(this, layoutName(m_liveMode));
    connect(m_questions, &QuestionRunner::pageScriptRequested, this, &LiveWindow::runJavaScript);
    connect(m_questions, &QuestionRunner::soundRequested, this, &LiveWindow::soundRequested);
    m_praise = new PraiseDialog(this);
    m_praise->hide();
    connect(m_praise, &PraiseDialog::soundRequested, this, &LiveWindow::soundRequested);

    m_cells = new LinkCellPool(this, m_liveMode, cellSize);
    // Each cell is watched, so the bars still follow the mouse over the video cells.
    for (QWidget *cell : m_cells->cells()) {
        cell->setFixedSize(cellSize);
        watchMouse(cell);
    }
}

void LiveWindow::watchMouse(QWidget *widget)
{
    widget->setMouseTracking(true);
    // Mouse tracking makes Qt report moves without a pressed button, and the filter sees each move
    // before the widget does.
    widget->installEventFilter(this);
}

void LiveWindow::watchOverlays()
{
    // Needs the question runner and the praise dialog, so it must be called after setUpLive.
    for (QWidget *overlay : m_questions->overlays())
        watchMouse(overlay);
    watchMouse(m_praise);
}

void LiveWindow::addShortcuts()
{
    connect(addWindowShortcut(this, QStringLiteral("&openLogAction"), QKeySequence(QStringLiteral("Ctrl+L"))),
            &QAction::triggered, this, [] { openLogFolder(); });
    // Ctrl+F4 closes other windows; a live lesson is left only through the title bar.
    addWindowShortcut(this, QStringLiteral("&closeAction"), QKeySequence(QStringLiteral("Ctrl+F4")));
}

void LiveWindow::showWithMonitor()
{
    show();
    m_monitor->show();
}

void LiveWindow::loadUrl(const QString &url)
{
    // TolerantMode lets QUrl accept common mistakes in the address text instead of rejecting it.
    m_page->setUrl(QUrl(url, QUrl::TolerantMode));
}

void LiveWindow::unloadPage()
{
    m_page->setUrl(QUrl(QStringLiteral("about:blank")));
}

void LiveWindow::setLessonName(const QString &name)
{
    m_titleBar->setLessonName(name);
}

void LiveWindow::setNetworkQuality(int tx, int rx)
{
    m_monitor->setNetworkQuality(tx, rx);
}

void LiveWindow::setCpuOccupy(int cpuOccupy)
{
    m_monitor->setCpuOccupy(cpuOccupy);
}

void LiveWindow::runJavaScript(const QString &script)
{
    m_page->page()->runJavaScript(script);
}

void LiveWindow::setTeacherVideoUpdatesEnabled(bool on)
{
    // With updates off, Qt stops repainting the pane until they are turned on again.
    m_teacherPane->setUpdatesEnabled(on);
}

void LiveWindow::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    // Every load, reloads included, gets a fresh channel and a fresh bridge.
    registerBridge(m_page->page());
}

// Bars

void LiveWindow::hideBars()
{
    // The monitoring panel hides at once. The bars slide only if they are settled in, so otherwise
    // only the panel goes.
    m_monitor->hide();
    slideBarsOut();
}

void LiveWindow::hideBarWindows()
{
    m_titleBar->hide();
    m_toolBar->hide();
}

void LiveWindow::animateBar(QWidget *bar, const QRect &from, const QRect &to, void (LiveWindow::*finished)())
{
    // The animation is a child of the bar and deletes itself when it stops, so finished animations
    // never pile up.
    auto *animation = new QPropertyAnimation(bar, "geometry", bar);
    animation->setDuration(kSlideMs);
    animation->setEasingCurve(QEasingCurve::OutCirc);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Only the tool bar's animation gets a callback. Both start together and run for kSlideMs, so
    // its end alone advances the slide state.
    if (finished)
        connect(animation, &QPropertyAnimation::finished, this, finished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LiveWindow::showBars()
{
    // This also refuses a slide-in while the bars are still sliding out, because m_barsShown stays
    // true until onHideTitleBar.
    if (m_barsShown)
        return;
    m_titleBar->show();
    m_toolBar->show();
    // Set before the animations start, so moves during the slide-in call showBars to no effect.
    // slideBarsOut waits for m_barsSettled.
    m_barsShown = true;
    // The tool bar slides from just below the desktop's bottom edge to rest on it. E.g. on a
    // desktop 1080 high with the 60-pixel bar, it moves from y 1080 to 1020.
    const int d = liveDesktopHeight();
    const QSize title = m_titleBar->size();
    const QSize tool = m_toolBar->size();
    animateBar(m_titleBar, QRect(0, -title.height(), title.width(), title.height()),
               QRect(0, 0, title.width(), title.height()), nullptr);
    animateBar(m_toolBar, QRect(0, d, tool.width(), tool.height()),
               QRect(0, d - tool.height(), tool.width(), tool.height()), &LiveWindow::onShowTitleBar);
}

void LiveWindow::slideBarsOut()
{
    // A slide-out while the slide-in still runs is ignored: the bars stay once it has ended.
    if (!m_barsShown || !m_barsSettled)
        return;
    // Cleared at once so that a second slide-out does not start while this one runs.
    m_barsSettled = false;
    const int d = liveDesktopHeight();
    const int deskWidth = liveDesktopWidth();
    const int titleHeight = m_titleBar->height();
    const QSize tool = m_toolBar->size();
    animateBar(m_titleBar, QRect(0, 0, deskWidth, titleHeight),
               QRect(0, -titleHeight, deskWidth, titleHeight), nullptr);
    animateBar(m_toolBar, QRect(0, d - tool.height(), tool.width(), tool.height()),
               QRect(0, d, tool.width(), tool.height()), &LiveWindow::onHideTitleBar);
}

void LiveWindow::onShowTitleBar()
{
    // Ends the slide-in. From here, a move outside the wanted areas slides the bars out.
    m_barsSettled = true;
    m_titleBar->update();
    m_toolBar->update();
}

void LiveWindow::onHideTitleBar()
{
    // Ends the slide-out with both flags false, so the next wanted move slides the bars in again.
    m_barsShown = false;
    hideBarWindows();
}

bool LiveWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse moves are handled; every other event takes the default filtering and reaches the
    // widget.
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
    if (liveBarsWanted(pos, liveDesktopHeight(), livePrimaryScreenHeight()))
        showBars();
    else
        slideBarsOut();
    // Returning true consumes the move, so a watched widget never receives its own mouse-move
    // events.
    return true;
}

bool LiveWindow::event(QEvent *event)
{
    // The subclass sees the state change before the base handling.
    if (event->type() == QEvent::WindowStateChange)
        windowStateChanged(windowState());
    return QWidget::event(event);
}

void LiveWindow::closeEvent(QCloseEvent *event)
{
    // The window system's close (Alt+F4, the taskbar's close) ends the program, the lesson left
    // first, as the quit signals do: hiding this window alone would leave the lesson running unseen.
    LiveHost *host = LiveHost::get();
    // When the helper reports that it took the close, the default close is skipped. With no host
    // installed, the window closes the ordinary way.
    if (host && redirectWindowSystemClose(this, event, [host]() { host->closeProgram(); }))
        return;
    QWidget::closeEvent(event);
}

// Link mic

void LiveWindow::placeOnPanel(QWidget *button)
{
    // The panel covers the screen from its left edge to the courseware pane's right edge; the
    // button sits at that pane's bottom right corner, placed from the three-pane layout.
    m_transparency->move(0, 0);
    button->move(linkButtonPosition(
        liveDesktopWidth(), AppProperties::widgetPptVideoWidth(), AppProperties::widgetTeacherVideoWidth(),
        AppProperties::widgetPptVideoHeight(), m_transparency->height(), button->size()));
}

void LiveWindow::showHandsUp()
{
    AppProperties::setHandsUp(true);
    // Placed before it is shown, so the button never appears at an earlier position.
    placeOnPanel(m_cancelHandsUp);
    m_transparency->show();
    m_cancelHandsUp->show();
}

void LiveWindow::hideHandsUp()
{
    AppProperties::setHandsUp(false);
    // Hiding the panel would also hide the hang-up button if both were up.
    m_transparency->hide();
    m_cancelHandsUp->hide();
}

void LiveWindow::showCommunication()
{
    AppProperties::setCommunication(true);
    placeOnPanel(m_hangUp);
    m_transparency->show();
    m_hangUp->show();
}

void LiveWindow::hideCommunication()
{
    AppProperties::setCommunication(false);
    // Hiding the panel would also hide the lower-hand button if both were up.
    m_transparency->hide();
    m_hangUp->hide();
}

void LiveWindow::showInteractiveInvited(int mode, int videoType, int seconds)
{
    m_invitation->showOffer(mode, videoType, seconds);
}

void LiveWindow::hideInteractiveInvited()
{
    m_invitation->hide();
}

// Cells

void LiveWindow::addVideoWindow(int styleType, quint32 uid, const QString &unifiedId, const QString &username,
                                const QString &avatar)
{
    qDebug() << "增加一个视频窗口";
    // Only a cell taken changes the screen: a participant already shown, one without a usable id or
    // no free cell leaves the bars alone (a classmate repeating its acceptance must not keep the
    // title bar, and with it the way out of the lesson, from coming in).
    if (!m_cells->addVideoWindow(styleType, uid, unifiedId, username, avatar))
        return;
    // Only the three-pane window slides the bars away here, and it does so before the cells are
    // laid out; removing cells never hides the bars.
    if (hidesBarsForCells())
        hideBars();
    relayoutVideoWindows();
}

void LiveWindow::rememberProfile(const QString &unifiedId, const QString &username, const QString &avatar)
{
    m_cells->rememberProfile(unifiedId, username, avatar);
}

void LiveWindow::removeVideoWindow(const QString &unifiedId)
{
    m_cells->removeVideoWindow(unifiedId);
    // The cells are laid out again whatever the pool did with the id.
    relayoutVideoWindows();
}

void LiveWindow::removeAllChannelVideo()
{
    m_cells->removeAllChannelVideo();
    relayoutVideoWindows();
}

WId LiveWindow::videoCellWinId(const QString &unifiedId) const
{
    return m_cells->videoCellWinId(unifiedId);
}

void LiveWindow::setVideoCellWidgetUpdateEnable(const QString &unifiedId, bool enable)
{
    m_cells->setVideoCellWidgetUpdateEnable(unifiedId, enable);
}

void LiveWindow::setMicrophoneMute(const QString &unifiedId, bool mute)
{
    m_cells->setMicrophoneMute(unifiedId, mute);
}

void LiveWindow::onUserInfo(QString &unifiedId, QByteArray *bytes)
{
    // Logs the subclass's class name, so the lines of the two windows can be told apart.
    qDebug().noquote() << QStringLiteral("%1::onUserInfo").arg(QLatin1String(metaObject()->className()));
    m_cells->onUserInfo(unifiedId, bytes);
}

void LiveWindow::onDownloadPhoto(QString &unifiedId, QByteArray *bytes)
{
    qDebug().noquote() << QStringLiteral("%1::onDownloadPhoto").arg(QLatin1String(metaObject()->className()));
    m_cells->onDownloadPhoto(unifiedId, bytes);
}

// Questions

void LiveWindow::muteChat()
{
    m_questions->muteChat();
}

void LiveWindow::unmuteChat()
{
    m_questions->unmuteChat();
}

void LiveWindow::showChoiceQuestion(const QStringList &options, const QStringList &correct, int type)
{
    m_questions->showChoiceQuestion(options, correct, type);
}

void LiveWindow::showChoiceQuestionPlus(const QStringList &options, const QStringList &correct)
{
    m_questions->showChoiceQuestionPlus(options, correct);
}

void LiveWindow::showJudgeQuestion(const QStringList &correct)
{
    m_questions->showJudgeQuestion(correct);
}

void LiveWindow::stopAnswer()
{
    m_questions->stopAnswer();
}

void LiveWindow::hideQuestionDialogs()
{
    m_questions->hideQuestionDialogs();
}

void LiveWindow::showCorrect()
{
    m_questions->showCorrect();
}

void LiveWindow::showMistake()
{
    m_questions->showMistake();
}

CorrectDialog *LiveWindow::correctDialog() const
{
    return m_questions->correctDialog();
}

MistakeDialog *LiveWindow::mistakeDialog() const
{
    return m_questions->mistakeDialog();
}

StopAnswerDialog *LiveWindow::stopAnswerDialog() const
{
    return m_questions->stopAnswerDialog();
}

ChoiceQuestionDialog *LiveWindow::choiceQuestionDialog() const
{
    return m_questions->choiceQuestionDialog();
}

ChoiceQuestionDialogPlus *LiveWindow::choiceQuestionDialogPlus() const
{
    return m_questions->choiceQuestionDialogPlus();
}

JudgeDialog *LiveWindow::judgeDialog() const
{
    return m_questions->judgeDialog();
}

// Praise and red packets

void LiveWindow::showPraise()
{
    m_praise->show();
}

void LiveWindow::showRedPacket(int seconds)
{
    // Nothing is created while the window is hidden. A shown packet is a child of this window and
    // is deleted with it at the latest.
    if (!isVisible())
        return;
    auto *packet = new RedPacketWidget(this, seconds);
    packet->show();
}

void LiveWindow::showRedPacketRain(int seconds)
{
    // Follows the same visibility rule as showRedPacket.
    if (!isVisible())
        return;
    auto *rain = new RedPacketRainWidget(this, seconds);
    rain->show();
}
