// The Controller in a lesson whose classroom broker drops every connection attempt (a firewall
// that drops the port): releasing the engine, as leaving the lesson, a kick-out and closing the
// program do, returns at once instead of holding the user-interface thread for minutes.

#include "core/controller.h"
#include "coretest.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TestUnreachableBroker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path());
        // A listener that never accepts, its queue full: further connection requests vanish.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(m_listener, 0) == 0);
        QVERIFY(::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        for (int &filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        qputenv("VANTREL_BROKER", "127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)));
    }
    void cleanupTestCase()
    {
        qunsetenv("VANTREL_BROKER");
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }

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
    int m_listener = -1;
    int m_fillers[2] = {-1, -1};
};

QTEST_MAIN(TestUnreachableBroker)
#include "tst_unreachablebroker.moc"
