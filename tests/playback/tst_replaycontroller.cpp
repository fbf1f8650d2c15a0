#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "controllertest.h"
#include "kit/appproperties.h"
#include "core/controller.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "lessonsim.h"
#include "libvlcspy.h"
#include "portal/loginprogressdialog.h"
#include "portal/mainwidget.h"
#include "kit/messageboxdiallog.h"
#include "recordingserver.h"
#include "playback/recordvideotitlebar.h"
#include "playback/recordvideowidget.h"
#include "replaytestkit.h"
#include "settingutil.h"
#include "testclip.h"

namespace {

// The demo scenario's pupil and its three-pane lessons: 3101 gets a recording, 3201 has none.
constexpr int kStudentId = 52001;
constexpr qint64 kRecordedLesson = 3101;
// Long enough that a chat replay page which loads late under a slow build still sees the clock
// move; nothing here waits for the clip to end.
constexpr int kClipSeconds = 30;
constexpr qint64 kUnrecordedLesson = 3201;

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

} // namespace

// The Controller's side of the full-screen replay, opened the way the course page's "CHAT-REPLAY"
// opens it, against lessonsim serving the lesson's recording and its chat replay page.
class TestReplayController : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QPointer<MainWidget> main;
    QString clip;

    QString recordingUrl(qint64 lessonId) const
    {
        return QStringLiteral("%1/record/%2.mp4").arg(sim->baseUrl()).arg(lessonId);
    }

    // What the page bridge stores for a three-pane "CHAT-REPLAY", then its call.
    void openReplay(const QString &path, qint64 lessonId = kRecordedLesson)
    {
        qApp->setProperty("lessonId", int(lessonId));
        qApp->setProperty("studentId", kStudentId);
        qApp->setProperty("lessonName", QStringLiteral("第1讲 回放"));
        qApp->setProperty("liveMode", 4);
        controller->setLiveMode(4);
        qApp->setProperty("recordVideoPath", path);
        controller->showThreeSplitScreenPlayBackWidget();
    }

    static recordVideoWidget *replayWindow()
    {
        const QList<recordVideoWidget *> windows = windowsOf<recordVideoWidget>();
        return windows.size() == 1 ? windows.first() : nullptr;
    }

    static bool loadingShown()
    {
        for (LoginProgressDialog *dialog : windowsOf<LoginProgressDialog>()) {
            if (dialog->isVisible())
                return true;
        }
        return false;
    }

    // The whole seconds the chat replay page was given, in order.
    QList<int> danmakuSeconds() const
    {
        QList<int> seconds;
        for (const lessonsim::PageEvent &event : sim->pageEvents(QStringLiteral("call"))) {
            if (event.page != QLatin1String("chatReplay"))
                continue;
            const QString text = event.text;
            if (!text.startsWith(QLatin1String("computeDanmaku(")) || !text.endsWith(QLatin1Char(')')))
                continue;
            seconds << text.mid(15, text.size() - 16).toInt();
        }
        return seconds;
    }

    // Closes the replay through its title bar's close button or as any other close request does.
    void closeReplay(recordVideoWidget *window, bool titleBar)
    {
        if (titleBar) {
            auto *titlebar = window->findChild<recordVideoTitlebar *>();
            QVERIFY(titlebar);
            auto *close = titlebar->findChild<QPushButton *>(QStringLiteral("closeButton"));
            QVERIFY(close);
            close->click();
        } else {
            QVERIFY(window->close());
        }
    }

    // After any close: the window is gone, the next replay may open, the pupil is back on the
    // main window.
    void checkClosed(const QPointer<recordVideoWidget> &window)
    {
        QTRY_VERIFY(!window);
        QVERIFY(!controller->isPlaybackOpen());
        QTRY_VERIFY(!loadingShown());
        QVERIFY(main->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useConfigDir(dir.filePath(QStringLiteral("config")));
        // The usage analytics and the engine write into the working directory.
        QVERIFY(QDir::setCurrent(dir.path()));

        QString error;
        clip = playertest::makeTestClip(dir.path(), kClipSeconds, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));

        sim = startLessonSimForProgram(nullptr, &error);
        QVERIFY2(sim, qPrintable(error));
        QVERIFY(sim->setRecording(kRecordedLesson, clip));

        // Logged in as the login window leaves the pupil: the sign-in carries the pupil's token.
        // Logged in as the login window leaves the pupil: the sign-in carries the pupil's token.
        QVERIFY2(logInThroughService(nullptr, &error), qPrintable(error));

        controller = startControllerWithWindows(dir.filePath(QStringLiteral("config")));
        QVERIFY(controller->loginWidget());
        main = controller->mainWidget();
        QVERIFY(main);
    }

    void init()
    {
        sim->clearRecords();
        // The pupil is elsewhere; only the end of a replay brings the main window back.
        controller->hideMainWidget();
        QVERIFY(!controller->isPlaybackOpen());
        QVERIFY(!replayWindow());
    }

    void cleanup()
    {
        if (recordVideoWidget *window = replayWindow())
            window->close();
        for (MessageBoxDiallog *box : shownMessageBoxes())
            box->close();
        QTRY_VERIFY(windowsOf<recordVideoWidget>().isEmpty());
        QTRY_VERIFY(windowsOf<LoginProgressDialog>().isEmpty());
    }

    void cleanupTestCase() { controller->hideMainWidget(); }

    // The replay opens behind the loading indicator, shows itself when the video has its length,
    // keeps the chat page at the video's second and signs the pupil in once it is open.
    void replayOpensAndSignsIn()
    {
        openReplay(recordingUrl(kRecordedLesson));
        QVERIFY(controller->isPlaybackOpen());
        QPointer<recordVideoWidget> window = replayWindow();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(loadingShown());
        QCOMPARE(window->parentWidget(), main.data());
        QVERIFY(sim->requests(QStringLiteral("signIn")).isEmpty());

        // A second request while it is open opens nothing more.
        openReplay(recordingUrl(kRecordedLesson));
        QCOMPARE(windowsOf<recordVideoWidget>().size(), 1);
        QCOMPARE(windowsOf<LoginProgressDialog>().size(), 1);

        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY(!loadingShown());
        QVERIFY(!main->isVisible());
        QVERIFY(!sim->requests(QStringLiteral("recording")).isEmpty());

        // The chat replay page follows the video clock second by second within the clip. Calls
        // made before the page had loaded are lost, and the page reports each call on its own, so
        // they may arrive out of order.
        auto reached = [this](int second) {
            const QList<int> seconds = danmakuSeconds();
            return !seconds.isEmpty() && *std::max_element(seconds.begin(), seconds.end()) >= second;
        };
        // Two different seconds at least: on a loaded machine the page may load late and have
        // seen only one call when the clock is already at two.
        auto followed = [this]() {
            const QList<int> seconds = danmakuSeconds();
            return !seconds.isEmpty() && *std::min_element(seconds.begin(), seconds.end()) <
                                             *std::max_element(seconds.begin(), seconds.end());
        };
        QTRY_VERIFY(reached(2) && followed());
        const QList<int> seconds = danmakuSeconds();
        QStringList shown;
        for (int second : seconds)
            shown << QString::number(second);
        const int first = *std::min_element(seconds.begin(), seconds.end());
        const int last = *std::max_element(seconds.begin(), seconds.end());
        QVERIFY2(first >= 0 && first < last && last <= kClipSeconds, qPrintable(shown.join(',')));
        for (int second = first; second <= last; ++second)
            QVERIFY2(seconds.contains(second), qPrintable(shown.join(',')));

        QTRY_COMPARE(sim->signIns().size(), 1);
        QCOMPARE(sim->signIns().first().lessonId, kRecordedLesson);
        QCOMPARE(sim->signIns().first().studentId, qint64(kStudentId));
        const lessonsim::RecordedRequest signIn = sim->requests(QStringLiteral("signIn")).first();
        QVERIFY(signIn.signatureOk);
        QCOMPARE(signIn.code, 0);
        QCOMPARE(signIn.queryValue(QStringLiteral("lesson_id")), QString::number(kRecordedLesson));
        QCOMPARE(signIn.queryValue(QStringLiteral("student_id")), QString::number(kStudentId));
        QVERIFY(controller->isPlaybackOpen());
    }

    // Whichever way the replay closes, the pupil gets the main window back and can replay again.
    void closePaths_data()
    {
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("title bar close button") << true;
        QTest::newRow("window closed otherwise") << false;
    }

    void closePaths()
    {
        QFETCH(bool, titleBar);
        for (int replay = 1; replay <= 2; ++replay) {
            openReplay(recordingUrl(kRecordedLesson));
            QPointer<recordVideoWidget> window = replayWindow();
            QVERIFY2(window, qPrintable(QStringLiteral("replay %1 did not open").arg(replay)));
            QTRY_VERIFY(window->isVisible());
            closeReplay(window, titleBar);
            checkClosed(window);
            if (QTest::currentTestFailed())
                return;
            controller->hideMainWidget();
        }
    }

    // A replay closed while its video is still loading takes the loading indicator with it.
    void closedWhileLoading()
    {
        openReplay(recordingUrl(kRecordedLesson));
        QPointer<recordVideoWidget> window = replayWindow();
        QVERIFY(window);
        QVERIFY(loadingShown());
        QVERIFY(window->close());
        checkClosed(window);
    }

    // A video that cannot be played ends the replay: the player is released, the indicator
    // closes, the pupil is back on the main window with a message, and the next replay opens.
    void failedVideo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("no recording on the service") << QStringLiteral("@base/record/%1.mp4");
        QTest::newRow("service unreachable") << QStringLiteral("http://127.0.0.1:@port/record/3101.mp4");
        QTest::newRow("missing file") << QStringLiteral("file:///nonexistent/lesson-3101.mp4");
    }

    void failedVideo()
    {
        QFETCH(QString, url);
        url.replace(QLatin1String("@base"), sim->baseUrl())
            .replace(QLatin1String("@port"), QString::number(unusedLoopbackPort()));
        if (url.contains(QLatin1String("%1")))
            url = url.arg(kUnrecordedLesson);

        LibvlcSpy::get().reset();
        openReplay(url, kUnrecordedLesson);
        QPointer<recordVideoWidget> window = replayWindow();
        QVERIFY(window);

        QTRY_VERIFY(!shownMessageBoxes().isEmpty());
        QCOMPARE(shownMessageBoxes().size(), 1);
        QVERIFY(replaytest::boxSays(shownMessageBoxes().first(),
                                    QString::fromUtf8(recordVideoWidget::videoFailedText)));
        checkClosed(window);
        QVERIFY(LibvlcSpy::get().playersCreated >= 1);
        QCOMPARE(LibvlcSpy::get().playersReleased, LibvlcSpy::get().playersCreated);

        shownMessageBoxes().first()->close();
        QTRY_VERIFY(shownMessageBoxes().isEmpty());
        openReplay(recordingUrl(kRecordedLesson));
        QVERIFY(replayWindow());
        QTRY_VERIFY(replayWindow() && replayWindow()->isVisible());
    }

    // The two-pane playback's player: a video it cannot open ends the playback the same way.
    void twoPanePlayerThatCannotOpen()
    {
        qApp->setProperty("recordVideoPath", recordingUrl(kRecordedLesson));
        LibvlcSpy::get().reset();
        LibvlcSpy::get().failMedia = true;
        controller->createPlayer();
        QVERIFY(controller->hasPlayer());
        controller->startPlayer();
        LibvlcSpy::get().failMedia = false;

        QTRY_VERIFY(!controller->hasPlayer());
        QTRY_COMPARE(shownMessageBoxes().size(), 1);
        QVERIFY(replaytest::boxSays(shownMessageBoxes().first(),
                                    QString::fromUtf8(recordVideoWidget::videoFailedText)));
        QVERIFY(main->isVisible());
        QCOMPARE(controller->resumePlayer(), int(Controller::NoObject));
        QCOMPARE(controller->setPlayerRate(1.5f), int(Controller::NoObject));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReplayController test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replaycontroller.moc"
