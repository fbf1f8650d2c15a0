// The stand-in RTM service over a real MQTT 5 broker (one per test case): login, kick-out, refused
// tokens, identities that cannot be forged, members whose process dies, offline peers, a broker
// that goes away or whose node drops the pupil with a DISCONNECT (or says that another connection
// took the pupil's session over), floods and hostile input; what a classmate with a valid login of
// its own cannot do: log in as another, reach a lesson it was not admitted to, take a connection
// over, plant retained messages, grow what the pupil holds, crowd the teacher out of the pupil's
// queue; and a pupil whose sessions come from devices whose clocks disagree.

#include "brokerfixture.h"
#include "mqttrelay.h"
#include "rtmmember.h"
#include "rtmsdktest.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <mqtt_protocol.h>
#include <thread>
#include <unistd.h>

namespace {

// A limit for a loaded machine, not an expectation: every wait ends as soon as its event arrives.
constexpr int kWait = 60000;
const char kChannel[] = "class-1";
// The pupil's markers.
const std::string kSession = "vantrel/app-1/session/1001";
const std::string kOnline = "vantrel/app-1/online/1001";
const std::string kMember = "vantrel/app-1/chan/class-1/member/1001";

// A session's nonce as a device whose clock is offsetMs off makes it.
std::string nonceAt(qint64 offsetMs)
{
    char text[64];
    std::snprintf(text, sizeof text, "%013lld-%016llx",
                  static_cast<long long>(QDateTime::currentMSecsSinceEpoch() + offsetMs), 0x5eed0123abcdULL);
    return text;
}

// Whether what must not happen does within ms, the event loop running meanwhile.
bool happensWithin(const std::function<bool()> &event, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!event()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// What this process writes to stderr while it lives (the links' log lines), kept in a file.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    QByteArray text()
    {
        std::fflush(stderr);
        QFile read(m_file.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestRtmBroker : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        rtmsdk::test::reset();
        QVERIFY(m_fixture.start());
    }
    void cleanup() { m_fixture.stop(); }

    void lessonRunsOverTheBroker();
    void secondLoginKicksOutTheFirst();
    void wrongTokenIsRefusedAndKicksNobody();
    void senderComesFromTheTopic();
    void killedMemberIsSeenAsLeft();
    void peerSendResults_data();
    void peerSendResults();
    void brokerRestartReconnects();
    void brokerDisconnectReconnects();
    void takenOverSessionIsAKickOut();
    void brokerDownAtLogin();
    void floodKeepsTheQueueBounded();
    void hostileInputIsRefused_data();
    void hostileInputIsRefused();
    void tokenAdmitsOnlyItsUser_data();
    void tokenAdmitsOnlyItsUser();
    void badUserNamesAreRefused_data();
    void badUserNamesAreRefused();
    void otherLessonIsClosed_data();
    void otherLessonIsClosed();
    void otherAppIsClosed_data();
    void otherAppIsClosed();
    void connectionCannotBeTakenOver_data();
    void connectionCannotBeTakenOver();
    void retainedJunkIsIgnored_data();
    void retainedJunkIsIgnored();
    void onlineMarkersStayBounded();
    void teacherIsSeenThroughJunkMarkers_data();
    void teacherIsSeenThroughJunkMarkers();
    void grantFollowsTheLesson_data();
    void grantFollowsTheLesson();
    void teacherIsHeardThroughAFlood();
    void oversizedPacketsAreNotSent_data();
    void oversizedPacketsAreNotSent();
    void lessonRunsOverTls();
    void tlsNeedsTheRightCa_data();
    void tlsNeedsTheRightCa();
    void laterLoginIsSeenWhateverTheEarlierClock_data();
    void laterLoginIsSeenWhateverTheEarlierClock();
    void olderSessionAfterTheLaterLogin_data();
    void olderSessionAfterTheLaterLogin();
    void olderSessionWakingUpIsPutOut();

private:
    // Retained, as a session of the client's user would, and accepted by the broker.
    void publishMarkers(RawClient &client, const std::vector<std::pair<std::string, std::string>> &markers)
    {
        std::vector<long long> tokens;
        for (const auto &[topic, payload] : markers) {
            tokens.push_back(++m_token);
            QCOMPARE(client.link->publish(topic, payload, 1, true, tokens.back()), 0);
        }
        for (long long token : tokens)
            QTRY_VERIFY_WITH_TIMEOUT(client.result(token) == 0 ||
                                         client.result(token) == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS,
                                     kWait);
    }
    // A session of the pupil's published as the client library would, its nonce given: logged in,
    // online and a member of the channel, as the teacher sees.
    void pupilSessionJoins(RawClient &session, const std::string &nonce, RtmMember &teacher)
    {
        QTRY_VERIFY_WITH_TIMEOUT(session.connected, kWait);
        publishMarkers(session, {{kSession, nonce}, {kOnline, nonce}, {kMember, nonce}});
        QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberJoined 1001"), kWait);
    }
    // After an older session of the pupil's has done its worst: the newer one is still a member
    // and online, for the teacher and for a classmate who comes in now, and nobody put it out.
    void newerSessionStaysCurrent(RtmMember &teacher, RtmMember &pupil)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            teacher.last("member") == "memberJoined 1001" && teacher.last("count") == "count 2", kWait);
        RtmMember classmate;
        loginAndJoin(classmate, "3003", "classmate-token");
        QTRY_COMPARE_WITH_TIMEOUT(classmate.last("count"), std::string("count 3"), kWait);
        teacher.sendPeer("1001", "link mic invitation");
        QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 link mic invitation"), kWait);
        classmate.sendPeer("1001", "hello");
        QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 3003 hello"), kWait);
        QCOMPARE(pupil.count("state 5"), 0);
    }
    // The pupil in the lesson through relay, the teacher straight on the broker; both see the other.
    void pupilThroughRelay(MqttRelay &relay, RtmMember &pupil, RtmMember &teacher)
    {
        QVERIFY(relay.port() > 0);
        qputenv("VANTREL_BROKER", relay.address().c_str());
        loginAndJoin(pupil, "1001", "pupil-token");
        qputenv("VANTREL_BROKER", m_fixture.broker->address().c_str());
        loginAndJoin(teacher, "2002", "teacher-token");
        QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
    }
    void loginAndJoin(RtmMember &member, const std::string &user, const std::string &token)
    {
        loginAndJoinChannel(member, user, token, kChannel);
    }
    void loginAndJoinChannel(RtmMember &member, const std::string &user, const std::string &token,
                             const std::string &channel)
    {
        QCOMPARE(member.login(user, token), 0);
        QTRY_VERIFY_WITH_TIMEOUT(member.has("login"), kWait);
        QCOMPARE(member.join(channel), 0);
        QTRY_VERIFY_WITH_TIMEOUT(member.has("joined"), kWait);
    }

