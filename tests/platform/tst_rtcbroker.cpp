// RTC presence over a real broker: what the pupil's engine reports when the teacher joins, turns the
// camera on and off, mutes, leaves or dies; that a classmate is a broadcaster only while the teacher
// has it on air, whatever it publishes itself; that a flapping classmate cannot grow the pupil's
// event queue; that what an engine announces as it connects never goes out behind a later change;
// presence over TLS; and statistics measured on this machine.

#include "brokerfixture.h"
#include "rtcsdk.h"
#include "rtcsdktest.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

constexpr int kWait = 30000; // only reached when what is awaited never comes

class Recorder : public rtcsdk::IRtcEngineEventHandler
{
public:
    void onUserJoined(rtcsdk::uid_t uid, int) override { add("joined " + std::to_string(uid)); }
    void onUserOffline(rtcsdk::uid_t uid, int reason) override
    {
        add("offline " + std::to_string(uid) + " " + std::to_string(reason));
    }
    void onRemoteVideoStateChanged(rtcsdk::uid_t uid, int state, int reason, int) override
    {
        add("video " + std::to_string(uid) + " " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onUserMuteVideo(rtcsdk::uid_t uid, bool muted) override
    {
        add("muteVideo " + std::to_string(uid) + " " + std::to_string(muted));
    }
    void onUserMuteAudio(rtcsdk::uid_t uid, bool muted) override
    {
        add("muteAudio " + std::to_string(uid) + " " + std::to_string(muted));
    }
    void onRtcStats(const rtcsdk::RtcStats &stats) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        statsSeen = true;
        cpuInRange = stats.cpuTotalUsage >= 0 && stats.cpuTotalUsage <= 100 && stats.cpuAppUsage >= 0 &&
                     stats.cpuAppUsage <= stats.cpuTotalUsage;
    }
    void onNetworkQuality(rtcsdk::uid_t uid, int tx, int rx) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (uid == 0 && tx >= 1 && tx <= 6 && tx == rx)
            measuredQuality = tx;
    }
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    // The last join or leave reported of uid ("joined" or "offline"), empty when none.
    std::string lastPresence(unsigned uid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string joined = "joined " + std::to_string(uid);
        const std::string offline = "offline " + std::to_string(uid) + " ";
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (*it == joined)
                return "joined";
            if (it->compare(0, offline.size(), offline) == 0)
                return "offline";
        }
        return std::string();
    }
    std::string dump()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const std::string &e : events)
            text += e + "; ";
        return text;
    }
    bool has(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    std::mutex mutex;
    std::vector<std::string> events;
    bool statsSeen = false;
    bool cpuInRange = false;
    int measuredQuality = 0;
};

struct Participant
{
    Participant(unsigned uid, const char *token, int role) : uid(uid), token(token)
    {
        engine = rtcsdk::createRtcEngine();
        rtcsdk::RtcEngineContext context;
        context.eventHandler = &events;
        context.appId = "app-1";
        engine->initialize(context);
        engine->setClientRole(role);
    }
    ~Participant()
    {
        if (engine)
            engine->release();
    }
    void join() { QCOMPARE(engine->joinChannel(token.c_str(), "class-1", nullptr, uid), 0); }
    unsigned uid;
    std::string token;
    rtcsdk::IRtcEngine *engine = nullptr;
    Recorder events;
};

} // namespace

class TestRtcBroker : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        rtcsdk::test::reset();
        QVERIFY(m_fixture.start());
    }
    void cleanup()
    {
        rtcsdk::test::reset();
        m_fixture.stop();
    }

    void pupilSeesTheTeacher();
    void broadcasterNeedsTheTeacher_data();
    void broadcasterNeedsTheTeacher();
    void flappingIsCoalesced();
    void earlierEngineEndingLeavesTheTeacherHere_data();
    void earlierEngineEndingLeavesTheTeacherHere();
    void presenceOverTls();
    void changesWhileConnectingKeepTheirOrder();
    void statisticsAreMeasured();

private:
    BrokerFixture m_fixture;
};

void TestRtcBroker::pupilSeesTheTeacher()
{
    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    Participant teacher(2002, "teacher-rtc", rtcsdk::CLIENT_ROLE_BROADCASTER);
    teacher.join();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 2002"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("video 2002 2 6"), kWait);
    // An audience member is not announced to the others.
    QVERIFY(!teacher.events.has("joined 1001"));

    teacher.engine->muteLocalVideoStream(true);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("muteVideo 2002 1"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("video 2002 0 5"), kWait);
    teacher.engine->muteLocalAudioStream(true);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("muteAudio 2002 1"), kWait);

    // A classmate the teacher puts on air appears as a broadcaster.
    RawClient teacherApp(m_fixture.broker->address(), "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(teacherApp.connected, kWait);
    teacherApp.link->publish("vantrel/app-1/air/class-1/rtc-3003", "1", 1, true);
    Participant classmate(3003, "classmate-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    classmate.join();
    classmate.engine->setClientRole(rtcsdk::CLIENT_ROLE_BROADCASTER);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 3003"), kWait);
    classmate.engine->setClientRole(rtcsdk::CLIENT_ROLE_AUDIENCE);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("offline 3003 2"), kWait);

    teacher.engine->leaveChannel();
    QTRY_VERIFY2_WITH_TIMEOUT(pupil.events.has("offline 2002 0"), pupil.events.dump().c_str(), kWait);
}

