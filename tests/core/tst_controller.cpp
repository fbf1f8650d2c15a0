/*
 * Exercises the Controller singleton against the rtcsdk and rtmsdk test libraries, which log every
 * SDK call by name and by text and expose the engine's state. init resets both logs and restores
 * the lesson properties before each test. cleanup releases the engine, puts the live mode back to
 * 1 and waits until both SDKs are idle, so no engine or late callback carries into the next test.
 * Most tests do their setup, clear the call logs and then check which calls followed and in what
 * order, for example leaveChannel before release. Data-driven tests pass their rows through
 * QFETCH, including wrapper calls held as std::function values.
 */
#include "core/controller.h"
#include "coretest.h"
#include "core/rtchandler.h"
#include "core/rtmhander.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "userdatautil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using WrapperCall = std::function<int(Controller *)>;
// Registering WrapperCall with Qt's metatype system lets QTest::addColumn<WrapperCall> and QFETCH
// store the lambdas of wrappersWithoutEngine_data in data rows.
Q_DECLARE_METATYPE(WrapperCall)

namespace {

// Gives the first position at or after from, or -1; checks such as indexOf(...) > role rely on -1
// never passing against a found index.
int indexOf(const QStringList &list, const QString &name, int from = 0)
{
    return list.indexOf(name, from);
}

} // namespace

