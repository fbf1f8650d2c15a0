// The broker link against a network that does not answer: an address where connection attempts
// vanish, a listener that accepts and then stays silent (on the first attempt or on a reconnect).
// No attempt holds the caller of stop() or of the services' release; each unanswered attempt is
// given up and tried anew. A broker that ends the connection with a DISCONNECT is connected to
// again, unless it says the session was taken over; one that ends every connection at once is
// asked less and less often, until a connection stays up. An end of our own is no loss, and comes
// after the broker has taken what we published last. Also the trust folders a TLS link searches.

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
#include <QTimer>
#include <QVector>
#include <QtTest>

#include <memory>
#include <mqtt_protocol.h>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int kWait = 60000;
// Far above a prompt return (well under a second) and far below a kernel's connect timeout (minutes).
constexpr qint64 kPrompt = 10000;
// What a loaded machine may add to a pause between the broker's DISCONNECT and the next CONNECT
// (noticing the close, the TCP connect, the CONNECT itself): far above what it takes, and below the
// difference between the pauses the tests tell apart.
constexpr qint64 kLate = 2500;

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

// An MQTT 5 broker of one script. Every connection's CONNECT is answered with a CONNACK of
// connackCode; a refusal is followed by the close, as brokers do. An accepted connection is ended
// with a DISCONNECT of reasonCode and closed after the time its place in holdMs gives (0: at once);
// connections past the list's end are kept. When each CONNECT came and each DISCONNECT went is
// noted. A QoS 1 PUBLISH is acknowledged after the time ackPublishesAfter() sets (by default never).
class ScriptedBroker : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedBroker(int reasonCode, QVector<int> holdMs = {0}, int connackCode = 0)
        : m_reasonCode(reasonCode), m_holdMs(std::move(holdMs)), m_connackCode(connackCode)
    {
        m_clock.start();
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                serve(client);
        });
    }
    int port() const { return m_server.serverPort(); }
    void ackPublishesAfter(int ms) { m_ackAfterMs = ms; }
    // What came from the links and went to them, in order: "publish", "puback", "disconnect".
    QStringList heard() const { return m_heard; }
    int connects() const { return m_connectAt.size(); }
    // Connections that have closed, on either side.
    int closed() const { return m_closed; }
    // From each DISCONNECT to the next connection's CONNECT, in ms, as far as both have happened.
    QVector<qint64> pauses() const
    {
        QVector<qint64> out;
        for (int i = 0; i + 1 < m_connectAt.size() && m_disconnectAt.value(i, -1) >= 0; ++i)
            out << m_connectAt[i + 1] - m_disconnectAt[i];
        return out;
    }

signals:
    void connectReceived();

private:
    void serve(QTcpSocket *client)
    {
        client->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto connected = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, connected] {
            *buffer += client->readAll();
            for (QByteArray packet = mqttframes::takePacket(*buffer); !packet.isEmpty();
                 packet = mqttframes::takePacket(*buffer)) {
                if (mqttframes::type(packet) == mqttframes::kPingReq) {
                    client->write(mqttframes::pingResp());
                } else if (mqttframes::type(packet) == mqttframes::kDisconnect) {
                    m_heard << QStringLiteral("disconnect");
                } else if (mqttframes::type(packet) == mqttframes::kPublish && (packet[0] & 0x06) == 0x02) {
                    m_heard << QStringLiteral("publish");
                    acknowledge(client, mqttframes::pubackFor(packet));
                } else if (mqttframes::type(packet) == mqttframes::kConnect && !*connected) {
                    *connected = true;
                    const int index = m_connectAt.size();
                    m_connectAt << m_clock.elapsed();
                    m_disconnectAt << -1;
                    client->write(mqttframes::connack(m_connackCode));
                    if (m_connackCode != 0)
                        client->disconnectFromHost();
                    else if (index < m_holdMs.size())
                        end(client, index, m_holdMs[index]);
                    emit connectReceived();
                }
            }
        });
    }
    void acknowledge(QTcpSocket *client, const QByteArray &ack)
    {
        if (m_ackAfterMs < 0)
            return;
        QPointer<QTcpSocket> guarded = client;
        QTimer::singleShot(m_ackAfterMs, this, [this, guarded, ack] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            guarded->write(ack);
            m_heard << QStringLiteral("puback");
        });
    }
    void end(QTcpSocket *client, int index, int holdMs)
    {
        QPointer<QTcpSocket> guarded = client;
        auto send = [this, guarded, index] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            guarded->write(mqttframes::disconnect(m_reasonCode));
            guarded->disconnectFromHost();
            m_disconnectAt[index] = m_clock.elapsed();
        };
        if (holdMs == 0)
            send();
        else
            QTimer::singleShot(holdMs, this, send);
    }

    QTcpServer m_server;
    const int m_reasonCode;
    const QVector<int> m_holdMs;
    const int m_connackCode;
    QElapsedTimer m_clock;
    QVector<qint64> m_connectAt, m_disconnectAt;
    int m_closed = 0;
    int m_ackAfterMs = -1;
    QStringList m_heard;
};

