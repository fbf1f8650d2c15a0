// The real service client against lessonsim, the local lesson service: every operation reaches it
// with the headers in order and a signature that its own check accepts, and the client gets the
// reply the service gave.
#include "controllertest.h"
#include "endpointtable.h"
#include "kit/appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "keyvaluestore.h"
#include "lessonsim.h"
#include "settingutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using lessonsim::LessonSim;
namespace Code = lessonsim::Code;

namespace {

// Header names the client sets itself. Headers added by Qt's network stack are filtered out, so a
// comparison sees only these.
const QStringList kVocabulary = {"appKey", "userId",  "token",     "did",         "deviceId",
                                 "os",     "version", "signature", "content-type"};

// Keeps the recorded wire order of the matching headers, so a comparison against the table's list
// also checks their order.
QStringList ownHeaderNames(const lessonsim::RecordedRequest &r)
{
    QStringList names;
    for (const QByteArray &name : r.headerNames()) {
        if (kVocabulary.contains(QString::fromLatin1(name)))
            names << QString::fromLatin1(name);
    }
    return names;
}

// Endpoint addresses and other settings are read from application properties; an unset property
// gives an empty string.
QString url(const char *property)
{
    return QCoreApplication::instance()->property(property).toString();
}

// Returns -1 when the reply is not a JSON object or has no code key. This keeps "no code" apart
// from a real code 0.
int codeOf(const QByteArray &reply)
{
    QVariantMap map;
    if (!JsonUtil::getDataInfo(reply, map) || !map.contains("code"))
        return -1;
    return map.value("code").toInt();
}

} // namespace

class TestServiceLessonSim : public QObject
{
    Q_OBJECT

private:
    // Created with the test object and removed with it; initTestCase points the program's
    // configuration at it.
    QTemporaryDir m_config;
    // A fresh lessonsim for each test: started in init and destroyed in cleanup.
    std::unique_ptr<LessonSim> sim;
    // The client is a singleton, so its signal connections are made once in initTestCase and serve
    // every test.
    HttpUtil *http = HttpUtil::getInstance();
    // Pairs of signal label and reply bytes in arrival order. Tests wait on its size and check the
    // label and content.
    QList<QPair<QString, QByteArray>> emitted;
    bool loadDemo(const std::function<void(QJsonObject &)> &change = {});
    void logIn();
    void enterLesson(int lessonId);
    lessonsim::RecordedRequest lastRequest(const QString &operation);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void accountFlow();
    void passwordFormValues_data();
    void passwordFormValues();
    void wrongSignatureRefused();
    void enterLiveReplies_data();
    void enterLiveReplies();
    void ratingCommentArrivesIntact();
    void redPacketWonThenAllGone();
    void participantAvatar();
};

// change edits the scenario JSON before it is loaded. A failure is logged with its reason and
// returns false, so the caller's QVERIFY fails.
bool TestServiceLessonSim::loadDemo(const std::function<void(QJsonObject &)> &change)
{
    QString error;
    const bool ok = loadDemoScenario(*sim, change, &error);
    if (!ok)
        qWarning() << "scenario:" << error;
    return ok;
}

