/*
 * Starts the built program as a separate process for each case, each time with a fresh temporary
 * folder in place of its config, cache, data, temp and runtime locations, and checks the JSON
 * report it writes before it ends. startProgram collects the exit code, standard error and the
 * parsed report into a Run. storeSetting seeds the key-value stores the program reads at start,
 * and copyInstallation makes a private program folder where a test may drop a version file. The
 * cases cover the first command-line argument, the crash-reporter journal, OpenGL attributes
 * chosen from a stored rendering type, how the version is resolved, the endpoint table built from
 * the stored service address, and a device id that must survive restarts.
 */
#include "endpointtable.h"
#include "kit/appproperties.h"
#include "keyvaluestore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The defaults stay in place when the program never finishes normally or leaves no readable
// report.
struct Run
{
    // -1 when the process timed out, was killed or crashed, and its own exit code otherwise, so a
    // QCOMPARE against 0 fails in all three of those cases.
    int exitCode = -1;
    // Empty when the report file is missing or is not a JSON object; every lookup in it then
    // yields an undefined value, which no expected value matches.
    QJsonObject report;
    QByteArray standardError;
};

// One start of the real program with its own config folder (and its own single-instance namespace);
// it reports what start-up configured and ends before the event loop.
Run startProgram(const QString &configDir, const QStringList &arguments = {},
                 const QProcessEnvironment &extra = QProcessEnvironment(),
                 const QString &programDir = QStringLiteral(VANTREL_OUT_DIR))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // extra is merged first, so the folder variables inserted after it always override a caller's
    // values for the same names.
    env.insert(extra);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    // The program clears its web cache as it starts: its own, not that of a program running beside
    // this test.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), configDir + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), configDir + QStringLiteral("/data"));
    // The temp and runtime folders also point into the throwaway folder, so nothing the program
    // puts there outlives the test's QTemporaryDir.
    env.insert(QStringLiteral("TMPDIR"), configDir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), configDir);
    // The offscreen platform lets the GUI program start without any display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString reportPath = configDir + QStringLiteral("/startup-report.json");
    // Removed first so that a report left by an earlier start on the same folder, as
    // deviceIdStableAcrossStarts makes, cannot pass for this run's.
    QFile::remove(reportPath);
    env.insert(QStringLiteral("VANTREL_STARTUP_REPORT"), reportPath);
    process.setProcessEnvironment(env);
    process.start(programDir + QStringLiteral("/Vantrel"), arguments);
    Run run;
    // The limit is sixty seconds; on timeout the process is killed and reaped, and an untouched
    // Run (exit code -1, empty report) is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() carries no meaning, so anything other than a normal exit is mapped
    // to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = process.readAllStandardError();
    QFile file(reportPath);
    if (file.open(QIODevice::ReadOnly))
        run.report = QJsonDocument::fromJson(file.readAll()).object();
    return run;
}

// A scratch installation: the program and its libraries, in a folder of its own that a test may
// add files to.
bool copyInstallation(const QString &folder)
{
    const QDir out(QStringLiteral(VANTREL_OUT_DIR));
    // Only the executable and the shared libraries at the top level of the build folder are
    // copied; subfolders and other files are left behind.
    const QStringList files = out.entryList({QStringLiteral("Vantrel"), QStringLiteral("*.so")}, QDir::Files);
    for (const QString &name : files) {
        // QFile::copy does not overwrite, so a target folder that already holds one of these names
        // makes the whole copy fail.
        if (!QFile::copy(out.filePath(name), folder + QLatin1Char('/') + name))
            return false;
    }
    // Still false when the build folder has no executable, even if every library was copied.
    return files.contains(QStringLiteral("Vantrel"));
}

void storeSetting(const QString &configDir, const QString &store, const QString &key, const QVariant &value)
{
    // Writes to configDir/Vantrel/<store>, which the started program sees because its
    // XDG_CONFIG_HOME is set to configDir.
    KeyValueStore(configDir + QStringLiteral("/Vantrel/") + store).setValue(key, value);
}

} // namespace

