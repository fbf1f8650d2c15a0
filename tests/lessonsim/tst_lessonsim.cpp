// lessonsim driven in-process over plain HTTP: every operation's signature check, the state a
// pupil sees (logins, sessions, lessons, coins, red packets, ratings), version offers with their
// packet, injected faults, hostile requests and scenario errors.

#include "endpointtable.h"
#include "lessonsim.h"
#include "lessonsimtest.h"
#include "lessonsimclient.h"
#include "simcodec.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace testclient;
using lessonsim::LessonSim;
namespace Code = lessonsim::Code;

namespace {

// Scenario file that recordingsServed reloads to show that loading a scenario drops a recording
// that was named at run time.
const QString kDemo = QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json");
// The mobile, password, userId and studentId below must match the pupil of the scenario the
// simulator starts with, because many tests expect login() and the demo lesson calls with these
// values to succeed.
const QByteArray kMobile = "13800138000";
const QByteArray kPassword = "vantrel2026";
const QByteArray kDevice = "dev-1";
const QByteArray kUserId = "10086";
const QByteArray kStudentId = "52001";
// call() sends the form type for a POST whose body does not start with '{', and sends the JSON
// type in every other case, GET included.
const QByteArray kFormType = "application/x-www-form-urlencoded";
const QByteArray kJsonType = "application/json";

// Serializes without whitespace. JSON bodies built this way are never part of the signed text,
// because ClientCall::message stays empty for JSON operations.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Percent-encodes everything except unreserved characters, so '&', '=', '+', '%', blanks and
// non-ASCII bytes survive the form decoding on the simulator side, as passwordFormValues shows.
QByteArray formValue(const QByteArray &value)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(value));
}

// One request as Vantrel's client sends it: headers in the client's order, the signed message.
struct ClientCall
{
    // target is the path plus any query. message is the text the signature covers: the query for
    // GET, the form body for a form POST, and empty for a JSON POST.
    QByteArray method, target, body, message;
    // Header names in the order the endpoint table lists them. call() sends exactly these names,
    // and the tests check that they are recorded as the first headers of the request.
    QList<QByteArray> headerOrder;
    // Value of the "os" header. clientCall switches it to "spc" for the two login operations.
    QByteArray osValue = "STUDENT_LIVE_PC";
};

} // namespace

// init() starts a fresh simulator for every test function and every data row, and cleanup()
// destroys it, so no session, record or fault carries over between rows.
class TestLessonSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signatureKnownAnswers();
    void everyOperationChecksItsSignature_data();
    void everyOperationChecksItsSignature();
    void querySignedBeforeEncoding_data();
    void querySignedBeforeEncoding();
    void urlWithoutQuerySignedWhole();
    void headersRecordedAsSent();
    void logLines();

    void passwordFormValues_data();
    void passwordFormValues();
    void smsLogin();
    void loginStatusAndTokens();
    void lessonEntry_data();
    void lessonEntry();
    void lessonRefusals_data();
    void lessonRefusals();
    void classroomActivities();
    void jsonBodies_data();
    void jsonBodies();
    void redPackets();
    void participantsAndAvatars();

    void versionOffers_data();
    void versionOffers();
    void givenPacketFileServedExactly();
    void recordingsServed();
    void faults_data();
    void faults();
    void packetFaults_data();
    void packetFaults();
    void hangReleasedAndStopEndsIt();
    void hostileRequests_data();
    void hostileRequests();
    void concurrentClients();

    void scenarioErrors_data();
    void scenarioErrors();
    void unknownPathsAndMethods_data();
    void unknownPathsAndMethods();

private:
    // A null signature makes call() compute the correct one over c.message. A non-null but empty
    // QByteArray sends an empty signature header, which the "empty" bad case in
    // everyOperationChecksItsSignature relies on.
    Reply call(const ClientCall &c, const QByteArray &signature = QByteArray(),
               const QByteArray &appKey = kAppKey);
    ClientCall clientCall(const QString &operation) const;
    // Logs the scenario pupil in with a password from the given device. It stores the returned
    // token in m_token, which every later call() sends, and returns it. The token is empty if the
    // login was refused.
    QByteArray login(const QByteArray &device = kDevice);
    // Counts every kind of pupil record. It leaves out the raw request log, so a refused request
    // that is only logged does not change it.
    int activity() const;

    std::unique_ptr<LessonSim> m_sim;
    // Sent as the "token" header by call(). It is cleared in init() because a new simulator knows
    // no session.
    QByteArray m_token;
};

void TestLessonSim::init()
{
    QString error;
    // On failure this returns null and fills error, which QVERIFY2 prints. A non-zero port shows
    // the server is listening before any test talks to it.
    m_sim = startLessonSim(nullptr, &error);
    QVERIFY2(m_sim, qPrintable(error));
    QVERIFY(m_sim->port() != 0);
    m_token.clear();
}

void TestLessonSim::cleanup()
{
    // Destroys the simulator, and with it its server, before the next init() starts another one.
    m_sim.reset();
}

// Builds the valid request for one operation. Method, path and header names come from the endpoint
// table. The query or body, and the matching signed text, are chosen per operation from the
// scenario pupil and lesson 3101.
ClientCall TestLessonSim::clientCall(const QString &op) const
{
    // Method, path and header lines as the service's table gives them.
    const endpointtable::Endpoint &e = endpointtable::of(op);
    ClientCall c;
    c.method = e.method.toLatin1();
    c.target = e.path.toLatin1();
    for (const QString &name : e.headers)
        c.headerOrder.append(name.toLatin1());
    // Appends the query to the path and signs exactly that text, so the signed text equals what is
    // on the wire.
    auto query = [&](const QByteArray &q) {
        c.target += '?' + q;
        c.message = q;
    };
    // Operations with no branch here, such as getLoginStatus, keep the bare path, an empty body
    // and an empty signed text.
    if (op == "getVersion") {
        query("source=4");
    } else if (op == "getVerification") {
        c.body = c.message = "busiType=1001&mobile=" + kMobile;
    } else if (op == "loginFast") {
        c.body = c.message = "checkCode=246810&deviceId=" + kDevice + "&mobile=" + kMobile;
        c.osValue = "spc";
    } else if (op == "login") {
        c.body = c.message = "deviceId=" + kDevice + "&mobile=" + kMobile + "&password=" + kPassword;
        c.osValue = "spc";
    } else if (op == "logout") {
        c.body = c.message = "mobile=" + kMobile;
    } else if (op == "getCourseStatus") {
        query("lesson_id=3101");
    } else if (op == "getRoomId") {
        query("lesson_id=3101");
    } else if (op == "enterLive") {
        // JSON body, so message stays empty and the signature is computed over the empty text.
        c.body = compact({{"device", "3"}, {"lessonId", 3101}, {"productId", 3101}, {"studentId", 52001}});
    } else if (op == "leaveLive") {
        // Unlike the other queries, the signed text lists the parameters in a different order from
        // the wire query. The good call in everyOperationChecksItsSignature expects this form to
        // be accepted for leaveLive.
        c.target += "?user_join_id=lesson3101_52001_0&studentId=52001";
        c.message = "studentId=52001&user_join_id=lesson3101_52001_0";
    } else if (op == "getUserInfo") {
        // Asks for the participant with id 52002 in room lesson3101. This is the one operation
        // whose table row carries no appKey check.
        query("uIds=52002&live_room_id=lesson3101");
    } else if (op == "signIn") {
        query("lesson_id=3101&student_id=52001");
    } else if (op == "microphoneEnd") {
        query("live_room_id=lesson3101&responder_id=77&student_id=52001");
    } else if (op == "drawRedPacket") {
        // Red packet rp-3101-1 is the one redPackets expects to pay 8 coins on the first draw.
        c.body = compact({{"lessonId", 3101},
                          {"liveRoomId", "lesson3101"},
                          {"redPacketId", "rp-3101-1"},
                          {"studentId", 52001},
                          {"style", 1}});
    } else if (op == "canAssessment") {
        query("classCourseId=3101&studentId=52001");
    } else if (op == "curriculumAssessment") {
        c.body = compact({{"userId", 10086},
                          {"classId", 0},
                          {"studentId", 52001},
                          {"classCourseId", 3101},
                          {"className", ""},
                          {"labels", "认真,有趣"},
                          {"score", 5},
                          {"content", "很好"}});
    } else if (op == "answer") {
        // Problem p-3101-1 has B as its right answer in classroomActivities, so this default body
        // is a correct answer.
        c.body = compact({{"answerScene", "0"},
                          {"businessType", "8193"},
                          {"duration", 12},
                          {"problemId", "p-3101-1"},
                          {"select", "B"},
                          {"studentId", "52001"},
                          {"userId", "10086"},
                          {"userName", "林小帆"},
                          {"liveRoomId", "lesson3101"}});
    }
    return c;
}

