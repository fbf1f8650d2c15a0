#include "recordvideowidget.h"

#include "kit/appproperties.h"
#include "kit/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "playbackhost.h"
#include "kit/messageboxdiallog.h"
#include "recordvideotitlebar.h"
#include "recordvideotoolbar.h"
#include "vlcplayer.h"

// Outside any namespace, as Q_INIT_RESOURCE requires; the images live in a static library.
static void initPlaybackResources()
{
    Q_INIT_RESOURCE(playback);
}

namespace {

const int kBarHeight = 80;
const int kEdgeZone = 80;
const int kSlideMs = 200;

const char kChatUrlTemplate[] = "%1/slecture/interact/chat-replay/%2?studentId=%3";
const char kDanmakuScript[] = "computeDanmaku(%1)";

} // namespace

const char *const recordVideoWidget::videoFailedText = "回放视频加载失败，请稍后重试";

recordVideoWidget::ChatLayout recordVideoWidget::chatLayout(int W, int H)
{
    ChatLayout layout{QSize(0, 0), QRect()};
    if (W <= 0 || H <= 0)
        return layout;

    // The recorded picture is 16:9: a 4:3 courseware area and a column whose upper part is a 4:3
    // camera picture and whose lower part is the chat. The ratios are compared as the texts
    // "%.8f" make of them, so that 1366 x 768 counts as wider than 16:9.
    const QString pictureRatio = QString::asprintf("%.8f", 16.0 / 9.0);
    const QString screenRatio = QString::asprintf("%.8f", double(W) / double(H));
    if (pictureRatio == screenRatio) {
        const int V = int(H / 3.0 * 4.0);
        const int C = W - V;
        const int K = int(C / 4.0 * 3.0);
        layout.chatSize = QSize(C, H - K);
        layout.chatRect = QRect(W - C, K, C, H - K);
    } else if (screenRatio.toFloat() > pictureRatio.toFloat()) {
        // Wider: the picture is pillar-boxed.
        const int V = int(H / 3.0 * 4.0);
        const int C = V / 3;
        const int K = int(C / 4.0 * 3.0);
        const int M = int((W - V - C) / 2.0);
        layout.chatSize = QSize(C, H - K);
        layout.chatRect = QRect(V + M, K, C, H - K);
    } else {
        // Narrower: the picture is letter-boxed.
        const int V = int(W / 4.0 * 3.0);
        const int P = int(V / 4.0 * 3.0);
        const int C = W - V;
        const int K = int(C / 4.0 * 3.0);
        const int M = int((H - P) / 2.0);
        layout.chatSize = QSize(C, P - K);
        layout.chatRect = QRect(V, K + M, C, P - K);
    }
    return layout;
}

recordVideoWidget::recordVideoWidget(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    initPlaybackResources();
    // Closing the replay must not end the program while the main window is hidden.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(false);
    setMouseTracking(true);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setFixedSize(screen.size());
    screenWidth = screen.width();
    screenHeight = screen.height();

    calLayoutSize();
    initWebView();

    auto *stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    renderWidget = new QWidget(this);
    renderWidget->setObjectName(QStringLiteral("renderWidget"));
    renderWidget->setFixedSize(screenWidth, screenHeight);
    renderWidget->setMouseTracking(true);
    renderWidget->setEnabled(false);
    renderWidget->setAttribute(Qt::WA_Hover);
    renderWidget->setUpdatesEnabled(false);
    renderWidget->setAttribute(Qt::WA_NativeWindow);
    stack->addWidget(renderWidget);

    // The chat is not managed by the layout, which would move it to the corner: it keeps its own
    // place over the chat column. On X11 the video is a native child window, so the chat needs a
    // native window of its own stacked above it to be seen at all.
    chatView->setAttribute(Qt::WA_NativeWindow);
    chatView->setGeometry(chatRect);
    chatView->raise();

    toolbar = new recordVideoToolbar(this);
    connect(toolbar, &recordVideoToolbar::signalTimeChanged, this, &recordVideoWidget::sltTimeChanged);
    toolbar->hide();

    titlebar = new recordVideoTitlebar(this);
    connect(titlebar, &recordVideoTitlebar::signalRecordVideoTitleMinisize, this,
            &recordVideoWidget::sltRecordVideoWidgetMinisize);
    connect(titlebar, &recordVideoTitlebar::signalRecordVideoTitleClose, this,
            &recordVideoWidget::sltRecordVideoWidgetClose);
    titlebar->hide();

    loadingTimer = new QTimer(this);
    loadingTimer->setSingleShot(true);
    connect(loadingTimer, &QTimer::timeout, this,
            [this]() { playbackFailed(QStringLiteral("the video did not start in time")); });

    showFullScreen();
    chatView->move(chatRect.topLeft());
}

