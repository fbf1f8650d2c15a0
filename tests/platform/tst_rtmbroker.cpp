// The stand-in RTM service over a real MQTT 5 broker (one per test case): login, kick-out, refused
// tokens, identities that cannot be forged, members whose process dies, offline peers, a broker
// that goes away, floods and hostile input.

#include "brokerfixture.h"
#include "rtmmember.h"
#include "rtmsdktest.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

constexpr int kWait = 15000;
const char kChannel[] = "class-1";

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
    void brokerDownAtLogin();
    void floodKeepsTheQueueBounded();
    void hostileInputIsRefused_data();
    void hostileInputIsRefused();

private:
    void loginAndJoin(RtmMember &member, const std::string &user, const std::string &token)
    {
        QCOMPARE(member.login(user, token), 0);
        QTRY_VERIFY_WITH_TIMEOUT(member.has("login"), kWait);
        QCOMPARE(member.join(kChannel), 0);
        QTRY_VERIFY_WITH_TIMEOUT(member.has("joined"), kWait);
    }

    BrokerFixture m_fixture;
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
    QTRY_VERIFY_WITH_TIMEOUT(
        classmate.readAllStandardOutput().contains("ready") || pupil.has("memberJoined 3003"), kWait);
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
    QTest::newRow("odd online marker")   << QByteArray("vantrel/app-1/online/2002/not-a-nonce") << QByteArray("1") << false;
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

QTEST_GUILESS_MAIN(TestRtmBroker)
#include "tst_rtmbroker.moc"
