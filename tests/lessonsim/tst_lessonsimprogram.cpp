// The lessonsim program as the demo starts it, and lessonsim against Qt's own HTTP client (the
// one Vantrel uses): header order and URL encoding as they really arrive.

#include "lessonsim.h"
#include "lessonsimclient.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include "brokerfixture.h"
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testclient;

namespace {

// Path of the demo scenario, built at compile time from the source-directory macro; every test
// that starts the program passes it with --scenario.
const QString kDemo = QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json");
// The lessonsim executable in the build output directory, started as a child process through
// QProcess.
const QString kProgram = QStringLiteral(VANTREL_OUT_DIR "/lessonsim");

// Sends a GET, or a POST of postBody when post is true, and returns the whole reply body; if the
// reply has not finished within 30 seconds it returns an empty array, which codeOf then reads as
// -1.
QByteArray fetch(QNetworkAccessManager &nam, const QNetworkRequest &request,
                 const QByteArray &postBody = QByteArray(), bool post = false)
{
    // The unique_ptr deletes the reply when fetch returns, so no reply outlives the call.
    std::unique_ptr<QNetworkReply> reply(post ? nam.post(request, postBody) : nam.get(request));
    // The spy is attached before isFinished is checked; a reply that has already finished will not
    // emit finished again, so the check keeps the wait from running out its full timeout.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(30000))
        return QByteArray();
    return reply->readAll();
}

// Reads the "code" field of a JSON envelope; a body that is not a JSON object or lacks the field
// gives -1, as happens with the empty body of a timed-out fetch or a 503 reply that carries no
// envelope.
int codeOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("code")).toInt(-1);
}

} // namespace

// Several slots start the real program with QProcess and talk to it over HTTP or MQTT;
// qtClientHeadersAndEncoding and the holder in commandLineErrors run LessonSim in-process, so its
// recorded requests or its port can be used directly.
class TestLessonSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void startsFromCommandLineAndRefusesBadSignature();
    void recordsTheWayInAndThePages();
    void offerFromCommandLine();
    void faultsFromCommandLine();
    void commandLineErrors_data();
    void commandLineErrors();
    void qtClientHeadersAndEncoding();
    void brokerKeepsOneOnlineMarkerPerUser();
};

