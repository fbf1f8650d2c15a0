#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include "helperprocess.h"

#include <csignal>
#include <cstring>
#include <sys/types.h>

// Each test uses a key of its own, so that no test meets a running Vantrel or another test.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private:
    QString newKey()
    {
        return QStringLiteral("VantrelTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_keys);
    }

    void startFirst(HelperRun &run, const QString &key)
    {
        run.start({QStringLiteral("single"), key});
        QTRY_VERIFY(run.has(QStringLiteral("first")) || run.has(QStringLiteral("second")));
        QVERIFY(run.has(QStringLiteral("first")));
    }

    int m_keys = 0;

private slots:
    // A second start tells the first to come forward, shows its notice for its time and exits 0.
    void secondStartRaisesFirstAndExits()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        HelperRun first(folder);
        startFirst(first, key);

        HelperRun second(folder);
        second.start({QStringLiteral("single"), key});
        QVERIFY(second.finish());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(second.has(QStringLiteral("second")));
        QCOMPARE(second.value(QStringLiteral("painted")), QStringLiteral("1"));
        QCOMPARE(second.value(QStringLiteral("hidden")), QStringLiteral("1"));
        // "text|x,y|width,height|desktop width,screen height": centred on the desktop's width and the
        // primary screen's height.
        const QStringList notice = second.value(QStringLiteral("notice")).split(QLatin1Char('|'));
        QCOMPARE(notice.size(), 4);
        QCOMPARE(notice.at(0), QString::fromUtf8("程序已经在运行中"));
        const QStringList pos = notice.at(1).split(QLatin1Char(','));
        const QStringList size = notice.at(2).split(QLatin1Char(','));
        const QStringList area = notice.at(3).split(QLatin1Char(','));
        QCOMPARE(pos.at(0).toInt(), int((area.at(0).toInt() - size.at(0).toInt()) * 0.5));
        QCOMPARE(pos.at(1).toInt(), int((area.at(1).toInt() - size.at(1).toInt()) * 0.5));

        QTRY_COMPARE(first.values(QStringLiteral("message")), QStringList{"raise_window_noop"});
        first.process().write("quit\n");
        QVERIFY(first.finish());
        QCOMPARE(first.process().exitCode(), 0);
    }

    // A termination signal (a session logout, kill, Ctrl+C, a closed terminal) ends the first
    // instance through its normal exit: status 0, and nothing of the lock, its segment or its server
    // is left in the temporary folder; the next start is the first again.
    void terminationSignalEndsCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalEndsCleanly()
    {
        QFETCH(int, signalNumber);
        HelperFolder folder;
        QVERIFY(folder.isValid());
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        const QString key = newKey();

        HelperRun first(folder);
        first.start({QStringLiteral("single"), key}, env);
        QTRY_VERIFY(first.has(QStringLiteral("first")));
        QVERIFY(!QDir(temporary.path()).isEmpty());
        QCOMPARE(::kill(pid_t(first.process().processId()), signalNumber), 0);
        QVERIFY(first.finish());
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);
        QCOMPARE(first.value(QStringLiteral("signal")), QString::number(signalNumber));
        QCOMPARE(QDir(temporary.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());

        HelperRun next(folder);
        next.start({QStringLiteral("single"), key}, env);
        QTRY_VERIFY(next.has(QStringLiteral("first")) || next.has(QStringLiteral("second")));
        QVERIFY(next.has(QStringLiteral("first")));
        next.process().write("quit\n");
        QVERIFY(next.finish());
    }

    // The lock of a killed first instance is stale: the next start becomes the first, and serves.
    void startAfterKilledFirstBecomesFirst()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        {
            HelperRun crashed(folder);
            startFirst(crashed, key);
            crashed.process().kill(); // SIGKILL: nothing is cleaned up
            QVERIFY(crashed.finish());
        }

        HelperRun next(folder);
        startFirst(next, key);

        HelperRun second(folder);
        second.start({QStringLiteral("single"), key});
        QVERIFY(second.finish());
        QVERIFY(second.has(QStringLiteral("second")));
        QTRY_COMPARE(next.values(QStringLiteral("message")), QStringList{"raise_window_noop"});
        next.process().write("quit\n");
        QVERIFY(next.finish());
    }

    // The segment names its owner: a start after the owner was killed knows the lock for stale by
    // that alone, without waiting for a server that will never answer.
    void killedOwnerKnownAtOnce()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        qint64 owner = 0;
        {
            HelperRun killed(folder);
            startFirst(killed, key);
            owner = killed.process().processId();
            killed.process().kill();
            QVERIFY(killed.finish());
        }
        HelperRun next(folder);
        startFirst(next, key);
        QVERIFY(next.has(QStringLiteral("first")));
        const QString errors = QString::fromLocal8Bit(next.process().readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("the instance %1 that held the lock has ended").arg(owner)),
                 qPrintable(errors));
        next.process().write("quit\n");
        QVERIFY(next.finish());
    }

    // A lock that some process holds but nobody serves (a hung or half-started instance) does not
    // keep the program from starting: the start becomes the first and serves.
    void lockHeldWithoutServerBecomesFirst()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        QSharedMemory held(key);
        QVERIFY2(held.create(1), qPrintable(held.errorString()));

        HelperRun next(folder);
        startFirst(next, key);

        HelperRun second(folder);
        second.start({QStringLiteral("single"), key});
        QVERIFY(second.finish());
        QVERIFY(second.has(QStringLiteral("second")));
        QTRY_COMPARE(next.values(QStringLiteral("message")), QStringList{"raise_window_noop"});
        next.process().write("quit\n");
        QVERIFY(next.finish());
    }

    // The owner's process id is only a hint: an owner started in another pid namespace (a sandboxed
    // launch) is not visible from here, yet its server answers. The start is a second instance,
    // tells that owner, and leaves its server in place.
    void ownerNotVisibleButServingStaysFirst()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
        QVERIFY(pidMax.open(QIODevice::ReadOnly));
        // No process of this namespace has a larger id than pid_max.
        const qint64 invisibleOwner = pidMax.readAll().trimmed().toLongLong() + 1;
        QVERIFY(invisibleOwner > 1);
        QSharedMemory held(key);
        QVERIFY2(held.create(int(sizeof invisibleOwner)), qPrintable(held.errorString()));
        held.lock();
        std::memcpy(held.data(), &invisibleOwner, sizeof invisibleOwner);
        held.unlock();

        QLocalServer owner;
        QVERIFY2(owner.listen(key), qPrintable(owner.errorString()));
        QByteArray received;
        connect(&owner, &QLocalServer::newConnection, this, [&owner, &received]() {
            while (QLocalSocket *socket = owner.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, socket,
                        [socket, &received]() { received += socket->readAll(); });
            }
        });

        HelperRun start(folder);
        start.start({QStringLiteral("single"), key});
        QTRY_VERIFY(start.has(QStringLiteral("first")) || start.has(QStringLiteral("second")));
        if (start.has(QStringLiteral("first")))
            start.process().write("quit\n");
        QVERIFY(start.finish());
        QVERIFY2(start.has(QStringLiteral("second")), "the start took the serving owner's place");
        QTRY_COMPARE(received, QByteArray("raise_window_noop"));

        // The owner's server is still there and still reachable by its name.
        QVERIFY(owner.isListening());
        QLocalSocket probe;
        probe.connectToServer(key, QIODevice::WriteOnly);
        QVERIFY(probe.waitForConnected(2000));
    }

    // A message is complete when its sender disconnects, however it was cut on the way; a sender that is
    // slow to write holds up nobody else.
    void messagesAreReadWholeWithoutBlocking()
    {
        HelperFolder folder;
        QVERIFY(folder.isValid());
        const QString key = newKey();
        HelperRun first(folder);
        startFirst(first, key);

        QLocalSocket slow;
        slow.connectToServer(key, QIODevice::WriteOnly);
        QVERIFY(slow.waitForConnected(2000));
        slow.write("第一部分 part one, ");
        QVERIFY(slow.waitForBytesWritten(2000));

        QLocalSocket quick;
        quick.connectToServer(key, QIODevice::WriteOnly);
        QVERIFY(quick.waitForConnected(2000));
        quick.write("quick message");
        QVERIFY(quick.waitForBytesWritten(2000));
        quick.disconnectFromServer();
        QTRY_COMPARE(first.values(QStringLiteral("message")), QStringList{"quick message"});

        slow.write("part two");
        QVERIFY(slow.waitForBytesWritten(2000));
        slow.disconnectFromServer();
        QTRY_COMPARE(first.values(QStringLiteral("message")),
                     QStringList({"quick message", QString::fromUtf8("第一部分 part one, part two")}));

        first.process().write("quit\n");
        QVERIFY(first.finish());
    }
};

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