// Each handler copies the reply and then deletes the QByteArray the signal passed, so these
// handlers own it. userInfo and headPhoto prefix the label with the cell id, which gives row
// labels such as "userInfo:lesson3101_52002_0".
void TestServiceLessonSim::initTestCase()
{
    QVERIFY(m_config.isValid());
    useConfigDir(m_config.path());
    connect(http, &HttpUtil::finishVersion, this, [this](QByteArray *b) {
        emitted.append({"finishVersion", *b});
        delete b;
    });
    connect(http, &HttpUtil::userInfo, this, [this](QString &id, QByteArray *b) {
        emitted.append({"userInfo:" + id, *b});
        delete b;
    });
    connect(http, &HttpUtil::headPhoto, this, [this](QString &id, QByteArray *b) {
        emitted.append({"headPhoto:" + id, *b});
        delete b;
    });
    connect(http, &HttpUtil::loginStatus, this, [this](QByteArray *b) {
        emitted.append({"loginStatus", *b});
        delete b;
    });
    connect(http, &HttpUtil::finishSignIn, this, [this](QByteArray *b) {
        emitted.append({"finishSignIn", *b});
        delete b;
    });
    connect(http, &HttpUtil::finishMicrophoneEnd, this, [this](QByteArray *b) {
        emitted.append({"finishMicrophoneEnd", *b});
        delete b;
    });
    connect(http, &HttpUtil::finishDrawRedPacket, this, [this](QByteArray *b) {
        emitted.append({"finishDrawRedPacket", *b});
        delete b;
    });
    connect(http, &HttpUtil::finishCanAssessment, this, [this](QByteArray *b) {
        emitted.append({"finishCanAssessment", *b});
        delete b;
    });
    connect(http, &HttpUtil::finishCurriculumAssessment, this, [this](QByteArray *b) {
        emitted.append({"finishCurriculumAssessment", *b});
        delete b;
    });
}

// emitted is cleared after the new lessonsim starts, so replies from an earlier test never count
// here.
void TestServiceLessonSim::init()
{
    QString error;
    sim = startLessonSim(nullptr, &error);
    QVERIFY2(sim, qPrintable(error));
    // The program's own configuration step, pointed at lessonsim by the stored test address.
    QVERIFY(storeProgramAddress(*sim));
    emitted.clear();
}

void TestServiceLessonSim::cleanup()
{
    // No reply of this test may reach the next one.
    QTRY_COMPARE(http->networkAccessManager()->findChildren<QNetworkReply *>().size(), 0);
    // The reset comes only after the wait, so lessonsim stays up until every pending reply has
    // finished.
    sim.reset();
}

// Returns the latest recorded request for the operation. It waits up to 30 s for one to appear and
// gives a default RecordedRequest if none does, which then fails the later field checks.
lessonsim::RecordedRequest TestServiceLessonSim::lastRequest(const QString &operation)
{
    // lessonsim may finish its record just after the reply has left.
    (void)QTest::qWaitFor([&] { return !sim->requests(operation).isEmpty(); }, 30000);
    const auto list = sim->requests(operation);
    return list.isEmpty() ? lessonsim::RecordedRequest() : list.last();
}

void TestServiceLessonSim::logIn()
{
    QVariantMap map;
    QString error;
    QVERIFY2(logInThroughService(&map, &error), qPrintable(error));
    // As the login window stores them.
    QCoreApplication::instance()->setProperty("studentId", 0);
    // Also checks that the login reply carried a token.
    QVERIFY(!map.value("token").toString().isEmpty());
}

void TestServiceLessonSim::enterLesson(int lessonId)
{
    // As the course page bridge does for "CHAT".
    QString error;
    // Uses student 52001, which the wire expectations in operations also carry.
    QVERIFY2(enterLessonThroughService(lessonId, 52001, &error), qPrintable(error));
}

// An empty signal means a synchronous call whose return value is the reply; otherwise the reply
// must arrive through that signal. getVersion and microphoneEnd appear twice, so the data tag
// rather than op tells the sync and async rows apart.
void TestServiceLessonSim::operations_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("signal"); // "" for a synchronous operation

    // Method and header lines as the service's table gives them.
    auto row = [](const char *tag, const char *op, const QString &signal) {
        // Expected method and header list come from the service's endpoint table instead of being
        // written again here.
        const endpointtable::Endpoint &e = endpointtable::of(QString::fromLatin1(op));
        QTest::newRow(tag) << op << e.method << e.headers << signal;
    };
    // clang-format off
    row("getVersion", "getVersion", "");
    row("getVersion async", "getVersion", "finishVersion");
    row("getVerification", "getVerification", "");
    row("loginFast", "loginFast", "");
    row("login", "login", "");
    row("getLoginStatus", "getLoginStatus", "loginStatus");
    row("getCourseStatus", "getCourseStatus", "");
    row("getRoomId", "getRoomId", "");
    row("enterLive", "enterLive", "");
    row("getUserInfo", "getUserInfo", "userInfo:lesson3101_52002_0");
    row("signIn", "signIn", "finishSignIn");
    row("microphoneEnd", "microphoneEnd", "finishMicrophoneEnd");
    row("microphoneEnd sync", "microphoneEnd", "");
    row("drawRedPacket", "drawRedPacket", "finishDrawRedPacket");
    row("canAssessment", "canAssessment", "finishCanAssessment");
    row("curriculumAssessment", "curriculumAssessment", "finishCurriculumAssessment");
    row("answer", "answer", "");
    row("leaveLive", "leaveLive", "");
    row("logout", "logout", "");
    // clang-format on
}