// Fills every header the table names with a value in table order. A name not matched below is sent
// with an empty value. The request then goes through exchange() to the simulator's port.
Reply TestLessonSim::call(const ClientCall &c, const QByteArray &signature, const QByteArray &appKey)
{
    Headers headers;
    for (const QByteArray &name : c.headerOrder) {
        QByteArray value;
        if (name == "appKey")
            value = appKey;
        else if (name == "signature")
            value = signature.isNull() ? sign(c.message) : signature;
        else if (name == "userId")
            value = kUserId;
        else if (name == "token")
            value = m_token;
        else if (name == "did" || name == "deviceId")
            value = kDevice;
        else if (name == "os")
            value = c.osValue;
        else if (name == "version")
            value = "3.0.0";
        else if (name == "content-type")
            value = c.method == "POST" && !c.body.startsWith('{') ? kFormType : kJsonType;
        // The append keeps the table order, and headersRecordedAsSent and
        // everyOperationChecksItsSignature compare that order against the record.
        headers.append({name, value});
    }
    return exchange(m_sim->port(), c.method, c.target, headers, c.body);
}

QByteArray TestLessonSim::login(const QByteArray &device)
{
    ClientCall c = clientCall(QStringLiteral("login"));
    // Rebuilds body and signed text with the given device, so loginStatusAndTokens can log in from
    // "dev-2" and displace "dev-1".
    c.body = c.message = "deviceId=" + device + "&mobile=" + kMobile + "&password=" + kPassword;
    const Reply r = call(c);
    // Takes the token from value.token of the reply. A refused login has no such member and leaves
    // m_token empty.
    m_token = r.json().value("value").toObject().value("token").toString().toUtf8();
    return m_token;
}

int TestLessonSim::activity() const
{
    // Adds up the six pupil record lists. It drops to zero after clearRecords(), as
    // classroomActivities checks.
    return m_sim->logins().size() + m_sim->signIns().size() + m_sim->answers().size() +
           m_sim->ratings().size() + m_sim->redPacketClaims().size() + m_sim->microphoneEnds().size();
}

void TestLessonSim::signatureKnownAnswers()
{
    // HMAC-SHA1 vectors: a short key, a key of exactly one block, a key longer than a block.
    QCOMPARE(lessonsim::signatureOf("The quick brown fox jumps over the lazy dog", "key"),
             QByteArray("DE7C9B85B8B78AA6BC8A7A36F70A90701C9DB4D9"));
    // A key longer than the 64-byte block, so it is hashed first. The expected digest is uppercase
    // hex, like every signature here.
    QCOMPARE(lessonsim::signatureOf("Test Using Larger Than Block-Size Key - Hash Key First",
                                    QByteArray(80, '\xaa')),
             QByteArray("AA4AE5E15272D00E95705637CE8A3B55ED402112"));
    // With a key of exactly one block, the simulator's signatureOf and the test client's sign()
    // must agree byte for byte.
    QCOMPARE(lessonsim::signatureOf("", QByteArray(64, 'k')), sign("", QByteArray(64, 'k')));
    // Forty hex digits is a 20-byte digest, and it is produced even for an empty message.
    QCOMPARE(lessonsim::signatureOf("", kSecret).size(), 40);
}

void TestLessonSim::everyOperationChecksItsSignature_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("carriesAppKey");
    for (const char *op :
         {"getVersion", "getVerification", "loginFast", "login", "logout", "getLoginStatus",
          "getCourseStatus", "getRoomId", "enterLive", "leaveLive", "getUserInfo", "signIn", "microphoneEnd",
          "drawRedPacket", "canAssessment", "curriculumAssessment", "answer"})
        QTest::newRow(op) << QString::fromLatin1(op) << (QByteArray(op) != "getUserInfo");
}

void TestLessonSim::everyOperationChecksItsSignature()
{
    QFETCH(QString, operation);
    QFETCH(bool, carriesAppKey);
    // A token is needed for the session-bound operations. getVerification then issues the
    // scenario's SMS code, so the final good loginFast call has a code to use.
    QVERIFY(!login().isEmpty());
    QCOMPARE(call(clientCall("getVerification")).code(), 0);
    const ClientCall c = clientCall(operation);
    const int before = activity();

    struct Bad
    {
        const char *what;
        QByteArray signature;
        QByteArray appKey;
        int code;
    };
    // Each entry breaks exactly one thing. "other message" appends a byte, "other key" uses a
    // 31-character key, "lower case" sends the correct digest in lowercase, and "empty" sends an
    // empty header.
    QList<Bad> bad = {
        {"other message", sign(c.message + "x"), kAppKey, Code::BadSignature},
        {"other key", sign(c.message, "0000000000000000000000000000000"), kAppKey, Code::BadSignature},
        {"lower case", sign(c.message).toLower(), kAppKey, Code::BadSignature},
        {"empty", QByteArray(""), kAppKey, Code::BadSignature},
    };
    if (carriesAppKey)
        bad.append({"wrong appKey", sign(c.message), "5830917264019375629", Code::BadAppKey});
    for (const Bad &b : qAsConst(bad)) {
        const Reply r = call(c, b.signature, b.appKey);
        // A refusal is still an HTTP 200 carrying a non-zero code and a message. The request is
        // logged with signatureOk false, which is why the last logged request is checked.
        QVERIFY2(r.answered, b.what);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.code(), b.code);
        QVERIFY2(!r.json().value("message").toString().isEmpty(), b.what);
        QVERIFY(!m_sim->requests(operation).last().signatureOk);
    }
    QCOMPARE(activity(), before); // a refused request changes nothing

    // Sent after all the refusals. This shows that the refusals neither consumed the SMS code nor
    // ended the session.
    const Reply good = call(c);
    QCOMPARE(good.status, 200);
    QCOMPARE(good.code(), 0);
    const lessonsim::RecordedRequest rec = m_sim->requests(operation).last();
    QVERIFY(rec.signatureOk);
    QCOMPARE(rec.method, c.method);
    QCOMPARE(rec.target, c.target);
    QCOMPARE(rec.body, c.body);
    QCOMPARE(rec.code, 0);
    QCOMPARE(rec.header("signature"), sign(c.message));
    // Only the leading part is compared, because exchange() may add headers of its own after the
    // table's headers.
    QCOMPARE(rec.headerNames().mid(0, c.headerOrder.size()), c.headerOrder);
}

// Each row gives the query on the wire and the text that was signed. Both the decoded text and the
// text as sent are accepted. Reordered parameters are refused, and only the text after the last
// '?' counts, so "x=1?uIds=…" is signed without "x=1?".
void TestLessonSim::querySignedBeforeEncoding_data()
{
    QTest::addColumn<QByteArray>("wireQuery");
    QTest::addColumn<QByteArray>("signedText");
    QTest::addColumn<int>("code");
    QTest::newRow("blank and Chinese, signed unencoded")
        << QByteArray("uIds=52002&live_room_id=%E7%8F%AD%201") << QByteArray("uIds=52002&live_room_id=班 1")
        << 0;
    QTest::newRow("signed as sent") << QByteArray("uIds=52002&live_room_id=a%20b")
                                    << QByteArray("uIds=52002&live_room_id=a%20b") << 0;
    QTest::newRow("parameters reordered")
        << QByteArray("live_room_id=lesson3101&uIds=52002")
        << QByteArray("uIds=52002&live_room_id=lesson3101") << int(Code::BadSignature);
    QTest::newRow("two question marks: text after the last")
        << QByteArray("x=1?uIds=52002&live_room_id=lesson3101")
        << QByteArray("uIds=52002&live_room_id=lesson3101") << 0;
    // The target then ends in "?" and the signed text is empty, which is accepted.
    QTest::newRow("ends with a question mark: empty text") << QByteArray("") << QByteArray("") << 0;
}

void TestLessonSim::querySignedBeforeEncoding()
{
    QFETCH(QByteArray, wireQuery);
    QFETCH(QByteArray, signedText);
    QFETCH(int, code);
    const QByteArray target = "/app-live/live/room/listStudentByUid?" + wireQuery;
    // Only a signature header is sent. getUserInfo is answered without an appKey or token.
    const Reply r = exchange(m_sim->port(), "GET", target, {{"signature", sign(signedText)}});
    QCOMPARE(r.code(), code);
    // The target is recorded verbatim, still percent-encoded, whatever text was checked.
    QCOMPARE(m_sim->requests("getUserInfo").last().target, target);
}

