#include "singleapplication.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

const char *const singleInstanceKey = "Vantrel";
const char *const raiseWindowMessage = "raise_window_noop";

namespace {

constexpr int kSocketTimeoutMs = 1000;
// A first instance creates its segment and then starts listening at once; a segment whose server
// does not answer within this time was left behind by a crashed instance.
constexpr int staleCheckMs = 500;
// The segment holds the owner's process id, so that a segment left by a killed instance is known at
// once rather than after the server check's time.
using OwnerId = qint64;

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, QString key, QString serverName)
    : SingleInstanceApplication(argc, argv, std::move(key), std::move(serverName), kSocketTimeoutMs)
{
    m_sharedMemory.setKey(this->key());

    if (m_sharedMemory.attach()) {
        if (ownerServes()) {
            setRunning(true);
            return;
        }
        // Nobody answers: the segment outlived a crashed instance. Detaching as its last user removes it.
        m_sharedMemory.detach();
    }

    if (m_sharedMemory.create(sizeof(OwnerId))) {
        markOwner();
        startServer();
        return;
    }
    if (m_sharedMemory.error() == QSharedMemory::AlreadyExists && m_sharedMemory.attach()) {
        // Another instance started at the same moment and won; it serves within the check's time.
        // A segment that still nobody serves is held by no working instance.
        if (ownerServes()) {
            setRunning(true);
            return;
        }
        m_sharedMemory.detach();
        if (m_sharedMemory.create(sizeof(OwnerId))) {
            markOwner();
            startServer();
            return;
        }
    }
    qDebug() << "Unable to create single instance.";
    // Without the lock this start still serves as the first instance: refusing to start because of
    // a lock nobody serves would leave the pupil without the program.
    startServer();
}

SingleApplication::~SingleApplication()
{
    if (m_sharedMemory.isAttached())
        m_sharedMemory.detach();
}

void SingleApplication::markOwner()
{
    const OwnerId owner = ::getpid();
    m_sharedMemory.lock();
    std::memcpy(m_sharedMemory.data(), &owner, sizeof owner);
    m_sharedMemory.unlock();
}

qint64 SingleApplication::invisibleOwner()
{
    // An owner not written yet (a segment just created by a start at the same moment) or a segment
    // of another layout is judged by its server alone.
    if (m_sharedMemory.size() < int(sizeof(OwnerId)))
        return 0;
    OwnerId owner = 0;
    m_sharedMemory.lock();
    std::memcpy(&owner, m_sharedMemory.constData(), sizeof owner);
    m_sharedMemory.unlock();
    if (owner <= 0 || owner == ::getpid())
        return 0;
    if (::kill(pid_t(owner), 0) == 0 || errno != ESRCH)
        return 0;
    return owner;
}

bool SingleApplication::ownerServes()
{
    // The owner's process id is only a hint: an owner started in another pid namespace (a
    // sandboxed launch) is not visible from here either. Its server decides; the hint only spares
    // the wait for a server that is still starting.
    const qint64 invisible = invisibleOwner();
    if (serverAnswers(invisible == 0))
        return true;
    if (invisible != 0)
        qDebug() << "SingleApplication: the instance" << invisible << "that held the lock has ended";
    return false;
}

bool SingleApplication::serverAnswers(bool waitForStart) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(serverName(), QIODevice::WriteOnly);
        if (socket.waitForConnected(kSocketTimeoutMs)) {
            socket.abort();
            return true;
        }
        if (!waitForStart || timer.elapsed() >= staleCheckMs)
            return false;
        QThread::msleep(50);
    }
}

void SingleApplication::startServer()
{
    m_localServer = new QLocalServer(this);
    connect(m_localServer, &QLocalServer::newConnection, this, &SingleApplication::onReceiveMessage);
    if (!m_localServer->listen(serverName())) {
        // A socket that still answers belongs to a running instance, whatever the lock says: it is
        // never removed. One that does not answer was left behind by a crashed instance.
        if (serverAnswers(false)) {
            qWarning() << "SingleApplication: another instance serves" << serverName();
            delete m_localServer;
            m_localServer = nullptr;
            setRunning(true);
            return;
        }
        QLocalServer::removeServer(serverName());
        if (!m_localServer->listen(serverName()))
            qDebug() << "SingleApplication: cannot listen on" << serverName() << m_localServer->errorString();
    }
}

void SingleApplication::onReceiveMessage()
{
    while (m_localServer && m_localServer->hasPendingConnections()) {
        QLocalSocket *socket = m_localServer->nextPendingConnection();
        if (!socket)
            return;
        // The message is complete when the sender disconnects; collect it without blocking the window.
        struct Pending
        {
            QByteArray data;
            bool done = false;
        };
        auto pending = std::make_shared<Pending>();
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);

        auto finish = [this, socket, pending, timeout] {
            if (pending->done)
                return;
            pending->done = true;
            timeout->stop();
            pending->data.append(socket->readAll());
            socket->deleteLater();
            // A connection that closes without a byte carries no message (a second start probing
            // whether anybody answers, for one).
            if (pending->data.isEmpty()) {
                qDebug() << socket->errorString().toLatin1();
                return;
            }
            emit messageAvailable(QString::fromUtf8(pending->data));
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, pending, timeout] {
            pending->data.append(socket->readAll());
            timeout->start(kSocketTimeoutMs);
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        connect(timeout, &QTimer::timeout, socket, [socket, pending] {
            if (pending->done)
                return;
            pending->done = true;
            if (pending->data.isEmpty())
                qDebug() << socket->errorString().toLatin1();
            else
                qDebug() << "SingleApplication: message not ended in time, dropped";
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(kSocketTimeoutMs);
        // Data and the disconnect may already have arrived.
        if (socket->bytesAvailable() > 0)
            pending->data.append(socket->readAll());
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
    }
}