void TestLessonSimProgram::startsFromCommandLineAndRefusesBadSignature()
{
    QProcess sim;
    // Port 0 lets the program pick a free port, so the base URL must be read from its first line
    // of output rather than assumed.
    sim.start(kProgram, {QStringLiteral("--scenario"), kDemo, QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    // QTRY_VERIFY polls with event processing until a complete line is buffered on stdout.
    QTRY_VERIFY(sim.canReadLine());
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    // The pattern is anchored at both ends, so any text around the address fails the match;
    // capture 1 is the base URL and capture 2 the port.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^lessonsim listening on (http://127\\.0\\.0\\.1:(\\d+))$"))
            .match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    const QString base = m.captured(1);

    QNetworkAccessManager nam;
    QNetworkRequest version(QUrl(base + QStringLiteral("/student/base/version/getVersion?source=4")));
    version.setRawHeader("appKey", kAppKey);
    // The signature covers "source=5" while the URL carries source=4, so the server must see a
    // mismatch and refuse.
    version.setRawHeader("signature", sign("source=5"));
    const QByteArray refused = fetch(nam, version);
    QCOMPARE(codeOf(refused), int(lessonsim::Code::BadSignature));
    // A refusal carries a non-empty message beside its code.
    QVERIFY(!QJsonDocument::fromJson(refused).object().value(QStringLiteral("message")).toString().isEmpty());
    version.setRawHeader("signature", sign("source=4"));
    QCOMPARE(codeOf(fetch(nam, version)), 0);

    // The SMS code it issues is in its log.
    QNetworkRequest code(QUrl(base + QStringLiteral("/student/user/user/getCheckCode")));
    // The form is signed as the exact bytes sent, so it is built once and used both for sign and
    // as the post body.
    const QByteArray form = "busiType=1001&mobile=13800138000";
    code.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    code.setRawHeader("appKey", kAppKey);
    code.setRawHeader("signature", sign(form));
    QCOMPARE(codeOf(fetch(nam, code, form, true)), 0);
    QByteArray log;
    // stderr is accumulated across polls because each readAllStandardError drains what it returns,
    // and the wanted line may arrive spread over several reads.
    QTRY_VERIFY((log += sim.readAllStandardError()).contains("SMS code for 13800138000: 246810"));
    // The refused getVersion is logged with HTTP status 200 and envelope code 40002, so a bad
    // signature is reported inside the envelope rather than as an HTTP error.
    QVERIFY(log.contains("getVersion] -> 200 code 40002"));

    // On Unix terminate sends SIGTERM; a program that does not end within 30 seconds is killed
    // before the test fails, and one that does must exit normally with code 0.
    sim.terminate();
    if (!sim.waitForFinished(30000)) {
        sim.kill();
        QFAIL("lessonsim did not end on SIGTERM");
    }
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

// Walks the way in with --records set and checks the file: each request by operation with status
// and code, a page load with its token redacted, a page's script call, the order of the steps, and
// that no password, SMS code or token appears.
void TestLessonSimProgram::recordsTheWayInAndThePages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString records = dir.filePath(QStringLiteral("records.txt"));
    QProcess sim;
    sim.start(kProgram, {QStringLiteral("--scenario"), kDemo, QStringLiteral("--records"), records});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QTRY_VERIFY(sim.canReadLine());
    // The base URL is the last space-separated word of the first stdout line.
    const QString base = QString::fromUtf8(sim.readLine()).trimmed().section(QLatin1Char(' '), -1);

    QNetworkAccessManager nam;
    QNetworkRequest version(QUrl(base + QStringLiteral("/student/base/version/getVersion?source=4")));
    version.setRawHeader("appKey", kAppKey);
    version.setRawHeader("signature", sign("source=4"));
    QCOMPARE(codeOf(fetch(nam, version)), 0);
    // Builds a signed form POST to a path under base and returns its envelope code; the form bytes
    // are both signed and sent.
    auto post = [&](const QString &path, const QByteArray &form) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        request.setRawHeader("appKey", kAppKey);
        request.setRawHeader("signature", sign(form));
        return codeOf(fetch(nam, request, form, true));
    };
    QCOMPARE(post(QStringLiteral("/student/user/user/getCheckCode"), "busiType=1001&mobile=13800138000"), 0);
    // Fast login uses the code that the getCheckCode call just issued, so that call must come
    // first.
    QCOMPARE(post(QStringLiteral("/student/user/user/fastLoginForPC"),
                  "checkCode=246810&deviceId=d1&mobile=13800138000"),
             0);
    // A wrong password gives BadCredentials, which appears in the records file below as code
    // 40004.
    QCOMPARE(
        post(QStringLiteral("/student/user/user/login"), "deviceId=d1&mobile=13800138000&password=wrong"),
        int(lessonsim::Code::BadCredentials));
    QCOMPARE(post(QStringLiteral("/student/user/user/login"),
                  "deviceId=d1&mobile=13800138000&password=vantrel2026"),
             0);
    // A page whose address carries a login token.
    fetch(nam, QNetworkRequest(QUrl(base + QStringLiteral("/slecture/tv/courseList/index?userId=10086&"
                                                          "token=4f1c9e2a7b&did=d1"))));
    // A page reports a script call the program made into it; lessonsim logs it as it comes.
    QNetworkRequest report(QUrl(base + QStringLiteral("/pages/record")));
    report.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The raw string literal holds the JSON so its quotes need no escaping; only the logging of
    // the report matters, not its reply.
    fetch(nam, report, R"x({"page":"chatReplay","kind":"call","text":"computeDanmaku(3)","url":"x"})x", true);
    QByteArray log;
    QTRY_VERIFY((log += sim.readAllStandardError()).contains("page chatReplay call computeDanmaku(3)"));

    sim.terminate();
    // The records file is opened only after the process has finished, so whatever it wrote before
    // exiting is there to read.
    QVERIFY(sim.waitForFinished(30000));
    QFile file(records);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Expected entries are compared against whole lines, so each must match exactly, field order
    // included.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &expected :
         {QStringLiteral("request getVersion status=200 code=0"),
          QStringLiteral("request getVerification status=200 code=0 mobile=13800138000"),
          QStringLiteral("request loginFast status=200 code=0 mobile=13800138000"),
          QStringLiteral("request login status=200 code=40004 mobile=13800138000"),
          QStringLiteral("request login status=200 code=0 mobile=13800138000"),
          QStringLiteral(
              "page courseList load /slecture/tv/courseList/index?userId=10086&token=<redacted>&did=d1"),
          QStringLiteral("page chatReplay call computeDanmaku(3)")})
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + lines.join('\n')));
    // The way in is recorded in order, and no secret reaches the file.
    QVERIFY(lines.indexOf(QStringLiteral("request getVersion status=200 code=0")) <
            lines.indexOf(QStringLiteral("request loginFast status=200 code=0 mobile=13800138000")));
    // The secret checks search the joined text, so a secret anywhere in any line is caught.
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY(!all.contains(QStringLiteral("vantrel2026")));
    QVERIFY(!all.contains(QStringLiteral("246810")));
    QVERIFY(!all.contains(QStringLiteral("4f1c9e2a7b")));
}