void TestLessonSim::urlWithoutQuerySignedWhole()
{
    // The client signs a URL without "?" over its whole text, as it addressed the service.
    const QByteArray path = "/app-live/live/room/listStudentByUid";
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_sim->port());
    auto request = [&](const QByteArray &signedText) {
        // Sent raw so the request line carries no '?' and the Host header is exactly the one used
        // in the signed URL.
        return sendRaw(m_sim->port(), "GET " + path + " HTTP/1.1\r\nsignature: " + sign(signedText) +
                                          "\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    };
    QCOMPARE(request("http://" + host + path).code(), 0);
    // Signing only the path, or nothing at all, is refused when there is no query.
    QCOMPARE(request(path).code(), int(Code::BadSignature));
    QCOMPARE(request("").code(), int(Code::BadSignature));
}

void TestLessonSim::headersRecordedAsSent()
{
    const QByteArray body = "busiType=1001&mobile=" + kMobile;
    // Hand-written request with blanks around a header value and two headers whose names differ
    // only in case, placed on either side of appKey.
    const QByteArray raw = "POST /student/user/user/getCheckCode HTTP/1.1\r\n"
                           "signature:   " +
                           sign(body) +
                           "  \r\n"
                           "X-Second: b\r\n"
                           "appKey: " +
                           kAppKey +
                           "\r\n"
                           "x-second: a\r\n"
                           "Host: 127.0.0.1\r\n"
                           "Content-Length: " +
                           QByteArray::number(body.size()) +
                           "\r\n"
                           "Connection: close\r\n\r\n" +
                           body;
    QCOMPARE(sendRaw(m_sim->port(), raw).code(), 0);
    const lessonsim::RecordedRequest rec = m_sim->requests("getVerification").last();
    // Names keep their case and arrival order, and duplicates are all kept.
    QCOMPARE(rec.headerNames(), (QList<QByteArray>{"signature", "X-Second", "appKey", "x-second", "Host",
                                                   "Content-Length", "Connection"}));
    QCOMPARE(rec.header("SIGNATURE"), sign(body));     // blanks around the value trimmed
    QCOMPARE(rec.header("x-second"), QByteArray("b")); // the first of two
    QCOMPARE(rec.body, body);
    QCOMPARE(rec.formValue("mobile"), QString::fromLatin1(kMobile));
    // The first request a fresh simulator receives gets sequence 1.
    QCOMPARE(rec.sequence, 1);

    // A head longer than lessonsim keeps verbatim is still served and recorded, headers included.
    Headers many{{"appKey", kAppKey}, {"signature", sign("source=4")}};
    // Twelve headers of 7000 bytes each, 84000 bytes in all.
    for (int i = 0; i < 12; ++i)
        many.append({"X-Filler-" + QByteArray::number(i), QByteArray(7000, 'f')});
    QCOMPARE(exchange(m_sim->port(), "GET", "/student/base/version/getVersion?source=4", many).code(), 0);
    const lessonsim::RecordedRequest big = m_sim->requests("getVersion").last();
    QVERIFY(big.signatureOk);
    QCOMPARE(big.target, QByteArray("/student/base/version/getVersion?source=4"));
    QCOMPARE(big.header("x-filler-11"), QByteArray(7000, 'f'));
    // The expected count is the given headers plus two that are added on the way, as the test
    // expects for exchange() requests.
    QCOMPARE(big.headers.size(), many.size() + 2);
}

void TestLessonSim::logLines()
{
    QStringList logged;
    std::mutex logMutex;
    // The logger may be called from the server's threads, so the list is guarded by a mutex both
    // here and where it is read.
    m_sim->setLogger([&](const QString &line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged << line;
    });
    // The target holds "%4" and "%1", which must appear literally in the log line. Unknown paths
    // are logged with "[?]" and 404 code 40400.
    exchange(m_sim->port(), "GET", "/nothing%4%1", {});
    QCOMPARE(call(clientCall("getVersion")).code(), 0);
    login();
    // Removing the logger before reading stops further appends, and the lock is still taken to
    // read the list.
    m_sim->setLogger(nullptr);
    std::lock_guard<std::mutex> lock(logMutex);
    QCOMPARE(logged.value(0), QStringLiteral("GET /nothing%4%1 [?] -> 404 code 40400"));
    // Log lines show the path without its query, with the operation in brackets, then the status
    // and code.
    QCOMPARE(logged.value(1),
             QStringLiteral("GET /student/base/version/getVersion [getVersion] -> 200 code 0"));
    QCOMPARE(logged.value(2), QStringLiteral("POST /student/user/user/login [login] -> 200 code 0"));
    // No log line may contain the password or the issued token.
    for (const QString &line : qAsConst(logged)) {
        QVERIFY2(!line.contains(QString::fromLatin1(kPassword)), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(m_token)), qPrintable(line));
    }
}

void TestLessonSim::passwordFormValues_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("percentEncoded");
    QTest::addColumn<int>("code");
    // Contains every character a form decoder treats specially, plus a blank and a non-ASCII
    // character.
    const QString hostile = QStringLiteral("a&b=c+d%e 密");
    QTest::newRow("encoded: arrives intact") << hostile << true << 0;
    // Sent raw, the '&' ends the password value at "a", so the credentials are refused.
    QTest::newRow("pasted raw: cut at the ampersand") << hostile << false << int(Code::BadCredentials);
    // A raw "x+y" decodes to "x y", which does not match the stored password. Encoded, it arrives
    // as "x%2By" and matches.
    QTest::newRow("plus pasted raw reads as a blank")
        << QStringLiteral("x+y") << false << int(Code::BadCredentials);
    QTest::newRow("plus encoded") << QStringLiteral("x+y") << true << 0;
}

void TestLessonSim::passwordFormValues()
{
    QFETCH(QString, password);
    QFETCH(bool, percentEncoded);
    QFETCH(int, code);
    // Replaces the scenario with one pupil whose password is the row's value.
    QJsonObject scenario{{"pupils", QJsonArray{QJsonObject{{"mobile", QString::fromLatin1(kMobile)},
                                                           {"password", password},
                                                           {"userId", 10086},
                                                           {"studentId", 52001}}}}};
    QString error;
    QVERIFY2(m_sim->loadScenario(scenario, &error), qPrintable(error));
    ClientCall c = clientCall("login");
    const QByteArray value = percentEncoded ? formValue(password.toUtf8()) : password.toUtf8();
    c.body = c.message = "deviceId=" + kDevice + "&mobile=" + kMobile + "&password=" + value;
    QCOMPARE(call(c).code(), code); // the signature covers the body as sent, so both are signed right
    // Exactly one login record exists, whether the login was accepted or refused.
    QCOMPARE(m_sim->logins().size(), 1);
    QCOMPARE(m_sim->logins().first().accepted, code == 0);
}

void TestLessonSim::smsLogin()
{
    // Fixed code of the demo scenario.
    QCOMPARE(call(clientCall("getVerification")).code(), 0);
    // Once a code is issued, it can be read back per mobile through smsCode().
    QCOMPARE(m_sim->smsCode(QString::fromLatin1(kMobile)), QStringLiteral("246810"));
    const Reply ok = call(clientCall("loginFast"));
    QCOMPARE(ok.code(), 0);
    const QJsonObject value = ok.json().value("value").toObject();
    QCOMPARE(value.value("current").toObject().value("loginMobile").toString(), QString::fromLatin1(kMobile));
    QCOMPARE(value.value("current").toObject().value("userId").toInt(), 10086);
    // The reply's token is the one the simulator now holds for this mobile.
    QCOMPARE(value.value("token").toString(), m_sim->token(QString::fromLatin1(kMobile)));
    QCOMPARE(m_sim->logins().last().kind, QStringLiteral("sms"));
    // A code serves once.
    QCOMPARE(call(clientCall("loginFast")).code(), int(Code::BadCredentials));

    // Without a fixed code each request issues a new random six-digit code.
    QJsonObject scenario{
        {"pupils", QJsonArray{QJsonObject{
                       {"mobile", QString::fromLatin1(kMobile)}, {"userId", 10086}, {"studentId", 52001}}}}};
    // A pupil with no fixed SMS code, so the next getVerification draws a random one.
    QVERIFY(m_sim->loadScenario(scenario));
    QStringList logged;
    std::mutex logMutex;
    m_sim->setLogger([&](const QString &line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged << line;
    });
    QCOMPARE(call(clientCall("getVerification")).code(), 0);
    const QString code = m_sim->smsCode(QString::fromLatin1(kMobile));
    QVERIFY(QRegularExpression("^[0-9]{6}$").match(code).hasMatch());
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // The generated code is logged, which is the only way a person running the simulator
        // learns it.
        QVERIFY(
            logged.contains(QStringLiteral("SMS code for %1: %2").arg(QString::fromLatin1(kMobile), code)));
    }
    m_sim->setLogger(nullptr);
    ClientCall c = clientCall("loginFast");
    c.body = c.message = "checkCode=" + code.toLatin1() + "&deviceId=" + kDevice + "&mobile=" + kMobile;
    QCOMPARE(call(c).code(), 0);

    // Unknown mobile and bad busiType.
    c = clientCall("getVerification");
    c.body = c.message = "busiType=1001&mobile=13900000000";
    // getVerification refuses a mobile that no pupil has, and refuses any busiType other than
    // 1001.
    QCOMPARE(call(c).code(), int(Code::UnknownMobile));
    c.body = c.message = "busiType=1002&mobile=" + kMobile;
    QCOMPARE(call(c).code(), int(Code::BadParameter));
}

