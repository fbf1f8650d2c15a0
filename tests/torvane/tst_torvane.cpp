/*
 * Tests the program's persistent key/value store, the user-data and settings singletons, the
 * device id, version comparison and update checks, header listing with redaction, and web cache
 * clearing. initTestCase points XDG_CONFIG_HOME and XDG_CACHE_HOME at a temporary folder, so every
 * test works below it. To test persistence across runs, the binary starts itself again with
 * "--child". In that case main hands the remaining arguments to runChild instead of running the
 * tests, and childOutput gives the child the same config folder and returns what it printed. Each
 * data-driven test pairs a _data slot, which fills the rows, with a slot that fetches one row at a
 * time.
 */
#include "didutil.h"
#include "environmentutil.h"
#include "httpheaderutil.h"
#include "keyvaluestore.h"
#include "settingutil.h"
#include "userdatautil.h"
#include "versionutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The test binary re-runs itself with "--child <command> ..." to act as a later run of the program.
static int runChild(const QStringList &args)
{
    // args.value returns an empty string for an index that is absent, so a short argument list
    // yields empty keys instead of an out-of-range access.
    const QString command = args.value(0);
    QTextStream out(stdout);
    if (command == QLatin1String("set-user")) {
        UserDataUtil::getInstance()->setValue(args.value(1), args.value(2));
    } else if (command == QLatin1String("set-user-int")) {
        UserDataUtil::getInstance()->setValue(args.value(1), args.value(2).toInt());
    } else if (command == QLatin1String("get-user")) {
        const QVariant v = UserDataUtil::getInstance()->getValue(args.value(1));
        // Prints one read three ways, separated by '|'. For example, a stored "DirectX" prints
        // "DirectX|0|true", so the parent can check the text, int and bool conversions together.
        out << v.toString() << '|' << v.toInt() << '|' << (v.toBool() ? "true" : "false");
    } else if (command == QLatin1String("get-setting")) {
        out << SettingUtil::getInstance()->getValue(args.value(1)).toString();
    } else if (command == QLatin1String("did")) {
        out << DiDUtil::createDid();
    } else {
        // A nonzero exit makes childOutput return its failure text, so an unknown command fails
        // the comparison that used it.
        return 2;
    }
    return 0;
}

class TestTorvane : public QObject
{
    Q_OBJECT

private:
    // Temporary config root shared by all tests and by each child process.
    QTemporaryDir m_config;
    QString childOutput(const QStringList &args, const QByteArray &machineIdFree = QByteArray());

private slots:
    void initTestCase();

    void storeRoundTrip_data();
    void storeRoundTrip();
    void storeMissingKeyReadsEmpty();
    void storeInvalidValueRemovesKey();
    void storeFileIsOwnerOnly();
    void storeDamagedFileIsKeptAside();
    void storeUnwritableKeepsValueForRun();
    void storeConcurrentWriters();

    void singletonsLiveUnderConfigFolder();
    void singletonValueReachesLaterRun();

    void deviceIdFromMachineId();
    void deviceIdStableAcrossRuns();

    void versionCompare_data();
    void versionCompare();
    void versionChecks_data();
    void versionChecks();

    void headerLinesInOrderAndRedacted();
    void secretNames_data();
    void secretNames();

    void clearWebCache();
};

// Waits up to 30 seconds. On a timeout or a nonzero exit, it returns "<child failed: ...>" with
// the child's stderr attached, which cannot match any expected output, so the comparison fails and
// shows the reason.
QString TestTorvane::childOutput(const QStringList &args, const QByteArray &)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child keeps the system environment with only XDG_CONFIG_HOME replaced, so its singletons
    // open the same files as this process.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QStringLiteral("<child failed: %1>").arg(QString::fromLocal8Bit(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput());
}

void TestTorvane::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set in initTestCase, before any test slot uses a singleton, so the paths they report fall
    // under the temporary folder, as singletonsLiveUnderConfigFolder expects.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    // The cache root sits inside the config folder, which clearWebCache checks with startsWith.
    qputenv("XDG_CACHE_HOME", (m_config.path() + QStringLiteral("/cache")).toLocal8Bit());
}

