/*
 * Tests the file log handler by running a helper process in a scratch folder and reading back both
 * the log file it reports and its standard error. Each test prepares a HelperFolder, starts a
 * HelperRun in a mode such as log-levels or log-interactive, and reads values the helper reports
 * by key (path, done, installed). Interactive runs are driven by writing commands to the helper's
 * standard input, then waiting for the right count of done reports before the file is read. Lines
 * are compared by their text after the timestamp prefix, which textOf strips.
 */
#include <QRegularExpression>
#include <QtTest>

#include "helperprocess.h"

namespace {

// A log line is a 19-character timestamp, four spaces, then the message text, which is capture 1.
// The 19 and the 4 are the same counts used in the size arithmetic of sizeLimit.
const QRegularExpression linePattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d    (.*)$"));

// A line that does not match is returned wrapped in a "<malformed: ...>" marker, so it still shows
// up in comparisons instead of vanishing; concurrentThreadsLoseNoLine looks for that prefix.
QString textOf(const QString &line)
{
    const QRegularExpressionMatch m = linePattern.match(line);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed: %1>").arg(line);
}

QStringList textsOf(const QStringList &lines)
{
    QStringList texts;
    for (const QString &line : lines)
        texts << textOf(line);
    return texts;
}

} // namespace

class TestFileLogHandler : public QObject
{
    Q_OBJECT

private slots:
    // Debug messages reach the file only; every other kind reaches the file and standard error.
    void messagesGoToFileAndDefaultOutput()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        HelperRun run(folder);
        run.start({QStringLiteral("log-levels")});
        QVERIFY(run.finish());
        QCOMPARE(run.process().exitCode(), 0);

