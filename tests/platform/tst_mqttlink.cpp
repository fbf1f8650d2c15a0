// The broker link against a network that does not answer: an address where connection attempts
// vanish, a listener that accepts and then stays silent (on the first attempt or on a reconnect).
// No attempt holds the caller of stop() or of the services' release; each unanswered attempt is
// given up and tried anew. A broker that ends the connection with a DISCONNECT is connected to
// again, unless it says the session was taken over. Also the trust folders a TLS link searches.

#include "blackhole.h"
#include "brokerfixture.h"
#include "mqttframes.h"
#include "rtcsdk.h"
#include "rtcsdktest.h"
#include "rtmmember.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <mqtt_protocol.h>
#include <mutex>

namespace {

constexpr int kWait = 60000;
// Far above a prompt return (well under a second) and far below a kernel's connect timeout (minutes).
constexpr qint64 kPrompt = 10000;

// Accepts every connection and says nothing; with a broker given, the first connection is passed
// through to it instead, until cut().
class SilentListener : public QObject
{
public:
    explicit SilentListener(int brokerPort = 0) : m_brokerPort(brokerPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->setParent(this);
                if (m_brokerPort && !m_piped) {
                    pipe(client);
                    continue;
                }
                ++silent;
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    // The passed-through connection goes away, as on a network change.
    void cut()
    {
        if (m_client)
            m_client->abort();
        if (m_broker)
            m_broker->abort();
    }
    int silent = 0;

private:
    void pipe(QTcpSocket *client)
    {
        m_piped = true;
        m_client = client;
        m_broker = new QTcpSocket(this);
        QPointer<QTcpSocket> broker = m_broker;
        connect(client, &QTcpSocket::readyRead, this, [client, broker] {
            if (broker)
                broker->write(client->readAll());
        });
        connect(m_broker, &QTcpSocket::readyRead, this,
                [client, broker] { client->write(broker->readAll()); });
        connect(m_broker, &QTcpSocket::connected, this,
                [client, broker] { broker->write(client->readAll()); });
        m_broker->connectToHost(QHostAddress::LocalHost, quint16(m_brokerPort));
    }

    QTcpServer m_server;
    int m_brokerPort = 0;
    bool m_piped = false;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_broker;
};

// An MQTT 5 broker of one script: every connection's CONNECT is accepted; the first connection is
// then ended with a DISCONNECT of the reason code given and closed, later ones are kept.
class ScriptedBroker : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedBroker(int reasonCode) : m_reasonCode(reasonCode)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                serve(client);
        });
    }
    int port() const { return m_server.serverPort(); }
    int connects() const { return m_connects; }

signals:
    void connectReceived();

private:
    void serve(QTcpSocket *client)
    {
        client->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto connected = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, connected] {
            *buffer += client->readAll();
            for (QByteArray packet = mqttframes::takePacket(*buffer); !packet.isEmpty();
                 packet = mqttframes::takePacket(*buffer)) {
                if (mqttframes::type(packet) == mqttframes::kPingReq) {
                    client->write(mqttframes::pingResp());
                } else if (mqttframes::type(packet) == mqttframes::kConnect && !*connected) {
                    *connected = true;
                    client->write(mqttframes::connack());
                    if (++m_connects == 1) {
                        client->write(mqttframes::disconnect(m_reasonCode));
                        client->disconnectFromHost();
                    }
                    emit connectReceived();
                }
            }
        });
    }

    QTcpServer m_server;
    const int m_reasonCode;
    int m_connects = 0;
};

// What the handler heard, in order: "connected", "connected again", "lost", "refused".
struct History : vantrel::mqtt::Link::Handler
{
    void onConnected(bool first) override { add(first ? "connected" : "connected again"); }
    void onRefused(int) override { add("refused"); }
    void onConnectionLost() override { add("lost"); }
    void onMessage(const vantrel::mqtt::Message &) override {}
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }

private:
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        heard << event;
    }
    mutable std::mutex mutex;
    QStringList heard;
};

struct Recorder : vantrel::mqtt::Link::Handler
{
    void onConnected(bool) override { ++connects; }
    void onRefused(int) override { ++refusals; }
    void onConnectionLost() override { ++losses; }
    void onMessage(const vantrel::mqtt::Message &) override {}
    std::atomic<int> connects{0}, refusals{0}, losses{0};
};

vantrel::mqtt::Link::Options options(const std::string &address)
{
    vantrel::mqtt::Link::Options o;
    vantrel::mqtt::parseAddress(address, o.address);
    o.username = "1001";
    o.password = "pupil-token";
    o.keepAliveSeconds = 5; // the least the library takes: attempts are given up after 7.5 s
    return o;
}