void TestServiceLessonSim::operations()
{
    QFETCH(QString, op);
    QFETCH(QString, method);
    QFETCH(QStringList, headers);
    QFETCH(QString, signal);

    // Only the four account operations before login run without a session; every other operation
    // first logs in and enters lesson 3101.
    if (op != "getVersion" && op != "getVerification" && op != "loginFast" && op != "login") {
        logIn();
        enterLesson(3101);
    }
    const QString lesson = "3101", student = "52001";
    const QString tag = QTest::currentDataTag();
    QByteArray result;
    QString sms; // the code lessonsim issued; it forgets it once used
    if (tag == "getVersion")
        result = http->getVersion(url("versionUrl") + "?source=4", false);
    else if (tag == "getVersion async")
        http->getVersion(url("versionUrl") + "?source=4", true);
    else if (op == "getVerification")
        result = http->getVerification(url("obtainVerificationUrl"), kMobile);
    else if (op == "loginFast") {
        // Asking for a verification code first makes lessonsim issue the SMS code that loginFast
        // then sends.
        http->getVerification(url("obtainVerificationUrl"), kMobile);
        sms = sim->smsCode(kMobile);
        result = http->loginFast(url("loginFastUrl"), kMobile, sms);
    } else if (op == "login")
        result = http->login(url("loginUrl"), kMobile, kPassword);
    else if (op == "getLoginStatus")
        http->getLoginStatus(url("loginStatusUrl"));
    else if (op == "getCourseStatus")
        result = http->getCourseStatus(QString("%1?lesson_id=%2").arg(url("obtainRoomStatusUrl"), lesson));
    else if (op == "getRoomId")
        result = http->getRoomId(QString("%1?lesson_id=%2").arg(url("obtainRoomIdUrl"), lesson));
    else if (op == "enterLive")
        result = http->enterLive(url("enterLiveUrl"));
    else if (op == "getUserInfo") {
        QString cell = "lesson3101_52002_0";
        // The cell id is passed by non-const reference, so it has to be a named variable.
        http->getUserInfo(
            cell, QString("%1?uIds=%2&live_room_id=%3").arg(url("userInfoUrl"), "52002", url("channel")));
    } else if (op == "signIn")
        http->signIn(QString("%1?lesson_id=%2&student_id=%3").arg(url("signInUrl"), lesson, student));
    else if (op == "microphoneEnd")
        http->microphoneEnd(QString("%1?live_room_id=%2&responder_id=%3&student_id=%4")
                                .arg(url("microphoneEndUrl"), url("channel"), "r-1", student),
                            !signal.isEmpty());
    else if (op == "drawRedPacket") {
        // These properties supply the red packet fields that appear in the expected JSON body
        // below.
        QCoreApplication::instance()->setProperty("redPacketId", "rp-3101-1");
        QCoreApplication::instance()->setProperty("style", 1);
        http->drawRedPacket(url("redPacketUrl"));
    } else if (op == "canAssessment")
        http->canAssessment(
            QString("%1?classCourseId=%2&studentId=%3").arg(url("canAssessmentUrl"), lesson, student));
    else if (op == "curriculumAssessment") {
        QVariantMap params{{"labels", "认真,有趣"}, {"score", 5}, {"content", "很好"}};
        http->curriculumAssessment(url("curriculumAssessmentUrl"), params);
    } else if (op == "answer") {
        // The problem, selection and duration properties must match the values in the expected
        // answer body.
        QCoreApplication::instance()->setProperty("problemId", "p-3101-1");
        QCoreApplication::instance()->setProperty("select", "B");
        QCoreApplication::instance()->setProperty("duration", 9);
        result = http->answer(url("answerUrl"));
    } else if (op == "leaveLive")
        result = http->leaveLive(url("leaveLiveUrl"));
    else if (op == "logout")
        result = http->logout(url("logoutUrl"));

    // An async row must produce exactly one signal before the request record is checked.
    if (!signal.isEmpty())
        QTRY_COMPARE(emitted.size(), 1);
    const lessonsim::RecordedRequest r = lastRequest(op);
    QCOMPARE(r.operation, op);
    // The exact path and query (GET) or body (POST) on the wire.
    struct Wire
    {
        const char *urlProperty;
        QString text;
    };
    // %sms and %device are placeholders, replaced with the code lessonsim issued and the deviceId
    // property. getLoginStatus expects an empty query.
    const QMap<QString, Wire> wires{
        {"getVersion", {"versionUrl", "source=4"}},
        {"getVerification", {"obtainVerificationUrl", "busiType=1001&mobile=13800138000"}},
        {"loginFast", {"loginFastUrl", "checkCode=%sms&deviceId=%device&mobile=13800138000"}},
        {"login", {"loginUrl", "deviceId=%device&mobile=13800138000&password=vantrel2026"}},
        {"logout", {"logoutUrl", "mobile=13800138000"}},
        {"getLoginStatus", {"loginStatusUrl", ""}},
        {"getCourseStatus", {"obtainRoomStatusUrl", "lesson_id=3101"}},
        {"getRoomId", {"obtainRoomIdUrl", "lesson_id=3101"}},
        {"enterLive",
         {"enterLiveUrl", R"({"device":"3","lessonId":3101,"productId":3101,"studentId":52001})"}},
        {"leaveLive", {"leaveLiveUrl", "user_join_id=lesson3101_52001_0&studentId=52001"}},
        {"getUserInfo", {"userInfoUrl", "uIds=52002&live_room_id=lesson3101"}},
        {"signIn", {"signInUrl", "lesson_id=3101&student_id=52001"}},
        {"microphoneEnd", {"microphoneEndUrl", "live_room_id=lesson3101&responder_id=r-1&student_id=52001"}},
        {"drawRedPacket",
         {"redPacketUrl",
          R"({"lessonId":3101,"liveRoomId":"lesson3101","redPacketId":"rp-3101-1","studentId":52001,"style":1})"}},
        {"canAssessment", {"canAssessmentUrl", "classCourseId=3101&studentId=52001"}},
        {"curriculumAssessment",
         {"curriculumAssessmentUrl", R"({"userId":10086,"classId":0,"studentId":52001,"classCourseId":3101,
              "className":"","labels":"认真,有趣","score":5,"content":"很好"})"}},
        {"answer",
         {"answerUrl", R"({"answerScene":"0","businessType":"8193","duration":9,"problemId":"p-3101-1",
              "select":"B","studentId":"52001","userId":"10086","userName":"林小帆","liveRoomId":"lesson3101"})"}},
    };
    const Wire wire = wires.value(op);
    QString expected = wire.text;
    expected.replace("%sms", sms).replace("%device", url("deviceId"));
    // Only the path is taken from the configured address; the query or body is checked against the
    // wire text below.
    QCOMPARE(QString::fromUtf8(r.path), QUrl(url(wire.urlProperty)).path());
    if (method == "GET") {
        QCOMPARE(QString::fromUtf8(r.query), expected);
    } else if (expected.startsWith('{')) {
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 QJsonDocument::fromJson(expected.toUtf8()).object());
    } else {
        QCOMPARE(QString::fromUtf8(r.body), expected);
    }
    QCOMPARE(QString::fromLatin1(r.method), method);
    QCOMPARE(ownHeaderNames(r), headers);
    // The reply text serves as the failure message, so a refused signature or error code shows
    // what lessonsim answered.
    QVERIFY2(r.signatureOk, r.reply.constData());
    QVERIFY2(r.code == Code::Ok, r.reply.constData());
    if (signal.isEmpty()) {
        // The microphoneEnd branch never stores a return value in result, so that row has nothing
        // to compare.
        if (tag != "microphoneEnd sync")
            QCOMPARE(result, r.reply);
        // A short wait gives any stray signal from a synchronous call time to arrive before
        // checking that none was emitted.
        QTest::qWait(20);
        QVERIFY(emitted.isEmpty());
    } else {
        QCOMPARE(emitted.first().first, signal);
        QCOMPARE(emitted.first().second, r.reply);
    }
}