void TestRtcBroker::broadcasterNeedsTheTeacher_data()
{
    QTest::addColumn<QString>("attempt");
    QTest::addColumn<bool>("onAir");
    // clang-format off
    QTest::newRow("its engine as broadcaster")   << "engine" << false;
    QTest::newRow("its record as broadcaster")   << "record" << false;
    QTest::newRow("its own on-air mark")         << "ownMark" << false;
    QTest::newRow("the mark from its RTM login") << "rtmMark" << false;
    QTest::newRow("the teacher puts it on air")  << "teacher" << true;
    // clang-format on
}

void TestRtcBroker::broadcasterNeedsTheTeacher()
{
    QFETCH(QString, attempt);
    QFETCH(bool, onAir);
    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    Participant teacher(2002, "teacher-rtc", rtcsdk::CLIENT_ROLE_BROADCASTER);
    teacher.join();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 2002"), kWait);

    const std::string address = m_fixture.broker->address();
    RawClient classmateRtc(address, "rtc-3003", "classmate-rtc");
    RawClient classmateRtm(address, "3003", "classmate-token");
    RawClient teacherApp(address, "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(classmateRtc.connected && classmateRtm.connected && teacherApp.connected, kWait);
    const std::string record = "vantrel/app-1/rtc/class-1/rtc-3003";
    const std::string mark = "vantrel/app-1/air/class-1/rtc-3003";
    std::unique_ptr<Participant> classmate;
    if (attempt == "engine") {
        classmate = std::make_unique<Participant>(3003, "classmate-rtc", rtcsdk::CLIENT_ROLE_BROADCASTER);
        classmate->join();
        classmateRtc.link->subscribe(record, 1, false);
        QTRY_VERIFY_WITH_TIMEOUT(classmateRtc.receivedTopic(record), kWait);
    } else if (attempt == "record") {
        classmateRtc.link->publish(record, "v1 1 1 0 1 0", 1, true, 2);
    } else if (attempt == "ownMark") {
        classmateRtc.link->publish(mark, "1", 1, true, 1);
        QTRY_COMPARE_WITH_TIMEOUT(classmateRtc.result(1), int(vantrel::mqtt::RC_NOT_AUTHORIZED), kWait);
        classmateRtc.link->publish(record, "v1 1 1 0 1 0", 1, true, 2);
    } else if (attempt == "rtmMark") {
        classmateRtm.link->publish(mark, "1", 1, true, 1);
        QTRY_COMPARE_WITH_TIMEOUT(classmateRtm.result(1), int(vantrel::mqtt::RC_NOT_AUTHORIZED), kWait);
        classmateRtc.link->publish(record, "v1 1 1 0 1 0", 1, true, 2);
    } else {
        teacherApp.link->publish(mark, "1", 1, true, 1);
        QTRY_VERIFY_WITH_TIMEOUT(teacherApp.result(1) >= 0, kWait);
        classmateRtc.link->publish(record, "v1 1 1 0 1 0", 1, true, 2);
    }
    if (!classmate)
        QTRY_VERIFY_WITH_TIMEOUT(classmateRtc.result(2) >= 0, kWait);
    // The broker has passed the classmate's on before the teacher's next change.
    teacher.engine->muteLocalVideoStream(true);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("muteVideo 2002 1"), kWait);
    QVERIFY(rtcsdk::test::waitIdle());
    QCOMPARE(pupil.events.has("joined 3003"), onAir);
    QCOMPARE(pupil.events.has("video 3003 2 6"), onAir);
    if (!onAir)
        return;
    // Hung up: the teacher takes the mark away, whatever the classmate's record still says.
    teacherApp.link->publish(mark, "", 1, true);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("offline 3003 2"), kWait);
}

