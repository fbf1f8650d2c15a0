// The window's buttons: which program each starts with which arguments, and how the updater
// ends. Each row runs in a child process (this executable with "--child"), because several
// buttons end the process; stand-in "Vantrel" and "Helmora" scripts record how they are started.
#include "updatecontroller.h"
#include "versionupdatingwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {

// These exit codes tell the parent the child ended through this code's own paths. An exit code of
// 0 can only come from the button ending the process itself.
constexpr int leftEventLoop = 42;
constexpr int stillRunning = 43;

// A window already destroyed (null) is recorded as "visible=0 minimized=0".
void writeOutcome(const QString &folder, const QWidget *window)
{
    QFile f(folder + "/outcome.txt");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QString("visible=%1 minimized=%2")
                    .arg(window && window->isVisible() ? 1 : 0)
                    .arg(window && window->isMinimized() ? 1 : 0)
                    .toUtf8());
    }
}

// Child: show the window on the given pages, click one button, report how the process went on.
int childMain(int argc, char **argv)
{
    // The arguments are: argv[2] the temporary folder, argv[3] the product id, argv[4]
    // comma-separated page numbers, and argv[5] the button's object name.
    QApplication app(argc, argv);
    const QString folder = argv[2];
    app.setProperty("productId", QString(argv[3]));
    // The install directory is the folder holding the recording scripts, so any program the button
    // starts is taken from there.
    UpdateController::setInstallDir(folder);
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    // Pages are set in order; "2,3" passes through page 2 before it reaches page 3.
    for (const QString &page : QString(argv[4]).split(',')) {
        window->setPage(page.toInt());
    }
    window->show();
    QPushButton *button = window->findChild<QPushButton *>(argv[5]);
    if (!button) {
        // An unknown button name gives exit code 2, which matches none of the expected codes and
        // fails the row.
        return 2;
    }
    // The QPointer turns null if the click deletes the window, which writeOutcome reports as not
    // visible.
    QPointer<VersionUpdatingWidget> alive(window);
    // A zero-delay timer clicks only after exec() has started and the shown window is processing
    // events.
    QTimer::singleShot(0, [button, folder, alive] {
        button->click();
        // Reached only when the click neither ended the process nor the event loop (a left
        // loop returns from exec long before this fires).
        QTimer::singleShot(3000, [folder, alive] {
            writeOutcome(folder, alive);
            // _exit ends the child at once, skipping QApplication teardown, with the code the
            // parent reads as "running".
            _exit(stillRunning);
        });
    });
    // If the button ends the process itself, neither line below runs: the exit code is 0 and no
    // outcome file is written.
    const int result = app.exec();
    writeOutcome(folder, alive);
    // exec() returns 0 when the loop was quit normally; any other value becomes 3, which no row
    // expects.
    return result == 0 ? leftEventLoop : 3;
}

} // namespace

class TestUpdateButtons : public QObject
{
    Q_OBJECT

private slots:
    void buttons_data();
    void buttons();
};