void TestServiceLessonSim::accountFlow()
{
    QVariantMap code;
    // A verification code must be requested before lessonsim can accept an SMS login.
    QVERIFY(JsonUtil::getCodeInfo(http->getVerification(url("obtainVerificationUrl"), kMobile), code));
    QCOMPARE(code.value("code").toInt(), 0);
    const QString sms = sim->smsCode(kMobile);
    QVERIFY(!sms.isEmpty());

    QVariantMap login;
    QVERIFY(JsonUtil::getLoginInfo(http->loginFast(url("loginFastUrl"), kMobile, "000000"), login));
    QVERIFY(login.value("code").toInt() != 0); // a wrong code is refused
    login.clear();
    QVERIFY(JsonUtil::getLoginInfo(http->loginFast(url("loginFastUrl"), kMobile, sms), login));
    QCOMPARE(login.value("code").toInt(), 0);
    QCOMPARE(login.value("mobile").toString(), QString::fromLatin1(kMobile));
    QCOMPARE(login.value("userId").toInt(), 10086);
    QCOMPARE(login.value("token").toString(), sim->token(kMobile));
    // Two logins are recorded: the refused wrong code and the accepted one. The last one must be
    // of kind "sms".
    QTRY_COMPARE(sim->logins().size(), 2);
    QCOMPARE(sim->logins().constLast().kind, QString("sms"));
    QCOMPARE(sim->logins().constLast().deviceId, url("deviceId")); // sent from the property
    // The session from the login reply is stored in application properties before the status
    // checks.
    QCoreApplication::instance()->setProperty("token", login.value("token"));
    QCoreApplication::instance()->setProperty("userId", login.value("userId"));
    QCoreApplication::instance()->setProperty("mobile", login.value("mobile"));

    // Still logged in; then logged in elsewhere.
    http->getLoginStatus(url("loginStatusUrl"));
    QTRY_COMPARE(emitted.size(), 1);
    QVariantMap status;
    QVERIFY(JsonUtil::getDataInfo(emitted.takeFirst().second, status));
    QCOMPARE(status.value("code").toInt(), 0);
    // After lessonsim moves the session elsewhere, the status reply is expected to carry value 1
    // and a course request to fail with a nonzero code.
    QVERIFY(sim->logInElsewhere(kMobile));
    http->getLoginStatus(url("loginStatusUrl"));
    QTRY_COMPARE(emitted.size(), 1);
    QVERIFY(emitted.first().second.contains("\"value\":1"));
    QVERIFY(codeOf(http->getCourseStatus(url("obtainRoomStatusUrl") + "?lesson_id=3101")) != 0);
}