    BrokerFixture m_fixture;
    long long m_token = 0;
};

void TestRtmBroker::lessonRunsOverTheBroker()
{
    RtmMember pupil, teacher;
    loginAndJoin(pupil, "1001", "pupil-token");
    QVERIFY(pupil.has("state 2 1"));
    QVERIFY(pupil.has("state 3 2"));
    loginAndJoin(teacher, "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberJoined 2002"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
    // The teacher learnt of the pupil from the retained presence, without a join event.
    QVERIFY(!teacher.has("memberJoined 1001"));

    teacher.sendChannel(R"({"type":"PROBLEM_START","data":{}})");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has(R"(channel 2002 {"type":"PROBLEM_START","data":{}})"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("sendResult 0"), kWait);
    pupil.sendPeer("2002", "hands up");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("peer 1001 hands up"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("sendResult 0"), kWait);
    // "no local": the sender's own channel message does not come back to it.
    pupil.sendChannel("hello class");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("channel 1001 hello class"), kWait);
    QCOMPARE(pupil.count("channel 1001"), 0);

    teacher.logout();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberLeft 2002"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 1"), kWait);
}

void TestRtmBroker::secondLoginKicksOutTheFirst()
{
    RtmMember first, second, teacher;
    loginAndJoin(first, "1001", "pupil-token");
    loginAndJoin(teacher, "2002", "teacher-token");
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
    loginAndJoin(second, "1001", "pupil-token");
    QTRY_VERIFY_WITH_TIMEOUT(first.has("state 5 8"), kWait);

    // The new session gets what is sent to the user; the old one stays out and never reconnects
    // (it would throw the new one out in turn).
    teacher.sendPeer("1001", "still there?");
    QTRY_VERIFY_WITH_TIMEOUT(second.has("peer 2002 still there?"), kWait);
    teacher.sendChannel("to the class");
    QTRY_VERIFY_WITH_TIMEOUT(second.has("channel 2002 to the class"), kWait);
    QCOMPARE(first.count("peer"), 0);
    QCOMPARE(first.count("channel"), 0);
    QCOMPARE(second.count("state 5"), 0);
    QCOMPARE(first.count("state 3"), 1);
    QCOMPARE(first.count("login"), 1);
    // The old session left the channel with its kick-out; the new one is the member now.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
}

void TestRtmBroker::wrongTokenIsRefusedAndKicksNobody()
{
    RtmMember pupil, impostor, teacher;
    loginAndJoin(pupil, "1001", "pupil-token");
    loginAndJoin(teacher, "2002", "teacher-token");
    // The teacher knows the pupil online: its message below is not refused as unreachable.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
    impostor.login("1001", "guessed-token");
    QTRY_VERIFY_WITH_TIMEOUT(impostor.has("loginFailure 5") || impostor.has("loginFailure 7"), kWait);
    QVERIFY(impostor.has("state 1 3"));
    QVERIFY(!impostor.has("login"));

    teacher.sendPeer("1001", "are you there?");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 are you there?"), kWait);
    QCOMPARE(pupil.count("state 5"), 0);
    QCOMPARE(pupil.count("state 4"), 0);
}

void TestRtmBroker::senderComesFromTheTopic()
{
    RtmMember pupil, classmate;
    loginAndJoin(pupil, "1001", "pupil-token");
    loginAndJoin(classmate, "3003", "classmate-token");
    QTRY_COMPARE_WITH_TIMEOUT(classmate.last("count"), std::string("count 2"), kWait);

    // A payload that claims the teacher's id does not make its sender the teacher.
    classmate.sendPeer("1001", R"({"type":"MICROPHONE_SINGLE_AGREE","from":"2002"})");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has(R"(peer 3003 {"type":"MICROPHONE_SINGLE_AGREE","from":"2002"})"),
                             kWait);

    // Publishing on the teacher's topics is refused by the broker and reaches nobody.
    RawClient forger(m_fixture.broker->address(), "3003", "classmate-token");
    QTRY_VERIFY_WITH_TIMEOUT(forger.connected, kWait);
    QCOMPARE(forger.link->publish("vantrel/app-1/peer/1001/2002", "forged peer", 1, false, 1), 0);
    QCOMPARE(forger.link->publish("vantrel/app-1/chan/class-1/msg/2002", "forged channel", 1, false, 2), 0);
    QTRY_VERIFY_WITH_TIMEOUT(forger.result(1) >= 128, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(forger.result(2) >= 128, kWait);
    classmate.sendPeer("1001", "afterwards");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 3003 afterwards"), kWait);
    QCOMPARE(pupil.count("peer 2002"), 0);
    QCOMPARE(pupil.count("channel 2002"), 0);
}

void TestRtmBroker::killedMemberIsSeenAsLeft()
{
    RtmMember pupil;
    loginAndJoin(pupil, "1001", "pupil-token");

    QProcess classmate;
    classmate.start(QStringLiteral(VANTREL_TEST_BIN_DIR "/rtm_participant"),
                    {"3003", "classmate-token", kChannel});
    QVERIFY(classmate.waitForStarted());
    // What the classmate printed is kept: the check is read more than once, and a read takes it.
    QByteArray printed;
    QTRY_VERIFY_WITH_TIMEOUT(
        (printed += classmate.readAllStandardOutput()).contains("ready") || pupil.has("memberJoined 3003"),
        kWait);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberJoined 3003"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);

    ::kill(static_cast<pid_t>(classmate.processId()), SIGKILL);
    QVERIFY(classmate.waitForFinished(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberLeft 3003"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 1"), kWait);
    pupil.sendPeer("3003", "gone?");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("sendResult 3"), kWait);
}

void TestRtmBroker::peerSendResults_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("peerLoggedOut");
    QTest::addColumn<int>("result");
    // clang-format off
    QTest::newRow("online peer")        << "2002" << false << 0;
    QTest::newRow("never logged in")    << "4004" << false << 3;
    QTest::newRow("logged out")         << "2002" << true  << 3;
    QTest::newRow("invalid user id")    << "20/02" << false << 6;
    // clang-format on
}

void TestRtmBroker::peerSendResults()
{
    QFETCH(QString, peer);
    QFETCH(bool, peerLoggedOut);
    QFETCH(int, result);
    RtmMember pupil, teacher;
    loginAndJoin(teacher, "2002", "teacher-token");
    loginAndJoin(pupil, "1001", "pupil-token");
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);
    if (peerLoggedOut) {
        teacher.logout();
        QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberLeft 2002"), kWait);
    }
    pupil.sendPeer(peer.toStdString(), "question");
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("sendResult"), "sendResult " + std::to_string(result), kWait);
}

