/*
 * Checks the machine facts reported by sysinfo and the process launching done by
 * system::startDetached, as a Qt test that runs without a GUI. The argument test writes a shell
 * script that prints each argument it receives in brackets, one per line. The script then moves
 * that output to args.txt, so the test polls for that file and compares its exact contents.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "processstart.h"
#include "systemfacts.h"

using namespace vantrel;

class TestSystemFacts : public QObject
{
    Q_OBJECT

private slots:
    void factsAreReadFromTheMachine()
    {
        QVERIFY(!sysinfo::osName().empty());
        QVERIFY(!sysinfo::osBuild().empty());
        QVERIFY(sysinfo::installedMemoryBytes() > 0);
        // Available memory may equal installed memory; the check fails only when it is larger.
        QVERIFY(sysinfo::availableMemoryBytes() <= sysinfo::installedMemoryBytes());
        QVERIFY(sysinfo::uptimeMilliseconds() > 0);
    }

    void programDirIsThisExecutablesFolder()
    {
        QCOMPARE(QString::fromStdString(sysinfo::programDir()), QCoreApplication::applicationDirPath());
        // programPath must name this test binary itself, so the last component of its path is the
        // test target's name.
        QCOMPARE(QFileInfo(QString::fromStdString(sysinfo::programPath())).fileName(),
                 QStringLiteral("tst_systemfacts"));
    }

    // Arguments reach the started program one by one: blanks, empty texts and shell characters intact.
    void startDetachedPassesArgumentsVerbatim()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString script = dir.filePath("record.sh");
        const QString out = dir.filePath("args.txt");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and then moves the file into place, so args.txt
        // appears only once it is complete and QTRY_VERIFY never reads a partial list. The
        // brackets make an empty argument show as [] and keep an embedded newline inside its own
        // brackets.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // If any shell expanded "$(touch x)", a file named x would appear in the folder; the check
        // at the end of the test requires that it does not.
        const QStringList args{"a b", "", "$(touch x)", "line1\nline2", "\"quoted\""};
        QVERIFY(system::startDetached(script, args, dir.path()));
        QTRY_VERIFY(QFile::exists(out));
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()),
                 QStringLiteral("[a b]\n[]\n[$(touch x)]\n[line1\nline2]\n[\"quoted\"]\n"));
        QVERIFY(!QFile::exists(dir.filePath("x")));
    }

    void startDetachedReportsAMissingProgram()
    {
        // A program that does not exist must make startDetached return false.
        QVERIFY(!system::startDetached("/nonexistent/program", {}));
    }
};

QTEST_GUILESS_MAIN(TestSystemFacts)
#include "tst_systemfacts.moc"
