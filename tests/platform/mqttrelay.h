#pragma once

// A TCP relay in front of a broker, run by the test's event loop: each connection it accepts is
// passed through to the broker on one of its own. drop() ends them all as a broker node that is
// drained does: the client is sent a DISCONNECT with the reason code given, between two of the
// broker's packets, and both sides are closed, so that the broker sees the client vanish. A client
// that connects again is passed through again.

#include "mqttframes.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <string>
#include <vector>

class MqttRelay : public QObject
{
public:
    explicit MqttRelay(int brokerPort) : m_brokerPort(brokerPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                pipe(client);
        });
    }

    // 0 when it could not listen.
    int port() const { return m_server.serverPort(); }
    // As VANTREL_BROKER takes it.
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    int accepted() const { return m_accepted; }

    void drop(int reasonCode)
    {
        for (const auto &p : m_pipes) {
            if (p->dropped || !p->client || p->client->state() != QAbstractSocket::ConnectedState)
                continue;
            p->dropped = true;
            // The start of a packet of the broker's never reaches the client; what the client sent
            // is read, so that closing does not reset the connection under our DISCONNECT.
            p->fromBroker.clear();
            p->client->readAll();
            p->client->write(mqttframes::disconnect(reasonCode));
            p->client->disconnectFromHost();
            if (p->broker)
                p->broker->abort();
        }
    }

private:
    struct Pipe
    {
        QPointer<QTcpSocket> client, broker;
        QByteArray fromBroker; // the start of a packet whose rest is still to come
        bool dropped = false;
    };

    void pipe(QTcpSocket *client)
    {
        ++m_accepted;
        client->setParent(this);
        auto p = std::make_shared<Pipe>();
        m_pipes.push_back(p);
        p->client = client;
        p->broker = new QTcpSocket(this);
        QTcpSocket *broker = p->broker;
        // The client's bytes as they come; the broker's a whole packet at a time, so that a
        // DISCONNECT of ours falls between two of them.
        auto toBroker = [p] {
            if (!p->dropped && p->broker && p->broker->state() == QAbstractSocket::ConnectedState)
                p->broker->write(p->client->readAll());
        };
        connect(client, &QTcpSocket::readyRead, this, toBroker);
        connect(broker, &QTcpSocket::connected, this, toBroker);
        connect(broker, &QTcpSocket::readyRead, this, [p] {
            p->fromBroker += p->broker->readAll();
            if (p->dropped || !p->client)
                return;
            for (QByteArray packet = mqttframes::takePacket(p->fromBroker); !packet.isEmpty();
                 packet = mqttframes::takePacket(p->fromBroker))
                p->client->write(packet);
        });
        // Either side going closes the other.
        connect(client, &QTcpSocket::disconnected, this, [p] {
            if (p->broker)
                p->broker->disconnectFromHost();
        });
        connect(broker, &QTcpSocket::disconnected, this, [p] {
            if (p->client)
                p->client->disconnectFromHost();
        });
        connect(broker, &QAbstractSocket::errorOccurred, this, [p] {
            if (p->client && p->broker->state() == QAbstractSocket::UnconnectedState)
                p->client->disconnectFromHost();
        });
        broker->connectToHost(QHostAddress::LocalHost, quint16(m_brokerPort));
    }

    QTcpServer m_server;
    const int m_brokerPort;
    int m_accepted = 0;
    std::vector<std::shared_ptr<Pipe>> m_pipes;
};
