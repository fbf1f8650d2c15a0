// The updater's log file: line format, the size limit, messages of every kind and of every thread.
#include "filelog.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

class TestFileLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileNameAndLineFormat();
    void sizeLimit_data();
    void sizeLimit();
    void threadsLoseNoLine();

private:
    QTemporaryDir folder;
    QString path;
    // This holds the handler that was active before init(); cleanup() puts it back so logging
    // outside each test goes where it went before.
    QtMessageHandler testHandler = nullptr;
};

void TestFileLog::init()
{
    // Each data row gets its own file, for example "at the limit.log". Tests without data rows
    // have a null tag and use "run.log".
    path = folder.filePath(QString("%1.log").arg(QTest::currentDataTag() ? QTest::currentDataTag() : "run"));
    // The file is removed so output left by an earlier run does not count toward sizes or line
    // counts.
    QFile::remove(path);
    // This property names the file fileLogHandler writes to, so the messages land in the temporary
    // folder.
    QCoreApplication::instance()->setProperty("logFileNamePath", path);
    testHandler = qInstallMessageHandler(fileLogHandler);
}

void TestFileLog::cleanup()
{
    qInstallMessageHandler(testHandler);
}

void TestFileLog::fileNameAndLineFormat()
{
    // With no name fixed yet, the first message fixes "<application name>_<seconds>.log" in the
    // program's "log" folder.
    QCoreApplication::instance()->setProperty("logFileNamePath", QVariant());
    // This is taken before the first message, so the seconds in the chosen file name cannot be
    // smaller.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    qDebug() << "argumentList:" << QStringList{"a", "b c"};
    const QString named = QCoreApplication::instance()->property("logFileNamePath").toString();
    const QRegularExpression name(QRegularExpression::escape(QCoreApplication::applicationDirPath()) +
                                  "/log/" + QRegularExpression::escape(QCoreApplication::applicationName()) +
                                  R"(_(\d+)\.log$)");
    const QRegularExpressionMatch match = name.match(named);
    QVERIFY2(match.hasMatch(), qPrintable(named));
    QVERIFY(match.captured(1).toLongLong() >= before);

    // Later messages go to the same file, even when the application name changes.
    QCoreApplication::setApplicationName("Vantrel Classroom");
    qWarning() << QStringLiteral("网络错误");
    QCOMPARE(QCoreApplication::instance()->property("logFileNamePath").toString(), named);
    QFile file(named);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
    file.close();
    QFile::remove(named);
    // Two messages split into three parts; the empty last part shows that every line, the last one
    // included, ends with a newline.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d    argumentList: \("a", "b c"\)$)")
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    QVERIFY2(
        QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d    "网络错误"$)").match(lines.at(1)).hasMatch(),
        qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QString());
}

void TestFileLog::sizeLimit_data()
{
    QTest::addColumn<qint64>("existing");
    QTest::addColumn<bool>("kept");
    // A file of exactly 10,000,000 bytes is kept and appended to. One byte more and the file
    // starts over, holding only the new line.
    QTest::newRow("at the limit") << qint64(10000000) << true;
    QTest::newRow("above the limit") << qint64(10000001) << false;
}

void TestFileLog::sizeLimit()
{
    QFETCH(qint64, existing);
    QFETCH(bool, kept);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize pads the file with zero bytes up to the exact size the row asks for.
        QVERIFY(file.resize(existing));
    }
    qDebug() << QStringLiteral("开始下载安装包");
    // This is the byte length of one written line. The timestamp has a fixed width, so any date
    // gives the same count.
    const qint64 line = QByteArray("2026-01-01T00:00:00    \"开始下载安装包\"\n").size();
    QCOMPARE(QFileInfo(path).size(), kept ? existing + line : line);
}

// Messages of several threads at once (Qt's network and the extractor's process report on threads of
// their own): every line reaches the file whole and once, and the handler stays installed.
void TestFileLog::threadsLoseNoLine()
{
    const int threads = 4;
    const int lines = 300;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < lines; ++i)
                qDebug("thread %d line %d", t, i);
        }));
    }
    // The first line, on the application's thread, takes up the file the property names.
    qDebug("before threads");
    for (auto &w : workers)
        w->start();
    for (int i = 0; i < lines; ++i)
        qDebug("main line %d", i);
    for (auto &w : workers)
        QVERIFY(w->wait(60000));
    // Reinstalling returns the handler that was active; if it equals fileLogHandler, no thread
    // replaced the handler along the way.
    const QtMessageHandler current = qInstallMessageHandler(fileLogHandler);
    QVERIFY(current == fileLogHandler);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QSet<QString> texts;
    // Each line must match the whole pattern, so a line mixed from two messages fails here.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d    (.*)$)");
    for (const QString &l : written) {
        const QRegularExpressionMatch m = line.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        texts.insert(m.captured(1));
    }
    // The line count must be 4 × 300 + 300 + 1 = 1501.
    QCOMPARE(written.size(), (threads + 1) * lines + 1);
    // With the count above, equal sizes mean no text appears twice, so every message was written
    // exactly once.
    QCOMPARE(texts.size(), written.size());
    QVERIFY(texts.contains("before threads"));
    for (int i = 0; i < lines; ++i) {
        QVERIFY(texts.contains(QString("main line %1").arg(i)));
        for (int t = 0; t < threads; ++t)
            QVERIFY(texts.contains(QString("thread %1 line %2").arg(t).arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestFileLog)
#include "tst_filelog.moc"
