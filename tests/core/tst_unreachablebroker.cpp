// The Controller in a lesson whose classroom broker drops every connection attempt (a firewall
// that drops the port): releasing the engine, as leaving the lesson, a kick-out and closing the
// program do, returns at once instead of holding the user-interface thread for minutes.

#include "blackhole.h"
#include "core/controller.h"
#include "coretest.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

class TestUnreachableBroker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path());
        QVERIFY(m_blackhole.port() > 0);
        qputenv("VANTREL_BROKER", QByteArray::fromStdString(m_blackhole.address()));
    }
    void cleanupTestCase() { qunsetenv("VANTREL_BROKER"); }

    void releaseSdkReturnsPromptly()
    {
        setLessonProperties();
        Controller *controller = Controller::getInstance();
        controller->initSdk();
        QVERIFY(controller->hasEngine());
        QCOMPARE(controller->joinChannel(), 0);

        QElapsedTimer timer;
        timer.start();
        controller->releaseSdk();
        // The release's own pause of a second aside, nothing waits on the network.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!controller->hasEngine());
    }

private:
    QTemporaryDir m_config;
    Blackhole m_blackhole;
};

QTEST_MAIN(TestUnreachableBroker)
#include "tst_unreachablebroker.moc"