void TestLessonSim::loginStatusAndTokens()
{
    // getLoginStatus is signed over the empty text and sends a deviceId but no token. It returns
    // value (0 logged in, 1 not) on success, or the negated error code, so that errors cannot be
    // confused with a status.
    auto status = [&](const QByteArray &device) {
        ClientCall c = clientCall("getLoginStatus");
        Headers h{{"appKey", kAppKey}, {"userId", kUserId}, {"deviceId", device}, {"signature", sign("")}};
        const Reply r = exchange(m_sim->port(), "GET", c.target, h);
        return r.code() == 0 ? r.json().value("value").toInt(-1) : -r.code();
    };
    QCOMPARE(status(kDevice), 1); // not logged in
    const QByteArray first = login();
    QCOMPARE(status(kDevice), 0);
    QCOMPARE(call(clientCall("getCourseStatus")).code(), 0);

    // Logged in elsewhere: the status says so and the old token is refused.
    QVERIFY(m_sim->logInElsewhere(QString::fromLatin1(kMobile)));
    QCOMPARE(status(kDevice), 1);
    const Reply expired = call(clientCall("getCourseStatus"));
    QCOMPARE(expired.code(), int(Code::LoginExpired));
    QCOMPARE(expired.json().value("message").toString(), QStringLiteral("登录已失效"));
    QVERIFY(!m_sim->logInElsewhere(QStringLiteral("13900000000")));

    // A login on another device puts out the first one.
    login();
    QCOMPARE(status(kDevice), 0);
    // Logging in from "dev-2" moves the session, so "dev-1" reads 1 and "dev-2" reads 0, and a new
    // token is issued.
    login("dev-2");
    QCOMPARE(status(kDevice), 1);
    QCOMPARE(status("dev-2"), 0);
    QVERIFY(m_token != first);

    // A token is tied to its pupil's userId header.
    login();
    ClientCall c = clientCall("getCourseStatus");
    // A valid token sent with userId 10087 instead of 10086 is treated as expired.
    Headers h{{"appKey", kAppKey}, {"userId", "10087"}, {"token", m_token}, {"signature", sign(c.message)}};
    QCOMPARE(exchange(m_sim->port(), "GET", c.target, h).code(), int(Code::LoginExpired));

    // Logout ends the session.
    QCOMPARE(call(clientCall("logout")).code(), 0);
    QCOMPARE(status(kDevice), 1);
    QCOMPARE(call(clientCall("getCourseStatus")).code(), int(Code::LoginExpired));
    // Logout also clears the token the simulator holds for the mobile.
    QVERIFY(m_sim->token(QString::fromLatin1(kMobile)).isEmpty());
}

void TestLessonSim::lessonEntry_data()
{
    QTest::addColumn<int>("lessonId");
    QTest::addColumn<int>("liveMode");
    QTest::addColumn<int>("roomStatus");
    // Values from the demo scenario: lesson 3101 has live mode 4 and room status 1, lesson 3102
    // has live mode 5 and room status 0.
    QTest::newRow("three-pane") << 3101 << 4 << 1;
    QTest::newRow("two-pane") << 3102 << 5 << 0;
}

void TestLessonSim::lessonEntry()
{
    QFETCH(int, lessonId);
    QFETCH(int, liveMode);
    QFETCH(int, roomStatus);
    login();
    const QByteArray id = QByteArray::number(lessonId);
    const QString channel = QStringLiteral("lesson%1").arg(lessonId);
    // Joined room id, for example "lesson3101_52001_0" for lesson 3101.
    const QString unified = channel + QStringLiteral("_52001_0");

    ClientCall c = clientCall("getRoomId");
    // The lesson is in the query, so target and signed text are replaced together.
    c.target = "/app-live/live/room/infoByLessonId?lesson_id=" + id;
    c.message = "lesson_id=" + id;
    const QJsonObject room = call(c).json();
    QCOMPARE(room.value("code").toInt(-1), 0);
    QCOMPARE(room.value("data").toObject().value("id").toString(), unified);
    QCOMPARE(room.value("data").toObject().value("type").toInt(), liveMode);

    c = clientCall("getCourseStatus");
    c.target = "/student/app-live/live/room/roomStatusByLessonId?lesson_id=" + id;
    c.message = "lesson_id=" + id;
    QCOMPARE(call(c).json().value("data").toInt(-1), roomStatus);
    // setRoomStatus works only for a lesson the scenario knows. It returns false for 999 and
    // changes the value getCourseStatus reports.
    QVERIFY(m_sim->setRoomStatus(lessonId, 2));
    QCOMPARE(call(c).json().value("data").toInt(-1), 2);
    QVERIFY(!m_sim->setRoomStatus(999, 2));

    c = clientCall("enterLive");
    c.body =
        compact({{"device", "3"}, {"lessonId", lessonId}, {"productId", lessonId}, {"studentId", 52001}});
    const QJsonObject reply = call(c).json();
    QCOMPARE(reply.value("code").toInt(-1), 0);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.value("liveMode").toInt(), liveMode);
    QCOMPARE(data.value("lessonId").toInt(), lessonId);
    QCOMPARE(data.value("userJoinLiveRoomId").toString(), unified);
    QCOMPARE(data.value("name").toString(), QStringLiteral("林小帆"));
    // Portraits are served by this simulator under baseUrl()/avatar/.
    QVERIFY(data.value("portrait").toString().startsWith(m_sim->baseUrl() + "/avatar/"));
    const QJsonObject conf = data.value("conf").toObject();
    const QJsonObject student = conf.value("liveConfData").toObject().value("student").toObject();
    const QJsonObject app = conf.value("noticeConfData").toObject().value("app").toObject();
    // The demo scenario names the demo pupil's tokens for its lessons.
    QCOMPARE(student.value("token").toString(), QStringLiteral("rtc-token-%1").arg(lessonId));
    QCOMPARE(student.value("userId").toInt(), 52001);
    QCOMPARE(app.value("token").toString(), QStringLiteral("rtm-token-%1").arg(lessonId));
    QCOMPARE(app.value("userId").toString(), QStringLiteral("52001")); // the text that wins "userId"
    QCOMPARE(app.value("channel").toString(), channel);
    QCOMPARE(conf.value("chatRoomConf").toObject().value("userId").toString(), QStringLiteral("chat-52001"));
    // anchorLiveInfos: an array whose first element is an array; elements 1..3 are host, window, video.
    const QJsonArray anchors = student.value("anchorLiveInfos").toArray().at(0).toArray();
    QCOMPARE(anchors.size(), 4);
    // Anchor userIds per lesson. Lesson 3101 uses 90001–90003 for host, window and video, and
    // 90004 for the teacher notice. Lesson 3102 uses 90011–90014. Element 0 is not checked.
    const int base = lessonId == 3101 ? 90001 : 90011;
    QCOMPARE(anchors.at(1).toObject().value("userId").toInt(), base);
    QCOMPARE(anchors.at(2).toObject().value("userId").toInt(), base + 1);
    QCOMPARE(anchors.at(3).toObject().value("userId").toInt(), base + 2);
    QCOMPARE(student.value("teacherNoticeInfos")
                 .toArray()
                 .at(0)
                 .toArray()
                 .at(0)
                 .toObject()
                 .value("userId")
                 .toInt(),
             base + 3);
    QVERIFY(conf.value("pullConfs").toArray().size() >= 1);

    c = clientCall("leaveLive");
    // The wire query starts with user_join_id, while the signed text puts studentId first, as in
    // clientCall.
    c.target =
        "/student/app-live/live/room/student/leave?user_join_id=" + unified.toUtf8() + "&studentId=52001";
    c.message = "studentId=52001&user_join_id=" + unified.toUtf8();
    QCOMPARE(call(c).code(), 0);
}

void TestLessonSim::lessonRefusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    // Row values for enterLive's JSON body. An empty target keeps the operation's own path and
    // query.
    auto enter = [](const QJsonObject &o) { return compact(o); };
    QTest::newRow("enter unknown lesson")
        << "enterLive" << QByteArray()
        << enter({{"device", "3"}, {"lessonId", 999}, {"productId", 999}, {"studentId", 52001}})
        << int(Code::UnknownLesson);
    QTest::newRow("enter as another pupil")
        << "enterLive" << QByteArray()
        << enter({{"device", "3"}, {"lessonId", 3101}, {"productId", 3101}, {"studentId", 52002}})
        << int(Code::WrongStudent);
    // lessonId must be a JSON number. The text "3101" is refused as a bad parameter, not looked
    // up.
    QTest::newRow("enter with lessonId as text")
        << "enterLive" << QByteArray()
        << enter({{"device", "3"}, {"lessonId", "3101"}, {"productId", 3101}, {"studentId", 52001}})
        << int(Code::BadParameter);
    QTest::newRow("room of unknown lesson")
        << "getRoomId" << QByteArray("/app-live/live/room/infoByLessonId?lesson_id=5") << QByteArray()
        << int(Code::UnknownLesson);
    // The query names "lesson", so lesson_id is missing.
    QTest::newRow("room without lesson_id")
        << "getRoomId" << QByteArray("/app-live/live/room/infoByLessonId?lesson=3101") << QByteArray()
        << int(Code::BadParameter);
    QTest::newRow("leave with studentId 0")
        << "leaveLive"
        << QByteArray("/student/app-live/live/room/student/leave?user_join_id=lesson3101_52001_0&studentId=0")
        << QByteArray() << int(Code::WrongStudent);
    QTest::newRow("sign-in for another pupil")
        << "signIn"
        << QByteArray("/student/app-live/redpacket/student/lesson/clock?lesson_id=3101&student_id=1")
        << QByteArray() << int(Code::WrongStudent);
    QTest::newRow("link-mic end in unknown room")
        << "microphoneEnd"
        << QByteArray("/student/app-live/redpacket/student/responder/"
                      "draw?live_room_id=x&responder_id=1&student_id=52001")
        << QByteArray() << int(Code::UnknownLesson);
}

