// The promises of the stand-in SDKs that the engine library and its hosts rely on: events on the
// service's own thread, one at a time, never inside the call that caused them; synchronous release;
// no stand-in lock held while a handler runs; the loopback hub's participants and faults.

#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "sdkeventthread.h"

#include <QtTest>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace mt = rtmsdk::test;
namespace rt = rtcsdk::test;

namespace {

class CountingRtcHandler : public rtcsdk::IRtcEngineEventHandler
{
public:
    void onJoinChannelSuccess(const char *, rtcsdk::uid_t, int) override
    {
        // The set is written without a lock. The tests read it only after waitIdle has returned,
        // by which time no further events run.
        threads.insert(std::this_thread::get_id());
        ++joins;
        // A handler may call back into the SDK: no stand-in lock is held here.
        if (engine)
            engine->setClientRole(rtcsdk::CLIENT_ROLE_BROADCASTER);
        // rolesSeen reads the role back right after the setClientRole call above.
        // rtcEventsOnEngineThread expects 1 here, so a call made from inside a handler takes
        // effect before the handler returns.
        rolesSeen = rt::engineState().role;
    }
    void onUserJoined(rtcsdk::uid_t, int) override
    {
        ++userJoins;
        // The flag is cleared before releasing, so only the first onUserJoined releases.
        // rtcReleaseFromItsOwnEvent raises 100 events and expects userJoins to be 1, so the other
        // 99 never reach the handler.
        if (releaseFromHandler) {
            releaseFromHandler = false;
            engine->release(); // from the engine's own thread: returns at once, the rest is dropped
            engine = nullptr;
        }
    }

    // The test sets this. While it is null, onJoinChannelSuccess makes no call back into the
    // engine.
    rtcsdk::IRtcEngine *engine = nullptr;
    std::set<std::thread::id> threads;
    std::atomic<int> joins{0};
    std::atomic<int> userJoins{0};
    std::atomic<int> rolesSeen{0};
    bool releaseFromHandler = false;
};

// One object serves as both the service handler and the channel handler, turning each event into a
// text line. The mutex guards the list because events arrive on the service's thread while the
// test calls take().
class RecordingRtmHandler : public rtmsdk::IRtmServiceEventHandler, public rtmsdk::IChannelEventHandler
{
public:
    void onLoginSuccess() override { add("login"); }
    void onLoginFailure(int code) override { add("loginFailure " + std::to_string(code)); }
    void onConnectionStateChanged(int state, int reason) override
    {
        add("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onMessageReceivedFromPeer(const char *peerId, const rtmsdk::IMessage *message) override
    {
        add(std::string("peer ") + peerId + " " + message->getText());
    }
    void onJoinSuccess() override { add("joined"); }
    void onMessageReceived(const char *userId, const rtmsdk::IMessage *message) override
    {
        add(std::string("channel ") + userId + " " + message->getText());
        // With leaveOnMessage set, the first channel message leaves and releases the channel.
        // rtmChannelReleasedFromItsOwnEvent sends 50 messages and expects only "channel t1 m0" to
        // be recorded.
        if (leaveOnMessage && channel) {
            // Releasing the channel from its own event must neither deadlock nor run more of its events.
            channel->leave();
            channel->release();
            // Clearing the pointer means a later message, should one still arrive, skips the leave
            // and release.
            channel = nullptr;
        }
    }
    // The thread id is recorded under the same lock as the event.
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.insert(std::this_thread::get_id());
    }
    // Swapping leaves the list empty, so each take() returns only the events recorded since the
    // previous one.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::set<std::thread::id> threads;
    rtmsdk::IChannel *channel = nullptr;
    bool leaveOnMessage = false;
};

} // namespace

class TestSdkStandIns : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function. Resetting both SDK test layers here keeps
    // participants, faults and counters from one test out of the next.
    void init()
    {
        rt::reset();
        mt::reset();
    }

    void eventThreadCancelAndStop();
    void eventThreadSharesOutFairly_data();
    void eventThreadSharesOutFairly();
    void rtcEventsOnEngineThread();
    void rtcReleaseIsSynchronous();
    void rtcReleaseFromItsOwnEvent();
    void rtmServiceAndParticipants();
    void rtmPeerFaults();
    void rtmChannelReleasedFromItsOwnEvent();
    void rtmKickOutBySecondLogin();
    void rtmCallLogKeepsRecentCalls();
};