// However fast a classmate on air flaps its role, one event per user waits in the pupil's queue.
void TestRtcBroker::flappingIsCoalesced()
{
    const std::string address = m_fixture.broker->address();
    RawClient classmateRtc(address, "rtc-3003", "classmate-rtc");
    RawClient teacherApp(address, "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(classmateRtc.connected && teacherApp.connected, kWait);
    teacherApp.link->publish("vantrel/app-1/air/class-1/rtc-3003", "1", 1, true, 1);
    QTRY_VERIFY_WITH_TIMEOUT(teacherApp.result(1) >= 0, kWait);

    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    QVERIFY(rtcsdk::test::waitIdle());
    // The pupil's event thread is held while the classmate flaps.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    QVERIFY(rtcsdk::test::raise([&](rtcsdk::IRtcEngineEventHandler &) {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
    }));
    const int flaps = 2000;
    for (int i = 1; i <= flaps; ++i)
        classmateRtc.link->publish("vantrel/app-1/rtc/class-1/rtc-3003",
                                   i % 2 ? "v1 2 1 0 1 0" : "v1 1 1 0 1 0", 1, true, i);
    QTRY_VERIFY_WITH_TIMEOUT(classmateRtc.result(flaps) >= 0, kWait);
    // What the pupil got after the last one: the teacher's own change, behind it.
    RawClient teacherRtc(address, "rtc-2002", "teacher-rtc");
    QTRY_VERIFY_WITH_TIMEOUT(teacherRtc.connected, kWait);
    teacherRtc.link->publish("vantrel/app-1/air/class-1/rtc-2002", "1", 1, true, 1);
    teacherRtc.link->publish("vantrel/app-1/rtc/class-1/rtc-2002", "v1 1 1 0 1 0", 1, true, 2);
    QTRY_VERIFY_WITH_TIMEOUT(teacherRtc.result(2) >= 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rtcsdk::test::longestEventQueue() >= 2, kWait);
    const size_t longest = rtcsdk::test::longestEventQueue();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 2002"), kWait);
    QVERIFY(rtcsdk::test::waitIdle());
    QVERIFY2(longest <= 10, std::to_string(longest).c_str());
    // It ended on air: the pupil sees it there, once.
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 3003"), kWait);
    std::lock_guard<std::mutex> lock(pupil.events.mutex);
    QVERIFY(std::count(pupil.events.events.begin(), pupil.events.events.end(), "joined 3003") <= 2);
}

void TestRtcBroker::earlierEngineEndingLeavesTheTeacherHere_data()
{
    QTest::addColumn<bool>("leaves"); // its clean leave, else its will
    // clang-format off
    QTest::newRow("its will comes late") << false;
    QTest::newRow("it leaves late")      << true;
    // clang-format on
}

// An earlier engine of the teacher's (a program that crashed, or the teacher's own connection
// before a reconnect) ends after the teacher's engine has joined: its will, or its leave, clears the
// record they share. The teacher is still in the lesson, and the pupils keep seeing them there.
void TestRtcBroker::earlierEngineEndingLeavesTheTeacherHere()
{
    QFETCH(bool, leaves);
    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    Participant teacher(2002, "teacher-rtc", rtcsdk::CLIENT_ROLE_BROADCASTER);
    teacher.join();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 2002"), kWait);

    RawClient earlier(m_fixture.broker->address(), "rtc-2002", "teacher-rtc");
    QTRY_VERIFY_WITH_TIMEOUT(earlier.connected, kWait);
    if (leaves) {
        earlier.link->publish("vantrel/app-1/rtc/class-1/rtc-2002", "", 1, true, 1);
        earlier.link->publish("vantrel/app-1/air/class-1/rtc-2002", "", 1, true, 2);
    } else {
        earlier.link->publish("vantrel/app-1/rtc/class-1/rtc-2002", "gone", 1, true, 1);
        earlier.link->publish("vantrel/app-1/air/class-1/rtc-2002", "1", 1, true, 2);
    }
    QTRY_VERIFY_WITH_TIMEOUT(earlier.result(1) >= 0 && earlier.result(2) >= 0, kWait);

    // Somebody who comes in afterwards finds the teacher, and the pupil has them back.
    Participant classmate(3003, "classmate-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    classmate.join();
    QTRY_VERIFY2_WITH_TIMEOUT(classmate.events.lastPresence(2002) == "joined",
                              classmate.events.dump().c_str(), kWait);
    QTRY_VERIFY2_WITH_TIMEOUT(pupil.events.lastPresence(2002) == "joined", pupil.events.dump().c_str(),
                              kWait);
    // The teacher's own leave is still a leave.
    teacher.engine->leaveChannel();
    QTRY_VERIFY2_WITH_TIMEOUT(classmate.events.lastPresence(2002) == "offline",
                              classmate.events.dump().c_str(), kWait);
}

void TestRtcBroker::presenceOverTls()
{
    m_fixture.stop();
    QVERIFY(m_fixture.start(vantrel::broker::Broker::Transport::Tls));
    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    Participant teacher(2002, "teacher-rtc", rtcsdk::CLIENT_ROLE_BROADCASTER);
    teacher.join();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("joined 2002"), kWait);
}