void TestTorvane::storeRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("asText");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("asBool");

    // Each row gives a stored value and its expected toString, toInt and toBool readings. For
    // example, "OpenGLSoftWare" reads as int 0 because it is not a number, and as true because it
    // is non-empty text other than "0" or "false".
    QTest::newRow("text") << QVariant(QStringLiteral("OpenGLSoftWare")) << "OpenGLSoftWare" << 0 << true;
    QTest::newRow("chinese text") << QVariant(QStringLiteral("微软雅黑")) << "微软雅黑" << 0 << true;
    // Empty text reads as false and 0, just like a missing key.
    QTest::newRow("empty text") << QVariant(QString()) << "" << 0 << false;
    QTest::newRow("bool true") << QVariant(true) << "true" << 1 << true;
    QTest::newRow("bool false") << QVariant(false) << "false" << 0 << false;
    QTest::newRow("int") << QVariant(75) << "75" << 75 << true;
    QTest::newRow("zero") << QVariant(0) << "0" << 0 << false;
    QTest::newRow("quotes and newline")
        << QVariant(QStringLiteral("a\"b\\c\nd")) << "a\"b\\c\nd" << 0 << true;
}

void TestTorvane::storeRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QString, asText);
    QFETCH(int, asInt);
    QFETCH(bool, asBool);

    QTemporaryDir dir;
    // The "sub" folder does not exist yet, so setValue must create the parent folders.
    const QString path = dir.filePath(QStringLiteral("sub/store.json"));
    {
        // The scope ends this store before the second instance opens the file, so the later reads
        // come from disk and not from this instance's memory.
        KeyValueStore store(path);
        QVERIFY(store.setValue(QStringLiteral("k"), value));
        QCOMPARE(store.getValue(QStringLiteral("k")).toString(), asText);
        QCOMPARE(store.getValue(QStringLiteral("k")).toInt(), asInt);
        QCOMPARE(store.getValue(QStringLiteral("k")).toBool(), asBool);
    }
    // A later run reads the same.
    KeyValueStore later(path);
    QCOMPARE(later.getValue(QStringLiteral("k")).toString(), asText);
    QCOMPARE(later.getValue(QStringLiteral("k")).toInt(), asInt);
    QCOMPARE(later.getValue(QStringLiteral("k")).toBool(), asBool);
}

void TestTorvane::storeMissingKeyReadsEmpty()
{
    QTemporaryDir dir;
    KeyValueStore store(dir.filePath(QStringLiteral("none.json")));
    const QVariant v = store.getValue(QStringLiteral("renderingType"));
    // A missing key gives an invalid QVariant, and reading it must not create the file, as the
    // last check confirms.
    QVERIFY(!v.isValid());
    QCOMPARE(v.toString(), QString());
    QCOMPARE(v.toBool(), false);
    QCOMPARE(v.toInt(), 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.json"))));
}

void TestTorvane::storeInvalidValueRemovesKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    KeyValueStore store(path);
    store.setValue(QStringLiteral("a"), 1);
    store.setValue(QStringLiteral("b"), 2);
    // Setting an invalid QVariant deletes the key. Fresh instances confirm that the removal was
    // saved and that key "b" was kept.
    store.setValue(QStringLiteral("a"), QVariant());
    QVERIFY(!KeyValueStore(path).getValue(QStringLiteral("a")).isValid());
    QCOMPARE(KeyValueStore(path).getValue(QStringLiteral("b")).toInt(), 2);
}

void TestTorvane::storeFileIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Vantrel"));
    const QString path = folder + QStringLiteral("/userdata.json");
    KeyValueStore(path).setValue(QStringLiteral("password"), QStringLiteral("scrambled"));
    const auto ownerRW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto anyGroupOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // After masking, the file may have only owner read and write, and the folder must have no
    // group or other bits.
    QCOMPARE(QFile::permissions(path) & (ownerRW | anyGroupOther), ownerRW);
    QCOMPARE(QFile::permissions(folder) & anyGroupOther, QFileDevice::Permissions());

    // A file left readable by others (an older install) becomes owner-only on the next save.
    QVERIFY(QFile::setPermissions(path, ownerRW | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    KeyValueStore(path).setValue(QStringLiteral("mobile"), QStringLiteral("x"));
    QCOMPARE(QFile::permissions(path) & (ownerRW | anyGroupOther), ownerRW);
    // Rewriting the file with tighter permissions keeps the key written before.
    QCOMPARE(KeyValueStore(path).getValue(QStringLiteral("password")).toString(),
             QStringLiteral("scrambled"));
}

void TestTorvane::storeDamagedFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Truncated JSON: the string and the object are both unclosed.
        f.write("{\"mobile\": \"138");
    }
    // The store must log a warning matching "damaged"; QTest fails the test if that expected
    // warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged")));
    KeyValueStore store(path);
    QVERIFY(!store.getValue(QStringLiteral("mobile")).isValid());
    // The damaged file must be moved aside, under a single name starting "s.json.damaged-", with
    // its bytes unchanged.
    const QStringList aside = QDir(dir.path()).entryList(QStringList{QStringLiteral("s.json.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"mobile\": \"138"));

    // Once the damaged file is moved aside, saving works and a fresh instance reads the new value.
    QVERIFY(store.setValue(QStringLiteral("mobile"), QStringLiteral("139")));
    QCOMPARE(KeyValueStore(path).getValue(QStringLiteral("mobile")).toString(), QStringLiteral("139"));
}