// What the handler heard, in order: "connected", "connected again", "lost", "taken over",
// "refused". With disconnectOnConnect, it ends that link from onConnected.
struct History : vantrel::mqtt::Link::Handler
{
    void onConnected(bool first) override
    {
        add(first ? "connected" : "connected again");
        if (disconnectOnConnect)
            disconnectOnConnect->disconnect();
    }
    void onRefused(int) override { add("refused"); }
    void onConnectionLost() override { add("lost"); }
    void onTakenOver() override { add("taken over"); }
    void onMessage(const vantrel::mqtt::Message &) override {}
    vantrel::mqtt::Link *disconnectOnConnect = nullptr;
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

// Each pause against what it should be at least (no spread) and at most (the whole fifth added),
// with what a loaded machine adds on top.
void comparePauses(const QVector<qint64> &pauses, const QList<int> &nominal, double least, double most)
{
    QVERIFY2(pauses.size() >= nominal.size(), qPrintable(QString::number(pauses.size())));
    for (int i = 0; i < nominal.size(); ++i) {
        const QString text =
            QStringLiteral("pause %1: %2 ms, nominally %3 ms").arg(i + 1).arg(pauses[i]).arg(nominal[i]);
        QVERIFY2(pauses[i] >= qint64(nominal[i] * (1 + least / 5)), qPrintable(text));
        QVERIFY2(pauses[i] < qint64(nominal[i] * (1 + most / 5)) + kLate, qPrintable(text));
    }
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
    void quickEndsBackOff_data();
    void quickEndsBackOff();
    void stayedUpConnectionStartsAfresh_data();
    void stayedUpConnectionStartsAfresh();
    void ownEndIsNoLoss_data();
    void ownEndIsNoLoss();
    void stopWaitsForTheLastPublish_data();
    void stopWaitsForTheLastPublish();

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
        QTRY_VERIFY(client.connected);
        return;
    }
    QTRY_VERIFY(client.losses > 0);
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
// connection took the session over, which ends the link and is told as a takeover.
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
    QTRY_COMPARE_WITH_TIMEOUT(history.events(), QStringList({"connected", "taken over"}), kWait);
    // Well past the pause before a reconnect (at most 1.2 s after the first loss).
    QSignalSpy reconnected(&broker, &ScriptedBroker::connectReceived);
    QVERIFY(!reconnected.wait(5000));
    QCOMPARE(broker.connects(), 1);
    QCOMPARE(history.events(), QStringList({"connected", "taken over"}));
    QVERIFY(!link.connected());
}

void TestMqttLink::quickEndsBackOff_data()
{
    QTest::addColumn<int>("reasonCode");
    QTest::addColumn<double>("spread");     // below 0: the link's own random one
    QTest::addColumn<int>("retryMaxMs");    // 0: the link's own
    QTest::addColumn<QList<int>>("pauses"); // before the spread
    // clang-format off
    QTest::newRow("connection rate exceeded") << int(MQTT_RC_CONNECTION_RATE_EXCEEDED) << -1.0 << 0    << QList<int>{1000, 2000, 4000};
    QTest::newRow("server busy")              << int(MQTT_RC_SERVER_BUSY)               << -1.0 << 0    << QList<int>{1000, 2000};
    QTest::newRow("not authorized")           << int(MQTT_RC_NOT_AUTHORIZED)            << -1.0 << 0    << QList<int>{1000, 2000};
    QTest::newRow("the whole fifth spread")   << int(MQTT_RC_CONNECTION_RATE_EXCEEDED) << 1.0  << 0    << QList<int>{1000, 2000};
    QTest::newRow("at the cap")               << int(MQTT_RC_CONNECTION_RATE_EXCEEDED) << 0.0  << 1000 << QList<int>{1000, 1000, 1000};
    // clang-format on
}

// A broker that accepts every connection and ends it at once (rate limits, a busy or refusing
// node): each such connection counts as a failed attempt, so the pauses before the next CONNECT
// grow from a second, doubling, each spread by up to a fifth; they stop growing at the cap.
void TestMqttLink::quickEndsBackOff()
{
    QFETCH(int, reasonCode);
    QFETCH(double, spread);
    QFETCH(int, retryMaxMs);
    QFETCH(QList<int>, pauses);
    ScriptedBroker broker(reasonCode, QVector<int>(pauses.size() + 1, 0));
    QVERIFY(broker.port() > 0);
    auto o = options("127.0.0.1:" + std::to_string(broker.port()));
    if (spread >= 0)
        o.retrySpread = [spread] { return spread; };
    if (retryMaxMs > 0)
        o.retryMaxMs = retryMaxMs;
    History history;
    vantrel::mqtt::Link link(o, &history);
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(broker.connects() > pauses.size(), kWait);
    link.stop();
    comparePauses(broker.pauses(), pauses, spread < 0 ? 0 : spread, spread < 0 ? 1 : spread);
}

