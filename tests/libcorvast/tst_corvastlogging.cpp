// The library starts glog only when its host has not, and shuts down only what it started.

#include "libcorvast.h"

#include <glog/logging.h>

#include <QtTest>

class TestCorvastLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void libraryOwnsLoggingWithoutHost();
    void loggingLastsWhileAnyObjectLives();
    void hostLoggingIsLeftAlone();

private:
    static std::unique_ptr<ClibCorvast> makeLibrary()
    {
        return std::make_unique<ClibCorvast>("0123456789abcdef0123456789abcdef", "class-1", 1001, 2002, 0, 0,
                                             0, "rtc", "rtm", nullptr, nullptr);
    }
    static QString newestLogText();

    QTemporaryDir m_workDir;
};

void TestCorvastLogging::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // glog files go under the working directory, which need not be the program's folder.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(!google::IsGoogleLoggingInitialized());
}

QString TestCorvastLogging::newestLogText()
{
    QDir logDir(QDir::current().filePath("log"));
    const QFileInfoList files = logDir.entryInfoList({"tst_corvastlogging*"}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return {};
    QFile file(files.first().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TestCorvastLogging::libraryOwnsLoggingWithoutHost()
{
    for (int round = 0; round < 2; ++round) {
        // glog names its files by the second they start: each round writes in a folder of its own.
        const QString folder = m_workDir.filePath(QString("round%1").arg(round));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir::setCurrent(folder));
        auto lib = makeLibrary();
        QVERIFY(google::IsGoogleLoggingInitialized());
        QVERIFY(QFileInfo(folder + "/log").isDir());
        QCOMPARE(lib->rtcRelease(), 0);
        lib.reset();
        QVERIFY(!google::IsGoogleLoggingInitialized());

        const QStringList lines = newestLogText().split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 2);
        QVERIFY2(lines.filter("接口构造函数。").size() == 1, qPrintable(lines.join('\n')));
        QVERIFY(lines.last().endsWith("接口析构函数。"));
    }
}

void TestCorvastLogging::loggingLastsWhileAnyObjectLives()
{
    // Not supported, but not fatal either: a second object keeps logging until the last one goes.
    auto first = makeLibrary();
    auto second = makeLibrary();
    first.reset();
    QVERIFY(google::IsGoogleLoggingInitialized());
    QCOMPARE(second->rtcRelease(), 0);
    second.reset();
    QVERIFY(!google::IsGoogleLoggingInitialized());
}

void TestCorvastLogging::hostLoggingIsLeftAlone()
{
    google::InitGoogleLogging("host");
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
    makeLibrary().reset();
    QVERIFY(google::IsGoogleLoggingInitialized());
    google::ShutdownGoogleLogging();
}

QTEST_GUILESS_MAIN(TestCorvastLogging)
#include "tst_corvastlogging.moc"
