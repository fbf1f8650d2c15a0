// The real updater program, copied into a scratch installation folder: its command line, its
// single-instance guard, its message to the main program and its log file.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// Builds the nine positional arguments in the updater's order; callers vary the mode, the server
// name in seventh place and the notes in ninth.
QStringList updaterArguments(const QString &mode, const QString &serverName,
                             const QString &notes = "修复问题")
{
    return {"2",
            "http://127.0.0.1:9/pkg/VantrelUpgrade.zip",
            "VantrelixUpgradePacket.rar",
            mode,
            "1.0.0",
            "2.0.0",
            serverName,
            "Vantrel",
            notes};
}

} // namespace

class TestUpdateProcess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tooFewArguments();
    void logFileAndArguments();
    void secondInstanceTellsTheMainProgram();
    void crashedUpdaterDoesNotBlockTheNext();
    void unknownModeEnds_data();
    void unknownModeEnds();
    void modeOpensItsPage_data();
    void modeOpensItsPage();

private:
    std::unique_ptr<QProcess> start(const QStringList &arguments);
    QString logText();
    // Lists the log files the updater writes into the log folder beside its copy.
    QStringList logFiles() { return QDir(folder->filePath("log")).entryList({"*.log"}, QDir::Files); }

    // folder holds the updater copy and its log folder; runtime is the runtime folder for the
    // single-instance guard; started keeps the processes cleanup must end.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QTemporaryDir> runtime;
    std::vector<std::unique_ptr<QProcess>> started;
};

// Runs before every test function and makes fresh folders, so no log or guard from an earlier test
// is seen.
void TestUpdateProcess::init()
{
    folder = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<QTemporaryDir>();
    // The runtime folder is made owner-only, as a runtime folder is expected to be.
    QFile::setPermissions(runtime->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The updater runs from the scratch folder, so its log folder is created there and read back
    // by logFiles.
    QVERIFY(QFile::copy(VANTREL_OUT_DIR "/update", folder->filePath("update")));
}

void TestUpdateProcess::cleanup()
{
    // Any updater still running is killed and waited for, so it cannot hold the guard into the
    // next test.
    for (auto &p : started) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
    started.clear();
}

std::unique_ptr<QProcess> TestUpdateProcess::start(const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The guard lives in the user's runtime folder: each test gets its own.
    env.insert("XDG_RUNTIME_DIR", runtime->path());
    p->setProcessEnvironment(env);
    // Separate channels keep stderr readable on its own, which tooFewArguments needs.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(folder->filePath("update"), arguments);
    p->waitForStarted();
    return p;
}

QString TestUpdateProcess::logText()
{
    QString text;
    for (const QString &name : logFiles()) {
        QFile f(folder->filePath("log/" + name));
        if (f.open(QIODevice::ReadOnly)) {
            text += QString::fromLocal8Bit(f.readAll());
        }
    }
    return text;
}

void TestUpdateProcess::tooFewArguments()
{
    // Eight arguments, with the notes dropped, one short of the nine the updater needs.
    auto p = start(updaterArguments("update", "Vantrel").mid(0, 8));
    QVERIFY(p->waitForFinished(30000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 1);
    QVERIFY(QString::fromUtf8(p->readAllStandardError()).contains("参数不足"));
    // No log file exists, so the argument check ends the program before any log is opened.
    QVERIFY(logFiles().isEmpty());
}

void TestUpdateProcess::logFileAndArguments()
{
    // Options Qt would consume ("-style", "-reverse") are the updater's arguments here.
    started.push_back(start(updaterArguments("update", "-style", "-reverse")));
    QProcess *p = started.back().get();
    QTRY_VERIFY(logText().contains("主程序传递的参数列表"));
    QCOMPARE(p->state(), QProcess::Running);

    const QStringList files = logFiles();
    QCOMPARE(files.size(), 1);
    // The log name must be update_ followed by at least ten digits.
    QVERIFY2(QRegularExpression(R"(^update_\d{10,}\.log$)").match(files.first()).hasMatch(),
             qPrintable(files.first()));
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    const QString program = folder->filePath("update");
    // The logged list starts with the program path and keeps every argument in the order given,
    // -style and -reverse included, which shows none of them was removed.
    const QString list =
        QString(R"(\("%1", "2", "http://127.0.0.1:9/pkg/VantrelUpgrade.zip", )"
                R"("VantrelixUpgradePacket.rar", "update", "1.0.0", "2.0.0", "-style", "Vantrel", )"
                R"("-reverse"\))")
            .arg(QRegularExpression::escape(program));
    // The first line is a timestamp to the second, four spaces, then the list; the loop below
    // requires that same prefix, followed by text, on every line.
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d    argumentList: )" + list + "$")
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d    \S)");
    for (const QString &l : lines) {
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    }
    QVERIFY(logText().contains(R"(    "本地的版本:" "1.0.0")"));
    QVERIFY(logText().contains(R"(    "服务器的版本:" "2.0.0")"));
}