void TestRtmBroker::brokerRestartReconnects()
{
    RtmMember pupil, teacher;
    loginAndJoin(pupil, "1001", "pupil-token");
    loginAndJoin(teacher, "2002", "teacher-token");
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);

    m_fixture.broker->stop();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("state 4 5"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("state 4 5"), kWait);
    pupil.sendPeer("2002", "while away");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("sendResult 2"), kWait);

    QVERIFY(m_fixture.broker->start());
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("state"), std::string("state 3 2"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("state"), std::string("state 3 2"), kWait);
    // Subscriptions and presence were renewed: messages flow, the peer is online again.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            teacher.sendChannel("back again");
            return pupil.has("channel 2002 back again");
        }(),
        kWait);
    pupil.sendPeer("2002", "me too");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("peer 1001 me too"), kWait);
    QCOMPARE(pupil.count("login"), 1);
    QCOMPARE(pupil.count("state 5"), 0);
}

// The broker node the pupil is on is drained: it sends DISCONNECT "server shutting down" and
// closes. The pupil reconnects by itself (through the same address) and hears the teacher again.
void TestRtmBroker::brokerDisconnectReconnects()
{
    MqttRelay relay(m_fixture.broker->port());
    RtmMember pupil, teacher;
    pupilThroughRelay(relay, pupil, teacher);
    if (QTest::currentTestFailed())
        return;

    relay.drop(MQTT_RC_SERVER_SHUTTING_DOWN);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("state 4 5"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("state"), std::string("state 3 2"), kWait);
    QVERIFY(relay.accepted() >= 2); // back through the same address
    // Sent until the teacher sees the pupil online again (its marker is renewed on the reconnect).
    QTRY_VERIFY_WITH_TIMEOUT((teacher.sendPeer("1001", "still there?"), pupil.has("peer 2002 still there?")),
                             kWait);
    QCOMPARE(pupil.count("login"), 1);
    QCOMPARE(pupil.count("state 5"), 0);
}

// The broker ends the pupil's connection with DISCONNECT "session taken over": the pupil's login
// is over, and the pupil hears it as the kick-out it is (aborted, logged in elsewhere), so that the
// program shows its notice and the login; never a reconnecting that lasts, and no return.
void TestRtmBroker::takenOverSessionIsAKickOut()
{
    MqttRelay relay(m_fixture.broker->port());
    RtmMember pupil, teacher;
    pupilThroughRelay(relay, pupil, teacher);
    if (QTest::currentTestFailed())
        return;

    relay.drop(MQTT_RC_SESSION_TAKEN_OVER);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("state 5 8"), kWait);
    // The pupil's will tells the teacher.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 1"), kWait);
    // Well past the pause before a reconnect (at most 1.2 s after the loss).
    QVERIFY(!happensWithin([&] { return relay.accepted() > 1; }, 5000));
    rtmsdk::test::waitIdle();
    QCOMPARE(pupil.last("state"), std::string("state 5 8"));
    QCOMPARE(pupil.count("state 4"), 0);
    QCOMPARE(pupil.count("login"), 1);
}

void TestRtmBroker::brokerDownAtLogin()
{
    m_fixture.broker->stop();
    RtmMember pupil;
    QCOMPARE(pupil.login("1001", "pupil-token"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("state 4 5"), kWait);
    QVERIFY(!pupil.has("login"));
    QVERIFY(m_fixture.broker->start());
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("login"), kWait);
    QCOMPARE(pupil.last("state"), std::string("state 3 2"));
}

void TestRtmBroker::floodKeepsTheQueueBounded()
{
    RtmMember pupil;
    loginAndJoin(pupil, "1001", "pupil-token");
    // The pupil's event thread is held on the first message for the whole flood.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    pupil.beforeChannelMessage = [&] {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
    };

    RawClient teacher(m_fixture.broker->address(), "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.connected, kWait);
    const int total = 5000; // 1000 a second for 5 seconds
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1000));
        QCOMPARE(teacher.link->publish("vantrel/app-1/chan/class-1/msg/2002", "flood " + std::to_string(i), 1,
                                       false, i + 1),
                 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(teacher.result(total) == 0, kWait);
    // One message is being handled, MAX_QUEUED_MESSAGES wait, the rest were dropped.
    const long expectedDrops = total - 1 - rtmsdk::MAX_QUEUED_MESSAGES;
    QTRY_COMPARE_WITH_TIMEOUT(rtmsdk::test::droppedMessages(), expectedDrops, kWait);
    QVERIFY(rtmsdk::test::longestEventQueue() <= size_t(rtmsdk::MAX_QUEUED_MESSAGES) + 1);
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    QTRY_COMPARE_WITH_TIMEOUT(pupil.count("channel 2002"), rtmsdk::MAX_QUEUED_MESSAGES + 1, kWait);
    // The service still works after the flood.
    pupil.sendPeer("2002", "after the flood");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("sendResult 3"), kWait); // the raw client keeps no online marker
}

void TestRtmBroker::hostileInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("delivered");
    const QByteArray chan = "vantrel/app-1/chan/class-1/msg/2002";
    const QByteArray peer = "vantrel/app-1/peer/1001/2002";
    // clang-format off
    QTest::newRow("huge")                << chan << QByteArray(1024 * 1024, 'x') << false;
    QTest::newRow("over the size limit") << chan << QByteArray(33 * 1024, 'x') << false;
    QTest::newRow("at the size limit")   << chan << QByteArray(32 * 1024, 'x') << true;
    QTest::newRow("binary")              << chan << QByteArray("\x00\x01\xff\xfe{\"type\":\x00", 12) << true;
    QTest::newRow("invalid utf-8")       << peer << QByteArray("{\"type\":\"\xc3\x28\xa0\xa1\xf0\x28\x8c\x28\"}") << true;
    QTest::newRow("deeply nested json")  << chan << (QByteArray(16000, '[') + QByteArray(16000, ']')) << true;
    QTest::newRow("empty")               << chan << QByteArray() << false;
    QTest::newRow("empty sender")        << QByteArray("vantrel/app-1/chan/class-1/msg/") << QByteArray("x") << false;
    QTest::newRow("extra level")         << (chan + "/more") << QByteArray("x") << false;
    QTest::newRow("control in sender")   << QByteArray("vantrel/app-1/peer/1001/20\x01" "02") << QByteArray("x") << false;
    QTest::newRow("other app")           << QByteArray("vantrel/app-2/peer/1001/2002") << QByteArray("x") << false;
    QTest::newRow("unknown channel")     << QByteArray("vantrel/app-1/chan/class-9/msg/2002") << QByteArray("x") << false;
    QTest::newRow("odd online marker")   << QByteArray("vantrel/app-1/online/2002") << QByteArray("not-a-nonce") << false;
    QTest::newRow("odd end of a session") << QByteArray("vantrel/app-1/online/2002") << QByteArray("gone 12") << false;
    QTest::newRow("garbage session")     << QByteArray("vantrel/app-1/session/1001") << QByteArray("\xff\xfe garbage") << false;
    QTest::newRow("huge member marker")  << QByteArray("vantrel/app-1/chan/class-1/member/2002") << QByteArray(60000, 'n') << false;
    QTest::newRow("unicode sender")      << QByteArray("vantrel/app-1/chan/class-1/msg/\xe8\x80\x81\xe5\xb8\x88") << QByteArray("hi") << true;
    // clang-format on
}

