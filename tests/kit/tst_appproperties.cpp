/*
 * Tests the application property setup by running this same test binary again as a child process
 * with "--child" and pointing XDG_CONFIG_HOME at a temporary directory whose settings file was
 * first filled through KeyValueStore. The child calls initAppProperties with an event filter that
 * records dynamic property changes. It then prints that order, the listed property values, the
 * application version and two type names as one compact JSON object on stdout. start() parses that
 * JSON, and the data-driven table test compares it with the expected addresses, endpoint suffixes,
 * fixed constants and set order. A second test checks that deviceId survives two starts that share
 * one config home.
 */
#include "endpointtable.h"
#include "kit/appproperties.h"
#include "keyvaluestore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// The exact order in which initAppProperties must set its properties; it is also the list of
// properties the child reports, so a renamed, skipped, extra or reordered property fails the order
// comparison.
const char *const kPropertyOrder[] = {"online",
                                      "tavrinUrl",
                                      "tavrinH5Url",
                                      "obtainVerificationUrl",
                                      "versionUrl",
                                      "loginFastUrl",
                                      "loginUrl",
                                      "logoutUrl",
                                      "loginStatusUrl",
                                      "obtainRoomStatusUrl",
                                      "enterLiveUrl",
                                      "leaveLiveUrl",
                                      "answerUrl",
                                      "userInfoUrl",
                                      "signInUrl",
                                      "microphoneEndUrl",
                                      "redPacketUrl",
                                      "canAssessmentUrl",
                                      "curriculumAssessmentUrl",
                                      "obtainRoomIdUrl",
                                      "appKey",
                                      "strSecret",
                                      "deviceId",
                                      "os",
                                      "device",
                                      "answerScene",
                                      "businessType",
                                      "videoType"};

// Records the order in which dynamic properties are set on the application object.
class PropertyOrder : public QObject
{
public:
    QStringList names;
    // Qt delivers DynamicPropertyChange when setProperty adds, changes or removes a dynamic
    // property; each one seen is appended, so a property set twice appears twice.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange)
            names << QString::fromLatin1(static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName());
        // Returning false lets the event go on, so the filter only observes and never swallows a
        // change.
        return false;
    }
};

// Child: one start of the program's configuration step; prints what it set.
int runChild()
{
    PropertyOrder order;
    QCoreApplication::instance()->installEventFilter(&order);
    initAppProperties();
    // The filter comes off before anything else runs, so names holds only what initAppProperties
    // changed and the stack object is never used after it dies.
    QCoreApplication::instance()->removeEventFilter(&order);
    QJsonObject out;
    out.insert(QStringLiteral("order"), QJsonValue::fromVariant(order.names));
    // A property that was never set gives an invalid QVariant, which becomes JSON null and reads
    // back as an empty string in the parent.
    for (const char *name : kPropertyOrder)
        out.insert(QLatin1String(name),
                   QJsonValue::fromVariant(QCoreApplication::instance()->property(name)));
    out.insert(QStringLiteral("applicationVersion"), QCoreApplication::applicationVersion());
    // The QVariant type names let the parent require a real bool for online and an int for
    // videoType, not strings such as "true" or "2".
    out.insert(QStringLiteral("onlineType"),
               QLatin1String(QCoreApplication::instance()->property("online").typeName()));
    out.insert(QStringLiteral("videoTypeType"),
               QLatin1String(QCoreApplication::instance()->property("videoType").typeName()));
    // Stdout is the only channel back to the parent, so any other text printed here would make the
    // JSON unparsable and start() would return an empty object.
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact);
    return 0;
}

} // namespace

class TestAppProperties : public QObject
{
    Q_OBJECT

private:
    QJsonObject start(const QString &configHome);

private slots:
    void table_data();
    void table();
    void deviceIdStableAcrossStarts();
};

// Returns an empty object on a 30 s timeout, a non-zero exit code or output that is not JSON;
// callers treat an empty object as failure.
QJsonObject TestAppProperties::start(const QString &configHome)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test relies on the child resolving its settings file under this directory, so each start
    // sees only what the test seeded there.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    child.setProcessEnvironment(env);
    // Reruns this binary; main sends "--child" to runChild instead of the QtTest harness.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

