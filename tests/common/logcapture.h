#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every line the program logs while the tests run, so that a test can wait for a log line the
// program writes at a known point and check the lines it writes for refusals and hand-overs. The
// lines still reach the test log.
class LogCapture
{
public:
    static LogCapture &instance()
    {
        static LogCapture capture;
        return capture;
    }

    void install()
    {
        if (!m_installed) {
            m_previous = qInstallMessageHandler(&LogCapture::handle);
            m_installed = true;
        }
    }

    // Number of lines that contain part.
    int count(const QString &part) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture &self = instance();
        {
            QMutexLocker lock(&self.m_mutex);
            self.m_lines.append(message);
        }
        if (self.m_previous)
            self.m_previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
};

inline LogCapture &programLog()
{
    return LogCapture::instance();
}