void TestRtmBroker::hostileInputIsRefused()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, delivered);
    RtmMember pupil;
    loginAndJoin(pupil, "1001", "pupil-token");
    RawClient intruder(m_fixture.broker->address(), "intruder", "intruder-token");
    QTRY_VERIFY_WITH_TIMEOUT(intruder.connected, kWait);
    intruder.link->publish(topic.toStdString(), payload.toStdString(), 1, false, 1);
    // A marker is recognised by the pupil; a message after the hostile one shows it was handled.
    intruder.link->publish("vantrel/app-1/peer/1001/2002", "sentinel", 1, false, 2);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 sentinel"), kWait);
    std::vector<std::string> texts = pupil.texts();
    const bool got = std::find(texts.begin(), texts.end(), std::string(payload.constData())) != texts.end() &&
                     texts.size() == 2;
    QCOMPARE(got, delivered);
    QCOMPARE(pupil.count("state 5"), 0);
    QCOMPARE(pupil.last("count"), std::string("count 1"));
}

void TestRtmBroker::tokenAdmitsOnlyItsUser_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("admitted");
    // clang-format off
    QTest::newRow("own user")               << QByteArray("1001") << QByteArray("pupil-token") << true;
    QTest::newRow("as the teacher")         << QByteArray("2002") << QByteArray("pupil-token") << false;
    QTest::newRow("as a classmate")         << QByteArray("3003") << QByteArray("pupil-token") << false;
    QTest::newRow("as its own RTC user")    << QByteArray("rtc-1001") << QByteArray("pupil-token") << false;
    QTest::newRow("teacher, empty token")   << QByteArray("2002") << QByteArray("") << false;
    QTest::newRow("as the kit's probe")     << QByteArray("vantrel-kit-probe") << QByteArray("pupil-token") << false;
    // clang-format on
}

void TestRtmBroker::tokenAdmitsOnlyItsUser()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, token);
    QFETCH(bool, admitted);
    RawClient client(m_fixture.broker->address(), user.toStdString(), token.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(client.connected || client.refused >= 0, kWait);
    QCOMPARE(bool(client.connected), admitted);
}

void TestRtmBroker::badUserNamesAreRefused_data()
{
    QTest::addColumn<QByteArray>("user");
    // clang-format off
    QTest::newRow("level separator") << QByteArray("10/01");
    QTest::newRow("single wildcard") << QByteArray("+");
    QTest::newRow("multi wildcard")  << QByteArray("#");
    QTest::newRow("space")           << QByteArray("10 01");
    QTest::newRow("colon")           << QByteArray("10:01");
    QTest::newRow("empty")           << QByteArray("");
    // clang-format on
}

// A name that could span topic levels would widen its own rules to others' topics.
void TestRtmBroker::badUserNamesAreRefused()
{
    QFETCH(QByteArray, user);
    QVERIFY(!m_fixture.broker->admit(user.toStdString(), "some-token"));
    QVERIFY(!m_fixture.broker->grant(user.toStdString(), "class-1"));
    QVERIFY(!m_fixture.broker->grant("1001", user.toStdString()));
}

void TestRtmBroker::otherLessonIsClosed_data()
{
    QTest::addColumn<QByteArray>("topic");
    const QByteArray other = "vantrel/app-1/chan/class-2/";
    // clang-format off
    QTest::newRow("message")        << (other + "msg/1001");
    QTest::newRow("member marker")  << (other + "member/1001");
    QTest::newRow("rtc presence")   << QByteArray("vantrel/app-1/rtc/class-2/1001");
    QTest::newRow("on-air marker")  << QByteArray("vantrel/app-1/air/class-2/rtc-1001");
    QTest::newRow("own on-air")     << QByteArray("vantrel/app-1/air/class-1/rtc-1001");
    QTest::newRow("other's session")<< QByteArray("vantrel/app-1/session/2002");
    QTest::newRow("other's online") << QByteArray("vantrel/app-1/online/2002");
    QTest::newRow("online below own") << QByteArray("vantrel/app-1/online/1001/0000000000001-0000000000000001");
    QTest::newRow("peer elsewhere") << QByteArray("vantrel/app-1/peer/4004/1001");
    // clang-format on
}

// A pupil admitted to class-1 neither writes nor reads class-2, nor messages its pupils, nor marks
// itself on air.
void TestRtmBroker::otherLessonIsClosed()
{
    QFETCH(QByteArray, topic);
    RawClient pupil(m_fixture.broker->address(), "1001", "pupil-token");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.connected, kWait);
    QCOMPARE(pupil.link->publish(topic.toStdString(), "x", 1, false, 1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.result(1), int(vantrel::mqtt::RC_NOT_AUTHORIZED), kWait);

    pupil.link->subscribe("vantrel/app-1/chan/class-2/msg/+", 1, false);
    pupil.link->subscribe("vantrel/app-1/peer/1001/+", 1, false);
    RtmMember other;
    loginAndJoinChannel(other, "4004", "other-lesson-token", "class-2");
    other.sendChannel("the answer is B");
    // The broker keeps the order: once the later peer message is here, the channel's would be too.
    RawClient teacher(m_fixture.broker->address(), "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.connected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(other.has("sendResult 0"), kWait); // the broker has it
    teacher.link->publish("vantrel/app-1/peer/1001/2002", "sentinel", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.receivedTopic("vantrel/app-1/peer/1001/2002"), kWait);
    QVERIFY(!pupil.receivedTopic("vantrel/app-1/chan/class-2/msg/4004"));
}

void TestRtmBroker::otherAppIsClosed_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("topic");
    // clang-format off
    QTest::newRow("online marker")  << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("vantrel/app-2/online/3003");
    QTest::newRow("session")        << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("vantrel/app-2/session/3003");
    QTest::newRow("member marker")  << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("vantrel/app-2/chan/class-1/member/3003");
    QTest::newRow("peer message")   << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("vantrel/app-2/peer/1001/3003");
    QTest::newRow("rtc presence")   << QByteArray("rtc-3003") << QByteArray("classmate-rtc") << QByteArray("vantrel/app-2/rtc/class-1/rtc-3003");
    QTest::newRow("teacher's on-air marker") << QByteArray("rtc-2002") << QByteArray("teacher-rtc") << QByteArray("vantrel/app-2/air/class-1/rtc-3003");
    // clang-format on
}