// With --offer forced and --offer-version 3.2.0, getVersion must return updateType 1 at that
// version, and the file at the returned path must be a zip holding the version text and the
// scenario's own entry.
void TestLessonSimProgram::offerFromCommandLine()
{
    QProcess sim;
    sim.start(kProgram,
              {QStringLiteral("--scenario"), kDemo, QStringLiteral("--offer"), QStringLiteral("forced"),
               QStringLiteral("--offer-version"), QStringLiteral("3.2.0")});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QTRY_VERIFY(sim.canReadLine());
    const QString base = QString::fromUtf8(sim.readLine()).trimmed().section(QLatin1Char(' '), -1);

    QNetworkAccessManager nam;
    QNetworkRequest version(QUrl(base + QStringLiteral("/student/base/version/getVersion?source=4")));
    version.setRawHeader("appKey", kAppKey);
    version.setRawHeader("signature", sign("source=4"));
    const QJsonObject value =
        QJsonDocument::fromJson(fetch(nam, version)).object().value(QStringLiteral("value")).toObject();
    QCOMPARE(value.value(QStringLiteral("updateType")).toInt(-1), 1);
    QCOMPARE(value.value(QStringLiteral("versionCode")).toString(), QStringLiteral("3.2.0"));
    // The path is a full URL given by the server and is fetched with no signing headers.
    const QByteArray packet =
        fetch(nam, QNetworkRequest(QUrl(value.value(QStringLiteral("path")).toString())));
    // "PK\x03\x04" is the zip local file header signature, so the download must begin as a zip
    // archive.
    QVERIFY(packet.startsWith("PK\x03\x04"));
    QVERIFY(packet.contains("3.2.0\n"));                           // VERSION follows the offer
    QVERIFY(packet.contains("Vantrel 3.1.0 demo upgrade packet")); // the scenario's own entry

    sim.terminate();
    if (!sim.waitForFinished(30000))
        sim.kill();
}

