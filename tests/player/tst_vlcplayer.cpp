/*
 * Tests VLCPlayer against real clips of 2 s and 8 s. The clips are written into a temporary
 * directory, which httplib also serves over loopback from a background thread, and a shown widget
 * supplies the native window that Play renders into. Each test makes a player, connects a Recorder
 * to its signals, and starts it through startAndWaitForDuration, which returns once a length has
 * arrived. The test then checks play states, control effects, errors for broken sources, and
 * teardown in several orders. Recorder notes whether any signal handler ran outside the
 * application thread.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <httplib.h>

#include <memory>
#include <thread>

#include "owndisplay.h"
#include "testclip.h"
#include "vlcinstancestarter.h"
#include "vlcplayer.h"

namespace {

// libvlc states as GetPlayState() reports them.
enum
{
    Playing = 3,
    Paused = 4,
    Ended = 6
};

// Everything a player emitted, and whether any of it came off the UI thread.
struct Recorder
{
    // One entry per duration signal. Tests compare counts, because the length is reported again on
    // each transition to playing.
    QVector<qlonglong> durations;
    QVector<qlonglong> times;
    QVector<float> positions;
    // Counted, not just flagged: brokenVideoSignalsAnError expects exactly one error.
    int errors = 0;
    // Sticky: once a handler has run off the application thread, the flag stays set for the rest
    // of the test.
    bool offThread = false;

    void attach(VLCPlayer *player)
    {
        // Compares the running thread with the application's thread at each delivery and ORs the
        // result into offThread.
        auto check = [this] { offThread |= QThread::currentThread() != qApp->thread(); };
        // The player is the context object, so these connections end when the player is destroyed
        // and no lambda touches the Recorder afterwards.
        QObject::connect(player, &VLCPlayer::duration, player, [this, check](qlonglong d) {
            check();
            durations << d;
        });
        QObject::connect(player, &VLCPlayer::timeChanged, player, [this, check](qlonglong t) {
            check();
            times << t;
        });
        QObject::connect(player, &VLCPlayer::positionChanged, player, [this, check](float p) {
            check();
            positions << p;
        });
        QObject::connect(player, &VLCPlayer::errorOccurred, player, [this, check] {
            check();
            ++errors;
        });
    }
};

} // namespace

class TestVLCPlayer : public QObject
{
    Q_OBJECT

private:
    // Holds the generated clips and is also the HTTP mount root. It is removed with the fixture.
    QTemporaryDir dir;
    QString shortClip; // 2 s, played to its end
    QString longClip;  // 8 s, never reaches its end in a test
    httplib::Server server;
    std::thread serverThread;
    // Filled from bind_to_any_port in initTestCase; zero until then.
    int port = 0;
    // Destroyed in cleanupTestCase before the server stops.
    std::unique_ptr<QWidget> videoWidget;

    QString fileUrl(const QString &path) const
    {
        // FullyEncoded percent-encodes characters such as spaces in the temporary path.
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    QString httpUrl(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QFileInfo(path).fileName());
    }
    static int distinctColours(QWidget *widget)
    {
        // Samples every fourth pixel on both axes; the 320×180 widget gives 80×45 = 3600 samples
        // to count.
        const QImage image = widget->screen()->grabWindow(widget->winId()).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }

    // Play takes the window id as unsigned int, so winId() is narrowed here.
    unsigned int window() const { return static_cast<unsigned int>(videoWidget->winId()); }

    // Starts url in the video widget and waits until the player reports its length.
    void startAndWaitForDuration(VLCPlayer &player, Recorder &rec, const QString &url)
    {
        QCOMPARE(player.Init(url), 0);
        QCOMPARE(player.Play(window()), 0);
        // Stops waiting on an error too, so a broken source fails on the next comparison instead
        // of running into the timeout.
        QTRY_VERIFY(!rec.durations.isEmpty() || rec.errors > 0);
        QCOMPARE(rec.errors, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        // makeTestClip returns an empty path on failure and puts the reason in error.
        shortClip = playertest::makeTestClip(dir.path(), 2, &error);
        QVERIFY2(!shortClip.isEmpty(), qPrintable(error));
        longClip = playertest::makeTestClip(dir.path(), 8, &error);
        QVERIFY2(!longClip.isEmpty(), qPrintable(error));

        // The recorded lessons come over HTTP; the same clips are served from loopback.
        QVERIFY(server.set_mount_point("/", dir.path().toStdString()));
        // The port is chosen by the system. The check below treats any value not above zero as a
        // failed bind.
        port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        // listen_after_bind blocks until server.stop(), so it runs on its own thread;
        // cleanupTestCase joins it.
        serverThread = std::thread([this] { server.listen_after_bind(); });

        videoWidget = std::make_unique<QWidget>();
        videoWidget->resize(320, 180);
        videoWidget->show();
        // The window must be exposed so its id is a real mapped window for libvlc to draw into and
        // for grabWindow to read.
        QVERIFY(QTest::qWaitForWindowExposed(videoWidget.get()));
    }

    void cleanupTestCase()
    {
        videoWidget.reset();
        server.stop();
        if (serverThread.joinable())
            serverThread.join();
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<bool>("overHttp");
        QTest::addColumn<bool>("startedAhead");
        QTest::newRow("file") << false << false;
        QTest::newRow("network") << true << false;
        QTest::newRow("network, libvlc started ahead") << true << true;
    }

    // Length first, then rising times and positions inside (0, 1), and 1.0 at the end; all delivered
    // on the UI thread. An instance made on another thread plays as one made by the player.
    void playsToTheEnd()
    {
        QFETCH(bool, overHttp);
        QFETCH(bool, startedAhead);
        // Exercises the path where the player takes over an instance made beforehand.
        if (startedAhead)
            VLCInstanceStarter::startAhead();
        VLCPlayer player;
        Recorder rec;
        rec.attach(&player);
        startAndWaitForDuration(player, rec, overHttp ? httpUrl(shortClip) : fileUrl(shortClip));
        // The 2000 ms clip must report a length within 100 ms either way.
        QVERIFY2(rec.durations.first() >= 1900 && rec.durations.first() <= 2100,
                 qPrintable(QString::number(rec.durations.first())));
        QVERIFY(player.IsOpen());

        // The final position must be exactly 1.0f; the state check follows once that arrives.
        QTRY_VERIFY(!rec.positions.isEmpty() && rec.positions.last() == 1.0f);
        QTRY_COMPARE(player.GetPlayState(), int(Ended));
        QCOMPARE(rec.errors, 0);
        QVERIFY(!rec.offThread);

        // At least two samples are needed for the ordering and growth checks below to mean
        // anything.
        QVERIFY(rec.times.size() >= 2);
        for (int i = 1; i < rec.times.size(); ++i)
            QVERIFY2(rec.times[i] >= rec.times[i - 1], "time went backwards");
        QVERIFY(rec.times.last() > rec.times.first());
        // At least one position must be strictly inside (0, 1), not only the end value.
        QVERIFY(std::any_of(rec.positions.begin(), rec.positions.end(),
                            [](float p) { return p > 0.0f && p < 1.0f; }));
        for (float p : rec.positions)
            QVERIFY(p >= 0.0f && p <= 1.0f);
    }

    void afterTheEnd_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop") << true;
        QTest::newRow("play again") << false;
    }

    // An ended player is released at once by Stop; Play starts it again from the beginning.
    void afterTheEnd()
    {
        QFETCH(bool, stop);
        VLCPlayer player;
        Recorder rec;
        rec.attach(&player);
        startAndWaitForDuration(player, rec, fileUrl(shortClip));
        QTRY_COMPARE(player.GetPlayState(), int(Ended));
        if (stop) {
            // Stop on an ended player must close it at once; afterwards Play and GetPlayState both
            // answer -1.
            player.Stop();
            QVERIFY(!player.IsOpen());
            QCOMPARE(player.Play(), -1);
            QCOMPARE(player.GetPlayState(), -1);
        } else {
            // Cleared so that the count of 1 below means one new length from the restart.
            rec.durations.clear();
            rec.times.clear();
            QCOMPARE(player.Play(), 0);
            QTRY_COMPARE(rec.durations.size(), 1);
            QTRY_COMPARE(player.GetPlayState(), int(Playing));
            // A first time under 1500 ms shows playback restarted near the start rather than
            // staying at the 2000 ms end.
            QTRY_VERIFY(!rec.times.isEmpty() && rec.times.first() < 1500);
        }
    }

    void controlsActOnThePlayer()
    {
        VLCPlayer player;
        Recorder rec;
        rec.attach(&player);
        startAndWaitForDuration(player, rec, fileUrl(longClip));
        QTRY_COMPARE(player.GetPlayState(), int(Playing));
        QVERIFY(player.IsPlaying());
        QVERIFY(!player.IsPause());
        // GetTime answers the clip length (8000 ms here), not the current playback time.
        QVERIFY(player.GetTime() >= 7900 && player.GetTime() <= 8100);

        player.Pause();
        QTRY_COMPARE(player.GetPlayState(), int(Paused));
        QVERIFY(player.IsPause());
        QVERIFY(!player.IsPlaying());

        // The picture reaches the widget's window (the test picture has many colours; the empty
        // widget has one).
        QTRY_VERIFY2(distinctColours(videoWidget.get()) > 16,
                     qPrintable(QString::number(distinctColours(videoWidget.get()))));

        // The setter takes a fraction, the getter answers in percent; a paused video stays paused.
        player.SeekTo(0.5f);
        // SeekTo(0.5f) lands near 50 in GetPos, give or take 5 percentage points.
        QTRY_VERIFY2(qAbs(player.GetPos() - 50.0f) < 5.0f, qPrintable(QString::number(player.GetPos())));
        // Half of the 8000 ms clip is 4000 ms; 500 ms either way is allowed.
        QVERIFY(player.GetPlayTime() >= 3500 && player.GetPlayTime() <= 4500);
        QCOMPARE(player.GetPlayState(), int(Paused));

        // Resuming is a new transition to playing, reported with the length again.
        const int durationsBefore = rec.durations.size();
        // Play without a window id resumes the paused player.
        QCOMPARE(player.Play(), 0);
        QTRY_COMPARE(player.GetPlayState(), int(Playing));
        QTRY_VERIFY(rec.durations.size() > durationsBefore);

        QCOMPARE(player.SetRate(1.5f), 0);
        QTRY_COMPARE(player.GetRate(), 1.5f);
        // 2.01 is above the accepted maximum, so it is refused and the 1.5 set before is kept.
        QCOMPARE(player.SetRate(2.01f), -1);
        QCOMPARE(player.GetRate(), 1.5f);

        player.SetPlayTime(1000);
        // Seeking back to 1000 ms must bring the play time under 3000, below where it was after
        // the half-way seek.
        QTRY_VERIFY(player.GetPlayTime() < 3000);
        QVERIFY(!rec.offThread);
        QCOMPARE(rec.errors, 0);
    }

    void brokenVideoSignalsAnError_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("http 404") << "404";
        QTest::newRow("refused connection") << "refused";
    }

    void brokenVideoSignalsAnError()
    {
        QFETCH(QString, kind);
        QString url;
        if (kind == "missing") {
            // A path inside the existing temporary directory that no file occupies.
            url = fileUrl(dir.filePath("no-such-lesson.mp4"));
        } else if (kind == "404") {
            // The server answers 404 for a name not under its mount point.
            url = QStringLiteral("http://127.0.0.1:%1/no-such-lesson.mp4").arg(port);
        } else {
            // Nothing listens on loopback port 1, so the connection is refused.
            url = QStringLiteral("http://127.0.0.1:1/lesson.mp4");
        }

        VLCPlayer player;
        Recorder rec;
        rec.attach(&player);
        // Init and Play still succeed; the failure arrives later as exactly one errorOccurred.
        QCOMPARE(player.Init(url), 0);
        QCOMPARE(player.Play(window()), 0);
        QTRY_COMPARE(rec.errors, 1);
        QVERIFY(rec.durations.isEmpty());
        QVERIFY(!rec.offThread);
    }

    void releaseAndDestroyInAnyOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("destroy while playing") << "destroy";
        QTest::newRow("release, then destroy") << "release";
        QTest::newRow("release twice") << "release-twice";
        QTest::newRow("stop, then open again") << "stop-reopen";
        QTest::newRow("pause, then open again") << "pause-reopen";
        QTest::newRow("stop, then release") << "stop-release";
    }

    // No signal comes after a Stop or Release, and a reopened object plays again.
    void releaseAndDestroyInAnyOrder()
    {
        QFETCH(QString, order);
        // Held by unique_ptr so the "destroy" row can delete the player while it plays.
        auto player = std::make_unique<VLCPlayer>();
        Recorder rec;
        rec.attach(player.get());
        startAndWaitForDuration(*player, rec, fileUrl(longClip));
        // Waits until playback actually produces times, so every row tears down a running player.
        QTRY_VERIFY(!rec.times.isEmpty());

        if (order == "destroy") {
            // Destruction while playing is itself the check; the spy and later checks are skipped.
            player.reset();
            return;
        }
        // The spy starts after playback is running, so it sees only signals that come after the
        // Stop or Release below.
        QSignalSpy timeSpy(player.get(), &VLCPlayer::timeChanged);
        if (order == "release" || order == "release-twice") {
            player->Release();
            if (order == "release-twice")
                player->Release();
            QVERIFY(!player->IsOpen());
            // A released player refuses Init with -1.
            QCOMPARE(player->Init(fileUrl(longClip)), -1);
            // No timeChanged may arrive within 300 ms after the release.
            QVERIFY(!timeSpy.wait(300));
        } else if (order == "stop-release") {
            player->Stop();
            player->Release();
            QVERIFY(!timeSpy.wait(300));
        } else {
            if (order == "pause-reopen") {
                // A paused player, not stopped, is opened again with Init below.
                player->Pause();
                QTRY_COMPARE(player->GetPlayState(), int(Paused));
            } else {
                player->Stop();
                QVERIFY(!player->IsOpen());
                QVERIFY(!timeSpy.wait(300));
            }
            // Cleared so startAndWaitForDuration waits for the reopened media's length, not an old
            // one.
            rec.durations.clear();
            startAndWaitForDuration(*player, rec, fileUrl(longClip));
            QTRY_COMPARE(player->GetPlayState(), int(Playing));
        }
        player.reset();
        QVERIFY(!rec.offThread);
    }
};

OWN_DISPLAY_TEST_MAIN(TestVLCPlayer)
#include "tst_vlcplayer.moc"