void TestTorvane::storeUnwritableKeepsValueForRun()
{
    QTemporaryDir dir;
    // A plain file where the folder should be: nothing can be created below it.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "blocked" is a plain file, so its folder cannot be created. setValue must return false with
    // a warning matching "cannot", yet the value stays readable from memory for this run.
    KeyValueStore store(dir.filePath(QStringLiteral("blocked/s.json")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot")));
    QVERIFY(!store.setValue(QStringLiteral("k"), QStringLiteral("v")));
    QCOMPARE(store.getValue(QStringLiteral("k")).toString(), QStringLiteral("v"));
}

void TestTorvane::storeConcurrentWriters()
{
    // libMirrow may read the store from its own thread while the program writes it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    KeyValueStore store(path);
    // The writer cycles keys w0 to w9 through 200 writes while the main thread reads the same
    // keys.
    QThread *writer = QThread::create([&store] {
        for (int i = 0; i < 200; ++i)
            store.setValue(QStringLiteral("w%1").arg(i % 10), i);
    });
    writer->start();
    for (int i = 0; i < 200; ++i)
        store.getValue(QStringLiteral("w%1").arg(i % 10));
    QVERIFY(writer->wait(60000));
    delete writer;
    // The last write to w9 is i = 199 (199 % 10 == 9), so a fresh instance must read 199 from
    // disk.
    QCOMPARE(KeyValueStore(path).getValue(QStringLiteral("w9")).toInt(), 199);
}

void TestTorvane::singletonsLiveUnderConfigFolder()
{
    QVERIFY(UserDataUtil::getInstance());
    // getInstance returns the same pointer on each call.
    QCOMPARE(UserDataUtil::getInstance(), UserDataUtil::getInstance());
    QCOMPARE(SettingUtil::getInstance(), SettingUtil::getInstance());
    QCOMPARE(UserDataUtil::getInstance()->filePath(),
             m_config.filePath(QStringLiteral("Vantrel/userdata.json")));
    QCOMPARE(SettingUtil::getInstance()->filePath(),
             m_config.filePath(QStringLiteral("Vantrel/settings.json")));
    // Separate files mean that a key written to user data is invalid in settings.
    QVERIFY(UserDataUtil::getInstance()->filePath() != SettingUtil::getInstance()->filePath());

    UserDataUtil::getInstance()->setValue(QStringLiteral("cameraId"), QStringLiteral("/dev/video0"));
    QCOMPARE(UserDataUtil::getInstance()->getValue(QStringLiteral("cameraId")).toString(),
             QStringLiteral("/dev/video0"));
    QVERIFY(!SettingUtil::getInstance()->getValue(QStringLiteral("cameraId")).isValid());
}

void TestTorvane::singletonValueReachesLaterRun()
{
    // The set commands print nothing, so empty output means the child exited with 0.
    QCOMPARE(
        childOutput({QStringLiteral("set-user"), QStringLiteral("renderingType"), QStringLiteral("DirectX")}),
        QString());
    QCOMPARE(
        childOutput({QStringLiteral("set-user-int"), QStringLiteral("volumValue"), QStringLiteral("35")}),
        QString());
    QCOMPARE(childOutput({QStringLiteral("get-user"), QStringLiteral("renderingType")}),
             QStringLiteral("DirectX|0|true"));
    QCOMPARE(childOutput({QStringLiteral("get-user"), QStringLiteral("volumValue")}),
             QStringLiteral("35|35|true"));
    // A key that was never written reads as an invalid variant: empty text, 0 and false.
    QCOMPARE(childOutput({QStringLiteral("get-user"), QStringLiteral("neverWritten")}),
             QStringLiteral("|0|false"));
    // renderingType went into user data, so the settings store must not see it.
    QCOMPARE(childOutput({QStringLiteral("get-setting"), QStringLiteral("renderingType")}), QString());
}

void TestTorvane::deviceIdFromMachineId()
{
    // A trailing newline is ignored, so both inputs give the same id. The id must be 32 lowercase
    // hex digits that do not contain the input, different machine ids must differ, and blank input
    // gives an empty string.
    const QString a = DiDUtil::didFromMachineId("0123456789abcdef0123456789abcdef\n");
    QCOMPARE(a, DiDUtil::didFromMachineId("0123456789abcdef0123456789abcdef"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch());
    QVERIFY(!a.contains(QStringLiteral("0123456789abcdef")));
    QVERIFY(a != DiDUtil::didFromMachineId("fedcba9876543210fedcba9876543210"));
    QCOMPARE(DiDUtil::didFromMachineId(" \n"), QString());
}

void TestTorvane::deviceIdStableAcrossRuns()
{
    // Two separate processes and this process must all report the same id.
    const QString first = childOutput({QStringLiteral("did")});
    const QString second = childOutput({QStringLiteral("did")});
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    QCOMPARE(second, first);
    QCOMPARE(DiDUtil::createDid(), first);
}

void TestTorvane::versionCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");

    QTest::newRow("equal") << "3.0.0"
                           << "3.0.0" << 0;
    // Missing trailing parts count as zero, so "3" equals "3.0.0".
    QTest::newRow("missing parts are zero") << "3"
                                            << "3.0.0" << 0;
    // Parts compare as numbers (10 > 9); a text comparison would rank "3.0.10" below "3.0.9".
    QTest::newRow("numeric not textual") << "3.0.10"
                                         << "3.0.9" << 1;
    QTest::newRow("lower major") << "2.9.9"
                                 << "3.0.0" << -1;
    QTest::newRow("longer is higher") << "3.0.0.1"
                                      << "3.0.0" << 1;
    QTest::newRow("spaces trimmed") << " 3.1.0 "
                                    << "3.0.0" << 1;
    // Rows from here on expect 0 for input that cannot be parsed: empty text, letters, an empty
    // part, a minus sign or a part too large. "999999999.0", with nine digits, still parses and is
    // higher than "1.0".
    QTest::newRow("empty") << ""
                           << "3.0.0" << 0;
    QTest::newRow("letters") << "3.0.0-beta"
                             << "2.0.0" << 0;
    QTest::newRow("empty part") << "3..1"
                                << "2.0.0" << 0;
    QTest::newRow("negative") << "-1.0"
                              << "2.0.0" << 0;
    QTest::newRow("too large part") << "99999999999.0"
                                    << "1.0" << 0;
    QTest::newRow("nine digits") << "999999999.0"
                                 << "1.0" << 1;
}

void TestTorvane::versionCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(VersionUtil::compare(a, b), result);
    // Swapping the arguments must negate the result, for example 1 becomes -1, and 0 stays 0.
    QCOMPARE(VersionUtil::compare(b, a), -result);
}

void TestTorvane::versionChecks_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QVariant>("offered");
    QTest::addColumn<QVariant>("minimum");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("latest");

    // The running version is set as the application version, the offered version as property
    // versionCode and the minimum as miniVersion. The rows expect valid when running is at least
    // the minimum and latest when running is at least the offer; missing, empty or unparsable
    // properties count as both.
    QTest::newRow("up to date") << "3.0.0" << QVariant("3.0.0") << QVariant("2.0.0") << true << true;
    QTest::newRow("newer offered") << "3.0.0" << QVariant("3.0.1") << QVariant("2.0.0") << true << false;
    QTest::newRow("below minimum") << "3.0.0" << QVariant("3.2.0") << QVariant("3.1.0") << false << false;
    QTest::newRow("at minimum") << "3.1.0" << QVariant("3.2.0") << QVariant("3.1.0") << true << false;
    QTest::newRow("running newer than offer")
        << "3.5.0" << QVariant("3.2.0") << QVariant("3.1.0") << true << true;
    QTest::newRow("empty reply") << "3.0.0" << QVariant("") << QVariant("") << true << true;
    QTest::newRow("no properties") << "3.0.0" << QVariant() << QVariant() << true << true;
    QTest::newRow("unparsable offer") << "3.0.0" << QVariant("new!") << QVariant("latest") << true << true;
}

