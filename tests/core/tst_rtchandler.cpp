#include "core/controller.h"
#include "coretest.h"
#include "core/rtchandler.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using RtcEvent = std::function<void(rtcsdk::IRtcEngineEventHandler &)>;
// Registers the callback type with the meta-type system so that QTest data columns can hold it and
// QFETCH can read it back.
Q_DECLARE_METATYPE(RtcEvent)

namespace {

// Uids of the teacher's camera, courseware and third streams, in the order init takes them in
// waitingEventsDieWithTheEngine, then a pupil's uid. In a unified id the uid is placed after the
// channel, as in "class-1_4005_0".
constexpr unsigned int kHost = 3001;
constexpr unsigned int kWindow = 3002;
constexpr unsigned int kVideo = 3003;
constexpr unsigned int kPupil = 4005;
// Window ids that no widget here owns. They only come back through rtcsdk::test::remoteView, where
// each is compared with the view a uid was bound to.
constexpr WId kHostPane = 0x4101;
constexpr WId kCoursewarePane = 0x4102;
constexpr WId kTwoPanePane = 0x5101;
constexpr WId kCell = 0x6101;

} // namespace

// RtcHandler over the real engine library: the RTC events raised on the stand-in engine's event
// thread reach the Controller as user events, and remote video lands in the registered panes.
class TestRtcHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary directory holds the Controller's configuration for the whole run and is
        // removed when the test object is destroyed.
        QVERIFY(m_config.isValid());
        Controller *controller = startController(m_config.path());
        // Panes are registered before the join, so the first frames of the remote streams already
        // find them.
        controller->rtcHandler()->setWindow(QStringLiteral("hostUserId"), kHostPane);
        controller->rtcHandler()->setWindow(QStringLiteral("windowUserId"), kCoursewarePane);
        controller->rtcHandler()->setWindow(QStringLiteral("cameraId"), kTwoPanePane);
        // One lesson for the whole test: the pupil is in the RTC channel, so every event comes in.
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        setLessonProperties();
        controller->initSdk();
        // The QCOMPARE requires joinChannel to return 0; waitIdle then lets both engine threads
        // finish what the join started.
        QCOMPARE(controller->joinChannel(), 0);
        QVERIFY(rtcsdk::test::waitIdle());
        QVERIFY(rtmsdk::test::waitIdle());
    }

    void init()
    {
        // Each test sees only the engine calls it causes. processEvents delivers any events still
        // queued from the previous test before a new recorder attaches.
        rtcsdk::test::clearCalls();
        QCoreApplication::processEvents();
    }

    void cleanup()
    {
        Controller *controller = Controller::getInstance();
        // Live mode 1 is the one with no live window (see the "no live window" row). Clearing the
        // cells of mode 4 removes the pupil cell that remoteVideoBinding registers, so no test
        // inherits it.
        controller->setLiveMode(1);
        controller->clearVideoCellWinIds(4);
        QVERIFY(rtcsdk::test::waitIdle());
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        // Releasing the SDK must destroy every engine; liveEngines counts those still alive.
        Controller::getInstance()->releaseSdk();
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    void windowTable()
    {
        RtcHandler handler;
        // An unregistered key reads as 0, and a second setWindow on the same key replaces the
        // first value (7 becomes 8).
        QCOMPARE(handler.window(QStringLiteral("hostUserId")), WId(0));
        handler.setWindow(QStringLiteral("hostUserId"), 7);
        handler.setWindow(QStringLiteral("hostUserId"), 8);
        QCOMPARE(handler.window(QStringLiteral("hostUserId")), WId(8));
        // The channel is copied as it is: "a%2b" with uid 4294967295 (the largest unsigned int)
        // gives "a%2b_4294967295_0", so "%2" is not treated as an argument placeholder and the uid
        // is printed unsigned.
        handler.init(nullptr, "a%2b", 1, 2, 3);
        QCOMPARE(handler.unifiedId(4294967295u), QStringLiteral("a%2b_4294967295_0"));
    }

    // The event thread reads the table and the lesson's identity while the user-interface thread
    // registers panes and starts lessons; every read sees a whole value.
    void tableReadWhileChanged()
    {
        RtcHandler handler;
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::thread reader([&]() {
            while (!stop.load()) {
                const WId pane = handler.window(QStringLiteral("cameraId"));
                // Only 0 (before the first write), 0x11 and 0x22 are ever written for "cameraId".
                // Any other value counts as a torn read.
                if (pane != 0 && pane != 0x11 && pane != 0x22)
                    ++torn;
                const QString id = handler.unifiedId(7);
                // "_7_0" is what the handler gives before the first init, with an empty channel.
                // The other two strings are the channels written below, and they differ in length.
                if (id != QLatin1String("_7_0") && id != QLatin1String("alpha_7_0") &&
                    id != QLatin1String("beta-channel_7_0"))
                    ++torn;
            }
        });
        // Besides overwriting one key, each round writes one of 64 other keys, so the table
        // changes shape while the reader looks up "cameraId".
        for (int i = 0; i < 20000; ++i) {
            handler.setWindow(QStringLiteral("cameraId"), (i % 2) ? 0x11 : 0x22);
            handler.setWindow(QStringLiteral("key%1").arg(i % 64), WId(i));
            handler.init(nullptr, (i % 2) ? "alpha" : "beta-channel", 1, 2, 3);
        }
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }

    // What each RTC event posts to the Controller (kind and parameters), or that it posts nothing.
    void postedEvents_data()
    {
        QTest::addColumn<RtcEvent>("event");
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("params");
        using H = rtcsdk::IRtcEngineEventHandler;
        const QVariantMap none;
        // Each row holds the callback to raise, the live mode to set first, and the expected kind
        // and parameters. An empty kind means nothing may be posted.
        auto row = [](const char *name, int mode, const QString &kind, const QVariantMap &params,
                      RtcEvent event) { QTest::newRow(name) << event << mode << kind << params; };
        row("last-mile quality", 1, "networkDetection", {{"networkQuality", 3}},
            [](H &h) { h.onLastmileQuality(3); });
        // Uid 0 is the local user, so only its quality is reported. The same callback for kPupil
        // posts nothing.
        row("own network quality", 1, "networkQuality", {{"txQuality", 3}, {"rxQuality", 5}},
            [](H &h) { h.onNetworkQuality(0, 3, 5); });
        row("remote network quality", 1, "", none, [](H &h) { h.onNetworkQuality(kPupil, 3, 5); });
        // Only cpuTotalUsage reaches the event: the expected value is 37.6, not the app's 4.5.
        row("call statistics", 1, "cpuOccupy", {{"cpuOccupy", 37.6}}, [](H &h) {
            rtcsdk::RtcStats stats;
            stats.cpuAppUsage = 4.5;
            stats.cpuTotalUsage = 37.6;
            h.onRtcStats(stats);
        });
        row("connection lost", 1, "networkDisconnected", none, [](H &h) { h.onConnectionLost(); });
        // Local video state 1 posts the event, while state 0 posts nothing. Likewise only the
        // change from role 1 to role 2 posts roleChangedSuccess.
        row("camera started", 1, "singleBegainOneselfVideo", none,
            [](H &h) { h.onLocalVideoStateChanged(1, 0); });
        row("camera stopped", 1, "", none, [](H &h) { h.onLocalVideoStateChanged(0, 0); });
        row("became audience", 1, "roleChangedSuccess", none, [](H &h) { h.onClientRoleChanged(1, 2); });
        row("became broadcaster", 1, "", none, [](H &h) { h.onClientRoleChanged(2, 1); });
        // Joins are reported only for uids other than the three teacher streams. Of the
        // departures, only the teacher camera's has an event of its own, and a pupil's posts
        // otherHangUp.
        row("pupil joined", 1, "userJoined", {{"uid", kPupil}}, [](H &h) { h.onUserJoined(kPupil, 0); });
        row("teacher camera joined", 1, "", none, [](H &h) { h.onUserJoined(kHost, 0); });
        row("courseware joined", 1, "", none, [](H &h) { h.onUserJoined(kWindow, 0); });
        row("third stream joined", 1, "", none, [](H &h) { h.onUserJoined(kVideo, 0); });
        row("teacher left", 1, "teacherLeaveLiveRoom", none, [](H &h) { h.onUserOffline(kHost, 0); });
        row("courseware left", 1, "", none, [](H &h) { h.onUserOffline(kWindow, 0); });
        row("third stream left", 1, "", none, [](H &h) { h.onUserOffline(kVideo, 1); });
        row("pupil left", 1, "otherHangUp", {{"uid", kPupil}}, [](H &h) { h.onUserOffline(kPupil, 1); });
        // Reason 5 reports a mute and reason 6 reports an unmute, each with the unified id. Reason
        // 1 posts nothing.
        row("remote audio stopped", 1, "mute", {{"unifiedId", "class-1_4005_0"}, {"mute", true}},
            [](H &h) { h.onRemoteAudioStateChanged(kPupil, 0, 5, 0); });
        row("remote audio resumed", 1, "mute", {{"unifiedId", "class-1_3001_0"}, {"mute", false}},
            [](H &h) { h.onRemoteAudioStateChanged(kHost, 2, 6, 0); });
        row("remote audio other reason", 1, "", none,
            [](H &h) { h.onRemoteAudioStateChanged(kPupil, 2, 1, 0); });
        // In mode 4 only the state is sent. Mode 5 adds the reason, and mode 1 sends nothing for
        // the same callback.
        row("teacher video, three-pane", 4, "cameraVideo", {{"state", 2}},
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 2, 0, 0); });
        row("teacher video, two-pane", 5, "cameraVideo", {{"state", 2}, {"reason", 3}},
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 2, 3, 0); });
        row("teacher video, no live window", 1, "", none,
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 2, 0, 0); });
        row("courseware video", 4, "pptVideo", {{"state", 2}},
            [](H &h) { h.onRemoteVideoStateChanged(kWindow, 2, 0, 0); });
        row("third stream video", 4, "cameraVideo", {{"state", 3}},
            [](H &h) { h.onRemoteVideoStateChanged(kVideo, 3, 0, 0); });
        // A pupil's video is reported as linkVideo with the unified id, unlike the teacher
        // streams.
        row("pupil video", 4, "linkVideo", {{"unifiedId", "class-1_4005_0"}, {"state", 2}},
            [](H &h) { h.onRemoteVideoStateChanged(kPupil, 2, 0, 0); });
    }

    void postedEvents()
    {
        QFETCH(RtcEvent, event);
        QFETCH(int, liveMode);
        QFETCH(QString, kind);
        QFETCH(QVariantMap, params);
        Controller *controller = Controller::getInstance();
        controller->setLiveMode(liveMode);
        // The recorder notes each user event the Controller receives, with its kind, parameters
        // and the thread that handled it.
        EventRecorder recorder(controller);
        QVERIFY(rtcsdk::test::raise(event));
        QVERIFY(rtcsdk::test::waitIdle());
        // A marker posted after the event: everything the event posted arrives before it.
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));

        QStringList expected;
        if (!kind.isEmpty())
            expected << kind;
        expected << QStringLiteral("marker");
        QCOMPARE(recorder.kinds(), expected);
        if (!kind.isEmpty()) {
            const EventRecorder::Seen &seen = recorder.seen().first();
            // The callback ran on the engine thread, so this proves the handler posted the event
            // and did not call the Controller directly.
            QVERIFY(seen.onUiThread);
            QCOMPARE(seen.hasParams, !params.isEmpty());
            // Comparing the keys first catches extra parameters, which the value loop below would
            // miss.
            QCOMPARE(seen.params.keys(), params.keys());
            for (auto it = params.cbegin(); it != params.cend(); ++it) {
                // Types as the handlings read them: uid unsigned, cpu load a double.
                QCOMPARE(seen.params.value(it.key()), it.value());
            }
        }
    }

    // Participants flapping their presence and microphones while the window is busy cost one
    // waiting event each, carrying the latest state; the teacher's streams are reported each time,
    // and who is on air follows the latest presence.
    void presenceFloodIsCoalesced()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        // keepBack marks these four kinds as the ones the recorder holds back, the busy window of
        // the comment above.
        for (const char *kind : {"userJoined", "otherHangUp", "mute", "roleChangedSuccess"})
            recorder.keepBack(QString::fromLatin1(kind));
        QVERIFY(rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) {
            // There are 20 rounds over uids 5000 to 5049. Even uids end joined and odd uids end
            // offline, and every uid ends with an audio resume (reason 6).
            for (int round = 0; round < 20; ++round) {
                for (unsigned int uid = 5000; uid < 5050; ++uid) {
                    h.onUserJoined(uid, 0);
                    h.onRemoteAudioStateChanged(uid, 0, 5, 0);
                    h.onRemoteAudioStateChanged(uid, 2, 6, 0);
                    // Every other participant ends off air.
                    if (uid % 2)
                        h.onUserOffline(uid, 2);
                }
                // Role changes come at rounds 0, 5, 10 and 15 and are not merged, hence the 4
                // expected below.
                if (round % 5 == 0)
                    h.onClientRoleChanged(1, 2);
            }
        }));
        QVERIFY(rtcsdk::test::waitIdle());
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));

        const QStringList kinds = recorder.kinds();
        QCOMPARE(kinds.count(QStringLiteral("roleChangedSuccess")), 4);
        // 50 participants split into 25 joined and 25 gone, one event each. Each has a single mute
        // event, which carries the latest state, false.
        QCOMPARE(kinds.count(QStringLiteral("userJoined")), 25);
        QCOMPARE(kinds.count(QStringLiteral("otherHangUp")), 25);
        QCOMPARE(kinds.count(QStringLiteral("mute")), 50);
        for (const EventRecorder::Seen &seen : recorder.seen()) {
            if (seen.kind == QLatin1String("mute"))
                QCOMPARE(seen.params.value("mute").toBool(), false);
        }
        RtcHandler *handler = controller->rtcHandler();
        // 5000 is even and stayed joined, and 5001 went offline. The teacher camera never joined
        // in this test.
        QVERIFY(handler->isOnAir(5000));
        QVERIFY(!handler->isOnAir(5001));
        QVERIFY(!handler->isOnAir(kHost));
    }

    // Once the engine is going away, its participants' waiting events never reach the Controller
    // (they would add cells to the next lesson); a new engine brings them again.
    void waitingEventsDieWithTheEngine()
    {
        Controller *controller = Controller::getInstance();
        EventRecorder recorder(controller);
        recorder.keepBack(QStringLiteral("userJoined"));
        // A handler of its own, not the Controller's, so forgetEngine does not touch the shared
        // lesson.
        RtcHandler handler;
        handler.onUserJoined(kPupil);
        handler.forgetEngine();
        // Once the engine is forgotten, even a new join is neither posted nor counted as on air.
        handler.onUserJoined(kPupil + 1);
        QVERIFY(!handler.isOnAir(kPupil));
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));
        // Only the marker arrives: the join before forgetEngine and the one after it are both
        // gone.
        QCOMPARE(recorder.kinds(), QStringList{"marker"});

        // init with a channel and stream uids brings presence tracking back, even with a null
        // engine.
        handler.init(nullptr, "class-1", kHost, kWindow, kVideo);
        handler.onUserJoined(kPupil);
        QVERIFY(handler.isOnAir(kPupil));
        controller->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_COMPARE(recorder.kinds().count(QStringLiteral("marker")), 2);
        // The join registered after the first marker arrives between the two markers.
        QCOMPARE(recorder.kinds(), (QStringList{"marker", "userJoined", "marker"}));
    }

    // Remote video is rendered into the pane registered for its user.
    void remoteVideoBinding_data()
    {
        QTest::addColumn<RtcEvent>("event");
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<unsigned int>("uid");
        QTest::addColumn<qulonglong>("pane");
        using H = rtcsdk::IRtcEngineEventHandler;
        auto row = [](const char *name, int mode, unsigned int uid, WId pane, RtcEvent event) {
            QTest::newRow(name) << event << mode << uid << qulonglong(pane);
        };
        row("teacher first frame, three-pane", 4, kHost, kHostPane,
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 1, 0, 0); });
        // In mode 5 the teacher's camera goes to the "cameraId" pane instead of the host pane.
        row("teacher first frame, two-pane", 5, kHost, kTwoPanePane,
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 1, 0, 0); });
        row("teacher unmutes, two-pane", 5, kHost, kTwoPanePane,
            [](H &h) { h.onRemoteVideoStateChanged(kHost, 2, 6, 0); });
        row("teacher unmute event, two-pane", 5, kHost, kTwoPanePane,
            [](H &h) { h.onUserMuteVideo(kHost, false); });
        row("teacher unmute event, three-pane", 4, kHost, kHostPane,
            [](H &h) { h.onUserMuteVideo(kHost, false); });
        row("courseware first frame", 4, kWindow, kCoursewarePane,
            [](H &h) { h.onRemoteVideoStateChanged(kWindow, 1, 0, 0); });
        // The third stream shares the courseware pane.
        row("third stream first frame", 4, kVideo, kCoursewarePane,
            [](H &h) { h.onRemoteVideoStateChanged(kVideo, 1, 0, 0); });
        row("third stream unmutes", 4, kVideo, kCoursewarePane,
            [](H &h) { h.onUserMuteVideo(kVideo, false); });
        row("linked pupil unmutes", 4, kPupil, kCell, [](H &h) { h.onUserMuteVideo(kPupil, false); });
        // A pupil uid with no cell registered is bound to nothing, so its view stays 0.
        row("pupil without a cell unmutes", 4, 4999u, 0, [](H &h) { h.onUserMuteVideo(4999, false); });
    }

    void remoteVideoBinding()
    {
        QFETCH(RtcEvent, event);
        QFETCH(int, liveMode);
        QFETCH(unsigned int, uid);
        QFETCH(qulonglong, pane);
        Controller *controller = Controller::getInstance();
        controller->setLiveMode(liveMode);
        // Registers the cell for pupil 4005 ("class-1_4005_0") in mode 4. The "linked pupil" row
        // expects it.
        controller->setVideoCellWinId(4, QStringLiteral("class-1_4005_0"), kCell);
        // Muting first detaches the uid, so a nonzero view afterwards can only come from the event
        // under test.
        QVERIFY(
            rtcsdk::test::raise([uid](rtcsdk::IRtcEngineEventHandler &h) { h.onUserMuteVideo(uid, true); }));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(qulonglong(rtcsdk::test::remoteView(uid)), 0ull);

        QVERIFY(rtcsdk::test::raise(event));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(qulonglong(rtcsdk::test::remoteView(uid)), pane);
    }

    // A stopped stream (state 0) and a muted one are detached from their pane.
    void remoteVideoDetach()
    {
        Controller *controller = Controller::getInstance();
        controller->setLiveMode(4);
        using H = rtcsdk::IRtcEngineEventHandler;
        // State 1 binds the courseware stream to its pane, and state 0 then sets its view back to
        // 0.
        QVERIFY(rtcsdk::test::raise([](H &h) { h.onRemoteVideoStateChanged(kWindow, 1, 0, 0); }));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(rtcsdk::test::remoteView(kWindow), rtcsdk::view_t(kCoursewarePane));
        QVERIFY(rtcsdk::test::raise([](H &h) { h.onRemoteVideoStateChanged(kWindow, 0, 0, 0); }));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(rtcsdk::test::remoteView(kWindow), rtcsdk::view_t(0));

        QVERIFY(rtcsdk::test::raise([](H &h) { h.onRemoteVideoStateChanged(kHost, 1, 0, 0); }));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(rtcsdk::test::remoteView(kHost), rtcsdk::view_t(kHostPane));
        // For the teacher a mute event detaches the view just as a stopped state does.
        QVERIFY(rtcsdk::test::raise([](H &h) { h.onUserMuteVideo(kHost, true); }));
        QVERIFY(rtcsdk::test::waitIdle());
        QCOMPARE(rtcsdk::test::remoteView(kHost), rtcsdk::view_t(0));
        // Delivers the user events these callbacks posted, so they do not spill into the next
        // test.
        QCoreApplication::processEvents();
    }

    // A stream that stops while its pane is not registered (no live window) repaints nothing; the
    // program's other windows are left alone.
    void stopWithoutPaneRepaintsNothing()
    {
        // Counts paint events of the watched window and lets every event through.
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QCoreApplication::processEvents();
        // The filter is installed only after the window is exposed and its pending events handled,
        // so its first paints are not counted.
        other.installEventFilter(&counter);

        Controller::getInstance()->setLiveMode(4);
        // A pane id of 0 stands for the unregistered courseware pane.
        Controller::getInstance()->rtcHandler()->setWindow(QStringLiteral("windowUserId"), 0);
        QVERIFY(rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) {
            h.onRemoteVideoStateChanged(kWindow, 0, 0, 0);
        }));
        QVERIFY(rtcsdk::test::waitIdle());
        // The repaint would be queued to this thread: a marker posted after it comes after it.
        Controller::getInstance()->postUserEvent(new QByteArray("marker"), nullptr);
        // Two passes: the first delivers whatever the stop queued ahead of the marker, and the
        // second handles anything that queued in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
    }

private:
    // Its path is given to startController in initTestCase.
    QTemporaryDir m_config;
};

// A full QApplication, since stopWithoutPaneRepaintsNothing shows a widget.
QTEST_MAIN(TestRtcHandler)
#include "tst_rtchandler.moc"