// Passwords with characters that form encoding changes: ampersand, equals, plus, blank, percent
// and non-ASCII text.
void TestServiceLessonSim::passwordFormValues_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ampersand and equals") << "p&ss=word";
    QTest::newRow("plus and blank") << "a+b c";
    QTest::newRow("percent") << "100%25%";
    QTest::newRow("chinese") << "密码12";
}

void TestServiceLessonSim::passwordFormValues()
{
    QFETCH(QString, password);
    // Gives the first pupil in the scenario this password, so the login below must carry it
    // unchanged.
    QVERIFY(loadDemo([&](QJsonObject &s) {
        QJsonArray pupils = s.value("pupils").toArray();
        QJsonObject pupil = pupils.at(0).toObject();
        pupil.insert("password", password);
        pupils.replace(0, pupil);
        s.insert("pupils", pupils);
    }));
    QVariantMap map;
    // The login must succeed, be recorded as accepted and carry a signature lessonsim accepts.
    QVERIFY(JsonUtil::getLoginInfo(http->login(url("loginUrl"), kMobile, password), map));
    QCOMPARE(map.value("code").toInt(), 0);
    QTRY_VERIFY(!sim->logins().isEmpty());
    QVERIFY(sim->logins().constLast().accepted);
    QVERIFY(lastRequest("login").signatureOk);
    // A password that differs only where the form encoding matters is refused.
    map.clear();
    QVERIFY(JsonUtil::getLoginInfo(http->login(url("loginUrl"), kMobile, password + "&"), map));
    QCOMPARE(map.value("code").toInt(), int(Code::BadCredentials));
}

