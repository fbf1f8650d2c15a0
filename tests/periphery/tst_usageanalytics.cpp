/*
 * Drives the usage-analytics calls (writeStartMark, trackAppEvent) through logins, logouts and
 * failures, and checks the records they leave in the staging file, which holds one JSON object per
 * line. init() runs before each test: it deletes the staging file, or a folder of that name,
 * clears the start-mark settings and resets the application properties the analytics code reads
 * (online, startTime, isFirstStartAfterInstall). The helpers read the records back, set the
 * logged-in user as application properties, and capture log lines so a test can find the send
 * result that was reported. initTestCase must run first, because it points the settings and the
 * working folder at a temporary directory.
 */
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "settingutil.h"
#include "periphery/usageanalytics.h"

namespace {

// Log lines captured while captureMessages is installed; each test clears it before installing the
// handler, so earlier output cannot satisfy a check.
QStringList g_messages;

// Ignores the message type and context and keeps only the text, so tests can look for exact lines
// such as "Sensors send result: false".
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

} // namespace

// Runs in a folder of its own: the staging file is "./staging_file", and the settings live under
// XDG_CONFIG_HOME.
class TestUsageAnalytics : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_previousDir;

    // Reads the staging file and parses it line by line. A missing or unreadable file gives an
    // empty list, and blank lines, such as the one after a trailing newline, are skipped. A line
    // that is not a JSON object comes back as an empty object, so positions in the list still
    // match the lines.
    QList<QJsonObject> records()
    {
        QList<QJsonObject> out;
        QFile f(m_dir.filePath(QStringLiteral("staging_file")));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    // Opens the store under the same organisation and application constants the code under test
    // uses, so clear() and value() here act on the mark that writeStartMark writes.
    static QSettings startMarkSettings()
    {
        return QSettings(QString::fromUtf8(startMarkOrganisation), QString::fromUtf8(startMarkApplication));
    }

    // The analytics code reads the user from these application properties. The id is set as an
    // int, but the records carry it as a string, for example "42".
    void logIn(int userId, const QString &mobile)
    {
        QCoreApplication::instance()->setProperty("userId", userId);
        QCoreApplication::instance()->setProperty("mobile", mobile);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The environment variable and QSettings::setPath both point user settings into the
        // temporary folder before any QSettings is built, so the real user configuration is never
        // touched.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("config")));
        m_previousDir = QDir::currentPath();
        // The staging file is opened by a relative name, so the working folder must be the
        // temporary one; cleanupTestCase puts the old one back.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QCoreApplication::instance()->setProperty("deviceId", QStringLiteral("device-1234"));
    }

    void cleanupTestCase() { QDir::setCurrent(m_previousDir); }

    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("staging_file")));
        // failedFlushIsReportedAndNothingLost makes a folder under the staging file's name; if
        // that test stops partway, the folder would remain, so it is removed here as well.
        QDir(m_dir.filePath(QStringLiteral("staging_file"))).removeRecursively();
        startMarkSettings().clear();
        QCoreApplication::instance()->setProperty("online", false);
        // With startTime and the first-start flag cleared, each test begins as a fresh run of the
        // application.
        QCoreApplication::instance()->setProperty("startTime", QVariant());
        QCoreApplication::instance()->setProperty("isFirstStartAfterInstall", QVariant());
    }

    // Login, logout and a second login in one run: set-up, start, end with its duration, shut-down, and
    // set-up and start again, each with the fields the collection expects.
    void loginLogoutLogin()
    {
        writeStartMark();
        logIn(42, QStringLiteral("13800000000"));
        trackAppEvent(AppEventStart);
        // A start stores the session start in startTime. The next line moves it seven seconds back
        // so that the end has a known duration.
        QVERIFY(QCoreApplication::instance()->property("startTime").toDateTime().isValid());
        // The session began seven seconds ago.
        QCoreApplication::instance()->setProperty("startTime", QDateTime::currentDateTime().addSecs(-7));
        trackAppEvent(AppEventEnd);
        logIn(43, QStringLiteral("13900000000"));
        trackAppEvent(AppEventStart);

        // The expected order shows that a start with no open session writes init before its track
        // record, and that an end writes shutdown after AppEnd. The second login therefore opens
        // with init again. trimmed() removes the trailing space left on records that have no
        // event.
        const QList<QJsonObject> r = records();
        QStringList sequence;
        for (const QJsonObject &o : r)
            sequence
                << (o.value("type").toString() + QLatin1Char(' ') + o.value("event").toString()).trimmed();
        QCOMPARE(sequence, QStringList({"init", "track AppStart", "track AppEnd", "shutdown", "init",
                                        "track AppStart"}));

        const QJsonObject init = r.at(0);
        QCOMPARE(init.value("server_url").toString(),
                 QStringLiteral("http://analytics.vantrel.test/sa?project=default"));
        QCOMPARE(init.value("distinct_id").toString(), QStringLiteral("device-1234"));
        QCOMPARE(init.value("is_login_id").toBool(true), false);
        QCOMPARE(init.value("max_staging_records").toInt(), 100);

        const QJsonObject start = r.at(1).value("properties").toObject();
        QCOMPARE(start.value("app_name").toString(), QStringLiteral("Daskerin"));
        QCOMPARE(start.value("platform_type").toString(), QStringLiteral("PC"));
        QCOMPARE(start.value("userId").toString(), QStringLiteral("42"));
        QCOMPARE(start.value("mobile").toString(), QStringLiteral("13800000000"));
        QCOMPARE(start.value("is_first_time").toBool(false), true);

        const qint64 duration =
            r.at(2).value("properties").toObject().value("event_duration").toVariant().toLongLong();
        // Seven seconds were subtracted from startTime. One more second is allowed for the time
        // that passes before the end is tracked, and for rounding.
        QVERIFY2(duration == 7 || duration == 8, qPrintable(QString::number(duration)));

        const QJsonObject again = r.at(5).value("properties").toObject();
        QCOMPARE(again.value("userId").toString(), QStringLiteral("43"));
        QCOMPARE(again.value("mobile").toString(), QStringLiteral("13900000000"));
    }

    void projectFollowsOnline_data()
    {
        QTest::addColumn<QVariant>("property");
        QTest::addColumn<QString>("project");
        // The online property chooses the project in server_url: true gives "tavrin", false gives
        // "default".
        QTest::newRow("online") << QVariant(true) << "tavrin";
        QTest::newRow("test service") << QVariant(false) << "default";
    }

    void projectFollowsOnline()
    {
        QFETCH(QVariant, property);
        QFETCH(QString, project);
        QCoreApplication::instance()->setProperty("online", property);
        trackAppEvent(AppEventStart);
        trackAppEvent(AppEventEnd);
        const QList<QJsonObject> r = records();
        QVERIFY(!r.isEmpty());
        QCOMPARE(r.first().value("server_url").toString(),
                 QStringLiteral("http://analytics.vantrel.test/sa?project=") + project);
    }

    // Before the configuration table has set the property, the stored setting decides.
    void projectFollowsStoredSettingWithoutProperty()
    {
        QCoreApplication::instance()->setProperty("online", QVariant());
        // The stored value is cleared again after the calls, so later tests, which rely on the
        // property, do not inherit it.
        SettingUtil::getInstance()->setValue(QStringLiteral("online"), true);
        trackAppEvent(AppEventStart);
        trackAppEvent(AppEventEnd);
        SettingUtil::getInstance()->setValue(QStringLiteral("online"), QVariant());
        QVERIFY(
            records().first().value("server_url").toString().endsWith(QLatin1String("/sa?project=tavrin")));
    }

    void firstTime_data()
    {
        QTest::addColumn<QVariant>("markBefore");
        QTest::addColumn<bool>("firstTime");
        QTest::newRow("first start after installation") << QVariant() << true;
        QTest::newRow("started before") << QVariant(true) << false;
    }

    // main sets the start mark before any login; "is_first_time" still tells the first start apart.
    void firstTime()
    {
        QFETCH(QVariant, markBefore);
        QFETCH(bool, firstTime);
        // The "started before" row stores the mark beforehand, as an earlier run would have done.
        // The first-start row leaves it unset.
        if (markBefore.isValid())
            startMarkSettings().setValue(QString::fromUtf8(startMarkKey), markBefore);

        writeStartMark();
        // After writeStartMark the mark is true in both rows, yet is_first_time below still
        // differs by row, so the mark read at login cannot be what decides it.
        QCOMPARE(startMarkSettings().value(QString::fromUtf8(startMarkKey)).toBool(), true);
        trackAppEvent(AppEventStart);
        trackAppEvent(AppEventStart); // a second login of the same run
        const QList<QJsonObject> r = records();
        // Records 1 and 3 are the two AppStart tracks. The second login belongs to the same run,
        // so both must carry the same flag. The default !firstTime makes a missing field fail the
        // check.
        QCOMPARE(r.size(), 4);
        QCOMPARE(r.at(1).value("properties").toObject().value("is_first_time").toBool(!firstTime), firstTime);
        QCOMPARE(r.at(3).value("properties").toObject().value("is_first_time").toBool(!firstTime), firstTime);
        trackAppEvent(AppEventEnd);
    }

    // An end without a recorded start reports a duration of 0.
    void endWithoutStartHasNoDuration()
    {
        trackAppEvent(AppEventStart);
        // Clearing startTime leaves the end without a start. Its event_duration must be exactly 0,
        // and the default of -1 makes a missing field fail.
        QCoreApplication::instance()->setProperty("startTime", QVariant());
        trackAppEvent(AppEventEnd);
        const QList<QJsonObject> r = records();
        QCOMPARE(r.size(), 4);
        QCOMPARE(r.at(2).value("event").toString(), QStringLiteral("AppEnd"));
        QCOMPARE(r.at(2).value("properties").toObject().value("event_duration").toInt(-1), 0);
    }

    // An end after the SDK was shut down (logout, then the main window closed) is not reported as sent.
    void endAfterShutdownIsNotReportedAsSent()
    {
        trackAppEvent(AppEventStart);
        trackAppEvent(AppEventEnd);
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        // This second end comes after the first end's shutdown record. It must log a failed send
        // and write nothing to the file.
        trackAppEvent(AppEventEnd);
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.contains(QStringLiteral("Sensors send result: false")),
                 qPrintable(g_messages.join('|')));
        QCOMPARE(records().size(), 4); // init, AppStart, AppEnd, shutdown: nothing after
    }

    // A staging file that cannot be written is reported as such; the events wait for the next flush.
    void failedFlushIsReportedAndNothingLost()
    {
        // A folder with the staging file's name makes it impossible to open the file for writing,
        // so the flush fails.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("staging_file")));
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        trackAppEvent(AppEventStart);
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.contains(QStringLiteral("Sensors send result: false")),
                 qPrintable(g_messages.join('|')));

        // Once the folder is gone, the next flush must succeed and write the AppStart that waited
        // together with the AppEnd.
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("staging_file"))).removeRecursively());
        g_messages.clear();
        qInstallMessageHandler(captureMessages);
        trackAppEvent(AppEventEnd);
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.contains(QStringLiteral("Sensors send result: true")),
                 qPrintable(g_messages.join('|')));

        QStringList sequence;
        for (const QJsonObject &o : records())
            sequence << o.value("type").toString() + QLatin1Char(' ') + o.value("event").toString();
        // The values are not trimmed here, so init and shutdown keep the trailing space that comes
        // from their empty event.
        QCOMPARE(sequence, QStringList({"init ", "track AppStart", "track AppEnd", "shutdown "}));
    }
};

QTEST_GUILESS_MAIN(TestUsageAnalytics)
#include "tst_usageanalytics.moc"