void TestAppProperties::table_data()
{
    // Columns: the values seeded into the store, the expected tavrinUrl, the expected tavrinH5Url,
    // and the expected application version.
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("h5Base");
    QTest::addColumn<QString>("version");

    const QString production = QString::fromLatin1(kProductionServiceUrl);
    // With online true the stored addresses are ignored and both bases become
    // kProductionServiceUrl, while the stored version is still used.
    QTest::newRow("online") << QVariantMap{{"online", true},
                                           {"tavrinUrl", "http://127.0.0.1:9"},
                                           {"tavrinH5Url", "http://h5"},
                                           {"version", "3.4.5"}}
                            << production << production << "3.4.5";
    QTest::newRow("test addresses") << QVariantMap{{"online", false},
                                                   {"tavrinUrl", "http://127.0.0.1:18080"},
                                                   {"tavrinH5Url", "http://127.0.0.1:18081/h5"}}
                                    << "http://127.0.0.1:18080"
                                    << "http://127.0.0.1:18081/h5"
                                    << "3.0.0";
    // A missing online key must behave as false, and an empty stored version still falls back to
    // "3.0.0".
    QTest::newRow("online missing reads false")
        << QVariantMap{{"tavrinUrl", "http://t"}, {"tavrinH5Url", "http://t5"}, {"version", ""}} << "http://t"
        << "http://t5"
        << "3.0.0";
    QTest::newRow("trailing slash kept") << QVariantMap{{"tavrinUrl", "http://t/"}} << "http://t/"
                                         << ""
                                         << "3.0.0";
    // With an empty store both bases are empty and every endpoint equals its bare suffix.
    QTest::newRow("nothing stored") << QVariantMap() << ""
                                    << ""
                                    << "3.0.0";
}

void TestAppProperties::table()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, base);
    QFETCH(QString, h5Base);
    QFETCH(QString, version);

    // Each row gets a fresh temporary home that is deleted at scope exit, so no settings or
    // deviceId leak between rows.
    QTemporaryDir home;
    KeyValueStore store(home.path() + QStringLiteral("/Vantrel/settings.json"));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        QVERIFY(store.setValue(it.key(), it.value()));

    const QJsonObject p = start(home.path());
    QVERIFY(!p.isEmpty());
    QCOMPARE(p.value("online").toBool(), settings.value("online").toBool());
    QCOMPARE(p.value("onlineType").toString(), QString("bool"));
    QStringList order;
    for (const char *name : kPropertyOrder)
        order << QLatin1String(name);
    // Exact equality means every listed property is set once, in this order, with no other dynamic
    // property change in between.
    QCOMPARE(p.value("order").toVariant().toStringList(), order);
    QCOMPARE(p.value("tavrinUrl").toString(), base);
    QCOMPARE(p.value("tavrinH5Url").toString(), h5Base);
    for (const auto &endpoint : endpointtable::addressProperties())
        QCOMPARE(p.value(endpoint.first).toString(), base + endpoint.second);
    // Together with the check above, this passes only when loginUrl's suffix begins with
    // "/student".
    if (base.endsWith('/'))
        QVERIFY(p.value("loginUrl").toString().contains("t//student"));
    QCOMPARE(p.value("applicationVersion").toString(), version);

    // These values are fixed regardless of the seeded settings.
    QCOMPARE(p.value("appKey").toString(), QString("5830917264019375628"));
    QCOMPARE(p.value("strSecret").toString(), QString("9e267fd4fcad12fec03eee490fe9f331"));
    QCOMPARE(p.value("os").toString(), QString("STUDENT_LIVE_PC"));
    QCOMPARE(p.value("device").toString(), QString("3"));
    QCOMPARE(p.value("answerScene").toString(), QString("0"));
    QCOMPARE(p.value("businessType").toString(), QString("8193"));
    QCOMPARE(p.value("videoType").toInt(), 2);
    QCOMPARE(p.value("videoTypeType").toString(), QString("int"));
    // deviceId must be exactly 32 lowercase hexadecimal characters.
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(p.value("deviceId").toString()).hasMatch());
}

void TestAppProperties::deviceIdStableAcrossStarts()
{
    QTemporaryDir home;
    // The first start must create and persist the deviceId and the second must read it back; an
    // empty first value also catches a failed start.
    const QString first = start(home.path()).value("deviceId").toString();
    const QString second = start(home.path()).value("deviceId").toString();
    QVERIFY(!first.isEmpty());
    QCOMPARE(second, first);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QCoreApplication already exists here because runChild uses instance() and
    // applicationVersion().
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild();
    TestAppProperties test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appproperties.moc"