void TestTorvane::versionChecks()
{
    QFETCH(QString, running);
    QFETCH(QVariant, offered);
    QFETCH(QVariant, minimum);
    QFETCH(bool, valid);
    QFETCH(bool, latest);

    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(running);
    qApp->setProperty("versionCode", offered);
    qApp->setProperty("miniVersion", minimum);
    QCOMPARE(VersionUtil::isValidVersion(), valid);
    QCOMPARE(VersionUtil::isLatestVersion(), latest);
    // Restores the version and clears both properties, so later rows and tests start from the
    // defaults.
    QCoreApplication::setApplicationVersion(before);
    qApp->setProperty("versionCode", QVariant());
    qApp->setProperty("miniVersion", QVariant());
}

void TestTorvane::headerLinesInOrderAndRedacted()
{
    // The request is never sent; only its headers are read.
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:1/app-live/live/room/infoByLessonId?lessonId=7")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("appKey", "5830917264019375628");
    request.setRawHeader("deviceId", "abc");
    request.setRawHeader("token", "tok-secret-1");
    request.setRawHeader("timestamp", "1700000000000");
    const QNetworkRequest copy = request;

    const QStringList lines = HttpHeaderUtil::headerLines(request);
    // Lines appear in the order the headers were set, as "Name: value", and the token value is
    // replaced by "<redacted>".
    QCOMPARE(lines,
             (QStringList{QStringLiteral("Content-Type: application/json"),
                          QStringLiteral("appKey: 5830917264019375628"), QStringLiteral("deviceId: abc"),
                          QStringLiteral("token: <redacted>"), QStringLiteral("timestamp: 1700000000000")}));

    // printHeader must log an info line matching "request headers of", then one line per header.
    // Each expected line is escaped so that its characters match literally.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("request headers of")));
    for (const QString &line : lines)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QRegularExpression::escape(line)));
    HttpHeaderUtil::printHeader(request);
    // Printing must leave the request unchanged, with the raw token still present, so redaction
    // happens only in the output.
    QVERIFY(request == copy);
    QCOMPARE(request.rawHeader("token"), QByteArray("tok-secret-1"));
}