// Each row replaces one part of the valid call and expects a named refusal with a message, and no
// record beyond the login.
void TestLessonSim::lessonRefusals()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    login();
    ClientCall c = clientCall(operation);
    if (!target.isEmpty()) {
        c.target = target;
        // The signed text is whatever follows the last '?' of the row's target. leaveLive is the
        // exception and uses its own parameter order, matching the studentId=0 target.
        const int q = target.lastIndexOf('?');
        c.message = operation == "leaveLive" ? QByteArray("studentId=0&user_join_id=lesson3101_52001_0")
                                             : target.mid(q + 1);
    }
    if (!body.isEmpty())
        c.body = body;
    const Reply r = call(c);
    QCOMPARE(r.code(), code);
    QVERIFY(!r.json().value("message").toString().isEmpty());
    QCOMPARE(activity(), 1); // only the login
}

void TestLessonSim::classroomActivities()
{
    login();
    // Sign-in pays once per lesson.
    QCOMPARE(call(clientCall("signIn")).json().value("data").toInt(-1), 5);
    QCOMPARE(call(clientCall("signIn")).json().value("data").toInt(-1), 0);
    QCOMPARE(m_sim->signIns().size(), 2);
    QCOMPARE(m_sim->signIns().first().lessonId, 3101);
    QCOMPARE(m_sim->signIns().first().studentId, 52001);

    // Link-mic end.
    const Reply mic = call(clientCall("microphoneEnd"));
    QCOMPARE(mic.json().value("message").toString(), QStringLiteral("ok"));
    QCOMPARE(mic.json().value("data").toInt(-1), 3);
    QCOMPARE(m_sim->microphoneEnds().first().responderId, QStringLiteral("77"));

    // Answers: graded by the lesson's problem; a multiple choice in any order; paid once.
    auto answer = [&](const char *problem, const char *select) {
        ClientCall c = clientCall("answer");
        QJsonObject body = QJsonDocument::fromJson(c.body).object();
        body["problemId"] = problem;
        body["select"] = select;
        c.body = compact(body);
        return call(c).json();
    };
    // "C,A" matches a right answer of A and C, because order is ignored. The first right answer
    // pays 5.
    QJsonObject a = answer("p-3101-2", "C,A");
    QCOMPARE(a.value("code").toInt(-1), 0);
    QCOMPARE(a.value("data").toObject().value("acquireCoin").toInt(), 5);
    QCOMPARE(a.value("data").toObject().value("result").toString(), QStringLiteral("1"));
    QCOMPARE(a.value("data").toObject().value("problemId").toString(), QStringLiteral("p-3101-2"));
    // The same problem answered right again pays 0.
    QCOMPARE(answer("p-3101-2", "A,C").value("data").toObject().value("acquireCoin").toInt(), 0);
    a = answer("p-3101-1", "A");
    QCOMPARE(a.value("data").toObject().value("result").toString(), QStringLiteral("0"));
    QCOMPARE(a.value("data").toObject().value("correct").toString(), QStringLiteral("B"));
    QCOMPARE(a.value("data").toObject().value("acquireCoin").toInt(), 0);
    // The client's coded selections: "2" is B, "1" is true.
    a = answer("p-3101-1", "2");
    QCOMPARE(a.value("data").toObject().value("result").toString(), QStringLiteral("1"));
    QCOMPARE(a.value("data").toObject().value("acquireCoin").toInt(), 3);
    QCOMPARE(answer("p-3101-3", "1").value("data").toObject().value("result").toString(),
             QStringLiteral("1"));
    QCOMPARE(answer("p-3101-3", "2").value("data").toObject().value("result").toString(),
             QStringLiteral("0"));
    QCOMPARE(answer("p-none", "A").value("code").toInt(), int(Code::BadParameter));
    // Seven answers were sent, but only six are recorded: the one naming the unknown problem
    // "p-none" is refused before recording.
    QCOMPARE(m_sim->answers().size(), 6);
    QVERIFY(m_sim->answers().first().correct);
    QCOMPARE(m_sim->answers().first().lessonId, 3101);
    QCOMPARE(m_sim->answers().first().body.value("userName").toString(), QStringLiteral("林小帆"));

    // Rating: allowed until the pupil has rated; coins once.
    QCOMPARE(call(clientCall("canAssessment")).json().value("value").toInt(-1), 0);
    QCOMPARE(call(clientCall("curriculumAssessment")).json().value("value").toInt(-1), 2);
    QCOMPARE(call(clientCall("canAssessment")).json().value("value").toInt(-1), 1);
    QCOMPARE(call(clientCall("curriculumAssessment")).json().value("value").toInt(-1), 0);
    QCOMPARE(m_sim->ratings().size(), 2);
    QCOMPARE(m_sim->ratings().first().body.value("labels").toString(), QStringLiteral("认真,有趣"));

    // Forgetting the records does not forget what the pupil did.
    m_sim->clearRecords();
    QCOMPARE(activity(), 0);
    QCOMPARE(m_sim->requestCount(), 0);
    QCOMPARE(call(clientCall("signIn")).json().value("data").toInt(-1), 0);
    QCOMPARE(call(clientCall("canAssessment")).json().value("value").toInt(-1), 2);
    QCOMPARE(call(clientCall("curriculumAssessment")).json().value("value").toInt(-1), 0);
    QCOMPARE(answer("p-3101-2", "A,C").value("data").toObject().value("acquireCoin").toInt(), 0);
}

void TestLessonSim::jsonBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("content"); // what the rating record must hold
    // Valid rating body. The content holds quotes, a backslash, a newline and "%8 %1", which must
    // be stored exactly.
    const QJsonObject good{{"userId", 10086},    {"classId", 0},
                           {"studentId", 52001}, {"classCourseId", 3101},
                           {"className", ""},    {"labels", "a,b"},
                           {"score", 4},         {"content", "say \"hi\" \\ %8 %1\nline 2"}};
    QTest::newRow("quotes, backslash, newline, placeholders intact")
        << compact(good) << kJsonType << 0 << good.value("content").toString();
    QJsonObject o = good;
    o["score"] = "4";
    QTest::newRow("number sent as text") << compact(o) << kJsonType << int(Code::BadParameter) << QString();
    o = good;
    o["score"] = 4.5;
    QTest::newRow("number with a fraction")
        << compact(o) << kJsonType << int(Code::BadParameter) << QString();
    o = good;
    o.remove("content");
    QTest::newRow("missing member") << compact(o) << kJsonType << int(Code::BadParameter) << QString();
    // Unescaped quotes inside the content make this invalid JSON, which is refused as a bad
    // parameter.
    QTest::newRow("pasted text, broken by a quote")
        << QByteArray("{\"userId\": 10086,\"classId\": 0,\"studentId\":52001,\"classCourseId\":3101,"
                      "\"className\":\"\",\"labels\":\"\",\"score\":4,\"content\":\"say \"hi\"\"}")
        << kJsonType << int(Code::BadParameter) << QString();
    QTest::newRow("array") << QByteArray("[1,2]") << kJsonType << int(Code::BadParameter) << QString();
    QTest::newRow("empty") << QByteArray() << kJsonType << int(Code::BadParameter) << QString();
    // The same valid JSON body is refused under the form content type. A JSON type with a charset
    // parameter is accepted.
    QTest::newRow("form content type") << compact(good) << kFormType << int(Code::BadParameter) << QString();
    QTest::newRow("content type with charset")
        << compact(good) << QByteArray("application/json; charset=UTF-8") << 0
        << good.value("content").toString();
}

void TestLessonSim::jsonBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, code);
    QFETCH(QString, content);
    login();
    // Sent directly so each row can choose the content type. The signature is over the empty text,
    // as for every JSON POST.
    const Reply r = exchange(m_sim->port(), "POST", "/student/base/comment/saveStudentComment",
                             {{"content-type", contentType},
                              {"appKey", kAppKey},
                              {"userId", kUserId},
                              {"token", m_token},
                              {"did", kDevice},
                              {"signature", sign("")}},
                             body);
    QCOMPARE(r.code(), code);
    // A rating is recorded only when it is accepted.
    QCOMPARE(m_sim->ratings().size(), code == 0 ? 1 : 0);
    if (code == 0)
        QCOMPARE(m_sim->ratings().first().body.value("content").toString(), content);
}

void TestLessonSim::redPackets()
{
    login();
    const QJsonObject won = call(clientCall("drawRedPacket")).json();
    QCOMPARE(won.value("code").toInt(-1), 0);
    // The won amount appears both as data.amount and as value.
    QCOMPARE(won.value("data").toObject().value("amount").toInt(), 8);
    QCOMPARE(won.value("value").toInt(), 8);
    QCOMPARE(won.value("data").toObject().value("redPacketId").toString(), QStringLiteral("rp-3101-1"));
    QCOMPARE(call(clientCall("drawRedPacket")).code(), int(Code::AlreadyClaimed));

    // A second packet, "rp-3101-rain", with style 2. Its remaining count is set before each draw:
    // 0 gives RedPacketGone, 1 gives a win.
    ClientCall rain = clientCall("drawRedPacket");
    QJsonObject body = QJsonDocument::fromJson(rain.body).object();
    body["redPacketId"] = "rp-3101-rain";
    body["style"] = 2;
    rain.body = compact(body);
    QVERIFY(m_sim->setRedPacketRemaining("rp-3101-rain", 0));
    QCOMPARE(call(rain).code(), int(Code::RedPacketGone)); // the service's "all gone" code
    QVERIFY(m_sim->setRedPacketRemaining("rp-3101-rain", 1));
    QCOMPARE(call(rain).code(), 0);
    // Setting the remaining count fails for a packet id the scenario does not have.
    QVERIFY(!m_sim->setRedPacketRemaining("nope", 1));

    body["redPacketId"] = "nope";
    rain.body = compact(body);
    QCOMPARE(call(rain).code(), int(Code::UnknownRedPacket));

    const QList<lessonsim::RedPacketClaim> claims = m_sim->redPacketClaims();
    // Five draws, all recorded, refusals included: won, already claimed, gone, rain won, and
    // unknown packet.
    QCOMPARE(claims.size(), 5);
    QVERIFY(claims.at(0).won);
    QCOMPARE(claims.at(0).amount, 8);
    QCOMPARE(claims.at(2).code, int(Code::RedPacketGone));
    QVERIFY(!claims.at(2).won);
    QCOMPARE(claims.at(3).body.value("style").toInt(), 2);
}