void TestMqttLink::stayedUpConnectionStartsAfresh_data()
{
    QTest::addColumn<int>("stableMs");  // 0: the link's own
    QTest::addColumn<int>("lastPause"); // after the connection kept for 3 s, before the spread
    // clang-format off
    QTest::newRow("up for longer than stableMs") << 1000 << 1000;
    QTest::newRow("up for less than the default") << 0   << 4000;
    // clang-format on
}

// Two connections ended at once, then one kept for 3 s: the pause after it starts again from a
// second only if it stayed up for stableMs, and the default is long enough for a broker that
// keeps a connection a few seconds to be asked less and less often.
void TestMqttLink::stayedUpConnectionStartsAfresh()
{
    QFETCH(int, stableMs);
    QFETCH(int, lastPause);
    ScriptedBroker broker(MQTT_RC_SERVER_BUSY, {0, 0, 3000});
    QVERIFY(broker.port() > 0);
    auto o = options("127.0.0.1:" + std::to_string(broker.port()));
    if (stableMs > 0)
        o.stableMs = stableMs;
    History history;
    vantrel::mqtt::Link link(o, &history);
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(broker.connects() == 4, kWait);
    link.stop();
    comparePauses(broker.pauses(), {1000, 2000, lastPause}, 0, 1);
}

void TestMqttLink::ownEndIsNoLoss_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("heard");
    // clang-format off
    QTest::newRow("disconnect() from the handler") << "disconnect" << QStringList{"connected"};
    QTest::newRow("stop()")                        << "stop"       << QStringList{"connected"};
    QTest::newRow("refused in the CONNACK")        << "refused"    << QStringList{"refused"};
    // clang-format on
}

// The link ended on our side, or by a refusal that the handler has heard: the closed connection is
// no loss to report, and nothing is tried again.
void TestMqttLink::ownEndIsNoLoss()
{
    QFETCH(QString, end);
    QFETCH(QStringList, heard);
    ScriptedBroker broker(MQTT_RC_SERVER_BUSY, {}, end == "refused" ? MQTT_RC_NOT_AUTHORIZED : 0);
    QVERIFY(broker.port() > 0);
    History history;
    vantrel::mqtt::Link link(options("127.0.0.1:" + std::to_string(broker.port())), &history);
    if (end == "disconnect")
        history.disconnectOnConnect = &link;
    link.start();
    if (end == "stop") {
        QTRY_VERIFY_WITH_TIMEOUT(link.connected(), kWait);
        link.stop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(broker.closed(), 1, kWait);
    // Well past the pause before a reconnect; a loss would be reported at the close.
    QSignalSpy reconnected(&broker, &ScriptedBroker::connectReceived);
    QVERIFY(!reconnected.wait(3000));
    QCOMPARE(history.events(), heard);
    QCOMPARE(broker.connects(), 1);
    QVERIFY(!link.connected());
}

void TestMqttLink::stopWaitsForTheLastPublish_data()
{
    QTest::addColumn<int>("ackAfterMs");
    QTest::addColumn<QStringList>("heard");
    // clang-format off
    QTest::newRow("acknowledged at once")      << 0   << QStringList{"publish", "puback", "disconnect"};
    QTest::newRow("acknowledged after 300 ms") << 300 << QStringList{"publish", "puback", "disconnect"};
    QTest::newRow("never acknowledged")        << -1  << QStringList{"publish", "disconnect"};
    // clang-format on
}

// What was published last before stop() (a record cleared as one leaves) is acknowledged before the
// DISCONNECT goes: a broker that is still writing to a socket closed behind the DISCONNECT meets a
// reset and may drop both. A broker that never acknowledges still gets the DISCONNECT, and stop()
// returns.
void TestMqttLink::stopWaitsForTheLastPublish()
{
    QFETCH(int, ackAfterMs);
    QFETCH(QStringList, heard);
    // Connections are kept: the link ends its own.
    ScriptedBroker broker(MQTT_RC_SERVER_BUSY, {});
    QVERIFY(broker.port() > 0);
    broker.ackPublishesAfter(ackAfterMs);
    History history;
    vantrel::mqtt::Link link(options("127.0.0.1:" + std::to_string(broker.port())), &history);
    link.start();
    QTRY_VERIFY_WITH_TIMEOUT(link.connected(), kWait);
    QCOMPARE(link.publish("vantrel/app-1/rtc/class-1/rtc-1001", "", 1, true), 0);
    // stop() blocks while the broker, on this thread, answers.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        link.stop();
        stopped = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kWait);
    stopper.join();
    QTRY_COMPARE_WITH_TIMEOUT(broker.heard(), heard, kWait);
    QCOMPARE(history.events(), QStringList{"connected"});
}

QTEST_GUILESS_MAIN(TestMqttLink)
#include "tst_mqttlink.moc"
