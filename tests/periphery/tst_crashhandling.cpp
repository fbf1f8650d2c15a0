/*
 * Checks crash handling from outside by running the periphery helper in a folder of its own. Each
 * crash scenario must leave one dump named after the program, a last log line naming that dump, an
 * exit code of 128 plus the signal and a single install line in the reporter's journal. The
 * journal path reaches the child through an environment variable, and the helper's "key:value"
 * output shows which steps ran. One case turns the lock off to show that the lock is what keeps
 * the handler. Another calls the reporter's install and uninstall directly in this process.
 */
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstring>

#include "crashreport.h"
#include "periphery/crashreportguard.h"
#include "helperprocess.h"

namespace {

// Must match the helper's application name, because the dump file is expected to be named
// "<name>_<digits>.dmp".
const QString appName = QString::fromUtf8("OrvessaTavrin学生端");

// Under AddressSanitizer the child's fatal-signal handlers are ours to set, as in the product.
QProcessEnvironment crashEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Existing sanitizer options are kept, with the new one appended after a ':' separator.
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                                                   QStringLiteral("allow_user_segv_handler=1"));
    return env;
}

QProcessEnvironment journalEnv(const QString &journal)
{
    QProcessEnvironment env = crashEnv();
    // The reporter writes its install and uninstall calls to this file, one line each, which the
    // cases read back with readLines.
    env.insert(QStringLiteral("VANTREL_CRASHREPORT_JOURNAL"), journal);
    return env;
}

} // namespace