void TestLessonSim::participantsAndAvatars()
{
    const QJsonObject info = call(clientCall("getUserInfo")).json();
    QCOMPARE(info.value("code").toInt(-1), 0);
    const QJsonArray users = info.value("data").toArray();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.at(0).toObject().value("name").toString(), QStringLiteral("王小雨"));
    QCOMPARE(users.at(0).toObject().value("qo_id").toString(), QStringLiteral("qo-52002"));
    const QString avatar = users.at(0).toObject().value("avatar").toString();
    QCOMPARE(avatar, m_sim->baseUrl() + QStringLiteral("/avatar/52002.png"));

    // Avatar download: no headers at all, a PNG picture.
    const Reply png = exchange(m_sim->port(), "GET", QUrl(avatar).path().toUtf8(), {});
    QCOMPARE(png.status, 200);
    QVERIFY(png.body.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(png.head.toLower().contains("content-type: image/png"));
    QVERIFY(m_sim->requests("getHeadPhoto").last().signatureOk);
    // Only "/avatar/<non-negative id>.png" for a known pupil is served. Path traversal, a missing
    // or other extension, a negative id and an empty id all get 404.
    for (const char *bad :
         {"/avatar/../x.png", "/avatar/52002", "/avatar/52002.jpg", "/avatar/-1.png", "/avatar/.png"})
        QCOMPARE(exchange(m_sim->port(), "GET", bad, {}).status, 404);

    // Unknown users are left out.
    ClientCall c = clientCall("getUserInfo");
    c.target = "/app-live/live/room/listStudentByUid?uIds=1&live_room_id=lesson3101";
    c.message = "uIds=1&live_room_id=lesson3101";
    // An unknown uid yields an empty data array rather than a refusal.
    QCOMPARE(call(c).json().value("data").toArray().size(), 0);
}

void TestLessonSim::versionOffers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("updateType");
    // Offer kinds map to the updateType the client reads: None to 0, Forced to 1, Optional to 2.
    QTest::newRow("none") << int(lessonsim::OfferKind::None) << 0;
    QTest::newRow("forced") << int(lessonsim::OfferKind::Forced) << 1;
    QTest::newRow("optional") << int(lessonsim::OfferKind::Optional) << 2;
}

void TestLessonSim::versionOffers()
{
    QFETCH(int, kind);
    QFETCH(int, updateType);
    lessonsim::VersionOffer offer;
    offer.kind = lessonsim::OfferKind(kind);
    offer.versionCode = "3.1.0";
    offer.miniVersion = "3.0.5";
    // The update log, with its newline and leading blank, must come back unchanged.
    offer.updateLog = "修复问题\n 新增功能";
    QVERIFY(m_sim->setVersionOffer(offer));

    const QJsonObject value = call(clientCall("getVersion")).json().value("value").toObject();
    QCOMPARE(value.value("updateType").toInt(-1), updateType);
    QCOMPARE(value.value("versionCode").toString(), QStringLiteral("3.1.0"));
    QCOMPARE(value.value("miniVersion").toString(), QStringLiteral("3.0.5"));
    QCOMPARE(value.value("updateLog").toString(), offer.updateLog);
    const QString path = value.value("path").toString();
    // With no offer, path is empty, so there is no packet to fetch.
    if (updateType == 0) {
        QVERIFY(path.isEmpty());
        return;
    }
    // Without a packetName, the built packet is served under this default name.
    QCOMPARE(path, m_sim->baseUrl() + QStringLiteral("/download/vantrelixUpgradePacket.zip"));

    // The packet lessonsim built: a zip holding the offered version.
    const Reply packet = exchange(m_sim->port(), "GET", QUrl(path).path().toUtf8(), {});
    QCOMPARE(packet.status, 200);
    // Starts with the zip local file header and holds a VERSION entry containing "3.1.0\n".
    QVERIFY(packet.body.startsWith("PK\x03\x04"));
    QVERIFY(packet.body.contains("VERSION"));
    QVERIFY(packet.body.contains("3.1.0\n"));
    // The packet download is logged under "packet", so this GET is the first one.
    QCOMPARE(m_sim->requests("packet").size(), 1);
    QCOMPARE(exchange(m_sim->port(), "GET", "/download/other.zip", {}).status, 404);
    // HEAD sends no body but announces the same Content-Length as the GET.
    const Reply head = exchange(m_sim->port(), "HEAD", QUrl(path).path().toUtf8(), {});
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    QVERIFY(head.head.toLower().contains("content-length: " + QByteArray::number(packet.body.size())));

    // The password login reply carries the offer too.
    const QJsonObject login = call(clientCall("login")).json().value("value").toObject();
    QCOMPARE(login.value("path").toString(), path);
    QCOMPARE(login.value("versionCode").toString(), QStringLiteral("3.1.0"));
    QCOMPARE(login.value("updateType").toInt(-1), updateType);
}