void TestUpdateProcess::secondInstanceTellsTheMainProgram()
{
    // Each process uses its own server name, so parallel runs do not meet.
    const QString serverName = QString("vantrel-tst-process-%1").arg(getpid());
    QLocalServer mainProgram;
    QLocalServer::removeServer(serverName);
    QVERIFY(mainProgram.listen(serverName));
    QStringList messages;
    // Each connection's bytes are read when it closes. messages and the server live until this
    // test returns, which covers every wait below.
    connect(&mainProgram, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *socket = mainProgram.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, this, [&messages, socket] {
                messages << QString::fromUtf8(socket->readAll());
                socket->deleteLater();
            });
        }
    });

    // The first instance, in reminder mode, takes the guard and keeps running.
    started.push_back(start(updaterArguments("reminder", serverName)));
    QProcess *first = started.back().get();
    QTRY_VERIFY(logText().contains("argumentList"));

    // The second must end by itself with code 0 after sending a fixed message to the given server
    // and writing a log line, while the first keeps running.
    auto second = start(updaterArguments("update", serverName));
    QTRY_COMPARE(second->state(), QProcess::NotRunning);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE(messages, QStringList{"message from other instance."});
    QVERIFY(logText().contains(R"(    "程序已经在运行中!")"));
    QCOMPARE(first->state(), QProcess::Running);
}

void TestUpdateProcess::crashedUpdaterDoesNotBlockTheNext()
{
    auto first = start(updaterArguments("update", "Vantrel"));
    QTRY_VERIFY(logText().contains("主程序传递的参数列表"));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(30000));
    QDir(folder->filePath("log")).removeRecursively();

    started.push_back(start(updaterArguments("update", "Vantrel")));
    QTRY_VERIFY(logText().contains("主程序传递的参数列表"));
    QVERIFY(!logText().contains("程序已经在运行中!"));
    QCOMPARE(started.back()->state(), QProcess::Running);
}

void TestUpdateProcess::unknownModeEnds_data()
{
    QTest::addColumn<QString>("mode");
    // Mode matching is case-sensitive and an empty mode is unknown. Each of these ends with code
    // 255 after logging its arguments, but before the line that a known mode writes.
    QTest::newRow("capitalised") << "Update";
    QTest::newRow("other") << "install";
    QTest::newRow("empty") << "";
}

void TestUpdateProcess::unknownModeEnds()
{
    QFETCH(QString, mode);
    auto p = start(updaterArguments(mode, "Vantrel"));
    QVERIFY(p->waitForFinished(30000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 255);
    QVERIFY(logText().contains("argumentList"));
    QVERIFY(!logText().contains("主程序传递的参数列表"));
}

void TestUpdateProcess::modeOpensItsPage_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("page");
    // Each mode opens its own page of the stack; update opens page 4, the page the controller
    // test's run also sets.
    QTest::newRow("check") << "check" << 0;
    QTest::newRow("reminder") << "reminder" << 1;
    QTest::newRow("update") << "update" << 4;
}

void TestUpdateProcess::modeOpensItsPage()
{
    QFETCH(QString, mode);
    QFETCH(int, page);
    started.push_back(start(updaterArguments(mode, "Vantrel")));
    QProcess *p = started.back().get();
    QTRY_VERIFY(logText().contains("主程序传递的参数列表"));
    QCOMPARE(p->state(), QProcess::Running);
    // The trailing newline keeps page 1 from matching a longer number such as 10.
    QVERIFY2(logText().contains(QStringLiteral(R"(    "显示的页面:" %1)").arg(page) + QLatin1Char('\n')),
             qPrintable(logText()));
}

QTEST_GUILESS_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
