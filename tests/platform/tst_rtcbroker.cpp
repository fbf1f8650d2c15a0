// RTC presence over a real broker: what the pupil's engine reports when the teacher joins, turns the
// camera on and off, mutes, leaves or dies; and statistics measured on this machine.

#include "brokerfixture.h"
#include "rtcsdk.h"
#include "rtcsdktest.h"

#include <QtTest>

#include <mutex>

namespace {

constexpr int kWait = 15000;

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
    QTRY_VERIFY_WITH_TIMEOUT(pupil.events.has("offline 2002 0"), kWait);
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