void TestLessonSim::givenPacketFileServedExactly()
{
    QTemporaryDir dir;
    QByteArray content;
    // 300000 bytes with the pattern i*7 modulo 256, so any dropped, repeated or reordered byte
    // breaks the comparison.
    for (int i = 0; i < 300000; ++i)
        content.append(char(i * 7));
    QFile file(dir.filePath("given.rar"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    lessonsim::VersionOffer offer;
    offer.kind = lessonsim::OfferKind::Forced;
    offer.packetName = "given.rar";
    offer.packetFile = file.fileName();
    QVERIFY(m_sim->setVersionOffer(offer));
    const Reply r = exchange(m_sim->port(), "GET", "/download/given.rar", {});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), content.size());
    QVERIFY(r.body == content);

    // A missing file or an unsafe name is refused and the earlier offer kept.
    QString error;
    // Each refused offer leaves the earlier "given.rar" offer in place, and the error names the
    // missing file.
    offer.packetFile = dir.filePath("missing.rar");
    QVERIFY(!m_sim->setVersionOffer(offer, &error));
    QVERIFY(error.contains("missing.rar"));
    offer.packetFile.clear();
    offer.packetEntries = {{"../escape", "x"}};
    QVERIFY(!m_sim->setVersionOffer(offer, &error));
    offer.packetEntries.clear();
    offer.packetName = "../x.zip";
    QVERIFY(!m_sim->setVersionOffer(offer, &error));
    QCOMPARE(m_sim->versionOffer().packetName, QStringLiteral("given.rar"));

    // A scenario names its packet file relative to itself.
    QFile scenario(dir.filePath("s.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    // "file" is resolved against the scenario's directory, so given.rar is found next to s.json
    // and served as p.rar.
    scenario.write(R"({"version": {"offer": "optional", "packet": {"name": "p.rar", "file": "given.rar"}}})");
    scenario.close();
    QVERIFY2(m_sim->loadScenarioFile(scenario.fileName(), &error), qPrintable(error));
    QVERIFY(exchange(m_sim->port(), "GET", "/download/p.rar", {}).body == content);
}

// A lesson's recording, once named, is served at the address of the lesson list's replay button,
// in ranges too (the player reads a video in parts).
void TestLessonSim::recordingsServed()
{
    QTemporaryDir dir;
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content.append(char(i * 13));
    QFile file(dir.filePath("lesson.mp4"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // Before a recording is named, the address answers with the NotFound code. setRecording
    // refuses lesson 9999, which the scenario does not have.
    QCOMPARE(exchange(m_sim->port(), "GET", "/record/3101.mp4", {}).code(), int(lessonsim::Code::NotFound));
    QVERIFY(!m_sim->setRecording(9999, file.fileName()));
    QVERIFY(m_sim->setRecording(3101, file.fileName()));

    const Reply whole = exchange(m_sim->port(), "GET", "/record/3101.mp4", {});
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.head.toLower().contains("content-type: video/mp4"));
    QVERIFY(whole.body == content);
    // An inclusive range from byte 5000 to byte 5099 is 100 bytes, answered with 206 Partial
    // Content.
    const Reply part = exchange(m_sim->port(), "GET", "/record/3101.mp4", {{"Range", "bytes=5000-5099"}});
    QCOMPARE(part.status, 206);
    QVERIFY(part.body == content.mid(5000, 100));
    // Three recording requests: the one refused before setRecording, the whole file, and the
    // range.
    QCOMPARE(m_sim->requests("recording").size(), 3);

    // Only "/record/<known lesson with a recording>.mp4" is served. Another lesson, a missing or
    // doubled extension, traversal and an empty id all get 404.
    for (const char *bad : {"/record/3102.mp4", "/record/9999.mp4", "/record/3101", "/record/3101.mp4.mp4",
                            "/record/../3101.mp4", "/record/.mp4"})
        QCOMPARE(exchange(m_sim->port(), "GET", bad, {}).status, 404);

    // Withdrawn, and forgotten with the scenario.
    QVERIFY(m_sim->setRecording(3101, QString()));
    QCOMPARE(exchange(m_sim->port(), "GET", "/record/3101.mp4", {}).status, 404);
    QVERIFY(m_sim->setRecording(3101, file.fileName()));
    QVERIFY(m_sim->loadScenarioFile(kDemo));
    QCOMPARE(exchange(m_sim->port(), "GET", "/record/3101.mp4", {}).status, 404);
}

void TestLessonSim::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    // Status faults return the fault body "not json" with the given status, and the Drop fault
    // closes without an answer. In those rows the expected code is -1, since there is no envelope
    // to read a code from.
    QTest::newRow("status 500") << int(lessonsim::Fault::Status) << true << 500 << -1;
    QTest::newRow("status 201") << int(lessonsim::Fault::Status) << true << 201 << -1;
    QTest::newRow("envelope") << int(lessonsim::Fault::Envelope) << true << 200 << int(Code::InjectedFailure);
    QTest::newRow("drop") << int(lessonsim::Fault::Drop) << false << 0 << -1;
    // Delay answers normally after delayMs, so the sign-in is served and recorded.
    QTest::newRow("delay") << int(lessonsim::Fault::Delay) << true << 200 << 0;
}

void TestLessonSim::faults()
{
    QFETCH(int, kind);
    QFETCH(bool, answered);
    QFETCH(int, status);
    QFETCH(int, code);
    login();
    lessonsim::Fault fault;
    fault.kind = lessonsim::Fault::Kind(kind);
    // Each field is used only by the fault kinds that need it. times = 1 makes the fault fire
    // once.
    fault.httpStatus = status;
    fault.body = "not json";
    fault.delayMs = 200;
    fault.times = 1;
    m_sim->setFault("signIn", fault);

    const Reply r = call(clientCall("signIn"));
    QCOMPARE(r.answered, answered);
    QCOMPARE(r.status, status);
    QCOMPARE(r.code(), code);
    // A Status fault returns the configured body verbatim, not an envelope.
    if (fault.kind == lessonsim::Fault::Status)
        QCOMPARE(r.body, QByteArray("not json"));
    // The request is recorded with its verdict; a failed call changes no state.
    QCOMPARE(m_sim->requests("signIn").size(), 1);
    QVERIFY(m_sim->requests("signIn").first().signatureOk);
    // Only the delayed call reaches the handler. Every other fault kind leaves the sign-in
    // unrecorded.
    QCOMPARE(m_sim->signIns().size(), fault.kind == lessonsim::Fault::Delay ? 1 : 0);

    // times = 1: the next call is served normally; other operations are untouched throughout.
    QCOMPARE(call(clientCall("signIn")).code(), 0);
    // The fault is re-armed on signIn only, and canAssessment is still served. clearFaults()
    // removes it before it fires.
    m_sim->setFault("signIn", fault);
    QCOMPARE(call(clientCall("canAssessment")).code(), 0);
    m_sim->clearFaults();
    QCOMPARE(call(clientCall("signIn")).code(), 0);
}

void TestLessonSim::packetFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    // bodySize -1 sets the cut point 100 bytes past the end of the packet, so the whole packet is
    // sent.
    QTest::addColumn<int>("bodySize"); // -1: the whole packet
    QTest::newRow("not found") << int(lessonsim::Fault::Status) << 404 << QByteArray() << 0;
    QTest::newRow("redirect to another scheme")
        << int(lessonsim::Fault::Status) << 302 << QByteArray("ftp://127.0.0.1/p.zip") << 0;
    QTest::newRow("truncated") << int(lessonsim::Fault::Truncate) << 200 << QByteArray() << 10;
    QTest::newRow("stalled") << int(lessonsim::Fault::Stall) << 200 << QByteArray() << 10;
    QTest::newRow("stalled before the body") << int(lessonsim::Fault::Stall) << 200 << QByteArray() << 0;
    QTest::newRow("cut beyond the end") << int(lessonsim::Fault::Truncate) << 200 << QByteArray() << -1;
}

void TestLessonSim::packetFaults()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(int, bodySize);
    lessonsim::VersionOffer offer;
    offer.kind = lessonsim::OfferKind::Optional;
    offer.versionCode = "3.1.0";
    // 100000 bytes of 'b', large enough that cutting after 10 bytes leaves most of the body
    // unsent.
    offer.packetEntries = {{"big.bin", QByteArray(100000, 'b')}};
    QVERIFY(m_sim->setVersionOffer(offer));
    // This whole download is the first "packet" request, so the faulted one is the second. The
    // fault is armed only after it, so this download is unaffected.
    const Reply whole = exchange(m_sim->port(), "GET", "/download/vantrelixUpgradePacket.zip", {});
    QCOMPARE(whole.status, 200);

    lessonsim::Fault fault;
    fault.kind = lessonsim::Fault::Kind(kind);
    fault.httpStatus = status;
    fault.body.clear();
    if (!location.isEmpty())
        fault.headers = {{"Location", location}};
    fault.cutAfterBytes = bodySize < 0 ? whole.body.size() + 100 : bodySize;
    fault.times = 1;
    m_sim->setFault("packet", fault);

    std::atomic<bool> done{false};
    Reply r;
    const quint16 port = m_sim->port();
    // Read on a thread, because a stalled reply never finishes until it is released.
    std::thread reader([&] {
        r = exchange(port, "GET", "/download/vantrelixUpgradePacket.zip", {});
        done = true;
    });
    QTRY_COMPARE(m_sim->requests("packet").size(), 2);
    if (fault.kind == lessonsim::Fault::Stall)
        m_sim->releaseHungRequests(); // only a release ends a stalled reply
    QTRY_VERIFY(done);
    reader.join();

    QVERIFY(r.answered);
    QCOMPARE(r.status, status);
    if (!location.isEmpty())
        QVERIFY(r.head.contains("Location: " + location));
    if (status == 200) {
        // The announced length is the whole packet's; the body stops where it was cut.
        QVERIFY(r.head.toLower().contains("content-length: " + QByteArray::number(whole.body.size())));
        QCOMPARE(r.body, bodySize < 0 ? whole.body : whole.body.left(bodySize));
    }
    // times = 1: the next download is whole again.
    QVERIFY(exchange(m_sim->port(), "GET", "/download/vantrelixUpgradePacket.zip", {}).body == whole.body);
}

void TestLessonSim::hangReleasedAndStopEndsIt()
{
    login();
    lessonsim::Fault hang;
    hang.kind = lessonsim::Fault::Hang;
    m_sim->setFault("answer", hang);

    std::atomic<bool> done{false};
    Reply hung;
    const ClientCall c = clientCall("answer");
    // Built by hand so the hung request goes out on a raw connection with its own 60-second wait.
    // JSON bodies are signed over the empty text.
    const QByteArray request = buildRequest(c.method, c.target,
                                            {{"content-type", kJsonType},
                                             {"userId", kUserId},
                                             {"token", m_token},
                                             {"appKey", kAppKey},
                                             {"signature", sign("")}},
                                            c.body);
    const quint16 port = m_sim->port();
    std::thread waiter([&] {
        hung = sendRaw(port, request, 60000);
        done = true;
    });
    // Waiting until the request is logged shows it has arrived and is now held.
    QTRY_COMPARE(m_sim->requests("answer").size(), 1);
    // Other calls are served while one hangs.
    QCOMPARE(call(clientCall("signIn")).code(), 0);
    QVERIFY(!done);
    // Releasing the request ends its connection without a reply, and the answer is never recorded.
    m_sim->releaseHungRequests();
    QTRY_VERIFY(done);
    waiter.join();
    QVERIFY(!hung.answered);
    QCOMPARE(m_sim->answers().size(), 0);

    // stop() does not wait for a hung request forever.
    done = false;
    std::thread second([&] {
        hung = sendRaw(port, request, 60000);
        done = true;
    });
    QTRY_COMPARE(m_sim->requests("answer").size(), 2);
    // stop() returns while a request is held, and the client sees the connection end without a
    // reply.
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    QTRY_VERIFY(done);
    second.join();
    QVERIFY(!hung.answered);

    // And it starts again.
    QVERIFY(m_sim->start());
    QCOMPARE(call(clientCall("getVersion")).code(), 0);
}

