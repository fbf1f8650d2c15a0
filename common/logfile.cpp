#include "logfile.h"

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
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::common {
namespace {

const char *const logFolderName = "log";
const char *const logFilePathProperty = "logFileNamePath";
constexpr qint64 fileCheckIntervalMs = 1;

std::atomic<QtMessageHandler> g_defaultOutput{nullptr};
thread_local bool t_writing = false;
// A path fixed on another thread reaches the property later, on the application's thread; until
// then an empty property is not a request for a new file.
std::atomic<bool> g_propertyPending{false};

// Everything below is touched under g_mutex only.
QMutex g_mutex;
QString g_folder;
QString g_path;
QByteArray g_pathBytes;
int g_fd = -1;
qint64 g_size = 0;        // of the open file, as far as we know
qint64 g_lastCheckMs = 0; // when the file was last looked at
std::string g_line;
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
    if (g_fd < 0 && errno == ENOENT && QDir().mkpath(g_folder))
        g_fd = ::open(g_pathBytes.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_fd < 0)
        return false;
    struct stat st;
    g_size = ::fstat(g_fd, &st) == 0 ? st.st_size : 0;
    g_lastCheckMs = QDateTime::currentMSecsSinceEpoch();
    return true;
}

// A file of the run's own: another run from the same folder (another pupil's on the machine, a test
// beside this one) that began in the same second keeps its file, and this run takes the next free
// name, "<stem>_<seconds>_2.log" and on. Without a usable folder the plain name stays; its writes
// fail as they would.
QString freshPath(const QString &folder, const QString &stem, qint64 seconds)
{
    const QString base = folder + QLatin1Char('/') + stem + QLatin1Char('_') + QString::number(seconds);
    const QString plain = base + QStringLiteral(".log");
    QDir().mkpath(folder);
    for (int n = 1; n <= 100; ++n) {
        const QString path =
            n == 1 ? plain : base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log");
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return plain;
    }
    return plain;
}

void usePath(const QString &path)
{
    closeFile();
    g_path = path;
    g_folder = QFileInfo(g_path).absolutePath();
    g_pathBytes = QFile::encodeName(g_path);
}

// Fixes the file name: the one the property names, or a new one.
void fixPath(const LogFileRule &rule)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool onAppThread = QThread::currentThread() == app->thread();
    QString path;
    if (onAppThread)
        path = app->property(logFilePathProperty).toString();
    if (path.isEmpty()) {
        const QString folder =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(logFolderName);
        const QString stem = rule.stem ? QString::fromUtf8(rule.stem) : QCoreApplication::applicationName();
        path = freshPath(folder, stem, QDateTime::currentSecsSinceEpoch());
    }
    usePath(path);
    QDir().mkpath(g_folder);

    if (onAppThread) {
        app->setProperty(logFilePathProperty, path);
    } else {
        g_propertyPending = true;
        QMetaObject::invokeMethod(
            app,
            [path] {
                QCoreApplication::instance()->setProperty(logFilePathProperty, path);
                g_propertyPending = false;
            },
            Qt::QueuedConnection);
    }
    if (rule.pathFixed)
        rule.pathFixed(g_pathBytes);
}

// Under the rule that follows the property: a path set by somebody else is taken up, and a property
// cleared by somebody else asks for a new file.
void followPathProperty()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (QThread::currentThread() != app->thread())
        return;
    const QString named = app->property(logFilePathProperty).toString();
    if (named.isEmpty()) {
        if (!g_propertyPending)
            usePath(QString());
    } else if (named != g_path) {
        usePath(named);
    }
}

const QByteArray &stampFor(qint64 msecs)
{
    const qint64 second = msecs / 1000;
    if (second != g_stampSecond) {
        g_stampSecond = second;
        g_stamp = QDateTime::fromSecsSinceEpoch(second).toString(Qt::ISODate).toLatin1();
    }
    return g_stamp;
}

// UTF-8 of message appended to out, without a temporary array.
void appendUtf8(std::string &out, const QString &message)
{
    const size_t start = out.size();
    out.resize(start + size_t(message.size()) * 3);
    char *o = &out[start];
    const ushort *p = message.utf16();
    const ushort *const end = p + message.size();
    while (p < end) {
        uint c = *p++;
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(ushort(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            // Two UTF-16 units became four bytes: within the 3 bytes per unit reserved.
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = char(0x80 | (c & 0x3F));
    }
    out.resize(size_t(o - out.data()));
}

// An open file that is still ours and within the limit. Begins again when the file grew too large,
// and reopens when it was deleted under us (no links left). Our own lines are counted; what others
// did to the file is looked at before every line, except within a burst: lines less than
// fileCheckIntervalMs after the last look share it.
bool readyFile(qint64 nowMs)
{
    if (g_fd < 0 && !openFile())
        return false;
    if (g_size > logFileSizeLimit || nowMs - g_lastCheckMs >= fileCheckIntervalMs || nowMs < g_lastCheckMs) {
        struct stat st;
        g_lastCheckMs = nowMs;
        if (::fstat(g_fd, &st) != 0 || st.st_nlink == 0)
            return openFile();
        if (st.st_size > logFileSizeLimit) {
            closeFile();
            ::unlink(g_pathBytes.constData());
            return openFile();
        }
        g_size = st.st_size;
    }
    return true;
}

void writeLine(const LogFileRule &rule, const QString &message)
{
    if (rule.followPathProperty)
        followPathProperty();
    if (g_path.isEmpty())
        fixPath(rule);

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (!readyFile(nowMs))
        return;

    g_line.clear();
    const QByteArray &stamp = stampFor(nowMs);
    g_line.append(stamp.constData(), size_t(stamp.size()));
    g_line.append("    ");
    if (rule.local8Bit) {
        const QByteArray text = message.toLocal8Bit();
        g_line.append(text.constData(), size_t(text.size()));
    } else {
        appendUtf8(g_line, message);
    }
    g_line += '\n';
    const char *data = g_line.data();
    size_t left = g_line.size();
    while (left > 0) {
        const ssize_t n = ::write(g_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= size_t(n);
        g_size += n;
    }
}

} // namespace

void writeLogMessage(const LogFileRule &rule, QtMsgType type, const QMessageLogContext &context,
                     const QString &message)
{
    if (t_writing) {
        defaultOutput(type, context, message);
        return;
    }
    t_writing = true;
    if (type != QtDebugMsg)
        defaultOutput(type, context, message);
    if (QCoreApplication::instance()) {
        QMutexLocker lock(&g_mutex);
        writeLine(rule, message);
    }
    t_writing = false;
}

void installLogHandler(QtMessageHandler handler)
{
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    if (previous != handler)
        g_defaultOutput.store(previous);
}

QString currentLogFilePath()
{
    QMutexLocker lock(&g_mutex);
    return g_path;
}

} // namespace vantrel::common