// An engine with an RTC channel joined and the RTM login under way, as a lesson starts.
struct Engines
{
    Engines()
    {
        rtc = rtcsdk::createRtcEngine();
        rtcsdk::RtcEngineContext context;
        context.eventHandler = &rtcEvents;
        context.appId = "app-1";
        rtc->initialize(context);
        rtc->setClientRole(rtcsdk::CLIENT_ROLE_AUDIENCE);
        rtc->joinChannel("pupil-rtc", "class-1", nullptr, 1001);
        rtm.login("1001", "pupil-token");
    }
    ~Engines()
    {
        if (rtc)
            rtc->release();
    }
    rtcsdk::IRtcEngineEventHandler rtcEvents;
    rtcsdk::IRtcEngine *rtc = nullptr;
    RtmMember rtm;
};

} // namespace

class TestMqttLink : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        qunsetenv("VANTREL_BROKER");
        qunsetenv("VANTREL_BROKER_CA");
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
        m_fixture.stop();
    }

    void noAnswerDoesNotHoldStop_data();
    void noAnswerDoesNotHoldStop();
    void unansweredHandshakeIsTriedAnew_data();
    void unansweredHandshakeIsTriedAnew();
    void servicesLeaveAnUnreachableBrokerPromptly_data();
    void servicesLeaveAnUnreachableBrokerPromptly();
    void trustFoldersAsOpenSslReadsThem_data();
    void trustFoldersAsOpenSslReadsThem();
    void brokerDisconnect_data();
    void brokerDisconnect();

private:
    BrokerFixture m_fixture;
};

void TestMqttLink::noAnswerDoesNotHoldStop_data()
{
    QTest::addColumn<bool>("accepting"); // the listener accepts and stays silent, over TLS
    // clang-format off
    QTest::newRow("connection attempts dropped") << false;
    QTest::newRow("TLS handshake not answered")  << true;
    // clang-format on
}

// The attempt is given up (the loss reported once) while the network still says nothing, and
// stop() returns at once.
void TestMqttLink::noAnswerDoesNotHoldStop()
{
    QFETCH(bool, accepting);
    Blackhole blackhole;
    SilentListener listener;
    QVERIFY(blackhole.port() > 0 && listener.port() > 0);
    const std::string address =
        accepting ? "mqtts://127.0.0.1:" + std::to_string(listener.port()) : blackhole.address();
    Recorder recorder;
    vantrel::mqtt::Link link(options(address), &recorder);
    link.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.losses.load(), 1, kWait);
    QVERIFY(!link.connected());

    QElapsedTimer timer;
    timer.start();
    link.stop();
    QVERIFY2(timer.elapsed() < kPrompt, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(recorder.connects.load(), 0);
}

void TestMqttLink::unansweredHandshakeIsTriedAnew_data()
{
    QTest::addColumn<bool>("afterAConnection"); // the silence begins at a reconnect
    // clang-format off
    QTest::newRow("from the first attempt") << false;
    QTest::newRow("at the reconnect")       << true;
    // clang-format on
}

// A listener that accepts but never answers the handshake: each attempt is given up after the
// bound and another one made, one loss reported for the whole outage; stop() returns at once.
void TestMqttLink::unansweredHandshakeIsTriedAnew()
{
    QFETCH(bool, afterAConnection);
    QVERIFY(m_fixture.start(vantrel::broker::Broker::Transport::Tls));
    SilentListener listener(afterAConnection ? m_fixture.broker->port() : 0);
    QVERIFY(listener.port() > 0);
    auto o = options("mqtts://127.0.0.1:" + std::to_string(listener.port()));
    o.caFile = m_fixture.broker->caFile();
    Recorder recorder;
    vantrel::mqtt::Link link(o, &recorder);
    link.start();
    if (afterAConnection) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.connects.load(), 1, kWait);
        listener.cut();
    }
    QTRY_VERIFY_WITH_TIMEOUT(listener.silent >= 3, kWait);
    QCOMPARE(recorder.losses.load(), 1);
    QVERIFY(!link.connected());

    QElapsedTimer timer;
    timer.start();
    link.stop();
    QVERIFY2(timer.elapsed() < kPrompt, qPrintable(QString::number(timer.elapsed())));
}

void TestMqttLink::servicesLeaveAnUnreachableBrokerPromptly_data()
{
    QTest::addColumn<QString>("step");
    // clang-format off
    QTest::newRow("RTM logout")        << "rtm logout";
    QTest::newRow("RTM release")       << "rtm release";
    QTest::newRow("RTC leave, release") << "rtc release";
    // clang-format on
}