void TestLessonSimProgram::faultsFromCommandLine()
{
    // Faults of one operation take its calls one each, in the order given; then it works again.
    QProcess sim;
    // Two faults are queued for getVersion: the first call gets HTTP 503, the second an envelope
    // with code 40003, and the third is served normally.
    sim.start(kProgram, {QStringLiteral("--scenario"), kDemo, QStringLiteral("--fault"),
                         QStringLiteral("getVersion=status:503"), QStringLiteral("--fault"),
                         QStringLiteral("getVersion=envelope:40003")});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QTRY_VERIFY(sim.canReadLine());
    const QString base = QString::fromUtf8(sim.readLine()).trimmed().section(QLatin1Char(' '), -1);

    QNetworkAccessManager nam;
    QNetworkRequest version(QUrl(base + QStringLiteral("/student/base/version/getVersion?source=4")));
    version.setRawHeader("appKey", kAppKey);
    version.setRawHeader("signature", sign("source=4"));
    QList<int> statuses;
    QList<int> codes;
    // Three calls: one for each queued fault plus one to show normal service returns.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<QNetworkReply> reply(nam.get(version));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The same wait as in fetch, kept inline so the HTTP status attribute can be read as well
        // as the body.
        QVERIFY(reply->isFinished() || finished.wait(30000));
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        codes << codeOf(reply->readAll());
    }
    QCOMPARE(statuses, (QList<int>{503, 200, 200}));
    // The 503 reply carries no JSON envelope, so codeOf gives -1 for it.
    QCOMPARE(codes, (QList<int>{-1, 40003, 0}));

    sim.terminate();
    if (!sim.waitForFinished(30000))
        sim.kill();
}

// Each row gives arguments, the expected exit code and text the stderr message must contain;
// malformed arguments give exit 2, while an unreadable scenario file or a port already in use
// gives exit 1.
void TestLessonSimProgram::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("no scenario") << QStringList{} << 2 << "--scenario";
    QTest::newRow("port not a number") << QStringList{"--scenario", kDemo, "--port", "x"} << 2 << "--port";
    QTest::newRow("port out of range")
        << QStringList{"--scenario", kDemo, "--port", "70000"} << 2 << "--port";
    QTest::newRow("missing scenario")
        << QStringList{"--scenario", "/nonexistent/s.json"} << 1 << "/nonexistent/s.json";
    QTest::newRow("unknown offer") << QStringList{"--scenario", kDemo, "--offer", "later"} << 2 << "--offer";
    // @PORT@ is replaced in commandLineErrors by the port of an in-process LessonSim, so the child
    // cannot bind it.
    QTest::newRow("port taken") << QStringList{"--scenario", kDemo, "--port", "@PORT@"} << 1
                                << "cannot listen";
    // clang-format off
    QTest::newRow("fault without kind")    << QStringList{"--scenario", kDemo, "--fault", "answer"}          << 2 << "--fault answer";
    QTest::newRow("unknown fault kind")    << QStringList{"--scenario", kDemo, "--fault", "answer=explode"}  << 2 << "unknown kind";
    QTest::newRow("fault lacks argument")  << QStringList{"--scenario", kDemo, "--fault", "answer=status"}   << 2 << "needs an argument";
    QTest::newRow("fault status range")    << QStringList{"--scenario", kDemo, "--fault", "answer=status:99"} << 2 << "100 to 599";
    QTest::newRow("hang with argument")    << QStringList{"--scenario", kDemo, "--fault", "answer=hang:5"}   << 2 << "takes no argument";
    QTest::newRow("flood rate")            << QStringList{"--scenario", kDemo, "--classmate-flood", "fast"}  << 2 << "--classmate-flood";
    QTest::newRow("flood without broker")  << QStringList{"--scenario", kDemo, "--classmate-flood", "200"}   << 2 << "needs --broker";
    QTest::newRow("teacher-only address")  << QStringList{"--scenario", kDemo, "--teacher-only", "broker"}  << 2 << "HOST:PORT";
    // clang-format on
}

