#include "singleapplication.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key, const QString &serverName)
    : QApplication(argc, argv), _key(key), _serverName(serverName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    const QByteArray path = QDir(folder).filePath("vantrel-single-" + _key + ".lock").toLocal8Bit();
    _lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_lockFd < 0) {
        qDebug("Unable to create single instance.");
        return;
    }
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            _isRunning = true;
        } else {
            qDebug("Unable to create single instance.");
        }
        ::close(_lockFd);
        _lockFd = -1;
    }
}

SingleApplication::~SingleApplication()
{
    if (_lockFd >= 0) {
        ::close(_lockFd);
    }
}

bool SingleApplication::isRunning()
{
    return _isRunning;
}

bool SingleApplication::sendMessage(const QString &message)
{
    std::unique_ptr<QLocalSocket> socket(new QLocalSocket(this));
    socket->connectToServer(_serverName, QIODevice::WriteOnly);
    if (!socket->waitForConnected(3000)) {
        qDebug("%s", socket->errorString().toLatin1().constData());
        return false;
    }
    socket->write(message.toUtf8());
    if (!socket->waitForBytesWritten(3000)) {
        qDebug("%s", socket->errorString().toLatin1().constData());
        return false;
    }
    socket->disconnectFromServer();
    return true;
}
