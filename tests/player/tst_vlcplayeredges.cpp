/*
 * Checks VLCPlayer's handling of libvlc through LibvlcSpy, which records instance arguments,
 * created and released instances, media, players and handlers, rates, volumes, positions,
 * transport calls and bound X windows, and can make creation or play fail on request. Each test
 * function starts with a reset spy; runSteps drives the player through a comma-separated script.
 * SoundSessionEnv sets XDG_RUNTIME_DIR and PULSE_SERVER for a scope and puts them back afterwards.
 * The suite requires the offscreen platform and points XDG_CONFIG_HOME at a temporary directory.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <memory>

#include "libvlcspy.h"
#include "userdatautil.h"
#include "vlcinstancestarter.h"
#include "vlcplayer.h"

namespace {

// Never opened for real: libvlc's dummy outputs run these on the offscreen platform.
const QString kUrl = QStringLiteral("file:///nonexistent/lesson.mp4");

// Runs a comma-separated list of player calls, e.g. "init,play,stop".
void runSteps(VLCPlayer &player, const QString &steps)
{
    // SkipEmptyParts makes an empty script run no calls, as the "fresh" row needs.
    for (const QString &step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("init"))
            player.Init(kUrl);
        else if (step == QLatin1String("play"))
            player.Play(12345);
        else if (step == QLatin1String("resume"))
            player.Play();
        else if (step == QLatin1String("pause"))
            player.Pause();
        else if (step == QLatin1String("stop"))
            player.Stop();
        else if (step == QLatin1String("release"))
            player.Release();
        else
            QFAIL(qPrintable("unknown step " + step));
    }
}

// The session's sound-related variables as a test sets them, given back as they were on leaving.
class SoundSessionEnv
{
public:
    // The previous values are read in the initializer list, before the constructor body overwrites
    // them.
    SoundSessionEnv(const QString &runtimeDir, bool pulseServerVariable)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")), m_pulse(qgetenv("PULSE_SERVER"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        setPulseServer(pulseServerVariable);
    }
    ~SoundSessionEnv()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        // A null value means the variable was unset on entry, so it is unset again rather than set
        // to empty.
        if (m_pulse.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_pulse);
    }
    // Static so a test can change the variable while an environment object is in scope, as
    // instanceStartedAhead does.
    static void setPulseServer(bool set)
    {
        if (set)
            qputenv("PULSE_SERVER", "unix:/somewhere/native");
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QByteArray m_runtime;
    QByteArray m_pulse;
};

} // namespace

class TestVLCPlayerEdges : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir configDir;
    // The process-wide spy: every VLCPlayer in this suite reports into the same counters.
    LibvlcSpy &spy = LibvlcSpy::get();

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // The per-user store must not touch the real one.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        // The tests depend on the offscreen platform, and fail here if another is in use.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    }

    // Runs before each test function and each data row, clearing counters and failure flags.
    void init() { spy.reset(); }

    void instanceArguments_data()
    {
        QTest::addColumn<QString>("runtimeEntry");
        QTest::addColumn<bool>("pulseServerVariable");
        QTest::addColumn<bool>("dummyAudio");
        // Dummy audio is expected only when no socket entry exists and PULSE_SERVER is unset.
        QTest::newRow("no sound server") << QString() << false << true;
        QTest::newRow("pulse socket") << "pulse/native" << false << false;
        QTest::newRow("pipewire socket") << "pipewire-0" << false << false;
        QTest::newRow("PULSE_SERVER set") << QString() << true << false;
    }

    // Off X11 libvlc must not get a window (it would crash): it renders into its dummy output; without
    // a sound server it plays into the dummy audio output instead of waiting for one.
    void instanceArguments()
    {
        QFETCH(QString, runtimeEntry);
        QFETCH(bool, pulseServerVariable);
        QFETCH(bool, dummyAudio);

        // A fresh runtime directory, so only the row's entry exists in it.
        QTemporaryDir runtimeDir;
        QVERIFY(runtimeDir.isValid());
        if (!runtimeEntry.isEmpty()) {
            // Creates the entry's parent: "pulse/native" needs "pulse", while "pipewire-0" has
            // parent "." which already exists.
            QVERIFY(QDir(runtimeDir.path()).mkpath(QFileInfo(runtimeEntry).path()));
            QFile socket(runtimeDir.filePath(runtimeEntry));
            // An empty regular file stands in for the socket; only its presence is under test.
            QVERIFY(socket.open(QIODevice::WriteOnly));
        }
        {
            // The inner scope restores the environment and destroys the player before the spy is
            // checked.
            SoundSessionEnv env(runtimeDir.path(), pulseServerVariable);
            VLCPlayer player;
            QCOMPARE(player.Init(kUrl), 0);
            // 12345 is an arbitrary window id; off X11 it must never reach libvlc, which the
            // xwindows check below confirms.
            QCOMPARE(player.Play(12345), 0);
        }

        QVERIFY2(spy.instanceArgs.contains("--vout=vdummy"), qPrintable(spy.instanceArgs.join(' ')));
        QCOMPARE(spy.instanceArgs.contains("--aout=adummy"), dummyAudio);
        QVERIFY2(spy.xwindows.isEmpty(), "a window was bound off X11");
    }

    // clang-format off
    void instanceStartedAhead_data()
    {
        QTest::addColumn<int>("startedAhead");
        QTest::addColumn<bool>("soundServerCame");
        QTest::addColumn<int>("instancesMade");
        QTest::newRow("taken by the player")         << 1 << false << 1;
        QTest::newRow("asked for twice")             << 2 << false << 1;
        // Turning on PULSE_SERVER after the early start makes the player build a second instance
        // and release the first.
        QTest::newRow("sound server came meanwhile") << 1 << true  << 2;
    }
    // clang-format on

    // The player takes the instance started for it, unless the session changed meanwhile: then it
    // gets one with the arguments of now, and the early one is given back.
    void instanceStartedAhead()
    {
        QFETCH(int, startedAhead);
        QFETCH(bool, soundServerCame);
        QFETCH(int, instancesMade);

        QTemporaryDir runtimeDir;
        QVERIFY(runtimeDir.isValid());
        {
            SoundSessionEnv env(runtimeDir.path(), false);
            // Calling startAhead twice must still leave only one instance for the player to take.
            for (int i = 0; i < startedAhead; ++i)
                VLCInstanceStarter::startAhead();
            SoundSessionEnv::setPulseServer(soundServerCame);
            VLCPlayer player;
            QCOMPARE(spy.instancesCreated, instancesMade);
            // Every instance made but the one the player holds has already been released.
            QCOMPARE(spy.instancesReleased, instancesMade - 1);
            // The current instance's arguments follow the session at the time the player was made.
            QCOMPARE(spy.instanceArgs.contains("--aout=adummy"), !soundServerCame);
            QVERIFY2(spy.instanceArgs.contains("--vout=vdummy"), qPrintable(spy.instanceArgs.join(' ')));
            QCOMPARE(player.Init(kUrl), 0);
            QCOMPARE(player.Play(12345), 0);
        }

        // Once the player is gone, every instance made has been released.
        QCOMPARE(spy.instancesReleased, spy.instancesCreated);
        QVERIFY2(spy.xwindows.isEmpty(), "a window was bound off X11");
        // A player made later makes its own instance again.
        VLCPlayer later;
        // The instance started ahead was used up, so a new player creates one more.
        QCOMPARE(spy.instancesCreated, instancesMade + 1);
    }

    void withoutPlayer_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("fresh") << "";
        QTest::newRow("libvlc could not start") << "no-libvlc,init,play";
        QTest::newRow("media not created") << "no-media,init";
        QTest::newRow("player not created") << "no-player,init";
        QTest::newRow("libvlc refused to play") << "no-play,init,play";
        QTest::newRow("stopped") << "init,play,stop";
        QTest::newRow("stopped before playing") << "init,stop";
        QTest::newRow("released") << "init,play,release";
    }

    // Every getter answers "nothing" and every action is refused or ignored when no player exists.
    void withoutPlayer()
    {
        QFETCH(QString, setup);
        QStringList steps = setup.split(',', Qt::SkipEmptyParts);
        // removeAll returns how many markers it removed, so each marker turns on its failure flag
        // and drops out of the steps that run.
        spy.failNew = steps.removeAll("no-libvlc") > 0;
        spy.failMedia = steps.removeAll("no-media") > 0;
        spy.failPlayer = steps.removeAll("no-player") > 0;
        spy.failPlay = steps.removeAll("no-play") > 0;

        VLCPlayer player;
        runSteps(player, steps.join(','));
        // Transport calls made during setup are discarded, so only the calls below are checked.
        spy.transport.clear();

        QVERIFY(!player.IsOpen());
        QVERIFY(!player.IsPlaying());
        QVERIFY(!player.IsPause());
        // With no player every getter answers its empty value: -1 for the state, zeros elsewhere.
        QCOMPARE(player.GetPlayState(), -1);
        QCOMPARE(player.GetRate(), 0.0f);
        QCOMPARE(player.GetVolume(), 0);
        QCOMPARE(player.GetPos(), 0.0f);
        QCOMPARE(player.GetTime(), qint64(0));
        QCOMPARE(player.GetPlayTime(), qint64(0));
        QVERIFY(!player.SetTrack(1));
        QCOMPARE(player.Play(), -1);
        QCOMPARE(player.Play(12345), -1);
        QCOMPARE(player.SetRate(1.0f), -1);
        player.Pause();
        player.SeekTo(0.5f);
        player.SetVolume(40);
        player.SetPlayTime(1000);
        player.RemoveBlack();
        player.Stop();
        // The ignored actions above must have reached libvlc with nothing at all.
        QVERIFY(spy.rates.isEmpty());
        QVERIFY(spy.volumes.isEmpty());
        QVERIFY(spy.positions.isEmpty());
        QVERIFY(spy.transport.isEmpty());
    }

    void libvlcReferencesAreReturned_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("open, release") << "init,release";
        QTest::newRow("open, destroy") << "init";
        QTest::newRow("open, play, destroy") << "init,play";
        QTest::newRow("open, play twice") << "init,play,play";
        QTest::newRow("open twice") << "init,init";
        QTest::newRow("open, play, pause, open again, play") << "init,play,pause,init,play";
        QTest::newRow("open, play, stop, open again, play") << "init,play,stop,init,play";
        QTest::newRow("open, stop, release") << "init,stop,release";
        QTest::newRow("play refused") << "no-play,init,play";
        QTest::newRow("player not created") << "no-player,init";
        QTest::newRow("release, destroy") << "init,play,release,release";
    }

    // Every media, player and handler the object took from libvlc is given back by the time it is gone.
    void libvlcReferencesAreReturned()
    {
        QFETCH(QString, steps);
        // Split without SkipEmptyParts; each row here has non-empty steps.
        QStringList list = steps.split(',');
        spy.failPlay = list.removeAll("no-play") > 0;
        spy.failPlayer = list.removeAll("no-player") > 0;
        {
            VLCPlayer player;
            runSteps(player, list.join(','));
        }
        // Each media, player and event handler taken from libvlc is returned by destruction, even
        // after failures or repeated opens.
        QCOMPARE(spy.mediaReleased, spy.mediaCreated);
        QCOMPARE(spy.playersReleased, spy.playersCreated);
        QCOMPARE(spy.handlersDetached, spy.handlersAttached);
        // Handlers are attached only by Play, so scripts without "play" must attach none.
        if (!steps.contains("play"))
            QCOMPARE(spy.handlersAttached, 0);
    }

    void hardwareDecodeSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("decodingOff");
        // An invalid QVariant is stored for the absent setting; it is read the same as false.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << true;
        QTest::newRow("true") << QVariant(true) << false;
    }

    void hardwareDecodeSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, decodingOff);
        UserDataUtil::getInstance()->setValue(QStringLiteral("hardwareDecode"), stored);
        VLCPlayer player;
        QCOMPARE(player.Init(kUrl), 0);
        QCOMPARE(spy.mediaOptions.contains(":avcodec-hw=none"), decodingOff);
        // Hardware decoding off adds exactly one media option; on adds none.
        QCOMPARE(spy.mediaOptions.size(), decodingOff ? 1 : 0);
    }

    void rateBounds_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<bool>("accepted");
        // Rates are accepted in (0, 2]: 0, negatives, 2.01 and NaN are refused, while 0.75 and 2.0
        // pass.
        QTest::newRow("0") << 0.0f << false;
        QTest::newRow("-1") << -1.0f << false;
        QTest::newRow("2.01") << 2.01f << false;
        QTest::newRow("NaN") << std::nanf("") << false;
        QTest::newRow("0.75") << 0.75f << true;
        QTest::newRow("2.0") << 2.0f << true;
    }

    void rateBounds()
    {
        QFETCH(float, rate);
        QFETCH(bool, accepted);
        VLCPlayer player;
        // Init comes first because SetRate without a player returns -1 regardless of the value.
        QCOMPARE(player.Init(kUrl), 0);
        const int result = player.SetRate(rate);
        if (accepted) {
            // An accepted rate reaches libvlc exactly once and unchanged.
            QCOMPARE(spy.rates, QVector<float>{rate});
            QCOMPARE(result, 0);
        } else {
            QCOMPARE(result, -1);
            QVERIFY(spy.rates.isEmpty());
        }
    }
};

QTEST_MAIN(TestVLCPlayerEdges)
#include "tst_vlcplayeredges.moc"