void TestLessonSimProgram::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);
    // Started for every row, although only the port-taken row uses its port.
    lessonsim::LessonSim holder; // holds a port
    QVERIFY(holder.start());
    arguments.replaceInStrings(QStringLiteral("@PORT@"), QString::number(holder.port()));
    QProcess sim;
    sim.start(kProgram, arguments);
    // A program that does not exit is killed and reaped before the check fails, so no child
    // outlives the test.
    const bool finished = sim.waitForFinished(30000);
    if (!finished) {
        sim.kill();
        sim.waitForFinished();
    }
    QVERIFY(finished);
    QCOMPARE(sim.exitCode(), exitCode);
    // Empty stdout shows the program stopped before printing any listening address.
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no address printed
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.contains(mentions), qPrintable(err));
}

// Runs LessonSim in-process against QNetworkAccessManager and checks what it recorded: the headers
// set here arrive in the order set, the body is unchanged, and a query Qt percent-encodes is
// checked against the unencoded text that was signed.
void TestLessonSimProgram::qtClientHeadersAndEncoding()
{
    lessonsim::LessonSim sim;
    QString error;
    QVERIFY2(sim.loadScenarioFile(kDemo, &error), qPrintable(error));
    QVERIFY(sim.start());
    QNetworkAccessManager nam;

    // Password login with the client's headers in the client's order.
    const QByteArray form = "deviceId=d1&mobile=13800138000&password=vantrel2026";
    QNetworkRequest login(QUrl(sim.baseUrl() + QStringLiteral("/student/user/user/login")));
    login.setRawHeader("os", "spc");
    login.setRawHeader("version", "3.0.0");
    login.setRawHeader("content-type", "application/x-www-form-urlencoded");
    login.setRawHeader("appKey", kAppKey);
    login.setRawHeader("signature", sign(form));
    QCOMPARE(codeOf(fetch(nam, login, form, true)), 0);
    // The last recorded login request is the one just sent.
    const lessonsim::RecordedRequest rec = sim.requests(QStringLiteral("login")).last();
    QVERIFY(rec.signatureOk);
    QList<QByteArray> ours;
    // Qt may add headers of its own, so only the five set here are picked out, in the order they
    // were received.
    for (const QByteArray &name : rec.headerNames()) {
        if (QList<QByteArray>{"os", "version", "content-type", "appKey", "signature"}.contains(name))
            ours.append(name);
    }
    QCOMPARE(ours, (QList<QByteArray>{"os", "version", "content-type", "appKey", "signature"}));
    QCOMPARE(rec.body, form);

    // A query that Qt percent-encodes on the wire is checked against the text the client signed.
    const QString query = QStringLiteral("uIds=52002&live_room_id=班 1");
    QNetworkRequest info(QUrl(sim.baseUrl() + QStringLiteral("/app-live/live/room/listStudentByUid?") + query,
                              QUrl::TolerantMode));
    // The signature covers the unencoded UTF-8 text, not the encoded form that goes over the wire.
    info.setRawHeader("signature", sign(query.toUtf8()));
    QCOMPARE(codeOf(fetch(nam, info)), 0);
    const lessonsim::RecordedRequest infoRec = sim.requests(QStringLiteral("getUserInfo")).last();
    QVERIFY(infoRec.query.contains('%')); // encoded on the wire
    // queryValue gives back the decoded value, matching the text as written before encoding.
    QCOMPARE(infoRec.queryValue(QStringLiteral("live_room_id")), QStringLiteral("班 1"));
}