// Start-up of the real program: command line, rendering attributes, version and the configuration
// table, read back from the report it writes.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Only an exact, case-sensitive abandonUpdate in first place sets the property; further
    // arguments after it make no difference.
    void abandonUpdateArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("first argument") << QStringList{"abandonUpdate"} << true;
        QTest::newRow("first of two") << QStringList{"abandonUpdate", "x"} << true;
        QTest::newRow("other letter case") << QStringList{"abandonupdate"} << false;
        QTest::newRow("second argument") << QStringList{"x", "abandonUpdate"} << false;
    }
    void abandonUpdateArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, abandoned);
        QTemporaryDir config;
        const Run run = startProgram(config.path(), arguments);
        QCOMPARE(run.exitCode, 0);
        const QJsonObject properties = run.report.value("properties").toObject();
        // Checked both ways: in a row expecting false, the key must be absent altogether, not
        // merely present with a false value.
        QCOMPARE(properties.contains("abandonUpdate"), abandoned);
        if (abandoned)
            QCOMPARE(properties.value("abandonUpdate"), QJsonValue(true));
        // Written before the log file exists: it appears on the default output.
        QVERIFY(run.standardError.contains("argumentList:"));
    }

    // The crash reporter is installed for the run and uninstalled at its end.
    void crashReporterAroundTheRun()
    {
        QTemporaryDir config;
        const QString journalPath = config.filePath(QStringLiteral("crashreport.journal"));
        QProcessEnvironment extra;
        // The journal path is passed through the environment; each journal line begins with a call
        // name, separated by a tab from whatever follows.
        extra.insert(QStringLiteral("VANTREL_CRASHREPORT_JOURNAL"), journalPath);
        const Run run = startProgram(config.path(), {}, extra);
        QCOMPARE(run.exitCode, 0);

        QFile journal(journalPath);
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QStringList calls;
        // Blank lines, such as the one after a trailing newline, are skipped; exactly install then
        // uninstall is required, so a repeated install or a missing uninstall fails.
        for (const QByteArray &line : journal.readAll().split('\n'))
            if (!line.isEmpty())
                calls << QString::fromUtf8(line.split('\t').first());
        QCOMPARE(calls, (QStringList{"install", "uninstall"}));
    }

    // Only the exact string DirectX turns OpenGL ES on; a missing, empty, differently cased or
    // different value leaves it off.
    void renderingAttributes_data()
    {
        QTest::addColumn<QVariant>("renderingType");
        QTest::addColumn<bool>("openGLES");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("DirectX") << QVariant("DirectX") << true;
        QTest::newRow("lower case") << QVariant("directx") << false;
        QTest::newRow("software") << QVariant("OpenGLSoftWare") << false;
        QTest::newRow("empty") << QVariant("") << false;
    }
    void renderingAttributes()
    {
        QFETCH(QVariant, renderingType);
        QFETCH(bool, openGLES);
        QTemporaryDir config;
        // An invalid QVariant means the key is not written at all, which is a different case from
        // the row that stores an empty string.
        if (renderingType.isValid())
            storeSetting(config.path(), "userdata.json", "renderingType", renderingType);
        const Run run = startProgram(config.path());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject attributes = run.report.value("attributes").toObject();
        // Software OpenGL and shared contexts are expected to be on in every row, whatever
        // rendering type is stored.
        QCOMPARE(attributes.value("AA_UseSoftwareOpenGL"), QJsonValue(true));
        QCOMPARE(attributes.value("AA_ShareOpenGLContexts"), QJsonValue(true));
        QCOMPARE(attributes.value("AA_UseOpenGLES"), QJsonValue(openGLES));
    }

    // The setting "version", and the version file an upgrade packet leaves in the program folder
    // ("installed": none when invalid), which names the version once the update is unpacked.
    void version_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("installed");
        QTest::addColumn<QString>("version");
        // clang-format off
        QTest::newRow("missing") << QVariant() << QVariant() << "3.0.0";
        // An empty stored version counts as none, so the default is used.
        QTest::newRow("empty") << QVariant("") << QVariant() << "3.0.0";
        QTest::newRow("stored") << QVariant("3.4.12") << QVariant() << "3.4.12";
        QTest::newRow("installed") << QVariant() << QVariant("3.1.0\n") << "3.1.0";
        // A readable version file takes precedence over the stored setting.
        QTest::newRow("installed over stored") << QVariant("3.0.0") << QVariant("3.1.0\n") << "3.1.0";
        // Only the first line of the version file counts; the notes after it are ignored.
        QTest::newRow("installed, then notes") << QVariant() << QVariant("3.1.2\nnotes\n") << "3.1.2";
        // A version file that is empty, or whose first line is not a plain dotted version, is
        // ignored: the stored setting wins, and with nothing stored the default applies.
        QTest::newRow("installed file empty") << QVariant("3.4.12") << QVariant("") << "3.4.12";
        QTest::newRow("installed file no version") << QVariant("3.4.12") << QVariant("3.1.x\n") << "3.4.12";
        QTest::newRow("installed file no version, nothing stored") << QVariant() << QVariant("latest") << "3.0.0";
        // clang-format on
    }
    void version()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, installed);
        QFETCH(QString, version);
        QTemporaryDir config;
        if (stored.isValid())
            storeSetting(config.path(), "settings.json", "version", stored);
        // Created in every row, but the program runs from the copied folder only when a version
        // file is to be written.
        QTemporaryDir installation;
        QString programDir = QStringLiteral(VANTREL_OUT_DIR);
        if (installed.isValid()) {
            QVERIFY(copyInstallation(installation.path()));
            QFile file(installation.filePath(QStringLiteral("VERSION")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written byte for byte, trailing newline included, so the program's own line
            // splitting is what gets tested.
            file.write(installed.toString().toUtf8());
            file.close();
            programDir = installation.path();
        }
        const Run run = startProgram(config.path(), {}, QProcessEnvironment(), programDir);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value("applicationVersion").toString(), version);
        // The application name and font family are fixed, and are checked in every version row.
        QCOMPARE(run.report.value("applicationName").toString(), QStringLiteral("OrvessaTavrin学生端"));
        QCOMPARE(run.report.value("fontFamily").toString(), QStringLiteral("微软雅黑"));
    }

    void configurationTable_data()
    {
        QTest::addColumn<QVariant>("online");
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<QString>("storedH5Url");
        QTest::addColumn<QString>("tavrinUrl");
        QTest::addColumn<QString>("tavrinH5Url");
        const QString production = QString::fromLatin1(kProductionServiceUrl);
        // With online true, both the service and the page address are replaced by the compiled-in
        // production address, whatever is stored.
        QTest::newRow("online") << QVariant(true) << "http://127.0.0.1:9/api"
                                << "http://127.0.0.1:9/h5" << production << production;
        QTest::newRow("test service") << QVariant(false) << "http://127.0.0.1:9/api"
                                      << "http://127.0.0.1:9/h5"
                                      << "http://127.0.0.1:9/api"
                                      << "http://127.0.0.1:9/h5";
        // A missing online value reads as false: the stored addresses are used unchanged and the
        // reported online property is false.
        QTest::newRow("online missing") << QVariant() << "http://127.0.0.1:9"
                                        << "http://127.0.0.1:9/h5"
                                        << "http://127.0.0.1:9"
                                        << "http://127.0.0.1:9/h5";
        // A trailing slash is kept as stored, and an empty page address stays empty.
        QTest::newRow("trailing slash kept") << QVariant(false) << "http://127.0.0.1:9/"
                                             << ""
                                             << "http://127.0.0.1:9/"
                                             << "";
        // With nothing stored every base is empty, so each endpoint property must equal its bare
        // suffix.
        QTest::newRow("nothing stored") << QVariant(false) << ""
                                        << ""
                                        << ""
                                        << "";
    }
    void configurationTable()
    {
        QFETCH(QVariant, online);
        QFETCH(QString, storedUrl);
        QFETCH(QString, storedH5Url);
        QFETCH(QString, tavrinUrl);
        QFETCH(QString, tavrinH5Url);
        QTemporaryDir config;
        if (online.isValid())
            storeSetting(config.path(), "settings.json", "online", online);
        // An empty string in a row means that key is not written.
        if (!storedUrl.isEmpty())
            storeSetting(config.path(), "settings.json", "tavrinUrl", storedUrl);
        if (!storedH5Url.isEmpty())
            storeSetting(config.path(), "settings.json", "tavrinH5Url", storedH5Url);
        const Run run = startProgram(config.path());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject p = run.report.value("properties").toObject();

        QCOMPARE(p.value("online"), QJsonValue(online.toBool()));
        QCOMPARE(p.value("tavrinUrl").toString(), tavrinUrl);
        QCOMPARE(p.value("tavrinH5Url").toString(), tavrinH5Url);
        // Each endpoint must be the chosen base with its suffix appended as is; no separator is
        // added or removed, which the trailing-slash row relies on.
        for (const auto &endpoint : endpointtable::addressProperties())
            QCOMPARE(p.value(endpoint.first).toString(), tavrinUrl + endpoint.second);

        // Fixed identification values, expected unchanged in every row whatever settings are
        // stored.
        QCOMPARE(p.value("appKey").toString(), QStringLiteral("5830917264019375628"));
        QCOMPARE(p.value("strSecret").toString(), QStringLiteral("9e267fd4fcad12fec03eee490fe9f331"));
        QCOMPARE(p.value("os").toString(), QStringLiteral("STUDENT_LIVE_PC"));
        QCOMPARE(p.value("device").toString(), QStringLiteral("3"));
        QCOMPARE(p.value("answerScene").toString(), QStringLiteral("0"));
        QCOMPARE(p.value("businessType").toString(), QStringLiteral("8193"));
        QCOMPARE(p.value("videoType"), QJsonValue(2));
        // Only non-emptiness is checked here; the id's form and its stability are checked in
        // deviceIdStableAcrossStarts.
        QVERIFY(!p.value("deviceId").toString().isEmpty());
    }

    // Runs no program: the compiled-in production address must use HTTPS, have an empty path, and
    // lie under the reserved example or test domains.
    void productionAddressIsOurOwnHttps()
    {
        const QUrl url(QString::fromLatin1(kProductionServiceUrl));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(url.path().isEmpty());
        QVERIFY(url.host().endsWith(QLatin1String(".example")) ||
                url.host().endsWith(QLatin1String(".test")));
    }

    // Two starts on one config folder: the id must be exactly 32 lowercase hex digits, and the
    // second start must reuse it rather than make a new one, so it has to be kept in that folder.
    void deviceIdStableAcrossStarts()
    {
        QTemporaryDir config;
        const Run first = startProgram(config.path());
        const Run second = startProgram(config.path());
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(second.exitCode, 0);
        const QString id = first.report.value("properties").toObject().value("deviceId").toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
        QCOMPARE(second.report.value("properties").toObject().value("deviceId").toString(), id);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