        // The helper reports the path it chose, which must be in the folder's log subfolder and
        // named vantrel_ followed by digits.
        const QString path = run.value(QStringLiteral("path"));
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^%1/log/vantrel_\\d+\\.log$").arg(QRegularExpression::escape(folder.path())))
                .match(path)
                .hasMatch(),
            qPrintable(path));
        // The value the helper reports under property must be that same path.
        QCOMPARE(run.value(QStringLiteral("property")), path);

        const QStringList texts = textsOf(readLines(path));
        const QString err = run.standardError();
        struct Expect
        {
            const char *text;
            bool inFile;
            bool onStderr;
        };
        // Each row says where a text must appear. The file check looks for a whole parsed text,
        // while the stderr check is a substring search of all captured error output.
        const Expect table[] = {
            {"before install", false, true}, // before the handler: default output only
            {"debug line", true, false},     {"info line", true, true},  {"warning line", true, true},
            {"critical line", true, true},   {"中文 line", true, false},
        };
        for (const Expect &e : table) {
            const QString text = QString::fromUtf8(e.text);
            QVERIFY2(texts.contains(text) == e.inFile, e.text);
            QVERIFY2(err.contains(text) == e.onStderr, e.text);
        }
        // Presence alone is not enough: the file must hold exactly these five texts in this order,
        // so an extra line or a reordering also fails.
        QCOMPARE(texts,
                 QStringList({"debug line", "info line", "warning line", "critical line", "中文 line"}));
    }

    // Another run from the same folder that began in the same second keeps its file to itself.
    void runsOfTheSameSecondKeepTheirFiles()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        // The files of other runs for every second the helper may begin in, and the "_2" of one.
        const QString log = folder.filePath(QStringLiteral("log"));
        QVERIFY(QDir().mkpath(log));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto name = [&log](qint64 second, const char *suffix) {
            return QStringLiteral("%1/vantrel_%2%3.log").arg(log).arg(second).arg(QLatin1String(suffix));
        };
        // Files are made for every second from two before now to 300 after, each unsuffixed and
        // with _2. Whatever second the helper starts in, its first two candidate names are
        // therefore taken, and it has to end on _3.
        for (qint64 second = now - 2; second <= now + 300; ++second) {
            for (const char *suffix : {"", "_2"}) {
                QFile other(name(second, suffix));
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write("another run\n");
            }
        }

        HelperRun run(folder);
        run.start({QStringLiteral("log-levels")});
        QVERIFY(run.finish());
        const QString path = run.value(QStringLiteral("path"));
        // The seconds part is captured so that the two pre-made files of that same second can be
        // checked afterwards.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("^%1/vantrel_(\\d+)_3\\.log$").arg(QRegularExpression::escape(log)))
                .match(path);
        QVERIFY2(m.hasMatch(), qPrintable(path));
        QCOMPARE(textsOf(readLines(path)),
                 QStringList({"debug line", "info line", "warning line", "critical line", "中文 line"}));
        // Both files of the other runs for the helper's second must still hold only their own
        // line.
        for (const char *suffix : {"", "_2"}) {
            QFile other(name(m.captured(1).toLongLong(), suffix));
            QVERIFY(other.open(QIODevice::ReadOnly));
            QCOMPARE(other.readAll(), QByteArray("another run\n"));
        }
    }

    void sizeLimit_data()
    {
        QTest::addColumn<bool>("grownByOthers");
        QTest::addColumn<qint64>("sizeBefore");
        QTest::addColumn<bool>("begunAgain");
        // The size is tested at exactly 10,000,000 bytes and at one byte more, so the limit holds
        // only when a file is strictly larger.
        QTest::newRow("grown by others to the limit: appended") << true << qint64(10000000) << false;
        QTest::newRow("grown by others one byte over: begun again") << true << qint64(10000001) << true;
        QTest::newRow("own lines to the limit: appended") << false << qint64(10000000) << false;
        QTest::newRow("own lines one byte over: begun again") << false << qint64(10000001) << true;
    }

    // Before each line a file over 10,000,000 bytes is deleted and begun again under the same name,
    // whether our own lines or somebody else made it grow.
    void sizeLimit()
    {
        QFETCH(bool, grownByOthers);
        QFETCH(qint64, sizeBefore);
        QFETCH(bool, begunAgain);

        HelperFolder folder;
        QVERIFY(folder.isValid());
        HelperRun run(folder);
        run.start({QStringLiteral("log-interactive")});
        QTRY_VERIFY(run.has(QStringLiteral("path")));
        const qint64 firstLineWritten = QDateTime::currentMSecsSinceEpoch();
        const QString path = run.value(QStringLiteral("path"));
        // 19 timestamp bytes, 4 spaces, 10 text bytes and 1 newline make 34 bytes.
        const qint64 firstLineSize = 19 + 4 + 10 + 1; // "first line"

        QByteArray lastText;
        if (grownByOthers) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Growing the file from outside the helper sets it to sizeBefore without the handler
            // having written those bytes.
            QVERIFY(file.resize(sizeBefore));
            file.close();
            // The next line comes a moment later, as lines of a program do, not in the same burst.
            QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() >= firstLineWritten + 2);
            run.process().write("log next line\n");
            lastText = "next line";
        } else {
            // The big message's length is chosen so the file ends exactly at sizeBefore. For
            // 10,000,000 bytes: 10,000,000 − 34 − (19 + 4 + 1) = 9,999,942 characters. The "after
            // big" line then decides between appending and beginning again.
            const qint64 bigText = sizeBefore - firstLineSize - (19 + 4 + 1);
            run.process().write("big " + QByteArray::number(bigText) + "\n");
            lastText = "after big";
        }
        // The helper reports done once per handled command, so one report means the last line has
        // been written.
        QTRY_COMPARE(run.values(QStringLiteral("done")).size(), 1);
        const QByteArray lastLineEnd = "    " + lastText + "\n";
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray content = after.readAll();
        after.close();
        QVERIFY(content.endsWith(lastLineEnd));
        // A file begun again holds only the last line. An appended one grew by exactly one line:
        // 19 timestamp bytes plus four spaces, the text and a newline.
        if (begunAgain)
            QCOMPARE(textsOf(readLines(path)), QStringList{QString::fromLatin1(lastText)});
        else
            QCOMPARE(content.size(), sizeBefore + qint64(19 + lastLineEnd.size()));

        // The run keeps its file name.
        run.process().write("log one more\n");
        QTRY_COMPARE(run.values(QStringLiteral("done")).size(), 2);
        QVERIFY(readLines(path).last().endsWith(QLatin1String("    one more")));
        // A single file in the log folder shows the file was begun again under its old name rather
        // than under a new one.
        QCOMPARE(QDir(folder.filePath(QStringLiteral("log"))).entryList(QDir::Files).size(), 1);
        run.process().write("quit\n");
        QVERIFY(run.finish());
    }

    // A log file deleted during the run (the pupil emptied the folder) is begun again under its name.
    void deletedFileIsBegunAgain()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        HelperRun run(folder);
        run.start({QStringLiteral("log-interactive")});
        QTRY_VERIFY(run.has(QStringLiteral("path")));
        const qint64 firstLineWritten = QDateTime::currentMSecsSinceEpoch();
        const QString path = run.value(QStringLiteral("path"));
        // Removing the whole log folder, not just the file, means the handler must also make the
        // folder again.
        QVERIFY(QDir(folder.filePath(QStringLiteral("log"))).removeRecursively());
        // As in sizeLimit, the next line waits at least 2 ms after the first.
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() >= firstLineWritten + 2);

        run.process().write("log after deletion\n");
        QTRY_COMPARE(run.values(QStringLiteral("done")).size(), 1);
        QCOMPARE(textsOf(readLines(path)), QStringList{"after deletion"});
        run.process().write("quit\n");
        QVERIFY(run.finish());
    }

    // Eight threads logging at once: every line arrives whole and once, and the handler stays installed.
    void concurrentThreadsLoseNoLine()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        HelperRun run(folder);
        const int perThread = 500;
        run.start({QStringLiteral("log-threads"), QString::number(perThread)});
        // This run gets a longer timeout because eight threads write 500 lines each.
        QVERIFY(run.finish(60000));
        QCOMPARE(run.process().exitCode(), 0);
        QCOMPARE(run.value(QStringLiteral("installed")), QStringLiteral("1"));

        const QStringList texts = textsOf(readLines(run.value(QStringLiteral("path"))));
        // Eight threads times perThread, plus the one line after the threads: 4,001 lines for 500.
        QCOMPARE(texts.size(), 8 * perThread + 1);
        QSet<QString> seen;
        for (const QString &t : texts) {
            QVERIFY2(!t.startsWith(QLatin1String("<malformed")), qPrintable(t));
            seen.insert(t);
        }
        // The set being as large as the list means no text occurs twice.
        QCOMPARE(seen.size(), texts.size());
        for (int t = 0; t < 8; ++t) {
            for (int i = 0; i < perThread; ++i)
                QVERIFY(seen.contains(QStringLiteral("thread %1 line %2").arg(t).arg(i)));
        }
        QCOMPARE(texts.last(), QStringLiteral("after threads"));
    }

    // When the log folder cannot be made, lines are dropped and the program runs on.
    void unusableFolderDropsLines()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        // A plain file named log takes the path where the log folder would be made.
        QFile blocker(folder.filePath(QStringLiteral("log")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        HelperRun run(folder);
        run.start({QStringLiteral("log-levels")});
        QVERIFY(run.finish());
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY(run.standardError().contains(QLatin1String("warning line")));
        // The blocking file must stay empty, so no line was written into it.
        QCOMPARE(QFileInfo(blocker.fileName()).size(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestFileLogHandler)
#include "tst_fileloghandler.moc"
