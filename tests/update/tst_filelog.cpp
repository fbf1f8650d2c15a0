// The updater's log file: line format, the size limit, and messages of every kind.
#include "filelog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestFileLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileNameAndLineFormat();
    void sizeLimit_data();
    void sizeLimit();

private:
    QTemporaryDir folder;
    QString path;
    QtMessageHandler testHandler = nullptr;
};

void TestFileLog::init()
{
    path = folder.filePath(QString("%1.log").arg(QTest::currentDataTag() ? QTest::currentDataTag() : "run"));
    QFile::remove(path);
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
        QVERIFY(file.resize(existing));
    }
    qDebug() << QStringLiteral("开始下载安装包");
    const qint64 line = QByteArray("2026-01-01T00:00:00    \"开始下载安装包\"\n").size();
    QCOMPARE(QFileInfo(path).size(), kept ? existing + line : line);
}

QTEST_GUILESS_MAIN(TestFileLog)
#include "tst_filelog.moc"