class TestCrashHandling : public QObject
{
    Q_OBJECT

private slots:
    // The "replace" rows make the helper reset SIGSEGV, SIGFPE and SIGABRT with both signal and
    // sigaction before it crashes, and they still expect a dump.
    void crashLeavesDump_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("memory fault, main thread") << "main"
                                                   << "segv"
                                                   << "keep" << SIGSEGV << "SIGSEGV";
        QTest::newRow("memory fault, other thread") << "thread"
                                                    << "segv"
                                                    << "keep" << SIGSEGV << "SIGSEGV";
        QTest::newRow("abort") << "main"
                               << "abort"
                               << "keep" << SIGABRT << "SIGABRT";
        QTest::newRow("arithmetic fault") << "main"
                                          << "fpe"
                                          << "keep" << SIGFPE << "SIGFPE";
        QTest::newRow("handlers replaced later, memory fault") << "main"
                                                               << "segv"
                                                               << "replace" << SIGSEGV << "SIGSEGV";
        QTest::newRow("handlers replaced later, abort on thread") << "thread"
                                                                  << "abort"
                                                                  << "replace" << SIGABRT << "SIGABRT";
    }

    // A crash on any thread leaves a dump beside the program, a log line naming it, and a non-zero exit.
    void crashLeavesDump()
    {
        QFETCH(QString, where);
        QFETCH(QString, how);
        QFETCH(QString, replace);
        QFETCH(int, signal);
        QFETCH(QString, signalName);

        // Dumps are written beside the program, so counting "*.dmp" in this folder sees only this
        // run's dumps.
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString journal = folder.filePath(QStringLiteral("crashreport.journal"));
        HelperRun run(folder);
        run.start({QStringLiteral("crash"), where, how, replace}, journalEnv(journal));
        QVERIFY(run.finish());

        QCOMPARE(run.value(QStringLiteral("installed")), QStringLiteral("1"));
        QCOMPARE(run.value(QStringLiteral("locked")), QStringLiteral("1"));
        // The helper prints "survived" only if crashNow returns, which a handled crash must
        // prevent.
        QVERIFY(!run.has(QStringLiteral("survived")));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        // The handler ends the process with an exit code rather than letting it die by the signal;
        // for example, SIGABRT (6) must give 134.
        QCOMPARE(run.process().exitCode(), 128 + signal);

        const QStringList dumps = folder.files(QStringLiteral("*.dmp"));
        QCOMPARE(dumps.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^%1_\\d+\\.dmp$").arg(appName))
                     .match(dumps.first())
                     .hasMatch(),
                 qPrintable(dumps.first()));
        const QString dumpPath = folder.filePath(dumps.first());
        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(dump.readAll());
        QVERIFY2(content.contains(QStringLiteral("signal: %1 (%2)").arg(signal).arg(signalName)),
                 qPrintable(content));
        QVERIFY(content.contains(QLatin1String("fault address: 0x")));
        QVERIFY(content.contains(QLatin1String("backtrace:\n")));
        // At least two newline-ended lines must follow the backtrace heading, so an empty trace
        // fails.
        QVERIFY(content.section(QLatin1String("backtrace:\n"), 1).count(QLatin1Char('\n')) >= 2);

        // The helper reports the log path under "log"; "before crash" is logged right after the
        // handler is installed, so it must be the first line.
        const QStringList logLines = readLines(run.value(QStringLiteral("log")));
        QVERIFY(logLines.size() >= 2);
        QVERIFY(logLines.first().endsWith(QLatin1String("    before crash")));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d    "
                                                   "unhandledExceptionFunction:%1$")
                                        .arg(QRegularExpression::escape(dumpPath)))
                     .match(logLines.last())
                     .hasMatch(),
                 qPrintable(logLines.last()));

        // The reporter was installed with its record and, the process having crashed, never uninstalled.
        const QStringList calls = readLines(journal);
        QCOMPARE(calls.size(), 1);
        // The name and version come from the record, not the program: "Vantrel" and the 3.0.0 the
        // helper sets before it builds its CrashReportGuard.
        QCOMPARE(calls.first(),
                 QStringLiteral("install\tsize=%1\tname=Vantrel\tversion=3.0.0\turl=%2\tflags=0x1FFF")
                     .arg(sizeof(crashreport::InstallRecord))
                     .arg(QLatin1String(crashReportUploadUrl)));
    }

    // Without the lock, a library that resets the signal takes the crash away from the handler.
    void lockIsWhatKeepsTheHandler()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        HelperRun run(folder);
        // With "nolock", the helper never calls lockUnhandledExceptionFilter, so the later reset
        // of SIGSEGV to its default stands.
        run.start({QStringLiteral("crash"), QStringLiteral("main"), QStringLiteral("segv"),
                   QStringLiteral("replace"), QStringLiteral("nolock")},
                  crashEnv());
        QVERIFY(run.finish());
        QCOMPARE(run.value(QStringLiteral("locked")), QStringLiteral("0"));
        // The process is killed by the signal itself, so no dump is written.
        QCOMPARE(run.process().exitStatus(), QProcess::CrashExit);
        QVERIFY(folder.files(QStringLiteral("*.dmp")).isEmpty());
    }

    // The reporter takes one well-formed record per run and says why it refuses anything else.
    void reporterChecksItsRecord()
    {
        crashreport::InstallRecord record;
        // Zeroing first leaves every field not set below at zero or null.
        std::memset(&record, 0, sizeof(record));
        record.size = sizeof(record);
        record.applicationName = L"Vantrel";
        record.applicationVersion = L"3.0.0";

        crashreport::InstallRecord wrongSize = record;
        wrongSize.size = 104 - 4;
        crashreport::InstallRecord nameless = record;
        nameless.applicationName = nullptr;
        // A null record, a wrong size and a missing name are all refused, and uninstalling before
        // any install reports NotInstalled.
        QCOMPARE(crashreport::install(nullptr), int(crashreport::InvalidRecord));
        QCOMPARE(crashreport::install(&wrongSize), int(crashreport::InvalidRecord));
        QCOMPARE(crashreport::install(&nameless), int(crashreport::InvalidRecord));
        QVERIFY(!crashreport::lastError().empty());
        QCOMPARE(crashreport::uninstall(), int(crashreport::NotInstalled));

        QCOMPARE(crashreport::install(&record), int(crashreport::Ok));
        QVERIFY(crashreport::lastError().empty());
        QCOMPARE(crashreport::installedInfo().applicationName, std::string("Vantrel"));
        // A second install of the same record is refused while the first is still in place.
        QCOMPARE(crashreport::install(&record), int(crashreport::AlreadyInstalled));
        QVERIFY(crashreport::isInstalled());
        // The case ends uninstalled, so the reporter is left in the state it was found in.
        QCOMPARE(crashreport::uninstall(), int(crashreport::Ok));
        QVERIFY(!crashreport::isInstalled());
    }

    // A run that ends normally uninstalls the reporter it installed.
    void cleanRunUninstallsReporter()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString journal = folder.filePath(QStringLiteral("crashreport.journal"));
        HelperRun run(folder);
        // In the helper, the guard lives in an inner scope, so leaving that scope before exit must
        // write the uninstall line.
        run.start({QStringLiteral("clean-run")}, journalEnv(journal));
        QVERIFY(run.finish());
        QCOMPARE(run.process().exitCode(), 0);
        const QStringList calls = readLines(journal);
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.at(0).startsWith(QLatin1String("install\t")));
        // The version is the 3.1.4 that cleanRun sets before building the guard, which shows the
        // record is filled in when the guard is created.
        QVERIFY(calls.at(0).contains(QLatin1String("\tversion=3.1.4\t")));
        QCOMPARE(calls.at(1), QStringLiteral("uninstall"));
        QVERIFY(folder.files(QStringLiteral("*.dmp")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashHandling)
#include "tst_crashhandling.moc"
