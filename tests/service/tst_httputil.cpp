/*
 * Tests HttpUtil against a local RecordingServer. Each test makes calls, then checks what arrived
 * on the wire and what came back, either as a synchronous call's returned bytes or as a signal the
 * constructor records into emitted. The values HttpUtil reads come from application properties set
 * in init, and a message handler collects every log line into g_log. init gives each test a fresh
 * server and settings; cleanup destroys the server and waits until HttpUtil's manager holds no
 * reply. quitEndsSyncWait runs last because it quits the event loop.
 */
#include "service/httputil.h"
#include "common/replybody.h"
#include "endpointtable.h"
#include "recordingserver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Put into the properties by setPupilProperties, and expected back verbatim in the appKey header
// and in the log.
const QByteArray kAppKey = "5830917264019375628";
// Signing key for expectedSignature; logsCarryNoSecrets checks it never reaches the log.
const QByteArray kSecret = "9e267fd4fcad12fec03eee490fe9f331";

// Everything logged while the test runs.
QStringList g_log;
// Installed by initTestCase for the whole run and emptied in init, so g_log holds only the current
// test's messages; type and context are ignored.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_log << text;
}

// Substring match over every line logged so far in this test.
bool logHas(const QString &text)
{
    for (const QString &line : qAsConst(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// The signature HttpUtil must send: HMAC-SHA1 of the signed text keyed with the secret, as
// upper-case hexadecimal.
QByteArray expectedSignature(const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, kSecret, QCryptographicHash::Sha1).toHex().toUpper();
}

// The header names HttpUtil itself sets, spelled as it sends them.
const QStringList kVocabulary = {"appKey", "userId",  "token",     "did",         "deviceId",
                                 "os",     "version", "signature", "content-type"};

// Keeps only names in kVocabulary, in the order the server recorded them, so requestShapes
// compares both which of HttpUtil's own lines were sent and their order.
QStringList ownHeaderNames(const RecordedRequest &r)
{
    QStringList names;
    for (const std::string &name : r.headerNames()) {
        const QString n = QString::fromStdString(name);
        if (kVocabulary.contains(n)) // case-sensitive: Qt's own "Content-Type" is not ours
            names << n;
    }
    return names;
}

// First value whose name matches exactly; "<absent>" makes a missing line show as such in a failed
// comparison rather than as an empty value.
QString header(const RecordedRequest &r, const char *name)
{
    for (const auto &h : r.headers) {
        if (h.first == name)
            return QString::fromStdString(h.second);
    }
    return QStringLiteral("<absent>");
}

// A body that is not valid JSON, or not an object, yields an empty object, so the caller's field
// checks fail.
QJsonObject jsonBody(const RecordedRequest &r)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// A finished reply with the headers a server sent, for the length check alone.
class HeadersOnlyReply : public QNetworkReply
{
public:
    // A null array leaves the header out, unlike an empty one. Opening the device and marking it
    // finished gives bodyComplete a completed reply without any network.
    HeadersOnlyReply(const QByteArray &contentLength, const QByteArray &encoding)
    {
        if (!contentLength.isNull())
            setRawHeader("Content-Length", contentLength);
        if (!encoding.isNull())
            setRawHeader("Content-Encoding", encoding);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    // No body is ever read; cutShortBodies passes the received count itself.
    qint64 readData(char *, qint64) override { return -1; }
};

// One recorded signal: its name, the participant for userInfo and headPhoto, and a copy of the
// delivered bytes.
struct Emitted
{
    QString signal;
    QString unifiedId;
    QByteArray bytes;
};

} // namespace

// Signal recording is wired once in the constructor; the server, properties, time limit and
// records are reset for each test in init.
class TestHttpUtil : public QObject
{
    Q_OBJECT

public:
    TestHttpUtil();

private:
    // The shared instance, so settings such as the time limit persist across tests unless init
    // resets them.
    HttpUtil *http = HttpUtil::getInstance();
    // Recreated in init and destroyed in cleanup, giving each test its own port and request
    // record.
    std::unique_ptr<RecordingServer> server;
    // Signals in arrival order; emptied in init.
    QList<Emitted> emitted;
    QString base() const { return QString::fromStdString(server->baseUrl()); }
    void setPupilProperties();
    std::function<QByteArray()> operation(const QString &name, const QString &url);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestShapes_data();
    void requestShapes();
    void formValuesArriveIntact_data();
    void formValuesArriveIntact();
    void jsonTextsArriveIntact_data();
    void jsonTextsArriveIntact();
    void integerProperties_data();
    void integerProperties();
    void leaveLiveSignsParametersAlphabetically_data();
    void leaveLiveSignsParametersAlphabetically();
    void getSignsRawQuery_data();
    void getSignsRawQuery();

    void syncOutcomes_data();
    void syncOutcomes();
    void asyncOutcomes_data();
    void asyncOutcomes();
    void cutShortBodies_data();
    void cutShortBodies();
    void nestedSyncCallKeepsOuterReply();
    void asyncRepliesCarryTheirOwnParticipant();
    void headPhotoDeliversBytes();
    void photoAddressRule_data();
    void photoAddressRule();
    void photoElsewhereOnLoopbackIsNotFetched();
    void photoSizeCap_data();
    void photoSizeCap();
    void onePerParticipantInFlight();
    void photoTrickleIsGivenUp();
    void unreceivedAsyncReplyIsFreed();
    void selfSignedHttpsIsRefused();
    void logsCarryNoSecrets();
    void asyncVersionLogsAndReturnsAtOnce();
    void quitEndsSyncWait(); // last: it quits the application's loops
};

// Each receiver copies the bytes and deletes the array, since the signals hand over a heap array
// the receiver owns.
TestHttpUtil::TestHttpUtil()
{
    connect(http, &HttpUtil::finishVersion, this, [this](QByteArray *b) {
        emitted.append({"finishVersion", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::userInfo, this, [this](QString &id, QByteArray *b) {
        emitted.append({"userInfo", id, *b});
        delete b;
    });
    connect(http, &HttpUtil::headPhoto, this, [this](QString &id, QByteArray *b) {
        emitted.append({"headPhoto", id, *b});
        delete b;
    });
    connect(http, &HttpUtil::loginStatus, this, [this](QByteArray *b) {
        emitted.append({"loginStatus", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::finishSignIn, this, [this](QByteArray *b) {
        emitted.append({"finishSignIn", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::finishMicrophoneEnd, this, [this](QByteArray *b) {
        emitted.append({"finishMicrophoneEnd", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::finishDrawRedPacket, this, [this](QByteArray *b) {
        emitted.append({"finishDrawRedPacket", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::finishCanAssessment, this, [this](QByteArray *b) {
        emitted.append({"finishCanAssessment", {}, *b});
        delete b;
    });
    connect(http, &HttpUtil::finishCurriculumAssessment, this, [this](QByteArray *b) {
        emitted.append({"finishCurriculumAssessment", {}, *b});
        delete b;
    });
}

// Every value HttpUtil reads is set as a dynamic property of the application; tests that change
// one get them all back through init.
void TestHttpUtil::setPupilProperties()
{
    const QVariantMap properties{{"appKey", QString::fromLatin1(kAppKey)},
                                 {"strSecret", QString::fromLatin1(kSecret)},
                                 {"deviceId", "dev-1"},
                                 {"os", "STUDENT_LIVE_PC"},
                                 {"device", "3"},
                                 {"answerScene", "0"},
                                 {"businessType", "8193"},
                                 {"userId", 1001},
                                 {"token", "tok-secret"},
                                 {"mobile", "13900000000"},
                                 {"studentId", 5561},
                                 {"lessonId", 42},
                                 {"productId", 42},
                                 {"channel", "ch-42"},
                                 {"userJoinLiveRoomId", "uj-9"},
                                 {"studentName", QStringLiteral("小明")},
                                 {"redPacketId", "rp-1"},
                                 {"style", 1},
                                 {"problemId", "p-9"},
                                 {"select", "A"},
                                 {"duration", 12}};
    // setProperty names a property by char pointer, hence the Latin-1 conversion of each key.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        QCoreApplication::instance()->setProperty(it.key().toLatin1().constData(), it.value());
    // The version header must carry this text.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
}

void TestHttpUtil::initTestCase()
{
    // Installed once for the whole run; init empties the log before each test.
    qInstallMessageHandler(captureLog);
}

void TestHttpUtil::init()
{
    server = std::make_unique<RecordingServer>();
    QVERIFY(server->isRunning());
    server->setDefaultReply({200, R"({"code":0,"message":"ok"})"});
    setPupilProperties();
    // The service runs on loopback here: its own photos are the only loopback ones fetched.
    QCoreApplication::instance()->setProperty("tavrinUrl", base());
    // Reset to 30 seconds because several tests shorten the limit, and the shared instance keeps
    // it.
    http->setRequestTimeout(30000);
    emitted.clear();
    g_log.clear();
}

void TestHttpUtil::cleanup()
{
    // The server is destroyed first; QTRY_COMPARE then runs the event loop until HttpUtil has
    // freed every reply.
    server.reset();
    // Replies of this test are gone once control returns to the event loop.
    QTRY_COMPARE(http->networkAccessManager()->findChildren<QNetworkReply *>().size(), 0);
}

// Maps a row name to a call on url, so data rows can name operations. An unknown name returns an
// empty std::function, which throws std::bad_function_call when invoked.
std::function<QByteArray()> TestHttpUtil::operation(const QString &name, const QString &url)
{
    // Statics are used directly, not captured by [=], so the lambdas can hand these to HttpUtil as
    // modifiable objects that outlive this function.
    static QString participant;
    static QVariantMap rating;
    HttpUtil *h = http;
    const QMap<QString, std::function<QByteArray()>> table{
        {"getVersion", [=] { return h->getVersion(url, false); }},
        {"getVersion async", [=] { return h->getVersion(url, true); }},
        {"getVerification", [=] { return h->getVerification(url, "13800000000"); }},
        {"loginFast", [=] { return h->loginFast(url, "13800000000", "123456"); }},
        {"login", [=] { return h->login(url, "13800000000", "pw"); }},
        {"logout", [=] { return h->logout(url); }},
        {"getLoginStatus",
         [=] {
             // Asynchronous operations return an empty array here; their result arrives through a
             // signal.
             h->getLoginStatus(url);
             return QByteArray();
         }},
        {"getCourseStatus", [=] { return h->getCourseStatus(url); }},
        {"getRoomId", [=] { return h->getRoomId(url); }},
        {"enterLive", [=] { return h->enterLive(url); }},
        {"leaveLive", [=] { return h->leaveLive(url); }},
        {"getUserInfo",
         [=] {
             // Assigned before each call; it is the id requestShapes expects back in the userInfo
             // and headPhoto signals.
             participant = "ch-42_2001_0";
             h->getUserInfo(participant, url);
             return QByteArray();
         }},
        {"getHeadPhoto",
         [=] {
             participant = "ch-42_2001_0";
             h->getHeadPhoto(participant, url);
             return QByteArray();
         }},
        {"signIn",
         [=] {
             h->signIn(url);
             return QByteArray();
         }},
        {"microphoneEnd async",
         [=] {
             h->microphoneEnd(url, true);
             return QByteArray();
         }},
        {"microphoneEnd sync",
         [=] {
             h->microphoneEnd(url, false);
             return QByteArray();
         }},
        {"drawRedPacket",
         [=] {
             h->drawRedPacket(url);
             return QByteArray();
         }},
        {"canAssessment",
         [=] {
             h->canAssessment(url);
             return QByteArray();
         }},
        {"curriculumAssessment",
         [=] {
             // Reassigned on every call, so each run sends the same rating.
             rating = QVariantMap{{"labels", "a,b"}, {"score", 5}, {"content", "good"}};
             h->curriculumAssessment(url, rating);
             return QByteArray();
         }},
        {"answer", [=] { return h->answer(url); }},
    };
    return table.value(name);
}

// Each row gives the exact wire shape one operation must produce. Path, method and header names
// come from endpointtable, so the test follows the service's table.
void TestHttpUtil::requestShapes_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("pathAndQuery"); // given to the operation after the base address
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("wireQuery");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("signedText"); // "-" for none
    QTest::addColumn<QByteArray>("body");       // exact form text, or JSON compared as an object
    QTest::addColumn<QString>("signal");        // "" for a synchronous operation

    // Method, path and header lines as the service's table gives them.
    // The caller's address carries the query, except where the builder adds it (queryBuilt).
    auto row = [](const char *op, const QString &wireQuery, const QByteArray &signedText, const QByteArray &body,
                  const QString &signal, bool queryBuilt = false) {
        const endpointtable::Endpoint &e = endpointtable::of(QString::fromLatin1(op));
        // For getCourseStatus the caller passes path?lesson_id=42. For leaveLive, queryBuilt
        // leaves only the path, since HttpUtil builds that query itself.
        const QString pathAndQuery = wireQuery.isEmpty() || queryBuilt ? e.path : e.path + '?' + wireQuery;
        QTest::newRow(op) << op << pathAndQuery << e.method << wireQuery << e.headers << signedText << body
                          << signal;
    };
    // A null array means different things by column. As signed text it expects a signature over
    // nothing, if the endpoint sends one at all. As body it means an empty body.
    const QByteArray none;
    const QByteArray mic = "live_room_id=ch-42&responder_id=7&student_id=5561";
    // clang-format off
    row("getVersion", "source=4", "source=4", none, "");
    row("getVersion async", "source=4", "source=4", none, "finishVersion");
    // Form POSTs sign the same text they send as their body.
    row("getVerification", "", "busiType=1001&mobile=13800000000", "busiType=1001&mobile=13800000000", "");
    row("loginFast", "", "checkCode=123456&deviceId=dev-1&mobile=13800000000", "checkCode=123456&deviceId=dev-1&mobile=13800000000", "");
    row("login", "", "deviceId=dev-1&mobile=13800000000&password=pw", "deviceId=dev-1&mobile=13800000000&password=pw", "");
    // logout takes the mobile from the properties, not from an argument.
    row("logout", "", "mobile=13900000000", "mobile=13900000000", "");
    row("getLoginStatus", "", none, none, "loginStatus");
    row("getCourseStatus", "lesson_id=42", "lesson_id=42", none, "");
    row("getRoomId", "lesson_id=42", "lesson_id=42", none, "");
    row("enterLive", "", none, R"({"device":"3","lessonId":42,"productId":42,"studentId":5561})", "");
    // leaveLive sends user_join_id first but signs its parameters sorted by name.
    row("leaveLive", "user_join_id=uj-9&studentId=5561", "studentId=5561&user_join_id=uj-9", none, "", true);
    row("getUserInfo", "uIds=2001&live_room_id=ch-42", "uIds=2001&live_room_id=ch-42", none, "userInfo");
    row("signIn", "lesson_id=42&student_id=5561", "lesson_id=42&student_id=5561", none, "finishSignIn");
    row("microphoneEnd async", mic, mic, none, "finishMicrophoneEnd");
    row("microphoneEnd sync", mic, mic, none, "");
    // drawRedPacket takes every id from the properties; lessonId, studentId and style travel as
    // numbers, the others as text.
    row("drawRedPacket", "", none, R"({"lessonId":42,"liveRoomId":"ch-42","redPacketId":"rp-1","studentId":5561,"style":1})", "finishDrawRedPacket");
    row("canAssessment", "classCourseId=42&studentId=5561", "classCourseId=42&studentId=5561", none, "finishCanAssessment");
    row("curriculumAssessment", "", none, R"({"userId":1001,"classId":0,"studentId":5561,"classCourseId":42,"className":"","labels":"a,b","score":5,"content":"good"})", "finishCurriculumAssessment");
    // answer sends the student and user ids as text holding the number, duration as a number, and
    // the name as UTF-8.
    row("answer", "", none, QString(R"({"answerScene":"0","businessType":"8193","duration":12,"problemId":"p-9","select":"A","studentId":"5561","userId":"1001","userName":"小明","liveRoomId":"ch-42"})").toUtf8(), "");
    // clang-format on
    // The photo is fetched from wherever its address points, with none of the service's lines.
    QTest::newRow("getHeadPhoto") << "getHeadPhoto"
                                  << "/avatar/2001.jpg"
                                  << "GET"
                                  << "" << QStringList() << QByteArray("-") << QByteArray() << "headPhoto";
}

// Makes one call, then checks the method, path, query, HttpUtil's own header names and order, each
// header's value, the body, and how the result came back.
void TestHttpUtil::requestShapes()
{
    QFETCH(QString, op);
    QFETCH(QString, pathAndQuery);
    QFETCH(QString, method);
    QFETCH(QString, wireQuery);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, signedText);
    QFETCH(QByteArray, body);
    QFETCH(QString, signal);

    // A reply carrying data lets the returned or emitted bytes be matched exactly.
    const QByteArray replyBody = R"({"code":0,"message":"ok","data":1})";
    server->setDefaultReply({200, replyBody.toStdString()});
    const QByteArray result = operation(op, base() + pathAndQuery)();
    // QTRY_COMPARE waits for asynchronous operations, whose request may not have reached the
    // server when the call returns.
    QTRY_COMPARE(server->requestCount(), size_t(1));
    const RecordedRequest r = server->requests().front();

    QCOMPARE(QString::fromStdString(r.method), method);
    // The recorded path excludes the query, so only the text before '?' is compared.
    QCOMPARE(QString::fromStdString(r.path), pathAndQuery.section('?', 0, 0));
    QCOMPARE(QString::fromStdString(r.query), wireQuery);
    QCOMPARE(ownHeaderNames(r), headers);

    // Login calls must send a different os value from the property.
    const bool login = op.startsWith("login");
    for (const QString &name : headers) {
        const QString value = header(r, name.toLatin1().constData());
        // Values come from the properties set in init. The exceptions are os for login calls, and
        // content-type, which is JSON for an object body or a GET and form-encoded otherwise.
        if (name == "appKey")
            QCOMPARE(value.toLatin1(), kAppKey);
        else if (name == "userId")
            QCOMPARE(value, QString("1001"));
        else if (name == "token")
            QCOMPARE(value, QString("tok-secret"));
        else if (name == "did" || name == "deviceId")
            QCOMPARE(value, QString("dev-1"));
        else if (name == "os")
            QCOMPARE(value, login ? QString("spc") : QString("STUDENT_LIVE_PC"));
        else if (name == "version")
            QCOMPARE(value, QString("3.0.0"));
        else if (name == "content-type")
            QCOMPARE(value, body.startsWith('{') || method == "GET"
                                ? QString("application/json")
                                : QString("application/x-www-form-urlencoded"));
        else if (name == "signature")
            QCOMPARE(value.toLatin1(), expectedSignature(signedText));
    }
    // "-" marks an operation that must not sign at all.
    if (signedText == "-")
        QVERIFY(!r.hasHeader("signature"));

    // JSON bodies are compared as objects, so key order does not matter; form bodies must match
    // byte for byte.
    if (body.startsWith('{')) {
        QJsonParseError error{};
        const QJsonObject sent = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(sent, QJsonDocument::fromJson(body).object());
    } else {
        QCOMPARE(QByteArray::fromStdString(r.body), body);
    }

    if (signal.isEmpty()) {
        // The microphoneEnd lambdas return an empty array whatever HttpUtil does, so there is no
        // result to compare.
        if (!op.startsWith("microphoneEnd"))
            QCOMPARE(result, replyBody);
        // A short wait gives a wrongly emitted signal the chance to arrive before the check.
        QTest::qWait(50);
        QVERIFY(emitted.isEmpty());
    } else {
        // Asynchronous calls return nothing at once; the body arrives exactly once, in the named
        // signal.
        QVERIFY(result.isEmpty());
        QTRY_COMPARE(emitted.size(), 1);
        QCOMPARE(emitted.first().signal, signal);
        QCOMPARE(emitted.first().bytes, replyBody);
        if (signal == "userInfo" || signal == "headPhoto")
            QCOMPARE(emitted.first().unifiedId, QString("ch-42_2001_0"));
    }
}

void TestHttpUtil::formValuesArriveIntact_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    // Values holding the form's own metacharacters ('&', '=', '+', '%', blank) and non-ASCII text,
    // which must be percent-encoded for the server to decode the exact value.
    for (const char *value : {"p&ss=word", "a+b c", "100%", "%41", "密码"}) {
        QTest::addRow("login password %s", value) << "login"
                                                  << "password" << QString::fromUtf8(value);
        QTest::addRow("loginFast code %s", value) << "loginFast"
                                                  << "checkCode" << QString::fromUtf8(value);
    }
    QTest::newRow("verification mobile") << "getVerification"
                                         << "mobile"
                                         << "+86 138&x=1";
    QTest::newRow("logout mobile property") << "logout"
                                            << "mobile"
                                            << "138=&";
}

void TestHttpUtil::formValuesArriveIntact()
{
    QFETCH(QString, op);
    QFETCH(QString, field);
    QFETCH(QString, value);

    const QString url = base() + "/form";
    if (op == "login")
        http->login(url, "13800000000", value);
    else if (op == "loginFast")
        http->loginFast(url, "13800000000", value);
    else if (op == "getVerification")
        http->getVerification(url, value);
    else {
        // logout reads the mobile from the properties, so the value is placed there.
        QCoreApplication::instance()->setProperty("mobile", value);
        http->logout(url);
    }
    QTRY_COMPARE(server->requestCount(), size_t(1));
    const RecordedRequest r = server->requests().front();
    const QByteArray body = QByteArray::fromStdString(r.body);
    // Form decoding: '+' is a blank, %XX a byte.
    const QUrlQuery form(QString::fromLatin1(body));
    QString received = form.queryItemValue(field, QUrl::FullyDecoded);
    QCOMPARE(received, value);
    // Equal counts show that no value produced a stray '&' splitting the form into extra items.
    QCOMPARE(form.queryItems().size(), body.count('&') + 1);
    // The signature covers the body exactly as encoded and sent.
    QCOMPARE(header(r, "signature").toLatin1(), expectedSignature(body));
}

void TestHttpUtil::jsonTextsArriveIntact_data()
{
    // Texts that would break JSON assembled as text: quotes, backslashes, control characters,
    // QString::arg placeholders, and a text that imitates more fields.
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << "say \"hi\"";
    QTest::newRow("backslash") << "C:\\path\\";
    QTest::newRow("newline and tab") << "line1\nline2\tend";
    QTest::newRow("placeholders") << "%8 and %9 and %1";
    QTest::newRow("control character") << QString("bell") + QChar(7);
    QTest::newRow("json lookalike") << "\",\"score\":100,\"x\":\"";
}

// Three JSON POSTs get the same text in every text field. Each body must then parse, hold the text
// unchanged and have no extra keys.
void TestHttpUtil::jsonTextsArriveIntact()
{
    QFETCH(QString, text);

    QVariantMap params{{"labels", text}, {"score", 4}, {"content", text}};
    http->curriculumAssessment(base() + "/rate", params);
    QCoreApplication::instance()->setProperty("studentName", text);
    QCoreApplication::instance()->setProperty("select", text);
    QCoreApplication::instance()->setProperty("channel", text);
    http->answer(base() + "/answer");
    QCoreApplication::instance()->setProperty("redPacketId", text);
    http->drawRedPacket(base() + "/packet");
    QTRY_COMPARE(server->requestCount(), size_t(3));

    for (const RecordedRequest &r : server->requests()) {
        QJsonParseError error{};
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        if (r.path == "/rate") {
            QCOMPARE(body.value("content").toString(), text);
            QCOMPARE(body.value("labels").toString(), text);
            QVERIFY(body.value("score").isDouble());
            QCOMPARE(body.value("score").toInt(), 4);
            // Eight keys, as in requestShapes' curriculumAssessment row, so a field injected by
            // the text would raise the count; 9 and 5 below match the answer and drawRedPacket
            // rows.
            QCOMPARE(body.size(), 8);
        } else if (r.path == "/answer") {
            QCOMPARE(body.value("userName").toString(), text);
            QCOMPARE(body.value("select").toString(), text);
            QCOMPARE(body.value("liveRoomId").toString(), text);
            QVERIFY(body.value("duration").isDouble());
            QCOMPARE(body.size(), 9);
        } else {
            QCOMPARE(body.value("redPacketId").toString(), text);
            QCOMPARE(body.value("liveRoomId").toString(), text);
            QCOMPARE(body.size(), 5);
        }
    }
}

void TestHttpUtil::integerProperties_data()
{
    // Rows show how a studentId or lessonId property becomes a JSON number. Digit text converts
    // and leading zeros drop. Text that is not a number, 4294967296 (one past 2^32 - 1), or an
    // unset property gives 0.
    QTest::addColumn<QVariant>("studentId");
    QTest::addColumn<int>("asNumber");
    QTest::newRow("int") << QVariant(5561) << 5561;
    QTest::newRow("text") << QVariant("5561") << 5561;
    QTest::newRow("leading zeros") << QVariant("0042") << 42;
    QTest::newRow("not a number") << QVariant("56a") << 0;
    QTest::newRow("beyond 32 bits") << QVariant("4294967296") << 0;
    QTest::newRow("unset") << QVariant() << 0;
}

void TestHttpUtil::integerProperties()
{
    QFETCH(QVariant, studentId);
    QFETCH(int, asNumber);
    // Both properties get the same value, so both fields can be checked against one expected
    // number.
    QCoreApplication::instance()->setProperty("studentId", studentId);
    QCoreApplication::instance()->setProperty("lessonId", studentId);
    http->enterLive(base() + "/enter");
    http->drawRedPacket(base() + "/packet");
    http->answer(base() + "/answer");
    QTRY_COMPARE(server->requestCount(), size_t(3));
    for (const RecordedRequest &r : server->requests()) {
        const QJsonObject body = jsonBody(r);
        if (r.path == "/answer") {
            // The answer service takes the identifier as text holding the number.
            QCOMPARE(body.value("studentId").toString(), QString::number(asNumber));
        } else {
            QVERIFY(body.value("studentId").isDouble());
            QCOMPARE(body.value("studentId").toInt(), asNumber);
            QCOMPARE(body.value("lessonId").toInt(), asNumber);
        }
    }
}

void TestHttpUtil::leaveLiveSignsParametersAlphabetically_data()
{
    QTest::addColumn<QVariant>("studentId");
    QTest::addColumn<QString>("wireQuery");
    QTest::addColumn<QByteArray>("signedText");
    // The query carries the converted number, but the signature covers the property's text as set,
    // sorted by name. "0042" travels as 42 yet is signed as 0042, and unset travels as 0 but is
    // signed as empty.
    QTest::newRow("plain") << QVariant(5561) << "user_join_id=uj-9&studentId=5561"
                           << QByteArray("studentId=5561&user_join_id=uj-9");
    QTest::newRow("leading zeros") << QVariant("0042") << "user_join_id=uj-9&studentId=42"
                                   << QByteArray("studentId=0042&user_join_id=uj-9");
    QTest::newRow("unset") << QVariant() << "user_join_id=uj-9&studentId=0"
                           << QByteArray("studentId=&user_join_id=uj-9");
}

void TestHttpUtil::leaveLiveSignsParametersAlphabetically()
{
    QFETCH(QVariant, studentId);
    QFETCH(QString, wireQuery);
    QFETCH(QByteArray, signedText);
    QCoreApplication::instance()->setProperty("studentId", studentId);
    http->leaveLive(base() + "/leave");
    QTRY_COMPARE(server->requestCount(), size_t(1));
    const RecordedRequest r = server->requests().front();
    QCOMPARE(QString::fromStdString(r.query), wireQuery);
    QCOMPARE(header(r, "signature").toLatin1(), expectedSignature(signedText));
}

void TestHttpUtil::getSignsRawQuery_data()
{
    // getCourseStatus signs the raw text after the last '?', or the whole address when there is
    // none. "/status?a=1?b=2" signs "b=2", and a trailing '?' signs nothing.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("signedText");
    QTest::newRow("no question mark") << "/status" << QByteArray("/status"); // whole URL, see below
    QTest::newRow("ends with question mark") << "/status?" << QByteArray();
    QTest::newRow("two question marks") << "/status?a=1?b=2" << QByteArray("b=2");
    QTest::newRow("blank and chinese")
        << "/status?lesson_id=4 2&name=语文" << QString("lesson_id=4 2&name=语文").toUtf8();
}

void TestHttpUtil::getSignsRawQuery()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, signedText);
    const QString url = base() + suffix;
    // The whole address is known only once the port is, so that row's signed text is set here.
    if (!suffix.contains('?'))
        signedText = url.toUtf8();
    http->getCourseStatus(url);
    QTRY_COMPARE(server->requestCount(), size_t(1));
    const RecordedRequest r = server->requests().front();
    QCOMPARE(header(r, "signature").toLatin1(), expectedSignature(signedText));
    // On the wire the query is encoded, so no blank travels raw.
    QVERIFY(r.target.find(' ') == std::string::npos);
}

void TestHttpUtil::syncOutcomes_data()
{
    QTest::addColumn<QString>("verb");
    // Expected result and log line per outcome. GET returns the body for 200 and 201, but nothing
    // for 204 or errors. POST returns the body only for 200, and its 201, 500 and refused rows log
    // none of the three lines.
    QTest::addColumn<int>("mode"); // 0 answer, 1 never answer, 2 close mid-body, 3 refused
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("logLine"); // "" for none of the three

    const QByteArray body = R"({"code":0,"data":1})";
    const QString ok = "请求结果：", error = "网络请求错误...", timeout = "网络请求超时...";
    QTest::newRow("GET 200") << "GET" << 0 << 200 << body << ok;
    QTest::newRow("GET 201") << "GET" << 0 << 201 << body << ok;
    QTest::newRow("GET 204") << "GET" << 0 << 204 << QByteArray() << ok;
    QTest::newRow("GET 404 page") << "GET" << 0 << 404 << QByteArray() << error;
    QTest::newRow("GET 500") << "GET" << 0 << 500 << QByteArray() << error;
    QTest::newRow("GET never answers") << "GET" << 1 << 0 << QByteArray() << timeout;
    QTest::newRow("GET closed mid-body") << "GET" << 2 << 200 << QByteArray() << error;
    QTest::newRow("GET refused") << "GET" << 3 << 0 << QByteArray() << error;
    QTest::newRow("POST 200") << "POST" << 0 << 200 << body << ok;
    QTest::newRow("POST 201") << "POST" << 0 << 201 << QByteArray() << "";
    QTest::newRow("POST 500") << "POST" << 0 << 500 << QByteArray() << "";
    QTest::newRow("POST never answers") << "POST" << 1 << 0 << QByteArray() << timeout;
    QTest::newRow("POST closed mid-body") << "POST" << 2 << 200 << QByteArray() << error;
    QTest::newRow("POST refused") << "POST" << 3 << 0 << QByteArray() << "";
}

void TestHttpUtil::syncOutcomes()
{
    QFETCH(QString, verb);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, result);
    QFETCH(QString, logLine);

    CannedReply reply{status, R"({"code":0,"data":1})"};
    // Mode 3 keeps Answer, since the refusal comes from the address, not from the reply.
    reply.mode = mode == 1   ? CannedReply::Mode::NeverAnswer
                 : mode == 2 ? CannedReply::Mode::CloseMidBody
                             : CannedReply::Mode::Answer;
    server->setDefaultReply(reply);
    // Short only where the time limit is the outcome: an answer on a busy machine is not a time-out.
    http->setRequestTimeout(mode == 1 ? 1500 : 30000);
    // A loopback port with nothing listening, so the connection is refused.
    const QString host = mode == 3 ? QString("http://127.0.0.1:%1").arg(unusedLoopbackPort()) : base();

    const QByteArray got =
        verb == "GET" ? http->getCourseStatus(host + "/status?lesson_id=42") : http->answer(host + "/answer");
    QCOMPARE(got, result);
    // Each line must be present exactly when it is the row's expected one, so an extra outcome
    // line fails too.
    for (const QString &line :
         {QString("请求结果："), QString("网络请求错误..."), QString("网络请求超时...")})
        QCOMPARE(logHas(line), line == logLine);
    // Lets go of any connection held open by a never-answering reply.
    server->releaseHeld();
}

void TestHttpUtil::asyncOutcomes_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("mode"); // as in syncOutcomes
    QTest::addColumn<int>("status");
    // Every failure delivers an empty array through the signal, while 200 and 201 deliver the
    // body, for GET and POST alike.
    QTest::addColumn<QByteArray>("delivered");

    const QByteArray body = R"({"code":0,"data":{"acquireCoin":2}})";
    for (const char *verb : {"GET", "POST"}) {
        QTest::addRow("%s 200", verb) << verb << 0 << 200 << body;
        QTest::addRow("%s 201", verb) << verb << 0 << 201 << body;
        QTest::addRow("%s 500 error page", verb) << verb << 0 << 500 << QByteArray();
        QTest::addRow("%s never answers", verb) << verb << 1 << 0 << QByteArray();
        QTest::addRow("%s closed mid-body", verb) << verb << 2 << 200 << QByteArray();
        QTest::addRow("%s refused", verb) << verb << 3 << 0 << QByteArray();
    }
}

void TestHttpUtil::asyncOutcomes()
{
    QFETCH(QString, verb);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, delivered);

    CannedReply reply{status, R"({"code":0,"data":{"acquireCoin":2}})"};
    // The 500 row answers with an HTML page, which must not be delivered as if it were the reply.
    if (status == 500)
        reply = CannedReply{500, "<html>Internal Server Error</html>", "text/html"};
    reply.mode = mode == 1   ? CannedReply::Mode::NeverAnswer
                 : mode == 2 ? CannedReply::Mode::CloseMidBody
                             : CannedReply::Mode::Answer;
    server->setDefaultReply(reply);
    // Short only where the time limit is the outcome: an answer on a busy machine is not a time-out.
    http->setRequestTimeout(mode == 1 ? 1500 : 30000);
    const QString host = mode == 3 ? QString("http://127.0.0.1:%1").arg(unusedLoopbackPort()) : base();

    if (verb == "GET")
        http->signIn(host + "/clock?lesson_id=42&student_id=5561");
    else
        http->drawRedPacket(host + "/draw");
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().signal,
             verb == "GET" ? QString("finishSignIn") : QString("finishDrawRedPacket"));
    QCOMPARE(emitted.first().bytes, delivered);
    // Delivered once, and the reply is released afterwards.
    QTRY_COMPARE(http->networkAccessManager()->findChildren<QNetworkReply *>().size(), 0);
    // Still one after the reply was freed, so no second signal followed.
    QCOMPARE(emitted.size(), 1);
    server->releaseHeld();
}

// A connection closed within the body is not always reported as an error (the close seen with the
// body's last bytes ends the reply as if no length had been announced): the announced length
// tells a body cut short from a whole one wherever it counts the bytes as read.
void TestHttpUtil::cutShortBodies_data()
{
    QTest::addColumn<QByteArray>("contentLength"); // null: not announced
    QTest::addColumn<QByteArray>("encoding");      // null: none
    QTest::addColumn<int>("received");
    QTest::addColumn<bool>("whole");
    // 36 bytes announced and 36 read: whole. Reading 18 or 0 of them is cut short.
    QTest::newRow("announced and reached") << QByteArray("36") << QByteArray() << 36 << true;
    QTest::newRow("announced, cut short") << QByteArray("36") << QByteArray() << 18 << false;
    QTest::newRow("announced, cut before any byte") << QByteArray("36") << QByteArray() << 0 << false;
    QTest::newRow("announced empty") << QByteArray("0") << QByteArray() << 0 << true;
    QTest::newRow("identity coding, cut short") << QByteArray("36") << QByteArray("identity") << 18 << false;
    // With no length announced there is nothing to compare, so any count is taken as whole.
    QTest::newRow("not announced") << QByteArray() << QByteArray() << 18 << true;
    // The length of a coded body counts the coded bytes, not those read.
    QTest::newRow("gzip coding") << QByteArray("27") << QByteArray("gzip") << 7 << true;
}

void TestHttpUtil::cutShortBodies()
{
    QFETCH(QByteArray, contentLength);
    QFETCH(QByteArray, encoding);
    QFETCH(int, received);
    QFETCH(bool, whole);
    const HeadersOnlyReply reply(contentLength, encoding);
    // Only the headers and the count passed here decide the answer; the reply holds no body.
    QCOMPARE(vantrel::common::bodyComplete(&reply, received), whole);
}

void TestHttpUtil::nestedSyncCallKeepsOuterReply()
{
    // The outer reply arrives while an inner call still waits, and the outer time limit runs out
    // before the inner call returns: the outer call still reports its reply.
    server->setReply("/outer", {200, R"({"who":"outer"})", "application/json", 300});
    server->setReply("/inner", {200, R"({"who":"inner"})", "application/json", 2000});
    http->setRequestTimeout(1000);
    QStringList order;
    QByteArray inner;
    // Runs at 50 ms, inside the outer call's wait. The inner call nests a second wait and returns
    // near 2050 ms, after the outer reply at 300 ms and after the outer limit of 1000 ms.
    QTimer::singleShot(50, this, [&] {
        // Raised first, so the inner call's 2000 ms reply fits inside the limit it starts with.
        http->setRequestTimeout(5000);
        inner = http->getRoomId(base() + "/inner?lesson_id=1");
        order << "inner";
    });
    const QByteArray outer = http->getCourseStatus(base() + "/outer?lesson_id=1");
    order << "outer";
    // The inner call finishes first, because the outer one cannot return until the nested wait
    // unwinds.
    QCOMPARE(order, (QStringList{"inner", "outer"}));
    QCOMPARE(inner, QByteArray(R"({"who":"inner"})"));
    QCOMPARE(outer, QByteArray(R"({"who":"outer"})"));
    QVERIFY(!logHas("网络请求超时..."));
}

void TestHttpUtil::asyncRepliesCarryTheirOwnParticipant()
{
    // The reply echoes the query, so each signal's bytes show which request they answer; the
    // uIds=1 reply is held back 600 ms.
    server->setResponder([](const RecordedRequest &r) {
        // The first participant's answer comes last.
        const bool first = r.query.find("uIds=1") != std::string::npos;
        return CannedReply{200, "{\"for\":\"" + r.query + "\"}", "application/json", first ? 600 : 0};
    });
    QString a = "ch_1_0", b = "ch_2_0";
    http->getUserInfo(a, base() + "/users?uIds=1&live_room_id=ch");
    http->getUserInfo(b, base() + "/users?uIds=2&live_room_id=ch");
    // Changing the caller's string after the call must not change the id emitted later, so
    // HttpUtil must keep its own copy.
    a = "changed by the caller";
    QTRY_COMPARE(emitted.size(), 2);
    // The second request is answered first, so its signal is recorded first, still paired with its
    // own id.
    QCOMPARE(emitted.at(0).unifiedId, QString("ch_2_0"));
    QCOMPARE(emitted.at(0).bytes, QByteArray(R"({"for":"uIds=2&live_room_id=ch"})"));
    QCOMPARE(emitted.at(1).unifiedId, QString("ch_1_0"));
    QCOMPARE(emitted.at(1).bytes, QByteArray(R"({"for":"uIds=1&live_room_id=ch"})"));
}

void TestHttpUtil::headPhotoDeliversBytes()
{
    // A binary body with embedded zero bytes; the explicit length of 17 keeps them in the string.
    const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0binary", 17);
    server->setReply("/a.jpg", {200, jpeg, "image/jpeg"});
    server->setReply("/missing.jpg", {404, "<html>not found</html>", "text/html"});
    QString id = "ch_3_0", other = "ch_4_0";
    http->getHeadPhoto(id, base() + "/a.jpg");
    http->getHeadPhoto(other, base() + "/missing.jpg");
    QTRY_COMPARE(emitted.size(), 2);
    for (const Emitted &e : qAsConst(emitted)) {
        QCOMPARE(e.signal, QString("headPhoto"));
        // The 404 page is delivered as an empty array, not as the page.
        QCOMPARE(e.bytes, e.unifiedId == "ch_3_0" ? QByteArray::fromStdString(jpeg) : QByteArray());
    }
    // Photo requests carry none of HttpUtil's own header lines.
    for (const RecordedRequest &r : server->requests())
        QVERIFY(ownHeaderNames(r).isEmpty());
}

// Photo addresses come from other participants: only the service itself may be on loopback or in a
// private network.
void TestHttpUtil::photoAddressRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fetchable");
    // The service's port: known once the server runs.
    const QString p = "{port}";
    // clang-format off
    QTest::newRow("the service's own photo")   << "http://127.0.0.1:" + p + "/avatar/1.png" << true;
    QTest::newRow("public name, https")        << "https://img.example.com/a.png"          << true;
    QTest::newRow("public name, http")         << "http://img.example.com:8080/a.png"      << true;
    QTest::newRow("public address")            << "http://93.184.216.34/a.png"             << true;
    QTest::newRow("loopback, other port")      << "http://127.0.0.1:1/forged.png"          << false;
    QTest::newRow("loopback, default port")    << "http://127.0.0.1/forged.png"            << false;
    QTest::newRow("loopback, other address")   << "http://127.0.0.2:" + p + "/a.png"       << false;
    // A host written as one decimal number must be treated as the loopback address it encodes.
    QTest::newRow("loopback as a number")      << "http://2130706433/a.png"                << false;
    QTest::newRow("localhost")                 << "http://localhost:" + p + "/a.png"       << false;
    QTest::newRow("name under localhost")      << "http://x.localhost/a.png"               << false;
    QTest::newRow("IPv6 loopback")             << "http://[::1]:" + p + "/a.png"           << false;
    QTest::newRow("IPv4-mapped loopback")      << "http://[::ffff:127.0.0.1]/a.png"        << false;
    QTest::newRow("private 10/8")              << "http://10.1.2.3/a.png"                  << false;
    QTest::newRow("private 172.16/12")         << "http://172.20.0.1/a.png"                << false;
    QTest::newRow("private 192.168/16")        << "https://192.168.1.1/a.png"              << false;
    QTest::newRow("link-local metadata")       << "http://169.254.169.254/latest"          << false;
    QTest::newRow("shared address space")      << "http://100.64.0.1/a.png"                << false;
    QTest::newRow("unspecified")               << "http://0.0.0.0/a.png"                   << false;
    QTest::newRow("IPv6 unique local")         << "http://[fd00::1]/a.png"                 << false;
    QTest::newRow("IPv6 link-local")           << "http://[fe80::1]/a.png"                 << false;
    QTest::newRow("single-label name")         << "http://intranet/a.png"                  << false;
    // Credentials in the address are refused even on an otherwise accepted host.
    QTest::newRow("user info")                 << "https://u:p@img.example.com/a.png"      << false;
    QTest::newRow("ftp")                       << "ftp://img.example.com/a.png"            << false;
    QTest::newRow("file")                      << "file:///etc/passwd"                     << false;
    QTest::newRow("data")                      << "data:image/png;base64,AAAA"             << false;
    QTest::newRow("no host")                   << "http:///a.png"                          << false;
    QTest::newRow("empty")                     << ""                                       << false;
    // clang-format on
}

// Only the address rule is exercised; no request is made.
void TestHttpUtil::photoAddressRule()
{
    QFETCH(QString, url);
    QFETCH(bool, fetchable);
    // Rows with {port} get the running server's port, so the service's own address matches while
    // its neighbours differ only by port or host.
    url.replace("{port}", QString::number(server->port()));
    QCOMPARE(HttpUtil::isFetchablePhotoUrl(url), fetchable);
}

// A forger's server on another loopback port gets no request; the service's photo still comes.
void TestHttpUtil::photoElsewhereOnLoopbackIsNotFetched()
{
    // A second loopback server on its own port, not the service's.
    RecordingServer forger;
    QVERIFY(forger.isRunning());
    server->setReply("/a.png", {200, "PNG", "image/png"});
    QString forged = "ch_5_0", real = "ch_6_0";
    http->getHeadPhoto(forged, QString::fromStdString(forger.baseUrl()) + "/forged.png");
    http->getHeadPhoto(real, base() + "/a.png");
    // The first signal awaited must be the real photo's, and the other server must have seen no
    // request at all.
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().unifiedId, QString("ch_6_0"));
    QCOMPARE(emitted.first().bytes, QByteArray("PNG"));
    QCOMPARE(forger.requestCount(), size_t(0));
}

void TestHttpUtil::photoSizeCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("delivered");
    // A photo of exactly kMaxPhotoBytes is delivered; one byte more is dropped.
    QTest::newRow("just the cap") << HttpUtil::kMaxPhotoBytes << true;
    QTest::newRow("one byte more") << HttpUtil::kMaxPhotoBytes + 1 << false;
    QTest::newRow("ten times the cap") << HttpUtil::kMaxPhotoBytes * 10 << false;
}

// A photo beyond the cap is abandoned and delivers nothing; one within it arrives whole.
void TestHttpUtil::photoSizeCap()
{
    QFETCH(qint64, size);
    QFETCH(bool, delivered);
    server->setReply("/big.png", {200, std::string(size_t(size), 'p'), "image/png"});
    QString id = "ch_7_0";
    http->getHeadPhoto(id, base() + "/big.png");
    QTRY_COMPARE(emitted.size(), 1);
    // An over-cap photo still emits once, with an empty array.
    QCOMPARE(emitted.first().bytes.size(), delivered ? int(size) : 0);
}

// A participant has at most one look-up and one photo in flight; once they are answered, a new
// request goes out again.
void TestHttpUtil::onePerParticipantInFlight()
{
    // 500 ms delays keep the first requests in flight while the repeats are made.
    server->setReply("/users", {200, R"({"code":0})", "application/json", 500});
    server->setReply("/a.png", {200, "PNG", "image/png", 500});
    QString id = "ch_8_0", other = "ch_9_0";
    for (int i = 0; i < 5; ++i) {
        http->getUserInfo(id, base() + "/users?uIds=8&live_room_id=ch");
        http->getHeadPhoto(id, base() + "/a.png");
    }
    http->getUserInfo(other, base() + "/users?uIds=9&live_room_id=ch");
    // Five look-ups and five photos for one participant give one request each, plus the other
    // participant's look-up: 3 requests and 3 signals.
    QTRY_COMPARE(emitted.size(), 3);
    QCOMPARE(server->requestCount(), size_t(3));
    http->getUserInfo(id, base() + "/users?uIds=8&live_room_id=ch");
    http->getHeadPhoto(id, base() + "/a.png");
    // Once answered, the participant can ask again: two more requests and signals, five of each in
    // all.
    QTRY_COMPARE(emitted.size(), 5);
    QCOMPARE(server->requestCount(), size_t(5));
}

// A photo that keeps the connection open is given up after the request time limit, and the
// participant may be asked for again.
void TestHttpUtil::photoTrickleIsGivenUp()
{
    CannedReply never;
    never.mode = CannedReply::Mode::NeverAnswer;
    server->setReply("/slow.png", never);
    // A 1000 ms limit ends the never-answering photo with an empty signal.
    http->setRequestTimeout(1000);
    QString id = "ch_10_0";
    http->getHeadPhoto(id, base() + "/slow.png");
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().bytes, QByteArray());
    // The second request must reach the server, which shows the participant was cleared after the
    // give-up.
    server->releaseHeld();
    http->getHeadPhoto(id, base() + "/slow.png");
    QTRY_COMPARE(server->requestCount(), size_t(2));
    QTRY_COMPARE(emitted.size(), 2);
    server->releaseHeld();
}

void TestHttpUtil::unreceivedAsyncReplyIsFreed()
{
    // With nobody connected the reply's array is released instead of leaking; the reply too.
    QObject::disconnect(http, &HttpUtil::finishCanAssessment, this, nullptr);
    http->canAssessment(base() + "/can?classCourseId=1&studentId=2");
    QTRY_COMPARE(server->requestCount(), size_t(1));
    QTRY_COMPARE(http->networkAccessManager()->findChildren<QNetworkReply *>().size(), 0);
    connect(http, &HttpUtil::finishCanAssessment, this, [this](QByteArray *b) {
        emitted.append({"finishCanAssessment", {}, *b});
        delete b;
    });
    QVERIFY(emitted.isEmpty());
}

void TestHttpUtil::selfSignedHttpsIsRefused()
{
    // true asks for HTTPS with a self-signed certificate; the server does not start when no
    // certificate can be made.
    RecordingServer tls(true);
    if (!tls.isRunning())
        QSKIP("no certificate could be made (openssl missing)");
    const QString url = QString::fromStdString(tls.baseUrl());
    // The synchronous GET and POST both return empty, the asynchronous GET emits empty, and the
    // server records no request, since the certificate is refused before any request goes out.
    QCOMPARE(http->getCourseStatus(url + "/status?lesson_id=1"), QByteArray());
    QVERIFY(logHas("网络请求错误..."));
    QCOMPARE(http->answer(url + "/answer"), QByteArray());
    http->signIn(url + "/clock?lesson_id=1&student_id=2");
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().bytes, QByteArray());
    QCOMPARE(tls.requestCount(), size_t(0));
}

void TestHttpUtil::logsCarryNoSecrets()
{
    // Tokens sit at nested depths of the reply, so redaction must reach inside objects.
    server->setDefaultReply({200, R"({"code":0,"value":{"token":"reply-token-xyz","current":{"userId":1}},
        "data":{"conf":{"liveConfData":{"student":{"token":"rtc-token-xyz"}}}}})"});
    http->login(base() + "/login", "13800000000", "pass-xyz&=");
    http->loginFast(base() + "/fast", "13800000000", "code-xyz");
    http->getRoomId(base() + "/room?lesson_id=1");
    http->microphoneEnd(base() + "/mic?a=1", false);
    QTRY_COMPARE(server->requestCount(), size_t(4));
    const QString all = g_log.join('\n');
    // Checked against the joined log: the password and code sent, both reply tokens, the session
    // token from the properties, and the signing key.
    for (const char *secret : {"pass-xyz", "code-xyz", "reply-token-xyz", "rtc-token-xyz", "tok-secret",
                               "9e267fd4fcad12fec03eee490fe9f331"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    QVERIFY(logHas("请求结果："));
    // Secrets are replaced by a marker, and a byte count is logged.
    QVERIFY(logHas("<redacted>"));
    QVERIFY(logHas("bytes:"));
    // getRoomId's header lines: all but the signature.
    QVERIFY(logHas("appKey: 5830917264019375628"));
    QVERIFY(!logHas("signature:"));
}

void TestHttpUtil::asyncVersionLogsAndReturnsAtOnce()
{
    // The 500 ms delay lets the test observe that the call returns before the reply exists.
    server->setDefaultReply({200, R"({"code":0})", "application/json", 500});
    const QByteArray result = http->getVersion(base() + "/v?source=4", true);
    QVERIFY(result.isEmpty());
    QVERIFY(emitted.isEmpty());
    // The fetch and the key are logged at call time, before any reply.
    QVERIFY(logHas("正在获取版本"));
    QVERIFY(logHas("appKey:5830917264019375628"));
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().bytes, QByteArray(R"({"code":0})"));
}

void TestHttpUtil::quitEndsSyncWait()
{
    // A server that never answers keeps the synchronous call waiting.
    server->setDefaultReply({200, "", "application/json", 0, CannedReply::Mode::NeverAnswer});
    // Quitting at 200 ms must end the wait early, with an empty result and none of the three
    // outcome lines.
    QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(http->getCourseStatus(base() + "/status?lesson_id=1"), QByteArray());
    // Far below the 30-second request limit that init sets.
    QVERIFY(clock.elapsed() < 20000);
    QVERIFY(!logHas("网络请求超时..."));
    QVERIFY(!logHas("网络请求错误..."));
    QVERIFY(!logHas("请求结果："));
    server->releaseHeld();
    // Let the application run again for the test's own clean-up.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    // exec returns once the queued quit is processed, which lets the event loop run again before
    // cleanup's QTRY_COMPARE.
    QCoreApplication::instance()->exec();
}

QTEST_GUILESS_MAIN(TestHttpUtil)
#include "tst_httputil.moc"