// Rules name the classroom's application id: under an id of its own making a participant keeps
// nothing on the broker, so it cannot multiply its retained markers by inventing ids.
void TestRtmBroker::otherAppIsClosed()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, topic);
    RawClient member(m_fixture.broker->address(), user.toStdString(), token.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(member.connected, kWait);
    QCOMPARE(member.link->publish(topic.toStdString(), "v1 1 1 0 1 0", 1, true, 1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(member.result(1), int(vantrel::mqtt::RC_NOT_AUTHORIZED), kWait);

    // A new subscriber is sent nothing retained there: the broker answers subscriptions in order,
    // so once the retained sentinel of the second one is here, the first one's would be too.
    RawClient intruder(m_fixture.broker->address(), "intruder", "intruder-token");
    QTRY_VERIFY_WITH_TIMEOUT(intruder.connected, kWait);
    const std::string sentinel = "vantrel/app-2/sentinel";
    intruder.link->publish(sentinel, "x", 1, true, 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        intruder.result(1) == 0 || intruder.result(1) == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS, kWait);
    intruder.link->subscribe(topic.toStdString(), 1, false);
    intruder.link->subscribe(sentinel, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(intruder.receivedTopic(sentinel), kWait);
    QVERIFY(!intruder.receivedTopic(topic.toStdString()));
}

void TestRtmBroker::connectionCannotBeTakenOver_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("clientIdShape");
    // clang-format off
    QTest::newRow("classmate, id from the online marker") << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("vantrel-1001-%s");
    QTest::newRow("classmate, the pupil's user name")     << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("1001");
    QTest::newRow("classmate, the marker's nonce")        << QByteArray("3003") << QByteArray("classmate-token") << QByteArray("%n");
    QTest::newRow("teacher, id from the online marker")   << QByteArray("2002") << QByteArray("teacher-token") << QByteArray("vantrel-1001-%s");
    // clang-format on
}

// Whatever client id another login builds from what it can read, the pupil's connection stays.
void TestRtmBroker::connectionCannotBeTakenOver()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, clientIdShape);
    RtmMember pupil, teacher;
    loginAndJoin(pupil, "1001", "pupil-token");
    loginAndJoin(teacher, "2002", "teacher-token");
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);

    RawClient spy(m_fixture.broker->address(), user.toStdString(), token.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(spy.connected, kWait);
    spy.link->subscribe("vantrel/app-1/online/1001", 1, false);
    std::string nonce;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(spy.mutex);
            for (const std::string &payload : spy.payloads) {
                if (payload.size() == 30)
                    nonce = payload;
            }
            return !nonce.empty();
        }(),
        kWait);
    std::string clientId = clientIdShape.toStdString();
    if (clientId == "%n")
        clientId = nonce;
    else if (clientId.size() > 2 && clientId.compare(clientId.size() - 2, 2, "%s") == 0)
        clientId = clientId.substr(0, clientId.size() - 2) + nonce.substr(14);

    RawClient thief(m_fixture.broker->address(), user.toStdString(), token.toStdString(), clientId);
    QTRY_VERIFY_WITH_TIMEOUT(thief.connected, kWait);
    // A connection taken over goes when the thief's is accepted: what the teacher sends next would
    // be lost with it.
    teacher.sendPeer("1001", "still yours?");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 still yours?"), kWait);
    rtmsdk::test::waitIdle();
    QCOMPARE(pupil.count("state 4"), 0); // never reconnecting
    QCOMPARE(pupil.count("state 5"), 0); // never kicked out
    QCOMPARE(int(thief.losses), 0);
}

void TestRtmBroker::retainedJunkIsIgnored_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<bool>("beforeLogin");
    const QByteArray chan = "vantrel/app-1/chan/class-1/msg/3003";
    const QByteArray peer = "vantrel/app-1/peer/1001/3003";
    // clang-format off
    QTest::newRow("channel, waiting at login") << chan << true;
    QTest::newRow("peer, waiting at login")    << peer << true;
    QTest::newRow("channel, live")             << chan << false;
    QTest::newRow("peer, live")                << peer << false;
    // clang-format on
}

// Retained messages on message topics are junk: never delivered, neither live nor at (re)connect.
void TestRtmBroker::retainedJunkIsIgnored()
{
    QFETCH(QByteArray, topic);
    QFETCH(bool, beforeLogin);
    RawClient classmate(m_fixture.broker->address(), "3003", "classmate-token");
    QTRY_VERIFY_WITH_TIMEOUT(classmate.connected, kWait);
    const std::string junk = R"({"type":"PROBLEM_START","data":{"problemId":"junk"}})";
    RtmMember pupil, teacher;
    loginAndJoin(teacher, "2002", "teacher-token");
    // Accepted, with or without anybody reading yet.
    auto accepted = [&] {
        return classmate.result(1) == 0 || classmate.result(1) == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS;
    };
    if (beforeLogin) {
        classmate.link->publish(topic.toStdString(), junk, 1, true, 1);
        QTRY_VERIFY_WITH_TIMEOUT(accepted(), kWait);
    }
    loginAndJoin(pupil, "1001", "pupil-token");
    if (!beforeLogin) {
        classmate.link->publish(topic.toStdString(), junk, 1, true, 1);
        QTRY_VERIFY_WITH_TIMEOUT(accepted(), kWait);
    }
    // Until the teacher sees the pupil online, its peer message would be refused as unreachable.
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("memberJoined 1001"), kWait);
    teacher.sendPeer("1001", "after the junk");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 after the junk"), kWait);
    rtmsdk::test::waitIdle();
    QCOMPARE(pupil.count("peer 3003"), 0);
    QCOMPARE(pupil.count("channel 3003"), 0);
    // Nor after a reconnect.
    m_fixture.broker->stop();
    QVERIFY(m_fixture.broker->start());
    QTRY_VERIFY_WITH_TIMEOUT(pupil.count("state 3") >= 2 && teacher.count("state 3") >= 2, kWait);
    // Sent until the teacher sees the pupil online again (its marker is renewed after the restart).
    QTRY_VERIFY_WITH_TIMEOUT(
        (teacher.sendPeer("1001", "after the restart"), pupil.has("peer 2002 after the restart")), kWait);
    QCOMPARE(pupil.count("peer 3003"), 0);
    QCOMPARE(pupil.count("channel 3003"), 0);
}