void TestTorvane::secretNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    // The rows mark rtcToken, smsCode and strSecret as secret but not plain "code" or
    // "versionCode", so a bare substring match on "code" would fail them.
    QTest::newRow("token") << "token" << true;
    QTest::newRow("rtcToken") << "rtcToken" << true;
    QTest::newRow("password") << "password" << true;
    QTest::newRow("Authorization") << "Authorization" << true;
    QTest::newRow("Cookie") << "Cookie" << true;
    QTest::newRow("checkCode") << "checkCode" << true;
    QTest::newRow("smsCode") << "smsCode" << true;
    QTest::newRow("envelope code") << "code" << false;
    QTest::newRow("versionCode") << "versionCode" << false;
    QTest::newRow("strSecret") << "strSecret" << true;
    QTest::newRow("appKey") << "appKey" << false;
    QTest::newRow("mobile") << "mobile" << false;
    QTest::newRow("signature") << "signature" << false;
    QTest::newRow("deviceId") << "deviceId" << false;
}

void TestTorvane::secretNames()
{
    QFETCH(QString, name);
    QFETCH(bool, secret);
    QCOMPARE(HttpHeaderUtil::isSecretName(name), secret);
}

void TestTorvane::clearWebCache()
{
    // The first call runs before the cache folder exists and must do nothing and raise no error.
    EnvironmentUtil::clearWebCache(); // nothing there yet: no effect, no error
    const QString cache = EnvironmentUtil::webCacheDir();
    QVERIFY(cache.startsWith(m_config.path()));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/Default/Cache")));
    QFile entry(cache + QStringLiteral("/Default/Cache/data_0"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("cached page");
    entry.close();
    EnvironmentUtil::clearWebCache();
    QVERIFY(!QFile::exists(entry.fileName()));
    // Clearing must remove the whole cache folder, not just the files inside it.
    QVERIFY(!QDir(cache).exists());
}

int main(int argc, char **argv)
{
    // Checks the raw argv before any test setup, so a child run skips the test object. mid(2)
    // drops the program path and "--child".
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(app.arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vantrel"));
    TestTorvane test;
    // Records this source file's location for QFINDTESTDATA lookups before qExec runs the slots.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_torvane.moc"