// A participant publishing ever new online markers of its own leaves the broker one to keep.
void TestLessonSimProgram::brokerKeepsOneOnlineMarkerPerUser()
{
    // Random tokens are admitted for users 52002 and 52003 with --admit, and the two clients below
    // connect with them.
    const std::string classmateToken = vantrel::mqtt::randomHex(16);
    const std::string observerToken = vantrel::mqtt::randomHex(16);
    QProcess sim;
    sim.start(kProgram, {QStringLiteral("--scenario"), kDemo, QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--broker"), QStringLiteral("--no-teacher"),
                         QStringLiteral("--admit"), QString::fromStdString("52002=" + classmateToken),
                         QStringLiteral("--admit"), QString::fromStdString("52003=" + observerToken)});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    QByteArray out;
    // stdout is accumulated until the broker line appears, for up to 60 seconds, since it need not
    // be the first line printed.
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("lessonsim broker on "), 60000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("lessonsim broker on (\\S+)")).match(QString::fromUtf8(out));
    QVERIFY(m.hasMatch());
    const std::string address = m.captured(1).toStdString();

    RawClient classmate(address, "52002", classmateToken);
    QTRY_VERIFY_WITH_TIMEOUT(classmate.connected, 60000);
    // Ever new markers: under names of its own making, under application ids of its own making
    // (refused: the broker's rules name the scenario's) and on its own marker's topic.
    const std::string app = "vantrel/c81f4a6e2d9b07f35e1a8c4d6b2f90e7/"; // the demo's, the test id
    const std::string base = app + "online/52002";
    const int markers = 50;
    // Each round i sends three retained publishes, identified in later result() calls as 3i-2,
    // 3i-1 and 3i: under a fresh subtopic, under a made-up application id, and on the marker topic
    // itself; for i=1 these are 1, 2, 3, for i=50 they are 148, 149, 150.
    for (int i = 1; i <= markers; ++i) {
        char nonce[32];
        // The nonce is i+1000 zero-padded to 13 digits, a dash, then i in hex padded to 16; for
        // i=1 this gives "0000000001001-0000000000000001", 30 characters, which fits the 32-byte
        // buffer with its terminator.
        std::snprintf(nonce, sizeof nonce, "%013d-%016x", 1000 + i, i);
        classmate.link->publish(base + "/" + nonce, nonce, 1, true, 3 * i - 2);
        classmate.link->publish("vantrel/app-" + std::to_string(i) + "/online/52002", nonce, 1, true,
                                3 * i - 1);
        classmate.link->publish(base, nonce, 1, true, 3 * i);
    }
    // Waits until result gives a non-negative value for the last marker-topic publish and the last
    // subtopic publish.
    QTRY_VERIFY_WITH_TIMEOUT(classmate.result(3 * markers) >= 0 && classmate.result(3 * markers - 2) >= 0,
                             60000);
    // Every publish under a made-up application id must come back as not authorized.
    for (int i = 1; i <= markers; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(classmate.result(3 * i - 1), int(vantrel::mqtt::RC_NOT_AUTHORIZED), 60000);
    // What the broker keeps of the classmate's: what a new subscriber is sent, then a message of
    // the observer's own behind it.
    RawClient observer(address, "52003", observerToken);
    QTRY_VERIFY_WITH_TIMEOUT(observer.connected, 60000);
    // The marker topic and every topic one level below it are subscribed, so retained subtopic
    // markers would show up as well.
    observer.link->subscribe(base, 1, false);
    observer.link->subscribe(base + "/+", 1, false);
    observer.link->subscribe(app + "ping/52003", 1, false);
    // The ping is published after the subscriptions, so its arrival marks the point by which the
    // retained messages queued ahead of it have been received.
    observer.link->publish(app + "ping/52003", "end", 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(observer.receivedTopic(app + "ping/52003"), 60000);
    {
        // received is read under the client's mutex.
        std::lock_guard<std::mutex> lock(observer.mutex);
        // Exactly two messages: one retained marker and the ping, so none of the 50 subtopic
        // markers was kept and the marker topic kept one.
        QCOMPARE(observer.received.size(), size_t(2));
        // The kept marker is on the marker topic itself, not on a nonce subtopic.
        QCOMPARE(observer.received.front(), base);
    }

    sim.terminate();
    QVERIFY(sim.waitForFinished(60000));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, enough for networking and QProcess
// without a GUI.
QTEST_GUILESS_MAIN(TestLessonSimProgram)
#include "tst_lessonsimprogram.moc"