recordVideoWidget::~recordVideoWidget()
{
    releasePlayer();
    delete toolbar.data();
    delete titlebar.data();
}

void recordVideoWidget::calLayoutSize()
{
    const ChatLayout layout = chatLayout(screenWidth, screenHeight);
    chatSize = layout.chatSize;
    chatRect = layout.chatRect;
}

void recordVideoWidget::initWebView()
{
    chatView = new QWebEngineView(this);
    chatView->setWindowFlags(chatView->windowFlags() | Qt::WindowStaysOnTopHint);
    chatView->setContextMenuPolicy(Qt::NoContextMenu);
    chatView->setAttribute(Qt::WA_TranslucentBackground);
    chatView->setFixedSize(chatSize);
    chatView->setObjectName(QStringLiteral("WebChat"));
    chatView->setGeometry(chatRect);
    chatView->hide();

    const QString url =
        QString::fromLatin1(kChatUrlTemplate)
            .arg(AppProperties::tavrinH5Url(), Session::lessonId(),
                 Session::studentId());
    qDebug() << "chaturl:" << url;
    chatView->load(QUrl(url));
    chatView->setMouseTracking(true);
    // The page takes the pointer over the chat column; the bars still follow it there.
    watchChatView(chatView);
}

void recordVideoWidget::watchChatView(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watchChatView(child);
    }
}

bool recordVideoWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType())
            watchChatView(child);
    } else if (event->type() == QEvent::MouseMove) {
        pointerMovedTo(static_cast<QMouseEvent *>(event)->globalPos().y());
    }
    return QWidget::eventFilter(watched, event);
}

void recordVideoWidget::startPlay()
{
    if (!player) {
        player = new VLCPlayer(nullptr);
        connect(player, &VLCPlayer::duration, this, &recordVideoWidget::loadingFinish);
        // Queued: the failure releases the player, which must not happen inside its own emission.
        connect(
            player, &VLCPlayer::errorOccurred, this,
            [this]() { playbackFailed(QStringLiteral("the player reported an error")); },
            Qt::QueuedConnection);
    }
    loaded = false;
    // What opened the replay: the course page may store another lesson's while the video loads.
    withChat = Session::liveMode() == LiveMode::ThreePane;
    const QString url = AppProperties::recordVideoPath();
    if (player->Init(url) != 0 || player->Play(static_cast<unsigned int>(renderWidget->winId())) != 0) {
        // Reported once the caller has finished opening the window.
        QTimer::singleShot(0, this,
                           [this]() { playbackFailed(QStringLiteral("the video could not be opened")); });
        return;
    }
    loadingTimer->start(loadingTimeoutMs);
}

void recordVideoWidget::loadingFinish(qlonglong duration)
{
    if (loaded || closed || !player)
        return;
    loaded = true;
    loadingTimer->stop();

    showFullScreen();
    chatView->setVisible(withChat);
    if (chatView->isVisible())
        chatView->raise();
    if (toolbar) {
        toolbar->setPlayer(player);
        toolbar->initVolume();
        toolbar->setDuration(duration);
    }
    if (PlaybackHost *host = PlaybackHost::get())
        host->closeLoadingDialog();
    disconnect(player, &VLCPlayer::duration, this, &recordVideoWidget::loadingFinish);
}

void recordVideoWidget::playbackFailed(const QString &reason)
{
    if (closed)
        return;
    qWarning() << "recordVideoWidget: replay of" << AppProperties::recordVideoPath()
               << "failed:" << reason;
    loadingTimer->stop();
    releasePlayer();
    if (PlaybackHost *host = PlaybackHost::get())
        host->closeLoadingDialog();

    // A notice the pupil dismisses; it does not hold up the close of this window.
    auto *box = new MessageBoxDiallog(parentWidget(), QString::fromUtf8(videoFailedText));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setPage(1);
    box->open();

    close();
}

void recordVideoWidget::releasePlayer()
{
    if (!player)
        return;
    disconnect(player, nullptr, this, nullptr);
    if (toolbar)
        toolbar->setPlayer(nullptr);
    player->Release();
    // It may be on the call stack (one of its signals led here).
    player->deleteLater();
    player = nullptr;
}

void recordVideoWidget::pointerMovedTo(int y)
{
    if (y > screenHeight - kEdgeZone || y < kEdgeZone)
        showToolbar();
    else if (int(screenHeight / 4.0) < y && y < int(screenHeight * 3 / 4.0))
        hideToolbar();
}