// The Controller's engine facade over the real engine library and the stand-in SDKs.
class TestController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The directory must exist before the Controller starts, since its path is handed to
        // startController; the Controller is started once for every test of this class.
        QVERIFY(m_config.isValid());
        startController(m_config.path());
    }

    void init()
    {
        // Both SDK logs and states start empty for each test, and the lesson properties are set
        // again so a row that changed them (online in engineBuiltFromProperties) does not carry
        // over.
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        setLessonProperties();
    }

    void cleanup()
    {
        Controller *controller = Controller::getInstance();
        controller->releaseSdk();
        controller->setLiveMode(1);
        // QVERIFY on waitIdle fails the test when an SDK thread does not settle, rather than
        // letting a pending callback land in the next test.
        QVERIFY(rtcsdk::test::waitIdle());
        QVERIFY(rtmsdk::test::waitIdle());
    }

    void engineBuiltFromProperties_data()
    {
        // The online flag picks the lesson properties, and with them the appId the engine and the
        // RTM service must be initialised with.
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("appId");
        QTest::newRow("test service") << false << "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";
        QTest::newRow("production") << true << "5d2b8e1f0c4a7e39b6d1f8a2c5e07b94";
    }
    void engineBuiltFromProperties()
    {
        QFETCH(bool, online);
        QFETCH(QString, appId);
        setLessonProperties(online);
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QVERIFY(controller->hasEngine());
        // Exactly one engine lives after initSdk; a second would mean an earlier one was not
        // released.
        QCOMPARE(rtcsdk::test::liveEngines(), 1);
        QVERIFY(callTexts(rtcsdk::test::calls()).contains(QStringLiteral("initialize(%1)").arg(appId)));
        QVERIFY(rtcsdk::test::engineState().initialized);

        QCOMPARE(controller->joinChannel(), 0);
        const rtcsdk::test::EngineState state = rtcsdk::test::engineState();
        QCOMPARE(QString::fromStdString(state.channel), QStringLiteral("class-1"));
        QCOMPARE(state.uid, 1001u);
        // Role 2 is the audience role, so the pupil joins without publishing, which is why local
        // video must stay off.
        QCOMPARE(state.role, 2); // audience
        QVERIFY(!state.localVideoEnabled);
        const QStringList rtc = callTexts(rtcsdk::test::calls());
        // filter matches a substring, so the join's trailing arguments are not compared; a size of
        // exactly 1 also rules out a second join.
        QVERIFY2(rtc.filter(QStringLiteral("joinChannel(rtc-token-1,class-1,")).size() == 1,
                 qPrintable(rtc.join('\n')));
        const QStringList rtm = callTexts(rtmsdk::test::calls());
        QVERIFY2(rtm.contains(QStringLiteral("initialize(%1)").arg(appId)), qPrintable(rtm.join('\n')));
        QVERIFY2(rtm.contains(QStringLiteral("login(rtm-token-1,1001)")), qPrintable(rtm.join('\n')));
    }

    // Role, RTC join and RTM login, each only after the previous one succeeded; the RTM channel is
    // joined by RtmHander once the login succeeded, and not after a refused login.
    void joinOrder_data()
    {
        // rtcFailure and rtmFailure name the SDK call made to return 7; loginRefusal is a refusal
        // code the RTM service delivers after its login call has returned.
        QTest::addColumn<QString>("rtcFailure");
        QTest::addColumn<QString>("rtmFailure");
        QTest::addColumn<int>("loginRefusal");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("rtcJoined");
        QTest::addColumn<bool>("rtmLoginTried");
        QTest::addColumn<bool>("rtmChannelJoined");
        QTest::newRow("all succeed") << ""
                                     << "" << 0 << 0 << true << true << true;
        QTest::newRow("role refused") << "setClientRole"
                                      << "" << 0 << 7 << false << false << false;
        QTest::newRow("join refused") << "joinChannel"
                                      << "" << 0 << 7 << false << false << false;
        // The login call itself returns 7, which joinChannel passes on, while the RTC join has
        // already succeeded.
        QTest::newRow("login call fails") << ""
                                          << "login" << 0 << 7 << true << true << false;
        // Here login returns 0, so joinChannel reports success; the refusal 5 arrives later and
        // only stops RtmHander from joining the RTM channel.
        QTest::newRow("login refused later") << ""
                                             << "" << 5 << 0 << true << true << false;
    }
    void joinOrder()
    {
        QFETCH(QString, rtcFailure);
        QFETCH(QString, rtmFailure);
        QFETCH(int, loginRefusal);
        QFETCH(int, result);
        QFETCH(bool, rtcJoined);
        QFETCH(bool, rtmLoginTried);
        QFETCH(bool, rtmChannelJoined);

        Controller *controller = Controller::getInstance();
        controller->initSdk();
        rtcsdk::test::clearCalls();
        rtmsdk::test::clearCalls();
        if (!rtcFailure.isEmpty())
            rtcsdk::test::setResult(rtcFailure.toStdString(), 7);
        if (!rtmFailure.isEmpty())
            rtmsdk::test::setResult(rtmFailure.toStdString(), 7);
        // Zero means the login is not refused, so rows with loginRefusal 0 log in normally.
        rtmsdk::test::setLoginFailure(loginRefusal);

        QCOMPARE(controller->joinChannel(), result);
        // The login result and RtmHander's channel join come asynchronously; waiting for idle lets
        // them finish before the RTM log is read.
        QVERIFY(rtmsdk::test::waitIdle());

        const QStringList rtc = callNames(rtcsdk::test::calls());
        const int role = indexOf(rtc, QStringLiteral("setClientRole"));
        QVERIFY(role >= 0);
        QCOMPARE(indexOf(rtc, QStringLiteral("joinChannel")) > role,
                 rtcJoined || rtcFailure == "joinChannel");
        QCOMPARE(rtcsdk::test::engineState().inChannel, rtcJoined);
        const QStringList rtm = callNames(rtmsdk::test::calls());
        QCOMPARE(rtm.contains(QStringLiteral("login")), rtmLoginTried);
        QCOMPARE(rtm.contains(QStringLiteral("join")), rtmChannelJoined);
        if (rtmChannelJoined)
            QVERIFY(indexOf(rtm, QStringLiteral("join")) > indexOf(rtm, QStringLiteral("login")));
    }

    void releaseOrder()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QCOMPARE(controller->joinChannel(), 0);
        QVERIFY(rtmsdk::test::waitIdle());
        rtcsdk::test::clearCalls();
        rtmsdk::test::clearCalls();

        // Release order: the RTC channel is left before the engine is released, and the RTM
        // channel is left before logout; afterwards no engine or service lives.
        controller->releaseSdk();
        QVERIFY(!controller->hasEngine());
        const QStringList rtc = callNames(rtcsdk::test::calls());
        const int leave = indexOf(rtc, QStringLiteral("leaveChannel"));
        QVERIFY2(leave >= 0 && indexOf(rtc, QStringLiteral("release"), leave) > leave,
                 qPrintable(rtc.join(' ')));
        const QStringList rtm = callNames(rtmsdk::test::calls());
        const int rtmLeave = indexOf(rtm, QStringLiteral("leave"));
        QVERIFY2(rtmLeave >= 0 && indexOf(rtm, QStringLiteral("logout"), rtmLeave) > rtmLeave,
                 qPrintable(rtm.join(' ')));
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        QCOMPARE(rtmsdk::test::liveServices(), 0);

        // Released twice: nothing more happens.
        rtcsdk::test::clearCalls();
        // With no engine left, a second releaseSdk makes no RTC call at all.
        controller->releaseSdk();
        QVERIFY(rtcsdk::test::calls().empty());
    }

    // Callbacks that come in after the engine object was deleted find no engine and touch nothing;
    // the user-interface side still hears of them.
    void lateCallbacksFindNoEngine()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        // Create then release leaves the handlers in place but no engine behind them.
        controller->releaseSdk();
        rtcsdk::test::clearCalls();
        rtmsdk::test::clearCalls();
        EventRecorder recorder(controller);

        // The handlers are called directly on the test thread, as a late SDK callback would call
        // them.
        controller->rtcHandler()->onUserMuteVideo(3001, false);
        controller->rtcHandler()->onRemoteVideoStateChanged(3002, 1, 0);
        controller->rtmHander()->onLoginSuccess();
        controller->rtmHander()->onVideoSwitch(true);
        controller->rtmHander()->onMicMute("class-1_1001_0", true);

        // Of these five callbacks only the ones that post pptVideo and mute reach the Controller,
        // in that order; QTRY_COMPARE waits for the posted events, and the empty logs show none of
        // them called into an SDK.
        QTRY_COMPARE(recorder.kinds(), QStringList({"pptVideo", "mute"}));
        QVERIFY(rtcsdk::test::calls().empty());
        QVERIFY(rtmsdk::test::calls().empty());
    }

    // An engine object left from the settings is released in full before the lesson's is made.
    void secondInitReleasesTheFirst()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QCOMPARE(controller->joinChannel(), 0);
        QVERIFY(rtmsdk::test::waitIdle());
        rtcsdk::test::clearCalls();
        rtmsdk::test::clearCalls();

        // The second initSdk finds a joined engine from the first one.
        controller->initSdk();
        const QStringList rtc = callNames(rtcsdk::test::calls());
        const int leave = indexOf(rtc, QStringLiteral("leaveChannel"));
        // The search for release starts after leave so that it must follow it; if leave is -1 the
        // leave >= 0 check fails anyway.
        const int release = indexOf(rtc, QStringLiteral("release"), leave + 1);
        const int create = indexOf(rtc, QStringLiteral("createRtcEngine"));
        QVERIFY2(leave >= 0 && release > leave && create > release, qPrintable(rtc.join(' ')));
        QVERIFY(callNames(rtmsdk::test::calls()).contains(QStringLiteral("logout")));
        QCOMPARE(rtcsdk::test::liveEngines(), 1);
        // After re-creation one RTC engine lives, but the RTM service is gone until a join makes
        // it again.
        QCOMPARE(rtmsdk::test::liveServices(), 0);
    }

    // Without an engine object (or player) the wrappers that need one log and return an error
    // instead of reaching into a null object; the others do nothing at all.
    void wrappersWithoutEngine_data()
    {
        QTest::addColumn<WrapperCall>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("warns");
        // NoObject is the error value the wrappers return when they have no engine or player.
        const int none = Controller::NoObject;
        // Wrappers that return void are called as c->x(), 0 so every row yields an int; a result
        // of 0 there only means the call returned.
        auto row = [](const char *name, int result, bool warns, WrapperCall call) {
            QTest::newRow(name) << call << result << warns;
        };
        using C = Controller;
        row("joinChannel", none, true, [](C *c) { return c->joinChannel(); });
        row("enumDevices", none, true, [](C *c) { return c->enumDevices(); });
        row("testNetwork", none, true, [](C *c) { return c->testNetwork(true); });
        row("testAudio", none, true, [](C *c) { return c->testAudio(true); });
        row("testVideo", none, true, [](C *c) { return c->testVideo(true); });
        row("setMicrophoneVolume", none, true, [](C *c) { return c->setMicrophoneVolume(10); });
        row("setSpeakerVolume", none, true, [](C *c) { return c->setSpeakerVolume(10); });
        row("microphoneVolume", 0, true, [](C *c) { return c->microphoneVolume(); });
        row("speakerVolume", 0, true, [](C *c) { return c->speakerVolume(); });
        row("testSpeaker", 0, true, [](C *c) { return c->testSpeaker(true), 0; });
        row("setSpeaker", 0, true, [](C *c) { return c->setSpeaker("spk"), 0; });
        row("setMicrophone", 0, true, [](C *c) { return c->setMicrophone("mic"), 0; });
        row("setCamera", 0, true, [](C *c) { return c->setCamera("cam"), 0; });
        row("allowHand", 0, true, [](C *c) { return c->allowHand("{}"), 0; });
        row("cancelHand", 0, true, [](C *c) { return c->cancelHand("{}"), 0; });
        row("connectChat", 0, true, [](C *c) { return c->connectChat("{}"), 0; });
        row("disconnectChat", 0, true, [](C *c) { return c->disconnectChat("{}"), 0; });
        // Rows with warns false register no expected message, and QtTest by default does not fail
        // a row for an unexpected warning.
        row("resetAudioDevices", 0, false, [](C *c) { return c->resetAudioDevices(), 0; });
        row("hangUp", 0, false, [](C *c) { return c->hangUp("{}"), 0; });
        row("setPlaybackVolume", 0, false, [](C *c) { return c->setPlaybackVolume(50), 0; });
        row("playAudio", 0, false, [](C *c) { return c->playAudio("/tmp/x.mp3"), 0; });
        row("releaseSdk", 0, false, [](C *c) { return c->releaseSdk(), 0; });
        // The player wrappers without a player.
        row("startPlayer", 0, true, [](C *c) { return c->startPlayer(), 0; });
        row("pausePlayer", 0, true, [](C *c) { return c->pausePlayer(), 0; });
        row("resumePlayer", none, true, [](C *c) { return c->resumePlayer(); });
        row("setPlayerRate", none, true, [](C *c) { return c->setPlayerRate(1.5f); });
        row("setPlayerVolume", 0, true, [](C *c) { return c->setPlayerVolume(20), 0; });
        row("seekPlayer", 0, true, [](C *c) { return c->seekPlayer(0.5f), 0; });
        row("releasePlayer", 0, false, [](C *c) { return c->releasePlayer(), 0; });
    }
    void wrappersWithoutEngine()
    {
        QFETCH(WrapperCall, call);
        QFETCH(int, result);
        QFETCH(bool, warns);
        Controller *controller = Controller::getInstance();
        // The previous test's cleanup released the engine and this test makes none, so every row
        // runs without one.
        QVERIFY(!controller->hasEngine());
        // ignoreMessage both hides the warning and fails the row when no matching warning is
        // logged.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("no (engine object|player)")));
        QCOMPARE(call(controller), result);
        // Empty logs show no SDK call was attempted, not even a failing one.
        QVERIFY(rtcsdk::test::calls().empty());
        QVERIFY(rtmsdk::test::calls().empty());
    }

    // A device the pupil picks is remembered in the per-user store and selected in the engine.
    void deviceChoice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("kind");
        // The device kind is kept as int in the data column and cast back to DeviceKind when used.
        QTest::newRow("speaker") << "loudspeakerId" << int(rtcsdk::test::DeviceKind::Playback);
        QTest::newRow("microphone") << "microphoneId" << int(rtcsdk::test::DeviceKind::Recording);
        QTest::newRow("camera") << "cameraId" << int(rtcsdk::test::DeviceKind::Video);
    }
    void deviceChoice()
    {
        QFETCH(QString, key);
        QFETCH(int, kind);
        // The id carries a non-ASCII character, so it must survive the QString to std::string
        // conversion and back, e.g. "device-loudspeakerId-" followed by é.
        const QString id = QStringLiteral("device-%1-\u00e9").arg(key);
        rtcsdk::test::setDevices(rtcsdk::test::DeviceKind(kind),
                                 {{"other", "Other"}, {id.toStdString(), "Chosen"}});
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        if (key == QLatin1String("loudspeakerId"))
            controller->setSpeaker(id);
        else if (key == QLatin1String("microphoneId"))
            controller->setMicrophone(id);
        else
            controller->setCamera(id);
        // The same id has to be in the per-user store and selected in the engine.
        QCOMPARE(UserDataUtil::getInstance()->getValue(key).toString(), id);
        QCOMPARE(QString::fromStdString(rtcsdk::test::selectedDevice(rtcsdk::test::DeviceKind(kind))), id);
    }

    void speakerTestUsesProgramFolder()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        controller->testSpeaker(true);
        QVERIFY(rtcsdk::test::playbackDeviceTesting());
        // The test sound is found next to the executable, not from the working directory.
        QCOMPARE(QString::fromStdString(rtcsdk::test::playbackDeviceTestFile()),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/resources/musics/test.mp3"));
        controller->testSpeaker(false);
        QVERIFY(!rtcsdk::test::playbackDeviceTesting());
    }

    void volumesAndAudioReset()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        // Values such as 120 and 80 are read back unchanged from the engine.
        QCOMPARE(controller->setMicrophoneVolume(120), 0);
        QCOMPARE(controller->setSpeakerVolume(80), 0);
        QCOMPARE(controller->microphoneVolume(), 120);
        QCOMPARE(controller->speakerVolume(), 80);

        // A failed read gives 0, not whatever the library left in the out value.
        rtcsdk::test::setResult("getRecordingDeviceVolume", 3);
        QCOMPARE(controller->microphoneVolume(), 0);
        rtcsdk::test::setResult("getRecordingDeviceVolume", 0);

        controller->resetAudioDevices();
        // resetAudioDevices sets the recording volume to 255 and unmutes both recording and
        // playback.
        QCOMPARE(rtcsdk::test::deviceVolume(rtcsdk::test::DeviceKind::Recording), 255);
        QVERIFY(!rtcsdk::test::deviceMute(rtcsdk::test::DeviceKind::Recording));
        QVERIFY(!rtcsdk::test::deviceMute(rtcsdk::test::DeviceKind::Playback));

        controller->setPlaybackVolume(40);
        // The playback volume lands in the engine's playbackSignalVolume.
        QCOMPARE(rtcsdk::test::engineState().playbackSignalVolume, 40);
    }

    // The device lists are stored in the Controller before "enumDevice" is posted.
    void enumeratedDevicesAreStored()
    {
        using rtcsdk::test::DeviceKind;
        rtcsdk::test::setDevices(DeviceKind::Recording, {{"mic-1", "Microphone One"}});
        // A non-ASCII speaker name checks that names keep their UTF-8 text through the Controller.
        rtcsdk::test::setDevices(DeviceKind::Playback, {{"spk-1", "Speaker One"}, {"spk-2", "扬声器 二"}});
        // An empty video list must give an empty camera list, not a stale one.
        rtcsdk::test::setDevices(DeviceKind::Video, {});
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        EventRecorder recorder(controller);
        QCOMPARE(controller->enumDevices(), 0);

        QCOMPARE(controller->microphones().size(), size_t(1));
        QCOMPARE(QString::fromStdString(controller->microphones()[0].id), QStringLiteral("mic-1"));
        QCOMPARE(QString::fromStdString(controller->microphones()[0].name), QStringLiteral("Microphone One"));
        QCOMPARE(controller->speakers().size(), size_t(2));
        QCOMPARE(QString::fromStdString(controller->speakers()[1].name), QStringLiteral("扬声器 二"));
        QVERIFY(controller->cameras().empty());
        // enumDevice is posted, so QTRY_COMPARE waits for its delivery; it carries no parameters,
        // and the lists are read from the Controller instead.
        QTRY_COMPARE(recorder.kinds(), QStringList{QStringLiteral("enumDevice")});
        QVERIFY(!recorder.seen().first().hasParams);
    }

    void hangUpReturnsToAudience()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QCOMPARE(controller->joinChannel(), 0);
        QVERIFY(rtmsdk::test::waitIdle());
        rtmsdk::test::clearCalls();
        rtcsdk::test::clearCalls();

        // An empty argument only switches the role back, once, and sends no peer message.
        controller->hangUp(QString());
        QCOMPARE(callNames(rtcsdk::test::calls()).count(QStringLiteral("setClientRole")), 1);
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(!callNames(rtmsdk::test::calls()).contains(QStringLiteral("sendMessageToPeer")));

        // A non-empty argument is passed on as a peer message, unchanged, to peer 2002.
        controller->hangUp(QStringLiteral("{\"type\":\"MICROPHONE_END\"}"));
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(callTexts(rtmsdk::test::calls())
                    .contains(QStringLiteral("sendMessageToPeer(2002,{\"type\":\"MICROPHONE_END\"})")));
    }

    void videoCellsOfTheCurrentLiveMode()
    {
        Controller *controller = Controller::getInstance();
        // Cells are kept per live mode: the same name holds 41 in mode 4 and 51 in mode 5.
        controller->setVideoCellWinId(4, QStringLiteral("c_1_0"), 41);
        controller->setVideoCellWinId(5, QStringLiteral("c_1_0"), 51);
        controller->setLiveMode(1);
        // Mode 1 has no cells, so every lookup gives 0; an unknown name gives 0 in any mode.
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_1_0")), WId(0));
        controller->setLiveMode(4);
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_1_0")), WId(41));
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_2_0")), WId(0));
        controller->setLiveMode(5);
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_1_0")), WId(51));
        // Setting a cell to 0 makes the lookup give 0 again.
        controller->setVideoCellWinId(5, QStringLiteral("c_1_0"), 0);
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_1_0")), WId(0));
        // clearVideoCellWinIds(4) drops mode 4's cells, so returning to mode 4 finds 41 gone.
        controller->clearVideoCellWinIds(4);
        controller->setLiveMode(4);
        QCOMPARE(controller->videoCellWinId(QStringLiteral("c_1_0")), WId(0));
    }

    // RtcHandler looks cells up on the RTC event thread while the live windows name and free them.
    void videoCellsReadWhileChanged()
    {
        Controller *controller = Controller::getInstance();
        controller->setLiveMode(4);
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        // The reader reads c_1_0 without pause while the main thread changes the same maps; any
        // value other than 0, 41 or 51 counts as a wrong read.
        std::thread reader([&]() {
            while (!stop.load()) {
                const WId cell = controller->videoCellWinId(QStringLiteral("c_1_0"));
                if (cell != 0 && cell != 41 && cell != 51)
                    ++wrong;
            }
        });
        for (int i = 0; i < 20000; ++i) {
            // c_1_0 alternates between 41 and 0 in mode 4, while other cells c_2_0 to c_98_0 get i
            // + 1 (up to 20000), values the reader must never see for c_1_0.
            controller->setVideoCellWinId(4, QStringLiteral("c_1_0"), (i % 2) ? 41 : 0);
            controller->setVideoCellWinId(4, QStringLiteral("c_%1_0").arg(i % 97 + 2), WId(i + 1));
            // Modes alternate so that one pass in three looks at mode 5, and every 500th pass
            // empties mode 4 mid-read.
            controller->setLiveMode((i % 3) ? 4 : 5);
            if (i % 500 == 0)
                controller->clearVideoCellWinIds(4);
        }
        stop = true;
        reader.join();
        QCOMPARE(wrong.load(), 0);
        // Both modes are emptied so later tests start without cells.
        controller->clearVideoCellWinIds(4);
        controller->clearVideoCellWinIds(5);
    }

    // A failed local camera is shown to the pupil on the user-interface thread; the engine's event
    // thread goes on meanwhile and the failure is still forwarded.
    void localDeviceFailureNotice()
    {
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QCOMPARE(controller->joinChannel(), 0);
        QVERIFY(rtcsdk::test::waitIdle());
        QString shownText;
        bool sdkThreadFree = false;
        // The timer polls every 20 ms for the modal box, since the notice blocks in its own event
        // loop.
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, [&]() {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            answer.stop();
            for (QLabel *label : box->findChildren<QLabel *>()) {
                if (label->isVisibleTo(box) && !label->text().isEmpty())
                    shownText += label->text();
            }
            // While the box is still open, the RTC event thread must become idle within 2000 ms,
            // which shows the notice does not hold that thread.
            sdkThreadFree = rtcsdk::test::waitIdle(2000);
            if (auto *know = box->findChild<QPushButton *>(QStringLiteral("pushButtonKnow")))
                know->click();
        });
        answer.start();
        // The failure is also logged as a warning, which the test expects instead of letting it
        // print.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("本地视频")));
        QVERIFY(
            rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onLocalVideoStateChanged(3, 1); }));
        // The timer stops only once it found the box, so this waits until the notice was shown and
        // answered.
        QTRY_VERIFY(!answer.isActive());
        QVERIFY2(shownText.contains(QStringLiteral("本地视频启动失败")), qPrintable(shownText));
        QVERIFY(sdkThreadFree);
        // After the click no modal box remains open.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }

private:
    // The temporary configuration directory is removed with the test object; isValid tells whether
    // it could be made.
    QTemporaryDir m_config;
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot in
// declaration order.
QTEST_MAIN(TestController)
#include "tst_controller.moc"