// A classmate publishing ever new online markers of its own grows nothing the pupil holds.
void TestRtmBroker::onlineMarkersStayBounded()
{
    RtmMember pupil;
    loginAndJoin(pupil, "1001", "pupil-token");
    RawClient classmate(m_fixture.broker->address(), "3003", "classmate-token");
    QTRY_VERIFY_WITH_TIMEOUT(classmate.connected, kWait);
    const int markers = 300;
    for (int i = 1; i <= markers; ++i) {
        char nonce[32];
        std::snprintf(nonce, sizeof nonce, "%013d-%016x", 1000 + i, i);
        classmate.link->publish("vantrel/app-1/online/3003", nonce, 1, true, i);
    }
    QTRY_COMPARE_WITH_TIMEOUT(classmate.result(markers), 0, kWait);
    // Then a message behind them, so that the pupil has handled them all.
    classmate.link->publish("vantrel/app-1/peer/1001/3003", "done", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 3003 done"), kWait);
    // The pupil itself and the classmate.
    QCOMPARE(rtmsdk::test::heldOnlineMarkers(), size_t(2));
}

void TestRtmBroker::teacherIsSeenThroughJunkMarkers_data()
{
    QTest::addColumn<QStringList>("classmates");
    // Above the broker's queue limit (max_queued_messages 10000): what a new subscriber is sent of
    // the retained messages is cut there.
    const int junk = 10200;
    QTest::addColumn<int>("markers");
    // clang-format off
    QTest::newRow("over the queue limit of junk markers from one classmate") << QStringList{"3003"} << junk;
    QTest::newRow("the same spread over several classmates")                  << QStringList{"3003", "3004", "3005", "3006"} << junk;
    // clang-format on
}

// Classmates leave as many online markers as they can before the teacher logs in; a pupil who
// logs in afterwards still learns that the teacher is online, and its hand reaches the teacher.
void TestRtmBroker::teacherIsSeenThroughJunkMarkers()
{
    QFETCH(QStringList, classmates);
    QFETCH(int, markers);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const QString &classmate : classmates) {
        const std::string user = classmate.toStdString();
        const std::string token = user == "3003" ? "classmate-token" : "classmate-token-" + user;
        QVERIFY(m_fixture.broker->admit(user, token));
        QVERIFY(m_fixture.broker->grant(user, kChannel));
        clients.push_back(std::make_unique<RawClient>(m_fixture.broker->address(), user, token));
        QTRY_VERIFY_WITH_TIMEOUT(clients.back()->connected, kWait);
    }
    // Each under a name of its own (a marker per session) and ever new ones on the marker's own
    // topic; whatever the broker takes, it takes before the teacher comes.
    const int each = markers / int(clients.size());
    for (size_t c = 0; c < clients.size(); ++c) {
        const std::string base = "vantrel/app-1/online/" + classmates.at(int(c)).toStdString();
        for (int i = 1; i <= each; ++i) {
            char nonce[32];
            std::snprintf(nonce, sizeof nonce, "%013d-%016x", 1000 + i, i);
            clients[c]->link->publish(base + "/" + nonce, nonce, 1, true, 2 * i - 1);
            clients[c]->link->publish(base, nonce, 1, true, 2 * i);
        }
    }
    for (auto &client : clients)
        QTRY_VERIFY_WITH_TIMEOUT(client->result(2 * each) >= 0 && client->result(2 * each - 1) >= 0, kWait);

    RtmMember teacher, pupil;
    loginAndJoin(teacher, "2002", "teacher-token");
    loginAndJoin(pupil, "1001", "pupil-token");
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("count"), std::string("count 2"), kWait);
    pupil.sendPeer("2002", "hands up");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("peer 1001 hands up"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pupil.last("sendResult"), std::string("sendResult 0"), kWait);
}

void TestRtmBroker::grantFollowsTheLesson_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<bool>("firstOpen");
    // clang-format off
    QTest::newRow("B's token on A's channel")                << QByteArray("1001") << false << false;
    QTest::newRow("a teacher keeps each lesson it teaches")  << QByteArray("2002") << true  << true;
    // clang-format on
}

// A user admitted to class-1 (lesson A) enters class-2 (lesson B) with B's token: a pupil's token
// opens B alone, neither reading nor writing A; a teacher keeps both lessons it teaches.
void TestRtmBroker::grantFollowsTheLesson()
{
    QFETCH(QByteArray, user);
    QFETCH(bool, teacher);
    QFETCH(bool, firstOpen);
    const std::string name = user.toStdString();
    const std::string tokenB = "token-of-lesson-b-" + name;
    QVERIFY(m_fixture.broker->admit(name, tokenB));
    QVERIFY(m_fixture.broker->grant(name, "class-2", teacher));

    RawClient client(m_fixture.broker->address(), name, tokenB);
    QTRY_VERIFY_WITH_TIMEOUT(client.connected, kWait);
    const std::string a = "vantrel/app-1/chan/class-1/msg/";
    const std::string b = "vantrel/app-1/chan/class-2/msg/";
    client.link->subscribe(a + "+", 1, false);
    client.link->subscribe(b + "+", 1, false);
    client.link->subscribe("vantrel/app-1/peer/" + name + "/+", 1, false);
    // The broker handles a client's packets in order: once this comes back, the subscriptions
    // before it are in place.
    const std::string ping = "vantrel/app-1/ping/" + name;
    client.link->subscribe(ping, 1, false);
    client.link->publish(ping, "subscribed", 1, false);
    client.link->publish(a + name, "to lesson A", 1, false, 1);
    client.link->publish(b + name, "to lesson B", 1, false, 2);
    QTRY_VERIFY_WITH_TIMEOUT(client.result(1) >= 0 && client.result(2) >= 0, kWait);
    auto accepted = [](int rc) { return rc == 0 || rc == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS; };
    QCOMPARE(accepted(client.result(1)), firstOpen);
    QVERIFY(accepted(client.result(2)));

    QTRY_VERIFY_WITH_TIMEOUT(client.receivedTopic(ping), kWait);

    // Reading: what others send to both lessons, then a message to the user behind them (one
    // sender keeps its order).
    RawClient other(m_fixture.broker->address(), "intruder", "intruder-token");
    QTRY_VERIFY_WITH_TIMEOUT(other.connected, kWait);
    other.link->publish(a + "intruder", "lesson A says", 1, false);
    other.link->publish(b + "intruder", "lesson B says", 1, false);
    other.link->publish("vantrel/app-1/peer/" + name + "/intruder", "sentinel", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(client.mutex);
            return std::count(client.payloads.begin(), client.payloads.end(), "sentinel") > 0;
        }(),
        kWait);
    QCOMPARE(client.receivedTopic(a + "intruder"), firstOpen);
    QVERIFY(client.receivedTopic(b + "intruder"));
    // A's token was replaced by B's.
    RawClient old(m_fixture.broker->address(), name, teacher ? "teacher-token" : "pupil-token");
    QTRY_VERIFY_WITH_TIMEOUT(old.connected || old.refused >= 0, kWait);
    QVERIFY(!old.connected);
}

