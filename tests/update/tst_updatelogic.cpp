// Packet names, version comparison and the progress texts of the updater.
#include "updatelogic.h"

#include <QtTest>

class TestUpdateLogic : public QObject
{
    Q_OBJECT

private slots:
    void packetName_data();
    void packetName();
    void acceptablePacketName_data();
    void acceptablePacketName();
    void latestVersion_data();
    void latestVersion();
    void progress_data();
    void progress();
};

// The expected names show that query and fragment are cut off before the last path segment is
// taken, even when they contain slashes. Percent-decoding comes after the split, so "..%2Fupdate"
// comes out as "../update" and keeps the separator for the acceptance check to reject.
void TestUpdateLogic::packetName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "https://cdn.example.com/pkg/VantrelixUpgradePacket.rar"
                           << "VantrelixUpgradePacket.rar";
    QTest::newRow("query dropped") << "http://h/a/p.zip?sig=1/2&x=../../y"
                                   << "p.zip";
    QTest::newRow("fragment dropped") << "http://h/a/p.zip#frag/x"
                                      << "p.zip";
    // A URL with no path or with a trailing slash gives an empty name, not the name of the last
    // folder.
    QTest::newRow("ends with /") << "http://h/a/"
                                 << "";
    QTest::newRow("no path") << "http://h"
                             << "";
    QTest::newRow("percent-encoded blank") << "http://h/a/new%20packet.zip"
                                           << "new packet.zip";
    QTest::newRow("encoded separator kept visible") << "http://h/a/..%2Fupdate"
                                                    << "../update";
    QTest::newRow("dot dot segment") << "http://h/a/.."
                                     << "..";
}

void TestUpdateLogic::packetName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(updatelogic::packetNameFromUrl(url), name);
}

// The rejected names could leave the folder or clash with an installed file: empty and dot names,
// either kind of slash, the extractor, the updater, the programs and the libraries, including a
// versioned library name.
void TestUpdateLogic::acceptablePacketName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("packet") << "VantrelixUpgradePacket.rar" << true;
    QTest::newRow("zip with blank") << "new packet.zip" << true;
    QTest::newRow("dots inside") << "v3.0.1.tar.gz" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "../update" << false;
    QTest::newRow("backslash") << "..\\update" << false;
    QTest::newRow("extractor") << "Rar" << false;
    QTest::newRow("updater") << "update" << false;
    QTest::newRow("main program") << "Vantrel" << false;
    QTest::newRow("teacher client") << "Helmora" << false;
    QTest::newRow("engine library") << "libCorvast.so" << false;
    QTest::newRow("player library") << "libMirrow.so" << false;
    QTest::newRow("versioned library") << "libCorvast.so.1" << false;
}

// why must be filled exactly when the name is rejected and left empty when it is accepted.
void TestUpdateLogic::acceptablePacketName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QString why;
    QCOMPARE(updatelogic::isAcceptablePacketName(name, &why), accepted);
    QCOMPARE(why.isEmpty(), accepted);
}

void TestUpdateLogic::latestVersion_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("latest");
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("equal") << "1.0"
                           << "1.0" << true;
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << true;
    QTest::newRow("older by a later part") << "1.9"
                                           << "1.10" << false;
    QTest::newRow("newer major, smaller minor") << "2.0.0"
                                                << "1.5.0" << true;
    QTest::newRow("older") << "1.5.0"
                           << "2.0.0" << false;
    QTest::newRow("missing part counts as 0") << "1.2"
                                              << "1.2.0" << true;
    QTest::newRow("shorter installed is older") << "1.2"
                                                << "1.2.1" << false;
    QTest::newRow("extra installed part") << "1.5.0.1"
                                          << "1.5.0" << true;
    QTest::newRow("empty offered") << "1.2.3"
                                   << "" << true;
    QTest::newRow("empty installed") << ""
                                     << "1.0" << false;
    QTest::newRow("non-numeric part is 0") << "1.x"
                                           << "1.0" << true;
    // 4294967296 is one past the unsigned 32-bit maximum. Held in 32 bits it would wrap to 0 and
    // lose to 4294967295, so the row expects parts to be read wider.
    QTest::newRow("large parts") << "3.4294967296"
                                 << "3.4294967295" << true;
}

void TestUpdateLogic::latestVersion()
{
    QFETCH(QString, installed);
    QFETCH(QString, offered);
    QFETCH(bool, latest);
    QCOMPARE(updatelogic::isLatestVersion(installed, offered), latest);
}

// Speed is received/1024 divided by whole elapsed seconds, truncated and at least 1. 2500 ms
// counts as 2 s, giving 1500000/2/1024 = 732.422; 999 ms and 0 ms count as 1 s. Numbers print with
// six significant digits, hence 2.05078e+06. Percent is received*100/total truncated, so 999 of
// 1000 gives 99, and -1 when the total is not positive or is exceeded. Sizes are truncated to
// whole MB, so 1500000 bytes show as 1MB.
void TestUpdateLogic::progress_data()
{
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("size");
    QTest::newRow("half way") << 2500 << qint64(1500000) << qint64(3000000) << 50 << "732.422KB/S"
                              << "1MB/2MB";
    QTest::newRow("zero total, under a second") << 999 << qint64(2048) << qint64(0) << -1 << "2KB/S"
                                                << "0MB/0MB";
    QTest::newRow("unknown total, above 2^31")
        << 1000 << qint64(2100000000) << qint64(-1) << -1 << "2.05078e+06KB/S"
        << "2002MB/0MB";
    QTest::newRow("truncated percentage") << 1000 << qint64(999) << qint64(1000) << 99 << "0.975586KB/S"
                                          << "0MB/0MB";
    QTest::newRow("complete") << 4000 << qint64(4194304) << qint64(4194304) << 100 << "1024KB/S"
                              << "4MB/4MB";
    QTest::newRow("more than the total") << 1000 << qint64(2000) << qint64(1000) << -1 << "1.95313KB/S"
                                         << "0MB/0MB";
    QTest::newRow("nothing yet, zero total") << 0 << qint64(0) << qint64(0) << -1 << "0KB/S"
                                             << "0MB/0MB";
    // These values would overflow a 32-bit computation: 5368709120 of 10737418240 must still give
    // 50 and 5120MB/10240MB.
    QTest::newRow("above 4 GB") << 10000 << qint64(5368709120) << qint64(10737418240) << 50 << "524288KB/S"
                                << "5120MB/10240MB";
}

void TestUpdateLogic::progress()
{
    QFETCH(int, elapsedMs);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QFETCH(QString, speed);
    QFETCH(QString, size);
    const updatelogic::ProgressView view = updatelogic::progressView(elapsedMs, received, total);
    QCOMPARE(view.percent, percent);
    QCOMPARE(view.speedText, speed);
    QCOMPARE(view.sizeText, size);
}

QTEST_GUILESS_MAIN(TestUpdateLogic)
#include "tst_updatelogic.moc"
