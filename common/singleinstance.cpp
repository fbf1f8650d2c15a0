/*
 * Stores the key, server name and timeout given by a subclass, and sends each message on its own
 * local connection: connect, write the UTF-8 bytes, flush, disconnect.
 */
#include "singleinstance.h"

#include <QDebug>
#include <QLocalSocket>

SingleInstanceApplication::SingleInstanceApplication(int &argc, char **argv, QString key, QString serverName,
                                                     int socketTimeoutMs)
    : QApplication(argc, argv), m_key(std::move(key)), m_serverName(std::move(serverName)),
      m_socketTimeoutMs(socketTimeoutMs)
{
}

SingleInstanceApplication::~SingleInstanceApplication() = default;

bool SingleInstanceApplication::sendMessage(const QString &message)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(m_socketTimeoutMs)) {
        qDebug("%s", socket.errorString().toLatin1().constData());
        return false;
    }
    socket.write(message.toUtf8());
    // One wait may flush only part of the data, so the wait repeats, each time with the full
    // timeout.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(m_socketTimeoutMs)) {
            qDebug("%s", socket.errorString().toLatin1().constData());
            return false;
        }
    }
    socket.disconnectFromServer();
    // Waits only when the disconnect did not finish at once. The result of this wait is ignored
    // and the message still counts as sent.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(m_socketTimeoutMs);
    return true;
}
