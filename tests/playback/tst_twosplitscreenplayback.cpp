#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

#include "controllertest.h"
#include "kit/appproperties.h"
#include "core/controller.h"
#include "kit/messageboxdiallog.h"
#include "lessonsim.h"
#include "libvlcspy.h"
#include "live/threesplitscreentitlewidget.h"
#include "pagescript.h"
#include "playback/imslider.h"
#include "playback/recordvideowidget.h"
#include "playback/twosplitscreenplaybacktoolbarwidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/loginprogressdialog.h"
#include "portal/mainwidget.h"
#include "replaytestkit.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "settingutil.h"
#include "testclip.h"

namespace {

// The demo scenario's pupil and its two-pane lesson with a recording.
constexpr int kStudentId = 52001;
constexpr qint64 kTwoPaneLesson = 3102;
constexpr char kLessonName[] = "第2讲 图形的面积";

template <typename T> QList<T *> windowsOf()
{
    QList<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(w))
            found << window;
    }
    return found;
}

QList<MessageBoxDiallog *> shownMessageBoxes()
{
    QList<MessageBoxDiallog *> shown;
    for (MessageBoxDiallog *box : windowsOf<MessageBoxDiallog>()) {
        if (box->isVisible())
            shown << box;
    }
    return shown;
}

bool loadingShown()
{
    for (LoginProgressDialog *dialog : windowsOf<LoginProgressDialog>()) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

QPushButton *button(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// The two-pane replay opened through the Controller as the course page's "CHAT-REPLAY" (live mode
// 5) opens it, against lessonsim serving the lesson's recording and its chat replay page.
class TestTwoSplitScreenPlayback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QPointer<MainWidget> main;
    TwoSplitScreenPlaybackWidget *window = nullptr;
    QString clip;

    QString recordingUrl(qint64 lessonId = kTwoPaneLesson) const
    {
        return QStringLiteral("%1/record/%2.mp4").arg(sim->baseUrl()).arg(lessonId);
    }

    // What the page bridge stores for a two-pane "CHAT-REPLAY", then its call.
    void openReplay(const QString &path)
    {
        qApp->setProperty("lessonId", int(kTwoPaneLesson));
        qApp->setProperty("studentId", kStudentId);
        qApp->setProperty("lessonName", QString::fromUtf8(kLessonName));
        qApp->setProperty("liveMode", 5);
        controller->setLiveMode(5);
        qApp->setProperty("recordVideoPath", path);
        controller->showTwoSplitScreenPlaybackWidget();
    }

    // Opens the lesson's recording and waits until the replay plays with its chat page ready.
    void openAndWaitPlaying()
    {
        openReplay(recordingUrl());
        QVERIFY(controller->isPlaybackOpen());
        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY(!loadingShown());
        QTRY_VERIFY(chatPageReady());
    }

    bool chatPageReady() const
    {
        for (const lessonsim::PageEvent &event : sim->pageEvents(QStringLiteral("ready"))) {
            if (event.page == QLatin1String("chatReplay"))
                return true;
        }
        return false;
    }

    // After any end: nothing plays, the next replay may open, the pupil is back on the main window.
    void checkEnded()
    {
        QTRY_VERIFY(!controller->hasPlayer());
        QVERIFY(!controller->isPlaybackOpen());
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(!loadingShown());
        QVERIFY(main->isVisible());
        QCOMPARE(LibvlcSpy::get().playersReleased, LibvlcSpy::get().playersCreated);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useConfigDir(dir.filePath(QStringLiteral("config")));
        QVERIFY(QDir::setCurrent(dir.path()));

        QString error;
        clip = playertest::makeTestClip(dir.path(), 6, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));

        sim = startLessonSimForProgram(nullptr, &error);
        QVERIFY2(sim, qPrintable(error));
        QVERIFY(sim->setRecording(kTwoPaneLesson, clip));

        QVERIFY2(logInThroughService(nullptr, &error), qPrintable(error));

        controller = startControllerWithWindows(dir.filePath(QStringLiteral("config")));
        QVERIFY(controller->loginWidget());
        main = controller->mainWidget();
        QVERIFY(main);
        window = controller->twoSplitScreenPlaybackWidget();
        QVERIFY(window);
        QCOMPARE(window->parentWidget(), main.data());
        QVERIFY(!window->isVisible());
    }

    void init()
    {
        sim->clearRecords();
        sim->clearFaults();
        LibvlcSpy::get().reset();
        controller->hideMainWidget();
        QVERIFY(!controller->isPlaybackOpen());
        QVERIFY(!controller->hasPlayer());
    }

    void cleanup()
    {
        controller->setPlayerLoadingTimeout(0);
        if (window->isVisible() || controller->hasPlayer())
            window->close();
        for (MessageBoxDiallog *box : shownMessageBoxes())
            box->close();
        sim->releaseHungRequests();
        QTRY_VERIFY(!controller->hasPlayer());
        QTRY_VERIFY(windowsOf<LoginProgressDialog>().isEmpty());
    }

    void cleanupTestCase() { controller->hideMainWidget(); }

    // The replay opens behind the loading indicator, shows itself with the video's length, and
    // its chat page follows the clock in whole seconds and talks to the program through "bridge".
    void replayOpensAndFollowsTheClock()
    {
        openReplay(recordingUrl());
        QVERIFY(controller->isPlaybackOpen());
        QVERIFY(controller->hasPlayer());
        QVERIFY(!window->isVisible());
        QVERIFY(loadingShown());

        // A second request while it is open opens nothing more.
        openReplay(recordingUrl());
        QCOMPARE(LibvlcSpy::get().playersCreated, 1);
        QCOMPARE(windowsOf<LoginProgressDialog>().size(), 1);

        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY(!loadingShown());
        QVERIFY(!sim->requests(QStringLiteral("recording")).isEmpty());
        QCOMPARE(window->titleBar()->lessonName(), QString::fromUtf8(kLessonName));
        QCOMPARE(window->size(), QGuiApplication::primaryScreen()->geometry().size());
        QCOMPARE(window->videoWidget()->width(),
                 TwoSplitScreenPlaybackWidget::videoPaneWidth(window->width(), window->height()));
        QVERIFY(
            LibvlcSpy::get().xwindows.isEmpty() ||
            LibvlcSpy::get().xwindows.contains(static_cast<unsigned int>(window->videoWidget()->winId())));
        QTRY_VERIFY(chatPageReady());
        const QUrl chat = window->webEngineView->url();
        QCOMPARE(chat.path(), QStringLiteral("/slecture/interact/chat-replay/%1").arg(kTwoPaneLesson));
        QCOMPARE(chat.query(), QStringLiteral("studentId=%1").arg(kStudentId));

        // The clock's whole seconds reach the page, in the order given, with no player time in
        // between (the three calls are made without returning to the event loop).
        QWebEngineView *view = window->webEngineView;
        evaluate(view, QStringLiteral(
                           "window.seen = []; (function () { var f = window.computeDanmaku;"
                           " window.computeDanmaku = function (n) { window.seen.push(n); f(n); }; })()"));
        window->onCurrentTime(61999);
        window->onCurrentTime(999);
        window->onCurrentTime(3723000);
        QString seen;
        QTRY_VERIFY((seen = evaluate(view, QStringLiteral("window.seen.join(',')")).toString())
                        .contains(QStringLiteral("61,0,3723")));
        window->onPositionChanged(1.0f);
        QCOMPARE(window->toolBar()->horizontalSliderPlayProgress->value(), 100);

        // A message of the chat page reaches the program through the page's bridge: the notice it
        // asks for runs modally, so it is read and answered from a timer.
        const QString notice = QStringLiteral("回放页提示");
        auto said = std::make_shared<bool>(false);
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [said, notice]() {
            for (MessageBoxDiallog *box : shownMessageBoxes()) {
                *said = *said || replaytest::boxSays(box, notice);
                box->close();
            }
        });
        answer.start(50);
        view->page()->runJavaScript(QStringLiteral("vantrelSim.send('ALERT', {msg: '%1'})").arg(notice));
        QTRY_VERIFY(*said);
        answer.stop();
        QTRY_VERIFY(shownMessageBoxes().isEmpty());

        // The bars slide in near the top of the screen; the window is grabbed with them.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 10),
                         window->videoWidget()->mapToGlobal(QPoint(200, 10)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window->videoWidget(), &move);
        QVERIFY(window->areBarsShown());
        QTRY_VERIFY(window->titleBar()->isVisible() && window->titleBar()->y() == 0);
        QTRY_COMPARE(window->toolBar()->y(), QApplication::desktop()->height() - window->toolBar()->height());
        QDir().mkpath(QStringLiteral(VANTREL_BINARY_DIR "/screenshots"));
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(shot.save(QStringLiteral(VANTREL_BINARY_DIR "/screenshots/twosplitscreenplayback.png")));
    }

    // The toolbar's controls reach the player.
    void toolbarDrivesThePlayer()
    {
        openAndWaitPlaying();
        TwoSplitScreenPlaybackToolBarWidget *bar = window->toolBar();
        LibvlcSpy &spy = LibvlcSpy::get();

        button(bar, "pushButtonPlay")->click();
        QCOMPARE(spy.transport.last(), QStringLiteral("pause"));
        button(bar, "pushButtonPlay")->click();
        QCOMPARE(spy.transport.last(), QStringLiteral("play"));

        bar->horizontalSliderPlayProgress->setValue(50);
        emit bar->horizontalSliderPlayProgress->sliderReleased();
        QVERIFY(!spy.positions.isEmpty());
        QCOMPARE(spy.positions.last(), 0.5f);

        button(bar, "pushButtonReduce")->click();
        QVERIFY(!spy.rates.isEmpty());
        QCOMPARE(spy.rates.last(), 1.5f);

        button(bar, "pushButtonVolum")->click();
        QCOMPARE(spy.volumes.last(), 0);
        bar->horizontalSliderVolum->setValue(30);
        emit bar->horizontalSliderVolum->sliderReleased();
        QCOMPARE(spy.volumes.last(), 30);
    }

    // Whichever way the replay is closed, the player goes, the flag is cleared, the main window
    // returns, and a second replay opens with a toolbar that shows nothing of the first. A replay
    // is no live lesson: the service hears of no leave, whichever way it ends.
    void closePaths_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("leaveRequests");
        // clang-format off
        QTest::newRow("title bar close") << QStringLiteral("titleBar") << 0;
        QTest::newRow("title bar close, stale raised hand") << QStringLiteral("staleHand") << 0;
        QTest::newRow("system close") << QStringLiteral("system") << 0;
        QTest::newRow("Ctrl+F4") << QStringLiteral("ctrlF4") << 0;
        // clang-format on
    }

    void closePaths()
    {
        QFETCH(QString, how);
        QFETCH(int, leaveRequests);
        for (int replay = 1; replay <= 2; ++replay) {
            sim->clearRecords();
            openAndWaitPlaying();
            if (QTest::currentTestFailed())
                return;
            TwoSplitScreenPlaybackToolBarWidget *bar = window->toolBar();
            // Nothing of the first replay shows in the second.
            QVERIFY(!button(bar, "pushButtonPlay")->isChecked());
            QVERIFY(!button(bar, "pushButtonVolum")->isChecked());
            QCOMPARE(button(bar, "pushButton")->text(), QStringLiteral("1.0X"));
            QCOMPARE(bar->horizontalSliderVolum->value(), 100);
            // Left paused, muted and faster.
            button(bar, "pushButtonPlay")->click();
            button(bar, "pushButtonVolum")->click();
            button(bar, "pushButtonReduce")->click();
            bar->horizontalSliderVolum->setValue(20);

            if (how == QLatin1String("titleBar") || how == QLatin1String("staleHand")) {
                // A hand flag left over without an engine asks nothing and is cleared.
                qApp->setProperty("handsUp", how == QLatin1String("staleHand"));
                button(window->titleBar(), "pushButtonClose")->click();
                QVERIFY(shownMessageBoxes().isEmpty());
                QCOMPARE(qApp->property("handsUp").toBool(), false);
            } else if (how == QLatin1String("system")) {
                QVERIFY(window->close());
            } else {
                QAction *close = nullptr;
                for (QAction *action : window->actions()) {
                    if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+F4")))
                        close = action;
                }
                QVERIFY(close);
                close->trigger();
            }
            checkEnded();
            QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), leaveRequests);
            if (QTest::currentTestFailed())
                return;
            controller->hideMainWidget();
        }
    }

    // Minimise on the title bar minimises the replay window; the replay goes on.
    void minimise()
    {
        openAndWaitPlaying();
        button(window->titleBar(), "pushButtonMinimized")->click();
        QTRY_VERIFY(window->windowState().testFlag(Qt::WindowMinimized));
        QVERIFY(controller->hasPlayer());
        QVERIFY(controller->isPlaybackOpen());

        // Closed while minimised, the next replay still opens in sight.
        QVERIFY(window->close());
        checkEnded();
        controller->hideMainWidget();
        openAndWaitPlaying();
        QVERIFY(!window->windowState().testFlag(Qt::WindowMinimized));
    }

    // A video that fails or never starts ends in the notice and the main window, and the next
    // replay opens.
    void failedVideo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("stall");
        // clang-format off
        QTest::newRow("no recording on the service") << QStringLiteral("@base/record/3201.mp4") << false;
        QTest::newRow("missing file") << QStringLiteral("file:///nonexistent/lesson-3102.mp4") << false;
        QTest::newRow("recording stalls") << QStringLiteral("@base/record/3102.mp4") << true;
        // clang-format on
    }

    void failedVideo()
    {
        QFETCH(QString, url);
        QFETCH(bool, stall);
        url.replace(QLatin1String("@base"), sim->baseUrl());
        if (stall) {
            lessonsim::Fault fault;
            fault.kind = lessonsim::Fault::Hang;
            sim->setFault(QStringLiteral("recording"), fault);
            controller->setPlayerLoadingTimeout(2000);
        }
        openReplay(url);
        QTRY_VERIFY_WITH_TIMEOUT(!shownMessageBoxes().isEmpty(), 30000);
        QCOMPARE(shownMessageBoxes().size(), 1);
        QVERIFY(replaytest::boxSays(shownMessageBoxes().first(),
                                    QString::fromUtf8(recordVideoWidget::videoFailedText)));
        checkEnded();
        QVERIFY(LibvlcSpy::get().playersCreated >= 1);

        shownMessageBoxes().first()->close();
        QTRY_VERIFY(shownMessageBoxes().isEmpty());
        sim->clearFaults();
        sim->releaseHungRequests();
        controller->setPlayerLoadingTimeout(0);
        controller->hideMainWidget();
        openAndWaitPlaying();
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTwoSplitScreenPlayback test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twosplitscreenplayback.moc"