// With the strSecret property replaced, the test expects lessonsim to answer BadSignature, to
// record the signature as not accepted, and getVersionInfo to store no versionCode from that
// refusal.
void TestServiceLessonSim::wrongSignatureRefused()
{
    QCoreApplication::instance()->setProperty("strSecret", "0000000000000000000000000000000f");
    const QByteArray reply = http->getVersion(url("versionUrl") + "?source=4", false);
    QCOMPARE(codeOf(reply), int(Code::BadSignature));
    QVERIFY(!lastRequest("getVersion").signatureOk);
    QVariantMap version;
    JsonUtil::getVersionInfo(reply, version);
    QVERIFY(!version.contains("versionCode"));
}

void TestServiceLessonSim::enterLiveReplies_data()
{
    // Each row gives a lesson, its live mode, channel, and the host and notice user ids the
    // scenario assigns.
    QTest::addColumn<int>("lessonId");
    QTest::addColumn<int>("liveMode");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("hostUserId");
    QTest::addColumn<int>("rtmUserId");
    QTest::newRow("three-pane") << 3101 << 4 << "lesson3101" << 90001 << 90004;
    QTest::newRow("two-pane") << 3102 << 5 << "lesson3102" << 90011 << 90014;
}

void TestServiceLessonSim::enterLiveReplies()
{
    QFETCH(int, lessonId);
    QFETCH(int, liveMode);
    QFETCH(QString, channel);
    QFETCH(int, hostUserId);
    QFETCH(int, rtmUserId);
    logIn();
    QCoreApplication::instance()->setProperty("lessonId", lessonId);
    QCoreApplication::instance()->setProperty("productId", lessonId);
    QCoreApplication::instance()->setProperty("studentId", 52001);
    QVariantMap map;
    // getRoomId and then enterLive are parsed into the same map, in the same order as the chat
    // flow; the join id must be present before entering.
    QVERIFY(JsonUtil::getRoomIdInfo(
        http->getRoomId(QString("%1?lesson_id=%2").arg(url("obtainRoomIdUrl")).arg(lessonId)), map));
    const QString joinId = map.value("userJoinLiveRoomId").toString();
    QVERIFY(!joinId.isEmpty());
    QVERIFY(JsonUtil::getEnterLiveInfo(http->enterLive(url("enterLiveUrl")), map));
    QCOMPARE(map.value("code").toInt(), 0);
    QCOMPARE(map.value("liveMode").toInt(), liveMode);
    QCOMPARE(map.value("channel").toString(), channel);
    QCOMPARE(map.value("hostUserId").toInt(), hostUserId);
    // The scenario gives window and video ids one and two above the host id.
    QCOMPARE(map.value("windowUserId").toInt(), hostUserId + 1);
    QCOMPARE(map.value("videoUserId").toInt(), hostUserId + 2);
    QCOMPARE(map.value("rtmUserId").toInt(), rtmUserId);
    QVERIFY(!map.value("rtcToken").toString().isEmpty());
    QVERIFY(!map.value("rtmToken").toString().isEmpty());
    // The recorded enterLive body must carry the lessonId property and device "3".
    const QJsonObject body = QJsonDocument::fromJson(lastRequest("enterLive").body).object();
    QCOMPARE(body.value("lessonId").toInt(), lessonId);
    QCOMPARE(body.value("device").toString(), QString("3"));
}

