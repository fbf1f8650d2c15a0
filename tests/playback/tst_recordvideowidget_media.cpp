/*
 * Tests the full-screen replay window against a generated 60-second clip, served either as a local
 * file or by a local recording server, with the chat page served by a second server. initTestCase
 * builds the clip once, keeps its bytes and installs the video server's responder. Each test then
 * builds the window through open(), which stores the replay properties, constructs the window
 * hidden and calls startPlay. It then polls until the window shows, a message box appears or the
 * window is deleted. The chat's clock calls, the toolbar time label and a screen grab are read
 * back to check playback and layout.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTime>
#include <QUrl>
#include <QWebEngineView>
#include <QtTest>

#include "kit/messageboxdiallog.h"
#include "kit/session.h"
#include "owndisplay.h"
#include "playback/recordvideotitlebar.h"
#include "playback/recordvideotoolbar.h"
#include "playback/recordvideowidget.h"
#include "replaytestkit.h"
#include "testclip.h"

namespace {

QWebEngineView *chatOf(QWidget *window)
{
    // Looks the chat view up by object name; callers dereference the result without a null check,
    // so a window without "WebChat" would crash the test.
    return window->findChild<QWebEngineView *>(QStringLiteral("WebChat"));
}

MessageBoxDiallog *shownMessageBox()
{
    // Scans top-level widgets because the failure message appears as its own window, even after
    // the replay is gone; returns the first visible box, or null when none shows.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<MessageBoxDiallog *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Long enough that no wait of a loaded machine sees the video end (an ended video draws nothing).
constexpr int kClipSeconds = 60;

// Distinct colours of the screen left of the chat, one sample every 40 pixels.
int coloursLeftOf(const QImage &shot, int left)
{
    QSet<QRgb> colours;
    // Samples a 40-pixel grid from x=0 up to but not including left, so left=400 gives 10 columns
    // times ceil(height/40) rows. A flat backdrop yields 1 colour and a drawn video frame many.
    for (int x = 0; x < left; x += 40) {
        for (int y = 0; y < shot.height(); y += 40)
            colours.insert(shot.pixel(x, y));
    }
    return colours.size();
}

bool ascending(const QVariantList &values)
{
    // Equal neighbours pass, so [1,1,2] is ascending and [2,1] is not; empty and one-element lists
    // count as ascending.
    for (int i = 1; i < values.size(); ++i) {
        if (values[i].toInt() < values[i - 1].toInt())
            return false;
    }
    return true;
}

} // namespace

// The full-screen replay with generated clips: it opens when the video reports its length, the
// chat follows the video clock above the video, and a video that fails or never starts ends the
// replay with a message.
class TestRecordVideoWidgetMedia : public QObject
{
    Q_OBJECT

private:
    // Holds the config directory and the clip, and is removed with the test object.
    QTemporaryDir dir;
    QString clip;
    RecordingServer chatServer;
    RecordingServer videoServer;
    // Read once so the responder can hand the whole file to every request from memory.
    std::string clipBytes;

    // Opened as the Controller opens it: built, hidden, started.
    std::unique_ptr<recordVideoWidget> open(const QString &url, int liveMode, int timeoutMs = 0)
    {
        // The replay properties and the chat server are set before the window exists, since
        // startPlay follows straight after construction.
        replaytest::setReplayProperties(url, chatServer, liveMode);
        auto window = std::make_unique<recordVideoWidget>();
        window->hide();
        // Zero keeps the window's own loading timeout; only the stalled row shortens it.
        if (timeoutMs > 0)
            window->setLoadingTimeout(timeoutMs);
        window->startPlay();
        return window;
    }

    QString httpClipUrl() const
    {
        return QString::fromStdString(videoServer.baseUrl()) + "/media/lesson.mp4";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Redirects configuration writes into the temporary directory for the whole run.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        QString error;
        clip = playertest::makeTestClip(dir.path(), kClipSeconds, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        clipBytes = file.readAll().toStdString();

        replaytest::serveChatPage(chatServer);
        // The lesson path answers with the clip, the stalled path is held unanswered so only the
        // loading timeout can end that replay, and any other path gets 404.
        videoServer.setResponder([this](const RecordedRequest &request) {
            CannedReply reply;
            if (request.path == "/media/lesson.mp4") {
                reply.contentType = "video/mp4";
                reply.body = clipBytes;
            } else if (request.path == "/media/stalled.mp4") {
                reply.mode = CannedReply::Mode::NeverAnswer;
            } else {
                reply.status = 404;
            }
            return reply;
        });
    }

    // Frees any request still held on the stalled path before the servers go away.
    void cleanupTestCase() { videoServer.releaseHeld(); }

    void replayFollowsVideoClock_data()
    {
        QTest::addColumn<bool>("overHttp");
        QTest::newRow("file") << false;
        QTest::newRow("network video") << true;
    }

    void replayFollowsVideoClock()
    {
        QFETCH(bool, overHttp);
        // Mode 4 is the three-pane layout, so the chat column is expected to be visible.
        auto window = open(overHttp ? httpClipUrl() : QUrl::fromLocalFile(clip).toString(), 4);
        QTRY_VERIFY(window->isVisible());
        QWebEngineView *chat = chatOf(window.get());
        QVERIFY(chat->isVisible());

        auto *toolbar = window->findChild<recordVideoToolbar *>();
        auto *timeLabel = toolbar->findChild<QLabel *>(QStringLiteral("timeLabel"));
        QTextDocument doc;
        doc.setHtml(timeLabel->text());
        // Accepts either 60 or 59 seconds as the total, for example "/00:01:00" or "/00:00:59",
        // since the reported length may fall just short of the clip.
        const QTime length = QTime(0, 0).addSecs(kClipSeconds);
        QVERIFY2(doc.toPlainText().endsWith(length.toString(QStringLiteral("/HH:mm:ss"))) ||
                     doc.toPlainText().endsWith(length.addSecs(-1).toString(QStringLiteral("/HH:mm:ss"))),
                 qPrintable(doc.toPlainText()));

        // The chat's clock follows the video, second by second.
        QTRY_VERIFY(replaytest::pageReady(chat));
        // Needs at least two calls with the last at second 2 or later, so the clock has really
        // moved.
        QTRY_VERIFY(replaytest::danmakuCalls(chat).size() >= 2 &&
                    replaytest::danmakuCalls(chat).constLast().toInt() >= 2);
        const QVariantList calls = replaytest::danmakuCalls(chat);
        QVERIFY2(ascending(calls), qPrintable(QVariant(calls).toStringList().join(',')));

        if (overHttp)
            return;
        // The chat shows above the video's native window, and the video draws the rest: many
        // colours where the courseware is. Both are read off the screen once a frame is up.
        const QRect chatRect = chat->geometry();
        const QColor page(replaytest::kChatColour);
        QImage shot;
        QColor inChat;
        int colours = 0;
        auto drawn = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            inChat = shot.pixelColor(chatRect.center());
            colours = coloursLeftOf(shot, chatRect.left());
            // The chat centre must be within 8 of the page colour on each channel, and more than 8
            // distinct colours must show left of the chat.
            return qAbs(inChat.red() - page.red()) < 8 && qAbs(inChat.green() - page.green()) < 8 &&
                   qAbs(inChat.blue() - page.blue()) < 8 && colours > 8;
        };
        QTRY_VERIFY2(drawn(), qPrintable(QStringLiteral("chat %1, %2 colours beside it")
                                             .arg(inChat.name())
                                             .arg(colours)));
        // Keeps the last grab so the layout can be inspected after the run.
        shot.save(QStringLiteral(VANTREL_BINARY_DIR "/recordvideowidget-chat-over-video.png"));
    }

    // The chat column is the opened lesson's: another lesson's mode stored while the video loads
    // (the course page asking for a lesson or a replay meanwhile) does not change it.
    void chatColumnOfOpenedLesson_data()
    {
        QTest::addColumn<int>("openedMode");
        QTest::addColumn<int>("storedMeanwhile"); // 0: nothing
        QTest::addColumn<bool>("chatShown");
        // Columns are opened mode, mode stored meanwhile and expected chat visibility; the chat
        // shows only when the opened mode is 4, whatever is stored later.
        QTest::newRow("two-pane") << 5 << 0 << false;
        QTest::newRow("three-pane, two-pane stored meanwhile") << 4 << 5 << true;
        QTest::newRow("two-pane, three-pane stored meanwhile") << 5 << 4 << false;
    }

    void chatColumnOfOpenedLesson()
    {
        QFETCH(int, openedMode);
        QFETCH(int, storedMeanwhile);
        QFETCH(bool, chatShown);
        auto window = open(QUrl::fromLocalFile(clip).toString(), openedMode);
        // Stored after startPlay, while the video is still loading.
        if (storedMeanwhile != 0)
            Session::setLiveMode(storedMeanwhile);
        QTRY_VERIFY(window->isVisible());
        QWebEngineView *chat = chatOf(window.get());
        QCOMPARE(chat->isVisible(), chatShown);
        if (chatShown)
            return;
        QTRY_VERIFY(replaytest::pageReady(chat));
        QTRY_VERIFY(!replaytest::danmakuCalls(chat).isEmpty());
    }

    void failedVideoEndsReplay_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("timeoutMs");
        // Only the stalled row shortens the timeout, to 1500 ms; the other two fail on their own.
        QTest::newRow("missing file") << QStringLiteral("file:///nonexistent/lesson-7301.mp4") << 0;
        QTest::newRow("server not found") << QStringLiteral("http://127.0.0.1:%1/lesson.mp4") << 0;
        QTest::newRow("never starts") << QStringLiteral("stalled") << 1500;
    }

    void failedVideoEndsReplay()
    {
        QFETCH(QString, url);
        QFETCH(int, timeoutMs);
        if (url.contains("%1"))
            url = url.arg(unusedLoopbackPort());
        if (url == "stalled")
            url = QString::fromStdString(videoServer.baseUrl()) + "/media/stalled.mp4";

        // Ownership moves to the close signal's deleteLater; the QPointer turns null once the
        // window is deleted.
        QPointer<recordVideoWidget> window = open(url, 4, timeoutMs).release();
        QSignalSpy closed(window.data(), &recordVideoWidget::signalRecordVideoWidgetClose);
        connect(window.data(), &recordVideoWidget::signalRecordVideoWidgetClose, window.data(),
                &QObject::deleteLater);

        QTRY_VERIFY(shownMessageBox());
        QVERIFY(replaytest::boxSays(shownMessageBox(), QStringLiteral("回放视频加载失败，请稍后重试")));
        // The replay must have announced its close exactly once.
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(!window);
        shownMessageBox()->close();
        QTRY_VERIFY(!shownMessageBox());
        // Releases the stalled request so the next row starts with nothing held.
        videoServer.releaseHeld();
    }

    // After a replay closes through its title bar, the next one opens and plays.
    void secondReplayAfterClose()
    {
        QPointer<recordVideoWidget> first = open(QUrl::fromLocalFile(clip).toString(), 4).release();
        connect(first.data(), &recordVideoWidget::signalRecordVideoWidgetClose, first.data(),
                &QObject::deleteLater);
        QTRY_VERIFY(first->isVisible());
        auto *titlebar = first->findChild<recordVideoTitlebar *>();
        QTest::mouseClick(titlebar->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        // Waits for the first window's deletion before building the second.
        QTRY_VERIFY(!first);

        auto second = open(QUrl::fromLocalFile(clip).toString(), 4);
        QTRY_VERIFY(second->isVisible());
        QTRY_VERIFY(replaytest::pageReady(chatOf(second.get())));
        QTRY_VERIFY(!replaytest::danmakuCalls(chatOf(second.get())).isEmpty());
        QVERIFY(!shownMessageBox());
    }

    // Released in any state without a crash or a late signal.
    void destroyedWhileOpening()
    {
        auto window = open(QUrl::fromLocalFile(clip).toString(), 4);
        QSignalSpy closed(window.get(), &recordVideoWidget::signalRecordVideoWidgetClose);
        // Destroyed right after startPlay; qWait(0) then runs pending events, so any queued close
        // signal would be counted.
        window.reset();
        QTest::qWait(0);
        QCOMPARE(closed.count(), 0);
        QVERIFY(!shownMessageBox());
    }
};

int main(int argc, char **argv)
{
    // Qt requires this attribute before the application object is created, so it is set before the
    // test runner starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runOnOwnDisplay<TestRecordVideoWidgetMedia>(argc, argv);
}

#include "tst_recordvideowidget_media.moc"