void TestSdkStandIns::eventThreadCancelAndStop()
{
    sdkcommon::ActivityCounter counter;
    sdkcommon::EventThread thread(counter);
    std::mutex mutex;
    std::vector<int> ran;
    std::thread::id eventThreadId;
    int tagA = 0, tagB = 0;
    std::atomic<bool> release{false};
    // The first event holds the thread until the test lets it go, so the rest stay queued.
    thread.post([&] {
        eventThreadId = std::this_thread::get_id();
        while (!release)
            std::this_thread::yield();
    });
    // Odd i is tagged &tagA and even i &tagB. Cancelling tagA below removes 1, 3 and 5, which
    // leaves 0, 2 and 4 in the order they were posted.
    for (int i = 0; i < 6; ++i) {
        thread.post(
            [&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(i);
            },
            i % 2 ? &tagA : &tagB);
    }
    thread.cancel(&tagA); // the running event has another tag: no wait
    release = true;
    QVERIFY(counter.waitIdle(5000));
    QCOMPARE(ran, (std::vector<int>{0, 2, 4}));
    QVERIFY(eventThreadId != std::this_thread::get_id());

    // After stop(), a post is still accepted but never runs, so ran keeps its three entries.
    thread.stop();
    thread.post([&] { ran.push_back(99); });
    QVERIFY(counter.waitIdle(5000));
    QCOMPARE(ran.size(), size_t(3));
}

void TestSdkStandIns::eventThreadSharesOutFairly_data()
{
    QTest::addColumn<QString>("plan");  // who posts, in order: "<sender>x<count>" separated by spaces
    QTest::addColumn<QString>("heard"); // senders all of whose messages must run
    // clang-format off
    QTest::newRow("teacher after a flood")       << "cx50 tx3" << "t";
    QTest::newRow("teacher before a flood")      << "tx3 cx50" << "t";
    QTest::newRow("teacher amid a flood")        << "cx20 tx1 cx20 tx1 cx20 tx1" << "t";
    QTest::newRow("two flooders and a teacher")  << "cx30 dx30 tx3" << "t";
    QTest::newRow("teacher and a quiet pupil")   << "cx50 tx2 px2" << "tp";
    QTest::newRow("state events")                << "cx50 sx20" << "s";
    // clang-format on
}

// A flood fills the droppable capacity; the others' messages, and state events, still all run.
void TestSdkStandIns::eventThreadSharesOutFairly()
{
    QFETCH(QString, plan);
    QFETCH(QString, heard);
    // This is the droppable capacity. Plain posts, such as the blocker and the "s" events, are not
    // counted against it by the checks below.
    const size_t capacity = 10;
    sdkcommon::ActivityCounter counter;
    sdkcommon::EventThread thread(counter, capacity);
    std::mutex mutex;
    std::map<std::string, int> ran, posted;
    std::atomic<bool> release{false};
    // The blocker holds the thread while every post queues up. Without it, events could run as
    // they arrive and the queue would never reach the capacity.
    thread.post([&] {
        while (!release)
            std::this_thread::yield();
    });
    for (const QString &part : plan.split(' ')) {
        // A part such as "cx50" is split into its first character as the sender ("c") and the text
        // from index 2 as the count (50).
        const std::string sender = part.left(1).toStdString();
        const int count = part.mid(2).toInt();
        for (int i = 0; i < count; ++i) {
            ++posted[sender];
            auto fn = [&, sender] {
                std::lock_guard<std::mutex> lock(mutex);
                ++ran[sender];
            };
            // State events use a plain post. Every other sender posts with no tag, true, and its
            // own name, which puts it under the per-sender sharing of the capacity.
            if (sender == "s")
                thread.post(fn); // a state event
            else
                thread.post(fn, nullptr, true, sender);
        }
    }
    release = true;
    QVERIFY(counter.waitIdle(5000));
    // For example, in "cx50 tx3" all three of t's messages must run, while at most 10 of c's 50
    // may run.
    for (const QChar &c : heard) {
        const std::string sender(1, c.toLatin1());
        QCOMPARE(ran[sender], posted[sender]);
    }
    // The flood itself is cut to what fits.
    QVERIFY(ran["c"] + ran["d"] <= int(capacity));
    // The queue may hold the capacity, every state event, and one more. For the "state events" row
    // that is 10 + 20 + 1 = 31.
    QVERIFY(counter.longestQueue() <= capacity + size_t(posted["s"]) + 1);
}

void TestSdkStandIns::rtcEventsOnEngineThread()
{
    CountingRtcHandler handler;
    rtcsdk::IRtcEngine *engine = rtcsdk::createRtcEngine();
    QVERIFY(engine);
    handler.engine = engine;
    rtcsdk::RtcEngineContext context;
    context.eventHandler = &handler;
    context.appId = "app";
    QCOMPARE(engine->initialize(context), 0);
    QCOMPARE(engine->joinChannel("t", "c", nullptr, 5), 0);
    QVERIFY(rt::waitIdle());
    QCOMPARE(handler.joins.load(), 1);
    // The value 1 is the role read back inside onJoinChannelSuccess.
    QCOMPARE(handler.rolesSeen.load(), 1); // set from inside the handler
    QCOMPARE(handler.threads.size(), size_t(1));
    QVERIFY(*handler.threads.begin() != std::this_thread::get_id());
    engine->release();
    QCOMPARE(rt::liveEngines(), 0);
    // Once no engine is live, raise has nothing to deliver to and returns false.
    QVERIFY(!rt::raise([](rtcsdk::IRtcEngineEventHandler &) {}));
}