// One sender's flood fills the pupil's queue; the teacher's messages still all arrive.
void TestRtmBroker::teacherIsHeardThroughAFlood()
{
    RtmMember pupil;
    loginAndJoin(pupil, "1001", "pupil-token");
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    pupil.beforeChannelMessage = [&] {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
    };
    RawClient classmate(m_fixture.broker->address(), "3003", "classmate-token");
    RawClient teacher(m_fixture.broker->address(), "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(classmate.connected && teacher.connected, kWait);
    const int flood = rtmsdk::MAX_QUEUED_MESSAGES * 3;
    for (int i = 1; i <= flood; ++i)
        classmate.link->publish("vantrel/app-1/chan/class-1/msg/3003", "junk " + std::to_string(i), 1, false,
                                i);
    QTRY_COMPARE_WITH_TIMEOUT(classmate.result(flood), 0, kWait);
    for (int i = 1; i <= 5; ++i)
        teacher.link->publish("vantrel/app-1/chan/class-1/msg/2002", "command " + std::to_string(i), 1, false,
                              i);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.result(5), 0, kWait);
    // The teacher's reached the queue before the gate opens: the classmate then floods on.
    QTRY_VERIFY_WITH_TIMEOUT(rtmsdk::test::droppedMessages() >= flood - rtmsdk::MAX_QUEUED_MESSAGES, kWait);
    for (int i = 1; i <= 200; ++i)
        classmate.link->publish("vantrel/app-1/chan/class-1/msg/3003", "more junk", 1, false, flood + i);
    QTRY_COMPARE_WITH_TIMEOUT(classmate.result(flood + 200), 0, kWait);
    QVERIFY(rtmsdk::test::longestEventQueue() <= size_t(rtmsdk::MAX_QUEUED_MESSAGES) + 1);
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    for (int i = 1; i <= 5; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(pupil.has("channel 2002 command " + std::to_string(i)), kWait);
}

void TestRtmBroker::oversizedPacketsAreNotSent_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("delivered");
    // clang-format off
    QTest::newRow("well below") << 1000 << true;
    QTest::newRow("below")      << 3500 << true;
    QTest::newRow("above")      << 4200 << false;
    QTest::newRow("far above")  << 60000 << false;
    // clang-format on
}

// The largest packet a link accepts travels in its connect: the broker keeps bigger ones.
void TestRtmBroker::oversizedPacketsAreNotSent()
{
    QFETCH(int, size);
    QFETCH(bool, delivered);
    RawClient pupil(m_fixture.broker->address(), "1001", "pupil-token", std::string(), 4096);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.connected, kWait);
    pupil.link->subscribe("vantrel/app-1/peer/1001/+", 1, false);
    RawClient teacher(m_fixture.broker->address(), "2002", "teacher-token");
    QTRY_VERIFY_WITH_TIMEOUT(teacher.connected, kWait);
    // Once one of these is back, the subscription is in place.
    QTRY_VERIFY_WITH_TIMEOUT((teacher.link->publish("vantrel/app-1/peer/1001/2002", "ready", 1, false),
                              pupil.receivedTopic("vantrel/app-1/peer/1001/2002")),
                             kWait);
    teacher.link->publish("vantrel/app-1/peer/1001/2002", std::string(size_t(size), 'x'), 1, false, 1);
    teacher.link->publish("vantrel/app-1/peer/1001/2002", "sentinel", 1, false, 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(pupil.mutex);
            return std::find(pupil.payloads.begin(), pupil.payloads.end(), "sentinel") !=
                   pupil.payloads.end();
        }(),
        kWait);
    std::lock_guard<std::mutex> lock(pupil.mutex);
    const bool got = std::find(pupil.payloads.begin(), pupil.payloads.end(),
                               std::string(size_t(size), 'x')) != pupil.payloads.end();
    QCOMPARE(got, delivered);
}

// A broker that asks for TLS: the lesson runs with its certificate verified.
void TestRtmBroker::lessonRunsOverTls()
{
    m_fixture.stop();
    QVERIFY(m_fixture.start(vantrel::broker::Broker::Transport::Tls));
    QVERIFY(m_fixture.broker->address().rfind("mqtts://", 0) == 0);
    RtmMember pupil, teacher;
    loginAndJoin(pupil, "1001", "pupil-token");
    loginAndJoin(teacher, "2002", "teacher-token");
    teacher.sendChannel("over TLS");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("channel 2002 over TLS"), kWait);
    // The broker goes away and comes back: both reconnect over TLS. The connections' end is no
    // refusal of the broker's certificate, and the log does not say it is.
    StderrCapture log;
    m_fixture.broker->stop();
    QTRY_VERIFY_WITH_TIMEOUT(pupil.count("state 4") > 0 && teacher.count("state 4") > 0, kWait);
    QVERIFY(m_fixture.broker->start());
    QTRY_VERIFY_WITH_TIMEOUT(pupil.count("state 3") >= 2 && teacher.count("state 3") >= 2, kWait);
    QVERIFY2(!log.text().contains("TLS failed"), log.text().constData());
}

void TestRtmBroker::tlsNeedsTheRightCa_data()
{
    QTest::addColumn<QString>("trust"); // "ca file", "system", "trust file", "trust folder", "clear"
    QTest::addColumn<bool>("foreign");  // a CA of the same name that did not sign the broker's
    QTest::addColumn<bool>("connects");
    // clang-format off
    QTest::newRow("the CA file")                           << "ca file"      << false << true;
    QTest::newRow("the system's CAs, which know no kit's") << "system"       << false << false;
    QTest::newRow("the CA in the trust file")              << "trust file"   << false << true;
    QTest::newRow("the CA in the trust folder")            << "trust folder" << false << true;
    QTest::newRow("a foreign CA in the trust file")        << "trust file"   << true  << false;
    QTest::newRow("a foreign CA in the trust folder")      << "trust folder" << true  << false;
    QTest::newRow("a foreign CA as the CA file")           << "ca file"      << true  << false;
    QTest::newRow("in clear to the TLS port")              << "clear"        << false << false;
    // clang-format on
}