void recordVideoWidget::mouseMoveEvent(QMouseEvent *event)
{
    pointerMovedTo(event->globalPos().y());
}

void recordVideoWidget::startBarAnimations(const QRect &toolbarFrom, const QRect &toolbarTo,
                                           const QRect &titleFrom, const QRect &titleTo, bool hideAtEnd)
{
    for (QPointer<QPropertyAnimation> *running : {&toolbarAnimation, &titlebarAnimation}) {
        if (*running) {
            (*running)->stop();
            (*running)->deleteLater();
        }
    }
    if (!toolbar || !titlebar)
        return;

    auto animate = [](QWidget *bar, const QRect &from, const QRect &to) {
        auto *animation = new QPropertyAnimation(bar, "geometry", bar);
        animation->setDuration(kSlideMs);
        animation->setEasingCurve(QEasingCurve::OutCirc);
        animation->setStartValue(from);
        animation->setEndValue(to);
        return animation;
    };
    toolbarAnimation = animate(toolbar, toolbarFrom, toolbarTo);
    titlebarAnimation = animate(titlebar, titleFrom, titleTo);
    if (hideAtEnd) {
        connect(toolbarAnimation, &QPropertyAnimation::finished, this, &recordVideoWidget::sltHideToolbar);
        connect(titlebarAnimation, &QPropertyAnimation::finished, this, &recordVideoWidget::sltHideTitlebar);
    } else {
        connect(titlebarAnimation, &QPropertyAnimation::finished, this, &recordVideoWidget::sltShowTitlebar);
    }
    toolbarAnimation->start(QAbstractAnimation::DeleteWhenStopped);
    titlebarAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void recordVideoWidget::showToolbar()
{
    if (barsShown || !toolbar || !titlebar)
        return;
    toolbar->show();
    titlebar->show();
    barsShown = true;
    startBarAnimations(QRect(0, screenHeight, screenWidth, kBarHeight),
                       QRect(0, screenHeight - kBarHeight, screenWidth, kBarHeight),
                       QRect(0, -kBarHeight, screenWidth, kBarHeight), QRect(0, 0, screenWidth, kBarHeight),
                       false);
}

void recordVideoWidget::hideToolbar()
{
    if (!barsShown)
        return;
    barsShown = false;
    startBarAnimations(QRect(0, screenHeight - kBarHeight, screenWidth, kBarHeight),
                       QRect(0, screenHeight, screenWidth, kBarHeight), QRect(0, 0, screenWidth, kBarHeight),
                       QRect(0, -kBarHeight, screenWidth, kBarHeight), true);
}

void recordVideoWidget::sltHideToolbar()
{
    if (toolbar)
        toolbar->hide();
}

void recordVideoWidget::sltHideTitlebar()
{
    if (titlebar)
        titlebar->hide();
}

void recordVideoWidget::sltShowTitlebar()
{
    if (titlebar)
        titlebar->update();
}

void recordVideoWidget::sltTimeChanged(qlonglong time)
{
    if (!chatView)
        return;
    chatView->page()->runJavaScript(QString::fromLatin1(kDanmakuScript).arg(int(time / 1000.0)));
}

void recordVideoWidget::sltRecordVideoWidgetMinisize()
{
    hideToolbar();
    // The main window takes the owned player window down with it where the window manager
    // minimises transients together; this window goes down itself in any case.
    if (QWidget *mainWindow = parentWidget())
        mainWindow->window()->showMinimized();
    showMinimized();
}

void recordVideoWidget::sltRecordVideoWidgetClose()
{
    if (player)
        player->Stop();
    close();
}

void recordVideoWidget::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closed)
        return;
    closed = true;
    loadingTimer->stop();

    // The bars may be the senders of what led here (the title bar's close button): they go
    // through the event loop. Closing the tool bar keeps the pupil's volume for the next replay.
    if (toolbar) {
        toolbar->close();
        toolbar->deleteLater();
        toolbar = nullptr;
    }
    if (titlebar) {
        titlebar->hide();
        titlebar->deleteLater();
        titlebar = nullptr;
    }
    releasePlayer();
    if (PlaybackHost *host = PlaybackHost::get())
        host->resetPlaybackFlag();

    // The receiver may delete this window: nothing of it is touched after the signal.
    emit signalRecordVideoWidgetClose();
}

void recordVideoWidget::showEvent(QShowEvent *event)
{
    // The window is shown full screen right away; Qt must treat it as mapped already.
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}
