// lessonsim's classroom over a real broker (one per test case): the broker lets in only the token
// pairs enter-live issued, and the scripted teacher runs its timeline, answers link mic and records
// what it received.

#include "brokerfixture.h"
#include "brokerkit.h"
#include "lessonsim.h"
#include "lessonsimclient.h"
#include "rtmmember.h"
#include "simteacher.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testclient;

namespace {

// Upper bound in milliseconds for every QTRY wait here, and also the teacher's triggerTimeoutMs in
// startTeacher, so a step waiting on a trigger gets the same 15 s as the test waiting on it.
constexpr int kWait = 15000;
// The path is glued together at compile time from the VANTREL_SOURCE_DIR macro and the literal, so
// the demo scenario is read from the source tree, not from the build directory.
const QString kDemo = QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json");
const QByteArray kDevice = "dev-1";
// The pupil's user id as the broker sees it; enterLive sends the same number as studentId in its
// join body.
const char kPupil[] = "52001";
// The channel of lesson 3101, the lessonId that enterLive and startTeacher use by default.
const char kChannel[] = "lesson3101";

// The demo lessons, without the tokens the demo names for its pupil: here enter-live issues them.
QJsonObject demoScenario()
{
    // If the file cannot be opened, the caller gets an empty object and passes it on unchanged.
    QFile file(kDemo);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray pupils;
    // QJsonObject hands out copies, so each pupil is stripped of lessonTokens on its own and the
    // array is rebuilt and put back in under "pupils".
    for (const QJsonValue &value : scenario.value("pupils").toArray()) {
        QJsonObject pupil = value.toObject();
        pupil.remove("lessonTokens");
        pupils.append(pupil);
    }
    scenario.insert("pupils", pupils);
    return scenario;
}

// Builds one teacher step: the options are copied, "action" is written last so it wins over any
// action in options, and "after" is added only when given; step("hangUp", {},
// "invitationAnswered") yields {"action":"hangUp","after":"invitationAnswered"}.
QJsonObject step(const char *action, const QJsonObject &options = {}, const char *after = nullptr)
{
    QJsonObject o = options;
    o.insert(QStringLiteral("action"), QLatin1String(action));
    if (after)
        o.insert(QStringLiteral("after"), QLatin1String(after));
    return o;
}

// Wraps a payload the way the teacher sends it, as {"type": type, "data": data}.
QJsonObject message(const char *type, const QJsonObject &data)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("data"), data}};
}

// Text that is not a JSON object, or has no "type", gives an empty string, which the list
// comparisons below then show as an empty entry.
QString typeOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object().value("type").toString();
}

} // namespace

// Each test function gets a fresh broker and simulator from init; a teacher exists only after
// startTeacher or inside teacherScenarioErrors.
class TestLessonSimTeacher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pupilFollowsTheTimeline();
    void questionEndsOnceAnswered();
    void onlyIssuedTokensAreAdmitted_data();
    void onlyIssuedTokensAreAdmitted();
    void enterLiveOpensOnlyThatLesson();
    void lessonTokenOpensThatLessonAlone_data();
    void lessonTokenOpensThatLessonAlone();
    void teacherScenarioErrors_data();
    void teacherScenarioErrors();

private:
    // Logs the demo pupil in over HTTP and enters the lesson; the reply's RTM and RTC tokens (and
    // its code, when asked for).
    bool enterLive(QString *rtmToken, QString *rtcToken, int lessonId = 3101, int *code = nullptr);
    void startTeacher(const QJsonArray &steps);

    // Created once with the test object, so every test case's broker is started on the same
    // temporary directory.
    QTemporaryDir m_dir;
    std::unique_ptr<vantrel::broker::Broker> m_broker;
    std::unique_ptr<lessonsim::LessonSim> m_sim;
    std::unique_ptr<lessonsim::Teacher> m_teacher;
};