// A TLS link trusts the CA file it is given, else the system's trust store (OpenSSL's default
// file and folder, which SSL_CERT_FILE and SSL_CERT_DIR name); a broker whose certificate that
// trust does not vouch for is refused and the log says why. Nothing connects in clear to TLS.
void TestRtmBroker::tlsNeedsTheRightCa()
{
    QFETCH(QString, trust);
    QFETCH(bool, foreign);
    QFETCH(bool, connects);
    m_fixture.stop();
    QVERIFY(m_fixture.start(vantrel::broker::Broker::Transport::Tls));
    const std::string port = std::to_string(m_fixture.broker->port());
    QTemporaryDir dir;
    QString ca = QString::fromStdString(m_fixture.broker->caFile());
    if (foreign) {
        // Same name as the kit's CA, another key.
        ca = makeForeignCa(dir);
        QVERIFY(!ca.isEmpty());
    }
    qunsetenv("VANTREL_BROKER_CA");
    struct Environment
    {
        ~Environment()
        {
            qunsetenv("SSL_CERT_FILE");
            qunsetenv("SSL_CERT_DIR");
        }
    } restore;
    // An empty store besides: the machine's own CAs stay out of the rows that name a store.
    qputenv("SSL_CERT_DIR", dir.filePath("empty").toUtf8());
    qputenv("SSL_CERT_FILE", dir.filePath("empty.pem").toUtf8());
    if (trust == "ca file") {
        qputenv("VANTREL_BROKER_CA", ca.toUtf8());
    } else if (trust == "system") {
        qunsetenv("SSL_CERT_DIR");
        qunsetenv("SSL_CERT_FILE");
    } else if (trust == "trust file") {
        qputenv("SSL_CERT_FILE", ca.toUtf8());
    } else if (trust == "trust folder") {
        // OpenSSL finds a CA in a folder by the hash of its name.
        QProcess hash;
        hash.start("openssl", {"x509", "-hash", "-noout", "-in", ca});
        QVERIFY(hash.waitForFinished());
        const QString name = QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + ".0";
        QVERIFY(QDir().mkpath(dir.filePath("store")));
        QVERIFY(QFile::copy(ca, dir.filePath("store/" + name)));
        qputenv("SSL_CERT_DIR", dir.filePath("store").toUtf8());
    }

    StderrCapture log;
    RawClient client((trust == "clear" ? "127.0.0.1:" : "mqtts://127.0.0.1:") + port, "1001", "pupil-token");
    if (connects) {
        QTRY_VERIFY_WITH_TIMEOUT(client.connected, kWait);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.losses > 0, kWait);
    QVERIFY(!client.connected);
    if (trust != "clear")
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains("refused: TLS failed"), kWait);
}

void TestRtmBroker::laterLoginIsSeenWhateverTheEarlierClock_data()
{
    QTest::addColumn<qint64>("clockOffsetMs");
    // clang-format off
    QTest::newRow("earlier clock right")          << qint64(0);
    QTest::newRow("earlier clock 10 min ahead")   << qint64(10 * 60 * 1000);
    QTest::newRow("earlier clock a day ahead")    << qint64(24 * 3600 * 1000);
    QTest::newRow("earlier clock an hour behind") << qint64(-3600 * 1000);
    // clang-format on
}

// The pupil's earlier session, on a device whose clock may be off, logs out cleanly; the pupil logs
// in again: the teacher, who stayed, counts the pupil as a member and reaches it.
void TestRtmBroker::laterLoginIsSeenWhateverTheEarlierClock()
{
    QFETCH(qint64, clockOffsetMs);
    RtmMember teacher, pupil;
    loginAndJoin(teacher, "2002", "teacher-token");
    {
        // What the earlier session published at its login, its join and its logout.
        RawClient earlier(m_fixture.broker->address(), "1001", "pupil-token");
        const std::string nonce = nonceAt(clockOffsetMs);
        pupilSessionJoins(earlier, nonce, teacher);
        publishMarkers(earlier, {{kOnline, "gone " + nonce}, {kMember, ""}});
        QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberLeft 1001"), kWait);
    }
    loginAndJoin(pupil, "1001", "pupil-token");
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberJoined 1001"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("count"), std::string("count 2"), kWait);
    teacher.sendPeer("1001", "link mic invitation");
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("peer 2002 link mic invitation"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("sendResult"), std::string("sendResult 0"), kWait);
    QCOMPARE(pupil.count("state 5"), 0);
}

void TestRtmBroker::olderSessionAfterTheLaterLogin_data()
{
    QTest::addColumn<bool>("reconnects"); // else its will comes
    QTest::addColumn<qint64>("clockOffsetMs");
    // clang-format off
    QTest::newRow("will, older clock right")             << false << qint64(0);
    QTest::newRow("will, older clock 10 min ahead")      << false << qint64(10 * 60 * 1000);
    QTest::newRow("will, older clock an hour behind")    << false << qint64(-3600 * 1000);
    QTest::newRow("reconnect, older clock right")        << true  << qint64(0);
    QTest::newRow("reconnect, older clock a day ahead")  << true  << qint64(24 * 3600 * 1000);
    QTest::newRow("reconnect, older clock an hour behind") << true << qint64(-3600 * 1000);
    // clang-format on
}

// The pupil logs in again while its older session is still on the broker; afterwards the older
// one's will says it is gone, or it reconnects and publishes its markers again before it learns that
// it is out. The newer session stays online and a member, for the teacher and for whoever comes later.
void TestRtmBroker::olderSessionAfterTheLaterLogin()
{
    QFETCH(bool, reconnects);
    QFETCH(qint64, clockOffsetMs);
    RtmMember teacher, pupil;
    loginAndJoin(teacher, "2002", "teacher-token");
    RawClient older(m_fixture.broker->address(), "1001", "pupil-token");
    const std::string nonce = nonceAt(clockOffsetMs);
    pupilSessionJoins(older, nonce, teacher);

    loginAndJoin(pupil, "1001", "pupil-token");
    // The newer session's online marker puts the older one's membership out, its member marker
    // brings the pupil back.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.count("memberJoined 1001"), 2, kWait);
    if (reconnects)
        publishMarkers(older, {{kOnline, nonce}, {kMember, nonce}});
    else
        publishMarkers(older, {{kOnline, "gone " + nonce}});
    // The teacher has handled those once this, sent after them, is there.
    older.link->publish("vantrel/app-1/peer/2002/1001", "sentinel", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(teacher.has("peer 1001 sentinel"), kWait);
    newerSessionStaysCurrent(teacher, pupil);
}

// The pupil's older session is frozen (a laptop asleep) until the broker takes it for dead; the pupil
// logs in elsewhere; the older one wakes, reconnects and is put out. The newer one stays online and
// a member, for the teacher and for whoever comes later.
void TestRtmBroker::olderSessionWakingUpIsPutOut()
{
    RtmMember teacher, pupil;
    loginAndJoin(teacher, "2002", "teacher-token");
    QProcess older;
    older.start(QStringLiteral(VANTREL_TEST_BIN_DIR "/rtm_participant"), {"1001", "pupil-token", kChannel});
    QVERIFY(older.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberJoined 1001"), kWait);
    const pid_t pid = static_cast<pid_t>(older.processId());
    struct Reaper
    {
        QProcess &process;
        ~Reaper()
        {
            process.kill();
            process.waitForFinished();
        }
    } reaper{older};
    ::kill(pid, SIGSTOP);
    // Its keep-alive stops: the broker ends its connection and sends its will.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberLeft 1001"), kWait);

    loginAndJoin(pupil, "1001", "pupil-token");
    QTRY_COMPARE_WITH_TIMEOUT(teacher.last("member"), std::string("memberJoined 1001"), kWait);
    ::kill(pid, SIGCONT);
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += older.readAllStandardOutput()).contains("state 5 8"), kWait);
    QVERIFY(output.contains("state 4 5"));
    newerSessionStaysCurrent(teacher, pupil);
}

QTEST_GUILESS_MAIN(TestRtmBroker)
#include "tst_rtmbroker.moc"