void TestServiceLessonSim::ratingCommentArrivesIntact()
{
    logIn();
    enterLesson(3101);
    // The comment holds a quote, a backslash, a percent sequence and a newline, all of which must
    // reach lessonsim unchanged inside the JSON body.
    const QString comment = "老师讲得\"很好\"\\ 下次%8再来\n第二行";
    QVariantMap params{{"labels", "a\"b,%9"}, {"score", 4}, {"content", comment}};
    http->curriculumAssessment(url("curriculumAssessmentUrl"), params);
    QTRY_COMPARE(sim->ratings().size(), 1);
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(codeOf(emitted.first().second), 0);
    const QJsonObject body = sim->ratings().first().body;
    QCOMPARE(body.value("content").toString(), comment);
    QCOMPARE(body.value("labels").toString(), QString("a\"b,%9"));
    // score must arrive as a JSON number, not as text.
    QVERIFY(body.value("score").isDouble());
    QCOMPARE(body.value("score").toInt(), 4);
    QCOMPARE(body.value("classId").toInt(), 0);
    QCOMPARE(body.value("className").toString(), QString());
}

void TestServiceLessonSim::redPacketWonThenAllGone()
{
    logIn();
    enterLesson(3101);
    QCoreApplication::instance()->setProperty("redPacketId", "rp-3101-1");
    QCoreApplication::instance()->setProperty("style", 1);
    // The first draw of "rp-3101-1" is expected to win. takeFirst empties emitted, so the second
    // draw again waits for a count of 1.
    http->drawRedPacket(url("redPacketUrl"));
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(codeOf(emitted.takeFirst().second), 0);
    QTRY_COMPARE(sim->redPacketClaims().size(), 1);
    QVERIFY(sim->redPacketClaims().at(0).won);

    // Setting the rain packet's remaining count to 0 makes the next draw return RedPacketGone, and
    // lessonsim records it as a claim that did not win.
    QVERIFY(sim->setRedPacketRemaining("rp-3101-rain", 0));
    QCoreApplication::instance()->setProperty("redPacketId", "rp-3101-rain");
    QCoreApplication::instance()->setProperty("style", 2);
    http->drawRedPacket(url("redPacketUrl"));
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(codeOf(emitted.first().second), int(Code::RedPacketGone));
    QTRY_COMPARE(sim->redPacketClaims().size(), 2);
    QVERIFY(!sim->redPacketClaims().at(1).won);
}

void TestServiceLessonSim::participantAvatar()
{
    logIn();
    enterLesson(3101);
    QString cell = "lesson3101_52002_0";
    // The user info reply must give an avatar address served by lessonsim itself, which the head
    // photo request then fetches.
    http->getUserInfo(cell, QString("%1?uIds=52002&live_room_id=%2").arg(url("userInfoUrl"), url("channel")));
    QTRY_COMPARE(emitted.size(), 1);
    QVariantMap user;
    QVERIFY(JsonUtil::getUserInfo(emitted.takeFirst().second, user));
    QCOMPARE(user.value("name").toString(), QString("王小雨"));
    const QString avatar = user.value("avatar").toString();
    QVERIFY(avatar.startsWith(sim->baseUrl()));

    http->getHeadPhoto(cell, avatar);
    QTRY_COMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().first, QString("headPhoto:lesson3101_52002_0"));
    // The head photo bytes must decode as an image, and that request must carry none of the
    // client's own headers.
    QVERIFY(!QImage::fromData(emitted.first().second).isNull());
    QVERIFY(ownHeaderNames(lastRequest("getHeadPhoto")).isEmpty());
}

// Creates a QCoreApplication, which the property reads and the network event loop need, but no
// GUI.
QTEST_GUILESS_MAIN(TestServiceLessonSim)
#include "tst_servicelessonsim.moc"
