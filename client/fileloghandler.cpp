/*
 * A Qt message handler that appends each message to one log file per run, prefixed by a timestamp
 * cached per second, and passes non-debug messages to the handler it replaced, or to stderr. All
 * file state is guarded by one mutex. The path is fixed on the first write, either from an
 * application property or from the program folder and start time, and is then published back to
 * that property. Before each write the path is checked with stat: the file is reopened if it was
 * deleted or replaced, and deleted and started again once it passes the size limit. A thread-local
 * flag sends messages raised during a write to the default output instead of re-entering.
 */
#include "fileloghandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crashguard.h"

namespace {

const char *const logFolderName = "log";
const char *const logFilePrefix = "vantrel_";
const char *const logFilePathProperty = "logFileNamePath";

// The handler that was in place before installation; when it is null, output goes straight to
// stderr.
std::atomic<QtMessageHandler> g_defaultOutput{nullptr};
// Set while this thread is inside fileLogHandler, so a message emitted from the write path cannot
// lock g_mutex a second time.
thread_local bool t_writing = false;

// Everything below is touched under g_mutex only.
QMutex g_mutex;
QString g_folder;
QString g_path;
QByteArray g_pathBytes;
int g_fd = -1;
// Device and inode of the open file, compared with a fresh stat to notice that another process
// renamed or replaced it.
dev_t g_dev = 0;
ino_t g_ino = 0;
qint64 g_stampSecond = -1;
QByteArray g_stamp;

void defaultOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QtMessageHandler handler = g_defaultOutput.load()) {
        handler(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

void closeFile()
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

bool openFile()
{
    closeFile();
    g_fd = ::open(g_pathBytes.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Tried once more after re-creating the folder, in case it was removed after fixPath.
    if (g_fd < 0 && errno == ENOENT && QDir().mkpath(g_folder))
        g_fd = ::open(g_pathBytes.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_fd < 0)
        return false;
    struct stat st;
    if (::fstat(g_fd, &st) == 0) {
        g_dev = st.st_dev;
        g_ino = st.st_ino;
    }
    return true;
}

// Fixes the file name at the first line of the run.
void fixPath()
{
    QCoreApplication *app = QCoreApplication::instance();
    // The property is read only on the application's thread. Other threads use the generated name
    // and post the property update to that thread.
    const bool onAppThread = QThread::currentThread() == app->thread();
    if (onAppThread)
        g_path = app->property(logFilePathProperty).toString();
    if (g_path.isEmpty()) {
        // For example, a start at second 1700000000 gives <program
        // dir>/log/vantrel_1700000000.log.
        g_folder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(logFolderName);
        g_path = g_folder + QLatin1Char('/') + QLatin1String(logFilePrefix) +
                 QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".log");
    } else {
        g_folder = QFileInfo(g_path).absolutePath();
    }
    g_pathBytes = QFile::encodeName(g_path);
    QDir().mkpath(g_folder);

    const QString path = g_path;
    if (onAppThread) {
        app->setProperty(logFilePathProperty, path);
    } else {
        QMetaObject::invokeMethod(
            app, [path] { qApp->setProperty(logFilePathProperty, path); }, Qt::QueuedConnection);
    }
    vantrel::system::setCrashLogFile(g_pathBytes.toStdString(), "unhandledExceptionFunction:");
}

const QByteArray &stampFor(qint64 msecs)
{
    // 1700000000123 ms and 1700000000999 ms share second 1700000000 and so reuse the cached text.
    const qint64 second = msecs / 1000;
    if (second != g_stampSecond) {
        g_stampSecond = second;
        g_stamp = QDateTime::fromSecsSinceEpoch(second).toString(Qt::ISODate).toLatin1();
    }
    return g_stamp;
}

void writeLine(const QString &message)
{
    if (g_path.isEmpty())
        fixPath();

    // Reopen when the file was deleted or replaced under us, and begin again when it grew too large.
    struct stat st;
    const bool exists = ::stat(g_pathBytes.constData(), &st) == 0;
    // Past the limit the file is removed, and openFile below creates a new one at the same path.
    if (exists && st.st_size > logFileSizeLimit) {
        closeFile();
        ::unlink(g_pathBytes.constData());
    } else if (!exists || st.st_dev != g_dev || st.st_ino != g_ino) {
        closeFile();
    }
    if (g_fd < 0 && !openFile())
        return;

    const QByteArray text = message.toUtf8();
    QByteArray line;
    line.reserve(text.size() + 32);
    line += stampFor(QDateTime::currentMSecsSinceEpoch());
    line += "    ";
    line += text;
    line += '\n';
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(g_fd, data, size_t(left));
        // Interrupted writes are retried and short writes continue from where they stopped; any
        // other failure drops the rest of the line.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

} // namespace

void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_writing) {
        defaultOutput(type, context, message);
        return;
    }
    t_writing = true;
    // Debug messages go only to the file.
    if (type != QtDebugMsg)
        defaultOutput(type, context, message);
    // Nothing is written to the file before the application object exists, because fixPath reads
    // from it.
    if (QCoreApplication::instance()) {
        QMutexLocker lock(&g_mutex);
        writeLine(message);
    }
    t_writing = false;
}

void installFileLogHandler()
{
    const QtMessageHandler previous = qInstallMessageHandler(fileLogHandler);
    // Recording itself as the previous handler would make defaultOutput call back into
    // fileLogHandler without end.
    if (previous != fileLogHandler)
        g_defaultOutput.store(previous);
}

QString currentLogFilePath()
{
    QMutexLocker lock(&g_mutex);
    return g_path;
}