void TestLessonSim::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Status 0 means the row does not care whether or how the simulator replies. refused means
    // that any 200 reply must carry a non-zero code.
    QTest::addColumn<int>("status");   // 0: any reply or none
    QTest::addColumn<bool>("refused"); // a 200 reply must carry a non-zero code
    const QByteArray sig = sign("source=4");
    QTest::newRow("garbage") << QByteArray("\x01\x02\xff\r\n\r\n") << 400 << true;
    QTest::newRow("request line only") << QByteArray("GET\r\n\r\n") << 400 << true;
    QTest::newRow("nul in target") << QByteArray("GET /student/") + '\0' +
                                          QByteArray("x HTTP/1.1\r\nConnection: close\r\n\r\n")
                                   << 0 << true;
    QTest::newRow("bad percent escapes")
        << QByteArray("GET /app-live/live/room/listStudentByUid?uIds=%zz%&live_room_id=%E7% HTTP/1.1\r\n"
                      "signature: x\r\nConnection: close\r\n\r\n")
        << 200 << true;
    // The line without a colon is skipped, and the rest of the request is served normally, which
    // is why refused is false.
    QTest::newRow("header without colon")
        << QByteArray("GET /student/base/version/getVersion?source=4 HTTP/1.1\r\nnonsense\r\nappKey: " +
                      kAppKey + "\r\nsignature: " + sig + "\r\nConnection: close\r\n\r\n")
        << 0 << false;
    QTest::newRow("huge header") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(200000, 'a') +
                                               "\r\nConnection: close\r\n\r\n")
                                 << 0 << true;
    // The declared length is far over the body limit and gets 413. The short body declares 50
    // bytes but sends 3, so it waits on the 15-second limit in hostileRequests.
    QTest::newRow("body over the limit")
        << QByteArray("POST /student/user/user/login HTTP/1.1\r\nContent-Length: 99999999\r\nConnection: "
                      "close\r\n\r\n"
                      "x")
        << 413 << true;
    QTest::newRow("short body") << QByteArray(
                                       "POST /student/user/user/login HTTP/1.1\r\nContent-Length: 50\r\n"
                                       "Connection: close\r\n\r\nabc")
                                << 0 << true;
    QTest::newRow("negative length") << QByteArray(
                                            "POST /student/user/user/login HTTP/1.1\r\nContent-Length: -5\r\n"
                                            "Connection: close\r\n\r\n")
                                     << 0 << true;
    // An object opening 100000 nested arrays, sent to the answer endpoint with a real token.
    QByteArray deep = "{\"a\":" + QByteArray(100000, '[');
    QTest::newRow("deeply nested JSON")
        << QByteArray("POST /student/app-live/interactive/answer/problem HTTP/1.1\r\ncontent-type: "
                      "application/json\r\n"
                      "userId: 10086\r\ntoken: @TOKEN@\r\nappKey: " +
                      kAppKey + "\r\nsignature: " + sign("") + "\r\nContent-Length: " +
                      QByteArray::number(deep.size()) + "\r\nConnection: close\r\n\r\n" + deep)
        << 200 << true;
    // A form with a lone '%', 3000 ampersands and invalid UTF-8 escapes, correctly signed so that
    // parsing is reached.
    QByteArray form = "deviceId=%&mobile=" + QByteArray(3000, '&') + "&password=%ff%fe%00";
    QTest::newRow("hostile form") << QByteArray("POST /student/user/user/login HTTP/1.1\r\nappKey: " +
                                                kAppKey + "\r\nsignature: " + sign(form) +
                                                "\r\nContent-Length: " + QByteArray::number(form.size()) +
                                                "\r\nConnection: close\r\n\r\n" + form)
                                  << 200 << true;
    // A lesson id too large for an integer, sent with empty token and userId headers.
    QTest::newRow("token of the wrong pupil header")
        << QByteArray("GET /student/app-live/live/room/roomStatusByLessonId?lesson_id=99999999999999999999 "
                      "HTTP/1.1\r\n"
                      "appKey: " +
                      kAppKey + "\r\nsignature: " + sign("lesson_id=99999999999999999999") +
                      "\r\ntoken: \r\nuserId: \r\nConnection: close\r\n\r\n")
        << 200 << true;
}

void TestLessonSim::hostileRequests()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(bool, refused);
    // A fresh login token replaces the placeholder. For rows without the placeholder, the login
    // happens anyway and the replace does nothing.
    raw.replace("@TOKEN@", login());
    const Reply r = sendRaw(m_sim->port(), raw, 15000);
    if (status != 0) {
        QVERIFY(r.answered);
        QCOMPARE(r.status, status);
    }
    if (r.answered && r.status == 200 && refused)
        QVERIFY(r.code() > 0); // refused with a clear envelope
    // The service still answers.
    QCOMPARE(call(clientCall("getVersion")).code(), 0);
}

void TestLessonSim::concurrentClients()
{
    login();
    const quint16 port = m_sim->port();
    const ClientCall c = clientCall("getCourseStatus");
    const QByteArray request = buildRequest(
        c.method, c.target,
        {{"appKey", kAppKey}, {"userId", kUserId}, {"token", m_token}, {"signature", sign(c.message)}});
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Eight threads each send 25 signed requests on their own connections, 200 in all, and every
    // one must succeed.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                if (sendRaw(port, request).code() == 0)
                    ++ok;
            }
        });
    }
    // Reading the records while they grow.
    for (int i = 0; i < 50; ++i)
        (void)m_sim->requests("getCourseStatus");
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(ok.load(), 200);
    const QList<lessonsim::RecordedRequest> all = m_sim->requests();
    QSet<qint64> sequences;
    // Every logged request, the login included, has its own sequence number.
    for (const lessonsim::RecordedRequest &r : all)
        sequences.insert(r.sequence);
    QCOMPARE(sequences.size(), all.size());
    QCOMPARE(m_sim->requests("getCourseStatus").size(), 200);
}

void TestLessonSim::scenarioErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("mentions");
    // Each row gives a broken scenario and the text the error must contain, which for most rows is
    // the path to the faulty member, such as "pupils[0].mobile" or "lessons[1]".
    QTest::newRow("not JSON") << QByteArray("{\"pupils\": [") << "not JSON";
    QTest::newRow("array at the top") << QByteArray("[]") << "object";
    QTest::newRow("pupil without mobile")
        << QByteArray(R"({"pupils": [{"userId": 1, "studentId": 2}]})") << "pupils[0].mobile";
    QTest::newRow("userId as text") << QByteArray(
                                           R"({"pupils": [{"mobile": "1", "userId": "1", "studentId": 2}]})")
                                    << "pupils[0].userId";
    QTest::newRow("lesson token without its pair")
        << QByteArray(
               R"({"pupils": [{"mobile": "1", "userId": 1, "studentId": 2, "lessonTokens": {"3101": {"rtmToken": "a"}}}]})")
        << "pupils[0].lessonTokens.3101";
    QTest::newRow("duplicate lesson")
        << QByteArray(R"({"lessons": [{"lessonId": 1}, {"lessonId": 1}]})") << "lessons[1]";
    QTest::newRow("problem without id") << QByteArray(R"({"lessons": [{"lessonId": 1, "problems": [{}]}]})")
                                        << "lessons[0].problems[0].problemId";
    QTest::newRow("lessons not an array") << QByteArray(R"({"lessons": {}})") << "lessons";
    QTest::newRow("unknown offer") << QByteArray(R"({"version": {"offer": "maybe"}})") << "version.offer";
    QTest::newRow("packet entry escaping")
        << QByteArray(R"({"version": {"packet": {"entries": {"/etc/x": "y"}}}})") << "/etc/x";
    QTest::newRow("missing packet file")
        << QByteArray(R"({"version": {"packet": {"file": "no-such.zip"}}})") << "no-such.zip";
}

void TestLessonSim::scenarioErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    // Logging in first lets the test show that a rejected scenario leaves the running state
    // untouched.
    login();
    QString error;
    QVERIFY(!m_sim->loadScenarioFile(file.fileName(), &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    // The earlier state stays: the pupil is still logged in.
    QCOMPARE(call(clientCall("getCourseStatus")).code(), 0);
    // A missing scenario file is refused with an error naming the file.
    QVERIFY(!m_sim->loadScenarioFile(dir.filePath("absent.json"), &error));
    QVERIFY(error.contains("absent.json"));
}

void TestLessonSim::unknownPathsAndMethods_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    // Paths must match exactly: a trailing slash or a doubled slash gets 404. A known path with
    // the wrong method gets 405. Both come with an envelope code and a message.
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/student/none") << 404
                                  << int(Code::NotFound);
    QTest::newRow("path with a trailing slash")
        << QByteArray("GET") << QByteArray("/student/base/version/getVersion/?source=4") << 404
        << int(Code::NotFound);
    QTest::newRow("doubled slash") << QByteArray("GET")
                                   << QByteArray("//student/base/version/getVersion?source=4") << 404
                                   << int(Code::NotFound);
    QTest::newRow("POST to a GET") << QByteArray("POST")
                                   << QByteArray("/student/base/version/getVersion?source=4") << 405
                                   << int(Code::MethodNotAllowed);
    QTest::newRow("GET to a POST") << QByteArray("GET") << QByteArray("/student/user/user/login") << 405
                                   << int(Code::MethodNotAllowed);
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/student/user/user/login") << 405
                            << int(Code::MethodNotAllowed);
}

void TestLessonSim::unknownPathsAndMethods()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(int, code);
    // The signature covers getVersion's query, so only the path and the method decide each row.
    const Reply r =
        exchange(m_sim->port(), method, target, {{"appKey", kAppKey}, {"signature", sign("source=4")}});
    QCOMPARE(r.status, status);
    QCOMPARE(r.code(), code);
    QVERIFY(!r.json().value("message").toString().isEmpty());
}

// Runs the tests under a core application with no GUI, which provides the event loop the QTRY_
// macros spin.
QTEST_GUILESS_MAIN(TestLessonSim)
#include "tst_lessonsim.moc"