void TestSdkStandIns::rtcReleaseIsSynchronous()
{
    CountingRtcHandler handler;
    rtcsdk::IRtcEngine *engine = rtcsdk::createRtcEngine();
    rtcsdk::RtcEngineContext context;
    context.eventHandler = &handler;
    context.appId = "app";
    QCOMPARE(engine->initialize(context), 0);
    // The 5000 events are queued faster than they run. release() must return only once the event
    // thread has stopped delivering.
    for (int i = 0; i < 5000; ++i)
        rt::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(1, 0); });
    engine->release();
    // seen can be anywhere from 0 to 5000. What matters is that it no longer grows after release()
    // returns.
    const int seen = handler.userJoins;
    QVERIFY(rt::waitIdle());
    QCOMPARE(handler.userJoins.load(), seen);
}

void TestSdkStandIns::rtcReleaseFromItsOwnEvent()
{
    CountingRtcHandler handler;
    rtcsdk::IRtcEngine *engine = rtcsdk::createRtcEngine();
    handler.engine = engine;
    handler.releaseFromHandler = true;
    rtcsdk::RtcEngineContext context;
    context.eventHandler = &handler;
    context.appId = "app";
    QCOMPARE(engine->initialize(context), 0);
    for (int i = 0; i < 100; ++i)
        rt::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(1, 0); });
    QVERIFY(rt::waitIdle());
    QCOMPARE(handler.userJoins.load(), 1);
    QCOMPARE(rt::liveEngines(), 0);
}

// An 8 MiB cap holds at most 256 calls of 32 KiB each. Keeping more than 200 calls therefore means
// the log drops the oldest calls and keeps the newest.
void TestSdkStandIns::rtmCallLogKeepsRecentCalls()
{
    // A process that sends for long (a flooding classmate) keeps only the newest calls in the log.
    RecordingRtmHandler handler;
    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    QCOMPARE(service->initialize("app", &handler), 0);
    const std::string big(32 * 1024, 'x');
    for (int i = 0; i < 1000; ++i) // 32 MB of arguments
        service->setLogFile((std::to_string(i) + big).c_str());
    service->setLogFile("last");
    service->release();
    const std::vector<mt::Call> calls = mt::calls();
    size_t bytes = 0;
    for (const mt::Call &call : calls)
        bytes += call.name.size() + call.args.size();
    QVERIFY2(bytes <= 8 * 1024 * 1024, qPrintable(QString::number(bytes)));
    QVERIFY(calls.size() > 200); // the newest ones all stay
    QCOMPARE(calls.back().text(), std::string("release()"));
    QCOMPARE(calls[calls.size() - 2].text(), std::string("setLogFile(last)"));
    // The third-to-last call is setLogFile for i = 999, so its arguments begin with "999".
    QCOMPARE(calls[calls.size() - 3].args.substr(0, 3), std::string("999"));
    mt::clearCalls();
    QVERIFY(mt::calls().empty());
}

void TestSdkStandIns::rtmServiceAndParticipants()
{
    RecordingRtmHandler handler;
    // A Participant logs in and joins channels on its own, outside the service under test. The
    // test uses it to send and to read back what it received.
    mt::Participant teacher("t1");
    QCOMPARE(teacher.login(), 0);
    QCOMPARE(teacher.join("room"), 0);

    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    QCOMPARE(service->initialize("app", &handler), 0);
    QCOMPARE(service->login("token", "p1"), 0);
    QVERIFY(mt::waitIdle());
    // A login produces two state changes before onLoginSuccess, always in this order.
    QCOMPARE(handler.take(), (std::vector<std::string>{"state 2 1", "state 3 2", "login"}));
    rtmsdk::IChannel *channel = service->createChannel("room", &handler);
    QCOMPARE(channel->join(), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(handler.take(), std::vector<std::string>{"joined"});

    QCOMPARE(teacher.sendChannel("room", "hello"), 0);
    QCOMPARE(teacher.sendPeer("p1", "just you"), 0);
    rtmsdk::IMessage *message = service->createMessage();
    message->setText("from pupil");
    QCOMPARE(channel->sendMessage(message), 0);
    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 0);
    message->release();
    QVERIFY(mt::waitIdle());
    // The pupil's own channel and peer messages are not echoed to its own handler. The teacher
    // receives the channel message first, then the peer message from p1.
    QCOMPARE(handler.take(), (std::vector<std::string>{"channel t1 hello", "peer t1 just you"}));
    const std::vector<mt::Received> seen = teacher.received();
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen[0].channel, std::string("room"));
    QVERIFY(seen[1].isPeer());
    QCOMPARE(seen[1].from, std::string("p1"));
    for (std::thread::id id : handler.threads)
        QVERIFY(id != std::this_thread::get_id());

    channel->release();
    service->release();
    QCOMPARE(mt::liveServices(), 0);
    // With the service released, p1 is no longer logged in. Sending to p1 now fails with 3, the
    // same code an offline peer gives in rtmPeerFaults.
    QCOMPARE(teacher.sendPeer("p1", "gone"), 3); // logged out with the release
}

