/*
 * Tests of recordVideoWidget, the full-screen replay window, using a video URL that names no
 * existing file and a loopback RecordingServer that serves the chat page from replaytestkit.
 * initTestCase installs the server's responder and the qApp properties the window reads; each test
 * then opens a fresh window. Pointer moves are sent as synthetic QMouseEvents carrying global
 * positions. The tests wait until the bars' QPropertyAnimation children stop before checking
 * visibility or geometry. Other tests check the chatLayout arithmetic, the per-second
 * computeDanmaku calls, each way of closing, and the volume kept between windows.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include "playback/recordvideotitlebar.h"
#include "playback/recordvideotoolbar.h"
#include "playback/recordvideowidget.h"
#include "replaytestkit.h"
#include "settingutil.h"

// The full-screen replay window without a video: its layout, the chat page's clock, the bars and
// the ways it closes.
class TestRecordVideoWidget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir configDir;
    // A member, so its base URL stays valid for every window the tests open.
    RecordingServer server;
    // Height of the primary screen's full geometry, filled in by initTestCase. All pointer y
    // values are derived from it.
    int screenHeight = 0;

    void moveTo(QWidget *window, int y)
    {
        // x is a third of the way across the window, and only y matters to the bars. sendEvent
        // delivers synchronously, so the window has reacted before the next line runs.
        const QPoint global(window->width() / 3, y);
        QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window, &move);
    }

    static recordVideoToolbar *toolbarOf(QWidget *window)
    {
        return window->findChild<recordVideoToolbar *>();
    }
    static recordVideoTitlebar *titlebarOf(QWidget *window)
    {
        return window->findChild<recordVideoTitlebar *>();
    }

    // A slide of the tool bar is running towards the given top edge.
    static bool slidingTo(QWidget *bar, int y)
    {
        // A slide-out of the tool bar ends at y = screen height, just below the screen, so passing
        // that y detects one that is still running.
        const auto animations = bar->findChildren<QPropertyAnimation *>();
        for (QPropertyAnimation *a : animations) {
            if (a->state() == QAbstractAnimation::Running && a->endValue().toRect().y() == y)
                return true;
        }
        return false;
    }
    // True once neither bar has a running animation. Tests poll it with QTRY_VERIFY before
    // checking where the bars ended up.
    static bool settled(QWidget *window)
    {
        for (QWidget *bar :
             {static_cast<QWidget *>(toolbarOf(window)), static_cast<QWidget *>(titlebarOf(window))}) {
            for (QPropertyAnimation *a : bar->findChildren<QPropertyAnimation *>()) {
                if (a->state() == QAbstractAnimation::Running)
                    return false;
            }
        }
        return true;
    }

    // Owned by a unique_ptr, so each test's window is destroyed when the test ends.
    std::unique_ptr<recordVideoWidget> openWindow()
    {
        auto window = std::make_unique<recordVideoWidget>();
        return window;
    }

    // Bars in, finished sliding.
    void showBars(QWidget *window)
    {
        // Ten pixels from the bottom lies inside the 80-pixel bottom zone that barZones shows
        // calls the bars in.
        moveTo(window, screenHeight - 10);
        QTRY_VERIFY(settled(window));
        QVERIFY(toolbarOf(window)->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        QVERIFY(server.isRunning());
        replaytest::serveChatPage(server);
        // A file URL to a file that does not exist; tests only inspect the window, its bars and
        // the chat page.
        replaytest::setReplayProperties(QStringLiteral("file:///nonexistent/lesson.mp4"), server, 4);
        screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    }

    void chatLayout_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("chatRect");
        QTest::newRow("1920x1080, 16:9") << QSize(1920, 1080) << QRect(1440, 360, 480, 720);
        QTest::newRow("3840x2160, 16:9") << QSize(3840, 2160) << QRect(2880, 720, 960, 1440);
        // In the rows, the chat column is the right quarter of the 16:9 area centred in the
        // screen, two thirds of that area's height, flush with its bottom. For 1920x1080 that
        // gives 480 wide, 720 high, at x 1440 and y 360.
        QTest::newRow("1366x768, wider by the text") << QSize(1366, 768) << QRect(1024, 255, 341, 513);
        QTest::newRow("2560x1080, wider") << QSize(2560, 1080) << QRect(1760, 360, 480, 720);
        // The 16:9 area of a 1920-wide screen is 1080 high and starts 60 down. Its bottom is 1140,
        // so the chat column starts at 1140 - 720 = 420.
        QTest::newRow("1920x1200, narrower") << QSize(1920, 1200) << QRect(1440, 420, 480, 720);
        QTest::newRow("1280x1024, narrower") << QSize(1280, 1024) << QRect(960, 392, 320, 480);
        // A zero-sized screen gives an empty rectangle.
        QTest::newRow("no screen") << QSize(0, 0) << QRect();
    }

    void chatLayout()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, chatRect);
        const recordVideoWidget::ChatLayout layout =
            recordVideoWidget::chatLayout(screen.width(), screen.height());
        QCOMPARE(layout.chatRect, chatRect);
        QCOMPARE(layout.chatSize, chatRect.size());
    }

    void chatViewOverChatColumn()
    {
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *chat = window->findChild<QWebEngineView *>(QStringLiteral("WebChat"));
        QVERIFY(chat);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The view sits exactly where chatLayout puts it for the primary screen.
        QCOMPARE(chat->geometry(), recordVideoWidget::chatLayout(screen.width(), screen.height()).chatRect);
        // The chat page of this lesson and pupil was asked for.
        QTRY_VERIFY(server.requestCount() > 0);
        bool asked = false;
        for (const RecordedRequest &r : server.requests())
            asked = asked || r.target == "/slecture/interact/chat-replay/7301?studentId=42";
        QVERIFY(asked);
    }

    void danmakuFollowsTime_data()
    {
        QTest::addColumn<QList<qlonglong>>("times");
        QTest::addColumn<QVariantList>("seconds");
        // Milliseconds become whole seconds by cutting off the fraction: 999 gives 0 and 61999
        // gives 61. The same second sent twice reaches the page twice.
        QTest::newRow("whole seconds") << QList<qlonglong>{0, 999, 1000, 61999} << QVariantList{0, 0, 1, 61};
        QTest::newRow("same second twice") << QList<qlonglong>{5000, 5400} << QVariantList{5, 5};
    }

    // The clock reaches the page whether the chat is shown or not.
    void danmakuFollowsTime()
    {
        QFETCH(QList<qlonglong>, times);
        QFETCH(QVariantList, seconds);
        auto window = openWindow();
        auto *chat = window->findChild<QWebEngineView *>(QStringLiteral("WebChat"));
        // The chat starts hidden, yet the clock must still reach it.
        QVERIFY(chat->isHidden());
        // Waits until the page script defines computeDanmaku; calls made before that would never
        // be recorded.
        QTRY_VERIFY(replaytest::pageReady(chat));
        for (qlonglong t : times)
            window->sltTimeChanged(t);
        // Polled, since the calls may reach the page after sltTimeChanged returns.
        QTRY_COMPARE(replaytest::danmakuCalls(chat), seconds);
    }

    void barZones_data()
    {
        QTest::addColumn<bool>("shownBefore");
        // Two negative values are special: -1 means the middle of the screen and -2 means a
        // quarter of its height, as decoded in barZones.
        QTest::addColumn<int>("fromBottom"); // y = screen height - fromBottom; negative: y = -fromBottom
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("hidden, bottom edge") << false << 10 << true;
        QTest::newRow("hidden, 79 from the bottom") << false << 79 << true;
        // The bottom zone is 79 pixels deep: 79 from the bottom calls the bars, 80 does not. The
        // top zone likewise ends before y = 80.
        QTest::newRow("hidden, 80 from the bottom") << false << 80 << false;
        QTest::newRow("hidden, top edge") << false << -10 << true;
        QTest::newRow("hidden, y = 80") << false << -80 << false;
        QTest::newRow("shown, middle") << true << -1 << false;
        // Bars already shown stay shown at y = 81 and at a quarter of the height; only the middle
        // sends them away.
        QTest::newRow("shown, y = 81") << true << -81 << true;
        QTest::newRow("shown, quarter height is no middle") << true << -2 << true;
    }

    void barZones()
    {
        QFETCH(bool, shownBefore);
        QFETCH(int, fromBottom);
        QFETCH(bool, shownAfter);
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (shownBefore)
            showBars(window.get());
        int y = fromBottom >= 0 ? screenHeight - fromBottom : -fromBottom;
        if (fromBottom == -1)
            y = screenHeight / 2;
        if (fromBottom == -2)
            y = int(screenHeight / 4.0);
        moveTo(window.get(), y);
        // Waits for any slide to finish, so visibility and geometry are read at rest.
        QTRY_VERIFY(settled(window.get()));
        QCOMPARE(toolbarOf(window.get())->isVisible(), shownAfter);
        QCOMPARE(titlebarOf(window.get())->isVisible(), shownAfter);
        if (shownAfter) {
            // Shown bars end flush with the screen: the tool bar's last row at the bottom pixel,
            // the title bar at the top.
            QCOMPARE(toolbarOf(window.get())->geometry().bottom(), screenHeight - 1);
            QCOMPARE(titlebarOf(window.get())->geometry().top(), 0);
        }
    }

    // The page takes the pointer over the chat column; the bars still follow it there.
    void barsFollowPointerOverChat()
    {
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *chat = window->findChild<QWebEngineView *>(QStringLiteral("WebChat"));
        // Shown so the page covers the chat column. Its focusProxy, the widget that takes the
        // page's input, appears only once the page has loaded.
        chat->show();
        QTRY_VERIFY(replaytest::pageReady(chat));
        QTRY_VERIFY(chat->focusProxy());
        QWidget *page = chat->focusProxy();
        const QPoint global(chat->geometry().center().x(), screenHeight - 10);
        QMouseEvent move(QEvent::MouseMove, page->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent to the page's own widget rather than the window, at the chat's centre x and inside
        // the bottom zone.
        QApplication::sendEvent(page, &move);
        // Checked without waiting: the tool bar is visible as soon as it is called in.
        QVERIFY(toolbarOf(window.get())->isVisible());
    }

    // A slide-out that ends after the bars were called back must not hide them.
    void slideInDuringSlideOut()
    {
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        showBars(window.get());
        // The middle of the screen starts a slide-out towards y = screen height.
        moveTo(window.get(), screenHeight / 2);
        QVERIFY(slidingTo(toolbarOf(window.get()), screenHeight));
        // Calls the bars back while the slide-out is still running.
        moveTo(window.get(), screenHeight - 5);
        QTRY_VERIFY(settled(window.get()));
        QVERIFY(toolbarOf(window.get())->isVisible());
        QVERIFY(titlebarOf(window.get())->isVisible());
        // The bar ends fully in, with its top 80 pixels above the screen's bottom edge.
        QCOMPARE(toolbarOf(window.get())->y(), screenHeight - 80);
    }

    void minimiseSlidesBarsOut()
    {
        auto window = openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        showBars(window.get());
        auto *minimize = titlebarOf(window.get())->findChild<QPushButton *>(QStringLiteral("minimizeButton"));
        QTest::mouseClick(minimize, Qt::LeftButton);
        // The slide-out has started and the window is minimised at once; the bars are hidden only
        // after the slide ends.
        QVERIFY(slidingTo(toolbarOf(window.get()), screenHeight));
        QVERIFY(window->isMinimized());
        QTRY_VERIFY(!toolbarOf(window.get())->isVisible());
        QVERIFY(!titlebarOf(window.get())->isVisible());
    }

    void closePaths_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("title bar close button") << "button";
        QTest::newRow("close request") << "close";
        QTest::newRow("window system close") << "system";
    }

    // Every close reports once, and the receiver may delete the window from within the report.
    void closePaths()
    {
        QFETCH(QString, how);
        // A raw pointer held by QPointer, since the window deletes itself through deleteLater and
        // the QPointer then turns null.
        QPointer<recordVideoWidget> window = new recordVideoWidget;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        showBars(window);
        QPointer<recordVideoToolbar> toolbar = toolbarOf(window);
        QPointer<recordVideoTitlebar> titlebar = titlebarOf(window);
        QSignalSpy closed(window.data(), &recordVideoWidget::signalRecordVideoWidgetClose);
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        // As the Controller does it: deleted through the event loop.
        connect(window.data(), &recordVideoWidget::signalRecordVideoWidgetClose, window.data(),
                &QObject::deleteLater);

        if (how == "button") {
            QTest::mouseClick(titlebar->findChild<QPushButton *>(QStringLiteral("closeButton")),
                              Qt::LeftButton);
        } else if (how == "close") {
            QVERIFY(window->close());
        } else {
            // Sent to the QWindow, the path a close from the window system takes.
            QCloseEvent event;
            QApplication::sendEvent(window->windowHandle(), &event);
        }
        // Each of the three ways of closing gives exactly one report.
        QCOMPARE(closed.count(), 1);
        // Closing the replay never ends the program, even with no other window shown.
        QCOMPARE(lastWindowClosed.count(), 0);
        // The bars go through the event loop too: the button that closed is still on the stack.
        QVERIFY(titlebar);
        // The tool bar is hidden synchronously, even though its deletion waits for the event loop.
        QVERIFY(!toolbar->isVisible());
        // QTRY spins the event loop until the deferred deletions have run. The title bar is
        // checked last, after the tool bar is gone.
        QTRY_VERIFY(!window);
        QTRY_VERIFY(!toolbar);
        QVERIFY(!titlebar);
    }

    void secondCloseReportsNothing()
    {
        auto window = openWindow();
        QSignalSpy closed(window.get(), &recordVideoWidget::signalRecordVideoWidgetClose);
        // Slot, close() and slot again together give a single report, on a window that was never
        // shown.
        window->sltRecordVideoWidgetClose();
        window->close();
        window->sltRecordVideoWidgetClose();
        QCOMPARE(closed.count(), 1);
    }

    // The volume the pupil left the tool bar at is kept for the next replay; a replay closed
    // before its video started (it failed, or a lesson or the end of the login closed it) never
    // showed the stored volume, and leaves it as it was.
    void closeKeepsVolume_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("expected");
        QTest::newRow("moved to 35 while playing") << true << 35;
        // Without initVolume the slider keeps its constructor value, and closing must leave the
        // stored 80 untouched.
        QTest::newRow("closed before the video started") << false << 80;
    }

    void closeKeepsVolume()
    {
        QFETCH(bool, started);
        QFETCH(int, expected);
        SettingUtil::getInstance()->setValue(QStringLiteral("volume"), 80);
        auto window = openWindow();
        auto *volume = toolbarOf(window.get())->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        if (started) {
            toolbarOf(window.get())->initVolume();
            QCOMPARE(volume->value(), 80);
            volume->setValue(35);
        }
        // The next window starts from whatever this close left in the setting.
        window->close();
        auto next = openWindow();
        toolbarOf(next.get())->initVolume();
        QCOMPARE(toolbarOf(next.get())->findChild<QSlider *>(QStringLiteral("volumeSlider"))->value(),
                 expected);
    }
};

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts set before the QApplication is created, so this
    // main takes the place of QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestRecordVideoWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordvideowidget.moc"