void TestUpdateButtons::buttons_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("started"); // "<program>|<argument count>|<arguments>", or empty
    QTest::addColumn<QString>("ending");  // "process", "event loop" or "running"
    QTest::addColumn<QString>("outcome"); // window state when the process went on

    // Throughout the rows, product "2" expects Vantrel and "1" expects Helmora; other ids,
    // including an empty one, expect nothing to start.
    QTest::newRow("close, offer, pupil") << "2"
                                         << "1"
                                         << "pushButtonClose"
                                         << "Vantrel|1|abandonUpdate"
                                         << "event loop"
                                         << "visible=1 minimized=0";
    QTest::newRow("close, offer, teacher") << "1"
                                           << "1"
                                           << "pushButtonClose"
                                           << "Helmora|1|abandonUpdate"
                                           << "event loop"
                                           << "visible=1 minimized=0";
    QTest::newRow("close, offer, unknown product") << "9"
                                                   << "1"
                                                   << "pushButtonClose"
                                                   << ""
                                                   << "event loop"
                                                   << "visible=1 minimized=0";
    // "running" means neither the process nor the event loop ended; the 3 s timer wrote the
    // minimized state and exited with code 43.
    QTest::newRow("close, download minimises") << "2"
                                               << "2"
                                               << "pushButtonClose"
                                               << ""
                                               << "running"
                                               << "visible=1 minimized=1";
    QTest::newRow("close, finished after download") << "2"
                                                    << "2,3"
                                                    << "pushButtonClose"
                                                    << ""
                                                    << "process"
                                                    << "";
    QTest::newRow("close, check") << "2"
                                  << "0"
                                  << "pushButtonClose"
                                  << ""
                                  << "process"
                                  << "";
    QTest::newRow("close, forced") << "2"
                                   << "4"
                                   << "pushButtonClose"
                                   << ""
                                   << "process"
                                   << "";
    QTest::newRow("close, latest") << "2"
                                   << "0,5"
                                   << "pushButtonClose"
                                   << ""
                                   << "process"
                                   << "";
    QTest::newRow("close, failure") << "2"
                                    << "6"
                                    << "pushButtonClose"
                                    << ""
                                    << "process"
                                    << "";
    QTest::newRow("decline, pupil") << "2"
                                    << "1"
                                    << "pushButtonAbandonUpgrade"
                                    << "Vantrel|1|abandonUpdate"
                                    << "event loop"
                                    << "visible=0 minimized=0";
    QTest::newRow("decline, teacher") << "1"
                                      << "1"
                                      << "pushButtonAbandonUpgrade"
                                      << "Helmora|1|abandonUpdate"
                                      << "event loop"
                                      << "visible=0 minimized=0";
    QTest::newRow("decline, no product") << ""
                                         << "1"
                                         << "pushButtonAbandonUpgrade"
                                         << ""
                                         << "event loop"
                                         << "visible=0 minimized=0";
    QTest::newRow("start now, pupil") << "2"
                                      << "2,3"
                                      << "pushButtonExperience"
                                      << "Vantrel|0|"
                                      << "process"
                                      << "";
    QTest::newRow("start now, teacher") << "1"
                                        << "2,3"
                                        << "pushButtonExperience"
                                        << "Helmora|0|"
                                        << "process"
                                        << "";
    QTest::newRow("start now, unknown product") << "x"
                                                << "2,3"
                                                << "pushButtonExperience"
                                                << ""
                                                << "process"
                                                << "";
    QTest::newRow("ok, latest") << "2"
                                << "5"
                                << "pushButtonOK"
                                << ""
                                << "process"
                                << "";
    QTest::newRow("ok, failure") << "2"
                                 << "6"
                                 << "pushButtonOK2"
                                 << ""
                                 << "process"
                                 << "";
}

void TestUpdateButtons::buttons()
{
    QFETCH(QString, productId);
    QFETCH(QString, pages);
    QFETCH(QString, button);
    QFETCH(QString, started);
    QFETCH(QString, ending);
    QFETCH(QString, outcome);

    QTemporaryDir folder;
    const QString launches = folder.filePath("launches.txt");
    for (const QString program : {"Vantrel", "Helmora"}) {
        QFile script(folder.filePath(program));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each script appends one line, "<path as invoked>|<argument count>|<arguments>|<working
        // directory>", so two launches would show up as two lines.
        script.write(QString("#!/bin/sh\necho \"$0|$#|$*|$(pwd)\" >> '%1'\n").arg(launches).toUtf8());
        script.close();
        // Without the owner execute bit, the scripts could not be started as programs.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    QProcess child;
    // The child's stderr is forwarded to the test output so its messages show in failures.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--child", folder.path(), productId, pages, button});
    // 30 s leaves room for the child's 3 s timer in the "running" rows.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The ending maps to exit codes: "process" is 0, "event loop" is 42, and "running" is 43.
    const int expectedCode = ending == "process" ? 0 : ending == "event loop" ? leftEventLoop : stillRunning;
    QCOMPARE(child.exitCode(), expectedCode);

    QFile state(folder.filePath("outcome.txt"));
    // The outcome file exists only when the child's own code wrote it, which never happens when
    // the process ended through the button.
    QCOMPARE(state.exists(), !outcome.isEmpty());
    if (state.open(QIODevice::ReadOnly)) {
        QCOMPARE(QString::fromUtf8(state.readAll()), outcome);
    }

    if (started.isEmpty()) {
        QVERIFY(!QFile::exists(launches));
        return;
    }
    // The script may still be starting after the child exits, so the check retries until the line
    // shows up.
    QTRY_VERIFY(QFile::exists(launches) && QFileInfo(launches).size() > 0);
    QFile log(launches);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QString program = started.section('|', 0, 0);
    // For example, "Vantrel|1|abandonUpdate" expects "<folder>/Vantrel|1|abandonUpdate|<folder>".
    // section('|', 1) keeps everything after the program name, and the script must have run in the
    // folder.
    QCOMPARE(lines.first(),
             QString("%1|%2|%3").arg(folder.filePath(program), started.section('|', 1), folder.path()));
}

int main(int argc, char **argv)
{
    // Only the exact six-argument form with "--child" runs the child; any other command line runs
    // the tests.
    if (argc == 6 && QByteArray(argv[1]) == "--child") {
        return childMain(argc, argv);
    }
    // The parent needs only a core application; each child builds its own QApplication for the
    // window.
    QCoreApplication app(argc, argv);
    TestUpdateButtons test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatebuttons.moc"