// The state an engine announces as its connection comes up is never one that a change made at that
// moment has replaced: the broker keeps the last record it got, and peers would see the older state
// for the rest of the lesson. The engine walks its camera and microphone flags through the states
// 0, 1, 2, ... (mod 16) while its presence connects, one flag per step; a watcher reads every record.
// Each record must be the one before it or the next; an older one means an announcement went out
// behind a later change.
void TestRtcBroker::changesWhileConnectingKeepTheirOrder()
{
    RawClient watcher(m_fixture.broker->address(), "intruder", "intruder-token");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.connected, kWait);
    watcher.link->subscribe("vantrel/app-1/#", 1, false);
    // Subscribed once a message of our own comes back.
    watcher.link->publish("vantrel/app-1/watch", "probe", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.receivedTopic("vantrel/app-1/watch"), kWait);

    const std::string record = "vantrel/app-1/rtc/class-1/rtc-1001";
    // The flags of state i: its Gray code, each bit one flag flipped from the engine's defaults.
    auto stateOf = [](const std::string &payload) {
        int role, ve, vm, ae, am;
        if (std::sscanf(payload.c_str(), "v1 %d %d %d %d %d", &role, &ve, &vm, &ae, &am) != 5)
            return -1;
        int gray = (ve ? 0 : 1) | (vm ? 2 : 0) | (ae ? 0 : 4) | (am ? 8 : 0);
        int i = gray;
        for (int shift = 1; shift < 4; ++shift)
            i ^= gray >> shift;
        return i;
    };
    auto heardSince = [&](size_t seen, const std::function<bool(const std::string &)> &match) {
        std::lock_guard<std::mutex> lock(watcher.mutex);
        for (size_t i = seen; i < watcher.payloads.size(); ++i) {
            if (watcher.received[i] == record && match(watcher.payloads[i]))
                return true;
        }
        return false;
    };
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        size_t seen;
        {
            std::lock_guard<std::mutex> lock(watcher.mutex);
            seen = watcher.payloads.size();
        }
        Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
        pupil.join();
        // Steps from the join until the first record is heard, and a few hundred more. The flags
        // in the order of the Gray code's bits, as the engine starts: camera on and not muted,
        // microphone on and not muted.
        bool flags[4] = {true, false, true, false};
        const std::function<void(bool)> set[4] = {
            [&](bool on) { pupil.engine->enableLocalVideo(on); },
            [&](bool muted) { pupil.engine->muteLocalVideoStream(muted); },
            [&](bool on) { pupil.engine->enableLocalAudio(on); },
            [&](bool muted) { pupil.engine->muteLocalAudioStream(muted); },
        };
        QDeadlineTimer deadline(kWait);
        int stepsAfter = -1;
        for (int step = 1; stepsAfter < 300; ++step) {
            // From state step - 1 to step the Gray code flips the lowest set bit of step (the top
            // one at a multiple of 16, where it wraps).
            int bit = 0;
            while (bit < 3 && !(step & (1 << bit)))
                ++bit;
            flags[bit] = !flags[bit];
            set[bit](flags[bit]);
            if (stepsAfter >= 0)
                ++stepsAfter;
            else if (step % 16 == 0 && heardSince(seen, [](const std::string &p) { return !p.empty(); }))
                stepsAfter = 0;
            QVERIFY2(!deadline.hasExpired(), "no record of the engine came");
        }
        pupil.engine->leaveChannel();
        // The leave clears the record: everything before it is in.
        QTRY_VERIFY_WITH_TIMEOUT(
            heardSince(seen, [](const std::string &p) { return p.empty() || p == "gone"; }), kWait);
        std::lock_guard<std::mutex> lock(watcher.mutex);
        int last = -1;
        std::string heard;
        for (size_t i = seen; i < watcher.payloads.size(); ++i) {
            const int state = watcher.received[i] == record ? stateOf(watcher.payloads[i]) : -1;
            if (state < 0)
                continue;
            heard += std::to_string(state) + " ";
            QVERIFY2(
                last < 0 || state == last || state == (last + 1) % 16,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromStdString(heard))));
            last = state;
        }
    }
}

void TestRtcBroker::statisticsAreMeasured()
{
    rtcsdk::test::setStatsInterval(100);
    Participant pupil(1001, "pupil-rtc", rtcsdk::CLIENT_ROLE_AUDIENCE);
    pupil.join();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.measuredQuality != 0, kWait);
    std::lock_guard<std::mutex> lock(pupil.events.mutex);
    QVERIFY(pupil.events.statsSeen);
    QVERIFY(pupil.events.cpuInRange);
}

QTEST_GUILESS_MAIN(TestRtcBroker)
#include "tst_rtcbroker.moc"
