/*
 * Stops a second updater from running by taking a non-blocking exclusive flock on a per-key file
 * and holding it for the object's lifetime. The messaging and the running flag come from
 * SingleInstanceApplication.
 */
#include "singleapplication.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Each wait of a message to the main program: for the connection, and for the bytes written.
constexpr int kSocketTimeoutMs = 3000;
} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key, const QString &serverName)
    : SingleInstanceApplication(argc, argv, key, serverName, kSocketTimeoutMs)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    const QByteArray path = QDir(folder).filePath("vantrel-single-" + key + ".lock").toLocal8Bit();
    // O_CLOEXEC stops child processes, such as the extractor or the started client, from
    // inheriting the descriptor and keeping the lock after the updater ends.
    _lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_lockFd < 0) {
        qDebug("Unable to create single instance.");
        return;
    }
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another updater holds the lock. Any other failure is logged, and
        // this instance then runs without the guard.
        if (errno == EWOULDBLOCK) {
            setRunning(true);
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