// The stand-in services over a broker whose address drops every connection attempt: leaving and
// releasing return at once instead of waiting out the kernel's connect.
void TestMqttLink::servicesLeaveAnUnreachableBrokerPromptly()
{
    QFETCH(QString, step);
    Blackhole blackhole;
    QVERIFY(blackhole.port() > 0);
    qputenv("VANTREL_BROKER", blackhole.address().c_str());
    rtcsdk::test::reset();
    Engines engines;

    QElapsedTimer timer;
    timer.start();
    if (step == "rtm logout") {
        engines.rtm.logout();
    } else if (step == "rtm release") {
        engines.rtm.release();
    } else {
        engines.rtc->leaveChannel();
        engines.rtc->release();
        engines.rtc = nullptr;
    }
    QVERIFY2(timer.elapsed() < kPrompt, qPrintable(QString::number(timer.elapsed())));
}

void TestMqttLink::trustFoldersAsOpenSslReadsThem_data()
{
    QTest::addColumn<bool>("foreign"); // a CA of the same name that did not sign the broker's
    QTest::addColumn<bool>("connects");
    // clang-format off
    QTest::newRow("the CA's folder second of two") << false << true;
    QTest::newRow("a foreign CA in both folders")  << true  << false;
    // clang-format on
}

// SSL_CERT_DIR names several folders separated by colons: each one is searched, and a broker whose
// certificate none of them vouches for is still refused.
void TestMqttLink::trustFoldersAsOpenSslReadsThem()
{
    QFETCH(bool, foreign);
    QFETCH(bool, connects);
    QVERIFY(m_fixture.start(vantrel::broker::Broker::Transport::Tls));
    qunsetenv("VANTREL_BROKER_CA");
    QTemporaryDir dir;
    QString ca = QString::fromStdString(m_fixture.broker->caFile());
    if (foreign) {
        ca = makeForeignCa(dir);
        QVERIFY(!ca.isEmpty());
    }
    QStringList folders;
    for (const QString name : {"first", "second"}) {
        QVERIFY(QDir().mkpath(dir.filePath(name)));
        folders << dir.filePath(name);
    }
    // The CA in the second folder; a foreign one in both.
    QVERIFY(QFile::copy(ca, dir.filePath("second/ca.pem")));
    if (foreign)
        QVERIFY(QFile::copy(ca, dir.filePath("first/ca.pem")));
    for (const QString &folder : folders)
        QCOMPARE(QProcess::execute("openssl", {"rehash", folder}), 0);
    qputenv("SSL_CERT_FILE", dir.filePath("empty.pem").toUtf8());
    qputenv("SSL_CERT_DIR", folders.join(':').toUtf8());

    RawClient client("mqtts://127.0.0.1:" + std::to_string(m_fixture.broker->port()), "1001", "pupil-token");
    if (connects) {
        QTRY_VERIFY_WITH_TIMEOUT(client.connected, 15000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.losses > 0, 15000);
    QVERIFY(!client.connected);
}

void TestMqttLink::brokerDisconnect_data()
{
    QTest::addColumn<int>("reasonCode");
    QTest::addColumn<bool>("reconnects");
    // clang-format off
    QTest::newRow("server shutting down (node drained)") << int(MQTT_RC_SERVER_SHUTTING_DOWN)  << true;
    QTest::newRow("server busy")                         << int(MQTT_RC_SERVER_BUSY)           << true;
    QTest::newRow("keep-alive timeout")                  << int(MQTT_RC_KEEP_ALIVE_TIMEOUT)    << true;
    QTest::newRow("normal disconnection")                << int(MQTT_RC_NORMAL_DISCONNECTION)  << true;
    QTest::newRow("session taken over")                  << int(MQTT_RC_SESSION_TAKEN_OVER)    << false;
    // clang-format on
}

// The broker ends an accepted connection with a DISCONNECT: the handler hears of the loss, and the
// link connects again (the new connection reported as not the first), except when another
// connection took the session over, which ends the link.
void TestMqttLink::brokerDisconnect()
{
    QFETCH(int, reasonCode);
    QFETCH(bool, reconnects);
    ScriptedBroker broker(reasonCode);
    QVERIFY(broker.port() > 0);
    History history;
    vantrel::mqtt::Link link(options("127.0.0.1:" + std::to_string(broker.port())), &history);
    link.start();
    if (reconnects) {
        QTRY_COMPARE_WITH_TIMEOUT(broker.connects(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(history.events(), QStringList({"connected", "lost", "connected again"}),
                                  kWait);
        QVERIFY(link.connected());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(history.events(), QStringList({"connected", "lost"}), kWait);
    // Well past the pause before a reconnect (1 s after a connection, 2 s after a failed attempt).
    QSignalSpy reconnected(&broker, &ScriptedBroker::connectReceived);
    QVERIFY(!reconnected.wait(5000));
    QCOMPARE(broker.connects(), 1);
    QCOMPARE(history.events(), QStringList({"connected", "lost"}));
    QVERIFY(!link.connected());
}

QTEST_GUILESS_MAIN(TestMqttLink)
#include "tst_mqttlink.moc"