// Sets up the broker, its address and a simulator loaded with the demo scenario for each test
// case; a QVERIFY2 failure here stops that case before its body runs.
void TestLessonSimTeacher::init()
{
    m_broker = std::make_unique<vantrel::broker::Broker>(m_dir.path().toStdString());
    QVERIFY2(m_broker->start(), m_broker->lastError().c_str());
    // The broker's address goes into VANTREL_BROKER before the LessonSim is constructed.
    qputenv("VANTREL_BROKER", QByteArray::fromStdString(m_broker->address()));
    m_sim = std::make_unique<lessonsim::LessonSim>();
    QString error;
    QVERIFY2(m_sim->loadScenario(demoScenario(), &error), qPrintable(error));
    // The simulator gets a raw pointer to the broker, which is why cleanup resets m_sim before
    // m_broker.
    m_sim->setBroker(m_broker.get());
    QVERIFY(m_sim->start());
}

// Tears down in reverse order of dependence: the teacher was built from a reference to the
// simulator, and the simulator holds the broker pointer.
void TestLessonSimTeacher::cleanup()
{
    m_teacher.reset();
    m_sim.reset();
    m_broker.reset();
    qunsetenv("VANTREL_BROKER");
}

// Two HTTP calls against the simulator: a signed form login that yields a session token, then the
// live-room join that carries it; on a failed login it returns false before touching rtmToken,
// rtcToken or code.
bool TestLessonSimTeacher::enterLive(QString *rtmToken, QString *rtcToken, int lessonId, int *code)
{
    // The same bytes are sent as the body and passed to sign(), so body and signature header
    // agree.
    const QByteArray form = "deviceId=" + kDevice + "&mobile=13800138000&password=vantrel2026";
    const Reply login = exchange(m_sim->port(), "POST", "/student/user/user/login",
                                 {{"os", "spc"},
                                  {"version", "3.0.0"},
                                  {"content-type", "application/x-www-form-urlencoded"},
                                  {"appKey", kAppKey},
                                  {"signature", sign(form)}},
                                 form);
    // The token sits at value.token in the login reply; when it is missing, the join is not tried.
    const QByteArray token = login.json().value("value").toObject().value("token").toString().toUtf8();
    if (token.isEmpty())
        return false;
    // The one lesson id fills both lessonId and productId; compact JSON keeps the body on a single
    // line.
    const QByteArray body = QJsonDocument(QJsonObject{{"device", "3"},
                                                      {"lessonId", lessonId},
                                                      {"productId", lessonId},
                                                      {"studentId", 52001}})
                                .toJson(QJsonDocument::Compact);
    // The join is signed over an empty string, not over the JSON body.
    const Reply reply = exchange(m_sim->port(), "POST", "/student/app-live/live/room/student/join",
                                 {{"content-type", "application/json"},
                                  {"userId", "10086"},
                                  {"did", kDevice},
                                  {"os", "STUDENT_LIVE_PC"},
                                  {"token", token},
                                  {"appKey", kAppKey},
                                  {"signature", sign("")}},
                                 body);
    // The RTM token comes from noticeConfData.app and the RTC token from liveConfData.student; on
    // a refused join both come out empty.
    const QJsonObject conf = reply.json().value("data").toObject().value("conf").toObject();
    *rtmToken = conf.value("noticeConfData").toObject().value("app").toObject().value("token").toString();
    *rtcToken = conf.value("liveConfData").toObject().value("student").toObject().value("token").toString();
    if (code)
        *code = reply.code();
    // True only for code 0 with an RTM token, so for a refused entry the caller reads the reason
    // from *code.
    return reply.code() == 0 && !rtmToken->isEmpty();
}

// Adds a teacher for lesson 3101 with the given steps to the demo scenario, then loads and starts
// it; a QVERIFY2 failure returns from this helper only, and the calling test goes on with a
// failure recorded.
void TestLessonSimTeacher::startTeacher(const QJsonArray &steps)
{
    QJsonObject scenario = demoScenario();
    scenario.insert("teacher",
                    QJsonObject{{"lessonId", 3101}, {"triggerTimeoutMs", kWait}, {"steps", steps}});
    m_teacher = std::make_unique<lessonsim::Teacher>(*m_sim);
    QString error;
    QVERIFY2(m_teacher->load(scenario, &error), qPrintable(error));
    QVERIFY2(m_teacher->start(&error), qPrintable(error));
}