void TestSdkStandIns::rtmPeerFaults()
{
    // Results come in on the service's thread, so the list is guarded by the mutex.
    class Results : public rtmsdk::IRtmServiceEventHandler
    {
    public:
        void onSendMessageResult(long long id, int code) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            results.emplace_back(id, code);
        }
        std::mutex mutex;
        std::vector<std::pair<long long, int>> results;
    } handler;
    mt::Participant teacher("t1");
    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    QCOMPARE(service->initialize("app", &handler), 0);
    QCOMPARE(service->login("token", "p1"), 0);
    rtmsdk::IMessage *message = service->createMessage();
    message->setText("x");

    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 0); // teacher offline
    QCOMPARE(teacher.login(), 0);
    teacher.setPeerResult(2);
    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 0); // times out
    teacher.setPeerResult(0);
    mt::setDropSendResults(true);
    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 0); // result never comes
    mt::setDropSendResults(false);
    mt::setResult("sendMessageToPeer", 5);
    // A forced return value fails the call at once, and no onSendMessageResult follows it.
    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 5); // fails at once, no result
    mt::setResult("sendMessageToPeer", 0);
    message->setText(std::string(rtmsdk::MAX_MESSAGE_SIZE + 1, 'x').c_str());
    QCOMPARE(service->sendMessageToPeer("t1", message, {}), 0); // too long
    QVERIFY(mt::waitIdle());
    const long long id = message->getMessageId();
    // Of the five sends, the offline one yields 3, the timed-out one 2, and the oversized one 7.
    // The dropped send and the one that failed at once add nothing. Each result carries the id the
    // message reports at the end.
    QCOMPARE(handler.results, (std::vector<std::pair<long long, int>>{{id, 3}, {id, 2}, {id, 7}}));
    QCOMPARE(teacher.received().size(), size_t(1));
    message->release();
    service->release();
}

void TestSdkStandIns::rtmChannelReleasedFromItsOwnEvent()
{
    RecordingRtmHandler handler;
    mt::Participant teacher("t1");
    QCOMPARE(teacher.login(), 0);
    QCOMPARE(teacher.join("room"), 0);
    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    QCOMPARE(service->initialize("app", &handler), 0);
    QCOMPARE(service->login("token", "p1"), 0);
    handler.channel = service->createChannel("room", &handler);
    QCOMPARE(handler.channel->join(), 0);
    QVERIFY(mt::waitIdle());
    // This discards the login and join events, so the comparison below sees only channel messages.
    handler.take();
    handler.leaveOnMessage = true;
    for (int i = 0; i < 50; ++i)
        teacher.sendChannel("room", "m" + std::to_string(i));
    QVERIFY(mt::waitIdle());
    // Only m0 is recorded. After the handler releases the channel, the remaining 49 messages never
    // reach it.
    QCOMPARE(handler.take(), std::vector<std::string>{"channel t1 m0"});
    service->release();
}

void TestSdkStandIns::rtmKickOutBySecondLogin()
{
    RecordingRtmHandler handler;
    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    QCOMPARE(service->initialize("app", &handler), 0);
    QCOMPARE(service->login("token", "p1"), 0);
    QVERIFY(mt::waitIdle());
    handler.take();
    mt::Participant elsewhere("p1");
    QCOMPARE(elsewhere.login(), 0);
    QVERIFY(mt::waitIdle());
    // A second login under the same user id, p1, pushes exactly one state change to the first
    // session.
    QCOMPARE(handler.take(), std::vector<std::string>{"state 5 8"});
    // kickOut returns false for a user id that is not logged in.
    QVERIFY(!mt::kickOut("nobody"));

    mt::setLoginFailure(9);
    // login still returns 0. The failure set above arrives later as two state changes followed by
    // onLoginFailure with code 9.
    QCOMPARE(service->login("token", "p1"), 0);
    QVERIFY(mt::waitIdle());
    QCOMPARE(handler.take(), (std::vector<std::string>{"state 2 1", "state 1 3", "loginFailure 9"}));
    service->release();
}

QTEST_GUILESS_MAIN(TestSdkStandIns)
#include "tst_sdkstandins.moc"