// The pupil logs in with the issued RTM token and joins lesson3101 before the teacher starts; then
// the whole timeline runs against it, and both what the pupil got and what the teacher recorded
// are checked.
void TestLessonSimTeacher::pupilFollowsTheTimeline()
{
    QString rtmToken, rtcToken;
    QVERIFY(enterLive(&rtmToken, &rtcToken));
    RtmMember pupil("c81f4a6e2d9b07f35e1a8c4d6b2f90e7");
    // A return of 0 only means the login was sent; whether the broker let the pupil in shows up
    // later as the "login" event.
    QCOMPARE(pupil.login(kPupil, rtmToken.toStdString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("login"), kWait);
    QCOMPARE(pupil.join(kChannel), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("joined"), kWait);

    const QJsonObject question{{"problemId", "p-3101-1"}, {"type", 0}};
    startTeacher({
        step("send", {{"message", message("PROBLEM_START", question)}}, "pupilJoined"),
        step("send", {{"message", message("PROBLEM_END", question)}}),
        step("invite", {{"videoType", 2}}),
        step("hangUp", {}, "invitationAnswered"),
        step("handsUp", {{"videoType", 1}, {"timeout", 10}}),
        step("pickHand", {}, "MICROPHONE_HANDUP"),
        step("page", {{"message", message("PRAISE_SELF", {})}}),
        step("classOver"),
        step("leave"),
    });

    // The type of the newest text the pupil has; an empty string while nothing has come yet.
    auto lastType = [&pupil] {
        const std::vector<std::string> texts = pupil.texts();
        return texts.empty() ? QString() : typeOf(texts.back());
    };
    // The invitation comes as a peer message; the pupil accepts it.
    QTRY_COMPARE_WITH_TIMEOUT(lastType(), QStringLiteral("MICROPHONE_SINGLE_AGREE"), kWait);
    // So far exactly one peer message from the teacher (90004): the invitation.
    QCOMPARE(pupil.count("peer 90004"), 1);
    const QString profile = QStringLiteral(R"({"unifiedId":"lesson3101_52001_0","qo_id":"qo-52001",)"
                                           R"("avatar":"","signal":"5","name":"林小帆","deviceType":"1"})");
    // This agreement, with the pupil's profile, is what the hangUp step waits for as
    // invitationAnswered.
    pupil.sendPeer("90004", QStringLiteral(R"({"type":"MICROPHONE_APP_AGREE","data":{"userprofile":%1}})")
                                .arg(profile)
                                .toStdString());
    // The teacher ends that link, opens a hands-up round and picks the raised hand.
    QTRY_COMPARE_WITH_TIMEOUT(lastType(), QStringLiteral("MICROPHONE_START"), kWait);
    // The raised hand that the pickHand step waits for under its own message type.
    pupil.sendPeer("90004", QStringLiteral(R"({"type":"MICROPHONE_HANDUP","data":{"userprofile":%1}})")
                                .arg(profile)
                                .toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(m_teacher->finished(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("memberLeft 90004"), kWait);

    // One entry per text in arrival order; END_ALL and AGREE each come twice, once as a peer
    // message and once on the channel, which matches the three peer messages counted next.
    QStringList seen;
    for (const std::string &text : pupil.texts())
        seen << typeOf(text);
    // Peer messages: the invitation, the end of that link, the pick; the rest on the channel.
    QCOMPARE(seen,
             (QStringList{"PROBLEM_START", "PROBLEM_END", "MICROPHONE_SINGLE_AGREE", "MICROPHONE_END_ALL",
                          "MICROPHONE_END_ALL", "MICROPHONE_START", "MICROPHONE_AGREE", "MICROPHONE_AGREE"}));
    QCOMPARE(pupil.count("peer 90004"), 3);
    // The pick: the peer message without a profile, the channel's copy naming the pupil.
    const QJsonObject picked =
        QJsonDocument::fromJson(QByteArray::fromStdString(pupil.texts().back())).object();
    QCOMPARE(picked.value("videoType").toInt(), 1);
    QCOMPARE(picked.value("data").toObject().value("userprofile").toObject().value("unifiedId").toString(),
             QStringLiteral("lesson3101_52001_0"));

    // Only what reached the teacher, as "type peer": the join event and the two peer messages the
    // pupil sent.
    QStringList received;
    for (const lessonsim::TeacherRecord &r : m_sim->teacherRecords()) {
        if (r.direction == QLatin1String("received"))
            received << r.type + ' ' + r.peer;
    }
    QCOMPARE(received,
             (QStringList{"memberJoined 52001", "MICROPHONE_APP_AGREE 52001", "MICROPHONE_HANDUP 52001"}));
    // Every step of the timeline ran; a step record holds "done" or a reason, and the reason is
    // printed on failure.
    for (const lessonsim::TeacherRecord &r : m_sim->teacherRecords()) {
        if (r.direction == QLatin1String("step"))
            QVERIFY2(r.text == QLatin1String("done"), qPrintable(r.type + ": " + r.text));
    }
    // value(0) on an empty result gives a default record with empty text, so a missing record
    // fails this check rather than crashing.
    QCOMPARE(m_sim->teacherRecords("MICROPHONE_HANDUP").value(0).text.contains("lesson3101_52001_0"), true);

    // The praise waits for the class page's poll; the lesson is over.
    const Reply pending = exchange(m_sim->port(), "GET", "/pages/pending?page=chat", {});
    QCOMPARE(QJsonDocument::fromJson(pending.body).array(),
             (QJsonArray{R"({"data":{},"type":"PRAISE_SELF"})"}));
    // The second poll is empty: the first one took the queued message.
    QCOMPARE(
        QJsonDocument::fromJson(exchange(m_sim->port(), "GET", "/pages/pending?page=chat", {}).body).array(),
        QJsonArray());
}

// One answer may end only one question: the second PROBLEM_END waits for an answer that never
// comes and is skipped.
void TestLessonSimTeacher::questionEndsOnceAnswered()
{
    QString rtmToken, rtcToken;
    QVERIFY(enterLive(&rtmToken, &rtcToken));
    RtmMember pupil("c81f4a6e2d9b07f35e1a8c4d6b2f90e7");
    QCOMPARE(pupil.login(kPupil, rtmToken.toStdString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("login"), kWait);
    QCOMPARE(pupil.join(kChannel), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.has("joined"), kWait);

    // Both questions are single choice; only their problemId tells them apart.
    const QJsonObject first{{"problemId", "p-3101-1"}, {"problemType", 0}};
    const QJsonObject second{{"problemId", "p-3101-2"}, {"problemType", 0}};
    QJsonObject unanswered = step("send", {{"message", message("PROBLEM_END", second)}}, "answered");
    // This step's own 500 ms limit on the answered trigger, so the skip comes without waiting
    // kWait.
    unanswered.insert("timeoutMs", 500);
    startTeacher({
        step("send", {{"message", message("PROBLEM_START", first)}}, "pupilJoined"),
        step("send", {{"message", message("PROBLEM_END", first)}}, "answered"),
        step("send", {{"message", message("PROBLEM_START", second)}}),
        // The first answer was counted for the first question: this one waits for a second.
        unanswered,
    });

    auto types = [&pupil] {
        QStringList seen;
        for (const std::string &text : pupil.texts())
            seen << typeOf(text);
        return seen;
    };
    // Until the answer is posted, only the first question has been sent.
    QTRY_COMPARE_WITH_TIMEOUT(types(), QStringList{"PROBLEM_START"}, kWait);
    const QByteArray body = QJsonDocument(QJsonObject{{"answerScene", "1"},
                                                      {"businessType", "1"},
                                                      {"duration", 4},
                                                      {"problemId", "p-3101-1"},
                                                      {"select", "B"},
                                                      {"studentId", "52001"},
                                                      {"userId", "10086"},
                                                      {"userName", "林小帆"},
                                                      {"liveRoomId", kChannel}})
                                .toJson(QJsonDocument::Compact);
    // The answer is posted with the session token the simulator holds for the mobile number
    // enterLive logged in with, for problem p-3101-1.
    const Reply answer = exchange(m_sim->port(), "POST", "/student/app-live/interactive/answer/problem",
                                  {{"content-type", "application/json"},
                                   {"userId", "10086"},
                                   {"token", m_sim->token(QStringLiteral("13800138000")).toUtf8()},
                                   {"appKey", kAppKey},
                                   {"signature", sign("")}},
                                  body);
    QCOMPARE(answer.code(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_teacher->finished(), kWait);
    // The first question ended and the second began; the second PROBLEM_END was never sent.
    QCOMPARE(types(), (QStringList{"PROBLEM_START", "PROBLEM_END", "PROBLEM_START"}));
    QStringList steps;
    for (const lessonsim::TeacherRecord &r : m_sim->teacherRecords()) {
        if (r.direction == QLatin1String("step"))
            steps << r.text;
    }
    // The three steps that ran say "done"; the fourth gave up on its trigger.
    QCOMPARE(steps, (QStringList{"done", "done", "done", "skipped: answered did not come"}));
}

// Each row either enters the lesson first or not, then logs in to the broker as user with token;
// "$rtm" and "$rtc" stand for the tokens that enter-live issued, and every other token is taken
// literally.
void TestLessonSimTeacher::onlyIssuedTokensAreAdmitted_data()
{
    QTest::addColumn<bool>("entered");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("token"); // "$rtm", "$rtc": what enter-live issued
    QTest::addColumn<bool>("admitted");
    // clang-format off
    QTest::newRow("issued pair")                  << true  << "52001" << "$rtm"              << true;
    QTest::newRow("before enter-live")            << false << "52001" << "rtm-token-3101"    << false;
    QTest::newRow("token not issued")             << true  << "52001" << "guessed-token"     << false;
    QTest::newRow("derived from the lesson")      << true  << "52001" << "rtm-token-3101"    << false;
    QTest::newRow("the RTC token")                << true  << "52001" << "$rtc"              << false;
    QTest::newRow("as another user")              << true  << "52002" << "$rtm"              << false;
    QTest::newRow("as the teacher")               << true  << "90004" << "$rtm"              << false;
    QTest::newRow("teacher's, from the lesson")   << true  << "90004" << "teacher-rtm-3101"  << false;
    QTest::newRow("teacher's, from the pupil's")  << true  << "90004" << "rtm-token-3101"    << false;
    // clang-format on
}

// One login attempt per row; whether the broker admits it must match the row.
void TestLessonSimTeacher::onlyIssuedTokensAreAdmitted()
{
    QFETCH(bool, entered);
    QFETCH(QString, user);
    QFETCH(QString, token);
    QFETCH(bool, admitted);
    // The teacher is in: its own tokens are admitted, and nobody else's works for it.
    startTeacher({});
    if (entered) {
        QString rtmToken, rtcToken;
        QVERIFY(enterLive(&rtmToken, &rtcToken));
        // 128 random bits each, the same at the next enter-live of the lesson.
        QCOMPARE(rtmToken.size(), 32);
        QCOMPARE(rtcToken.size(), 32);
        QVERIFY(rtmToken != rtcToken);
        QString again, rtcAgain;
        // A second entry issues the same pair again, so entering twice does not lock out the first
        // tokens.
        QVERIFY(enterLive(&again, &rtcAgain));
        QCOMPARE(again, rtmToken);
        QCOMPARE(rtcAgain, rtcToken);
        // Only the placeholders are replaced; in the rows without entry, the token is used
        // literally.
        token.replace(QStringLiteral("$rtm"), rtmToken).replace(QStringLiteral("$rtc"), rtcToken);
    }
    RtmMember member("c81f4a6e2d9b07f35e1a8c4d6b2f90e7");
    // The admission result arrives later as either a "login" or a "loginFailure" event.
    QCOMPARE(member.login(user.toStdString(), token.toStdString()), 0);
    // Waits for whichever answer comes first, so a refusal does not cost the full kWait.
    QTRY_VERIFY_WITH_TIMEOUT(member.has("login") || member.count("loginFailure") > 0, kWait);
    QCOMPARE(member.has("login"), admitted);
}

// The tokens enter-live issues open that lesson's channel and no other.
void TestLessonSimTeacher::enterLiveOpensOnlyThatLesson()
{
    QString rtmToken, rtcToken;
    QVERIFY(enterLive(&rtmToken, &rtcToken));
    // Every channel the simulator knows except lesson3101; at least one is needed to try a foreign
    // channel.
    QStringList others = m_sim->channels();
    others.removeAll(QString::fromLatin1(kChannel));
    QVERIFY(!others.isEmpty());
    // A raw MQTT client with the pupil's id and RTM token, so publish results can be read per
    // packet id.
    RawClient pupil(m_broker->address(), kPupil, rtmToken.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(pupil.connected, kWait);
    // Channel messages are published on <app>/chan/<channel>/msg/<sender>.
    const std::string app = "vantrel/c81f4a6e2d9b07f35e1a8c4d6b2f90e7/chan/";
    // QoS 1 with packet ids 1 and 2, so each publish gets its own result from the broker.
    pupil.link->publish(app + kChannel + "/msg/" + kPupil, "hello", 1, false, 1);
    pupil.link->publish(app + others.first().toStdString() + "/msg/" + kPupil, "hello", 1, false, 2);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.result(1) >= 0 && pupil.result(2) >= 0, kWait);
    // "No matching subscribers" still means the broker accepted the publish; nobody was listening
    // on the channel.
    QVERIFY(pupil.result(1) == 0 || pupil.result(1) == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS);
    QCOMPARE(pupil.result(2), int(vantrel::mqtt::RC_NOT_AUTHORIZED));
}

void TestLessonSimTeacher::lessonTokenOpensThatLessonAlone_data()
{
    // Each row sets the pupil's roster, the join code expected for lesson B, and which lessons the
    // token held afterwards opens.
    QTest::addColumn<bool>("onLessonB");   // the pupil is on lesson B's roster
    QTest::addColumn<int>("entryB");       // the code of enter-live for lesson B
    QTest::addColumn<bool>("lessonAOpen"); // to the token the pupil holds afterwards
    QTest::addColumn<bool>("lessonBOpen");
    // clang-format off
    QTest::newRow("B's token on A's channel")                    << true  << 0                            << false << true;
    QTest::newRow("enter-live for a lesson the pupil is not on") << false << int(lessonsim::Code::NotOnRoster) << true  << false;
    // clang-format on
}

// The pupil enters lesson A, then lesson B. The token of the lesson entered last reads and writes
// that lesson's channel alone; entering a lesson the pupil is not on issues nothing and changes
// nothing the broker lets the pupil do.
void TestLessonSimTeacher::lessonTokenOpensThatLessonAlone()
{
    QFETCH(bool, onLessonB);
    QFETCH(int, entryB);
    QFETCH(bool, lessonAOpen);
    QFETCH(bool, lessonBOpen);
    // When the pupil is not on B, the first pupil's lessons are cut down to 3101 and the scenario
    // is loaded again into the simulator init already started.
    QJsonObject scenario = demoScenario();
    if (!onLessonB) {
        QJsonArray pupils = scenario.value("pupils").toArray();
        QJsonObject pupil = pupils.at(0).toObject();
        pupil.insert("lessons", QJsonArray{3101});
        pupils.replace(0, pupil);
        scenario.insert("pupils", pupils);
    }
    QString error;
    QVERIFY2(m_sim->loadScenario(scenario, &error), qPrintable(error));
    QString tokenA, rtcA, tokenB, rtcB;
    QVERIFY(enterLive(&tokenA, &rtcA, 3101));
    int code = -1;
    // The helper returns true exactly when the join code is 0, so both the result and the code
    // must match the row.
    QCOMPARE(enterLive(&tokenB, &rtcB, 3102, &code), entryB == 0);
    QCOMPARE(code, entryB);
    QCOMPARE(tokenB.isEmpty(), entryB != 0);
    // The token the pupil holds afterwards: B's when that entry succeeded, otherwise still A's.
    const QString held = entryB == 0 ? tokenB : tokenA;
    if (entryB == 0) {
        // A's token went with the entry into B.
        RawClient old(m_broker->address(), kPupil, tokenA.toStdString());
        // Waits until the connect attempt either succeeds or is refused, then requires the
        // refusal.
        QTRY_VERIFY_WITH_TIMEOUT(old.connected || old.refused >= 0, kWait);
        QVERIFY(!old.connected);
    }

    RawClient pupil(m_broker->address(), kPupil, held.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(pupil.connected, kWait);
    // Topic prefix shared by channel, peer and ping topics; the wildcard subscriptions cover every
    // sender on each lesson channel.
    const std::string app = "vantrel/c81f4a6e2d9b07f35e1a8c4d6b2f90e7/";
    const std::string a = app + "chan/lesson3101/msg/";
    const std::string b = app + "chan/lesson3102/msg/";
    pupil.link->subscribe(a + "+", 1, false);
    pupil.link->subscribe(b + "+", 1, false);
    pupil.link->subscribe(app + "peer/" + kPupil + "/+", 1, false);
    // Handled in order by the broker: once this is back, the subscriptions are in place.
    pupil.link->subscribe(app + "ping/" + kPupil, 1, false);
    pupil.link->publish(app + "ping/" + kPupil, "subscribed", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.receivedTopic(app + "ping/" + kPupil), kWait);

    // Writing.
    pupil.link->publish(a + kPupil, "to A", 1, false, 1);
    pupil.link->publish(b + kPupil, "to B", 1, false, 2);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.result(1) >= 0 && pupil.result(2) >= 0, kWait);
    // A publish counts as accepted on a result of 0 or "no matching subscribers"; any other result
    // is a refusal.
    auto accepted = [](int rc) { return rc == 0 || rc == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS; };
    QCOMPARE(accepted(pupil.result(1)), lessonAOpen);
    QCOMPARE(accepted(pupil.result(2)), lessonBOpen);

    // Reading: both lessons' messages, then one to the pupil behind them (one sender keeps its order).
    m_broker->admitUnrestricted("watch", "watch-token");
    RawClient other(m_broker->address(), "watch", "watch-token");
    QTRY_VERIFY_WITH_TIMEOUT(other.connected, kWait);
    other.link->publish(a + "90004", "A says", 1, false);
    other.link->publish(b + "90014", "B says", 1, false);
    // Sent last by the same sender, so once this peer message arrives, any channel message the
    // pupil was allowed to read has arrived too.
    other.link->publish(app + "peer/" + kPupil + "/90004", "sentinel", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(pupil.receivedTopic(app + "peer/" + kPupil + "/90004"), kWait);
    QCOMPARE(pupil.receivedTopic(a + "90004"), lessonAOpen);
    QCOMPARE(pupil.receivedTopic(b + "90014"), lessonBOpen);
}

void TestLessonSimTeacher::teacherScenarioErrors_data()
{
    // Each row gives a teacher section, or none, and the exact error that load must report for it.
    QTest::addColumn<QJsonValue>("teacher");
    QTest::addColumn<QString>("error");
    const QJsonObject send{{"action", "send"}};
    // clang-format off
    QTest::newRow("no teacher")      << QJsonValue() << "the scenario has no teacher";
    QTest::newRow("unknown lesson")  << QJsonValue(QJsonObject{{"lessonId", 1}}) << "teacher: no lesson 1";
    QTest::newRow("unknown action")  << QJsonValue(QJsonObject{{"lessonId", 3101}, {"steps", QJsonArray{QJsonObject{{"action", "dance"}}}}})
                                     << "teacher: step 0 has no known action";
    QTest::newRow("send no message") << QJsonValue(QJsonObject{{"lessonId", 3101}, {"steps", QJsonArray{send}}})
                                     << "teacher: step 0 has no message object";
    QTest::newRow("negative delay")  << QJsonValue(QJsonObject{{"lessonId", 3101}, {"steps", QJsonArray{QJsonObject{{"action", "leave"}, {"delayMs", -1}}}}})
                                     << "teacher: step 0 has a negative delay";
    // clang-format on
}

void TestLessonSimTeacher::teacherScenarioErrors()
{
    QFETCH(QJsonValue, teacher);
    QFETCH(QString, error);
    QJsonObject scenario = demoScenario();
    // The demo's own teacher section is removed, so only the row's value, or none at all, is
    // loaded.
    scenario.remove("teacher");
    if (!teacher.isUndefined() && !teacher.isNull())
        scenario.insert("teacher", teacher);
    lessonsim::Teacher t(*m_sim);
    QString message;
    QVERIFY(!t.load(scenario, &message));
    QCOMPARE(message, error);
    // A teacher whose load failed must also refuse to start.
    QVERIFY(!t.start(&message));
}

// Runs with a QCoreApplication and no GUI; the QTRY macros spin its event loop, which lets the
// broker, the simulator and the clients make progress while a test waits.
QTEST_GUILESS_MAIN(TestLessonSimTeacher)
#include "tst_lessonsimteacher.moc"
