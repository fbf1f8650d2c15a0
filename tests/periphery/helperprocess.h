#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// The helper program copied into a folder of its own, so that its "log" folder and dumps (which go
// beside the program) belong to one test and are cleaned up with it.
class HelperFolder
{
public:
    HelperFolder()
    {
        if (!m_dir.isValid())
            return;
        m_program = m_dir.filePath(QStringLiteral("periphery_helper"));
        if (!QFile::copy(QStringLiteral(PERIPHERY_HELPER), m_program))
            m_program.clear();
    }

    bool isValid() const { return !m_program.isEmpty(); }
    QString program() const { return m_program; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    QStringList files(const QString &pattern) const
    {
        return QDir(m_dir.path()).entryList({pattern}, QDir::Files, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};

// One run of the helper. Its standard output is read as "key:value" lines.
class HelperRun
{
public:
    explicit HelperRun(const HelperFolder &folder)
    {
        m_process.setWorkingDirectory(folder.path());
        m_process.setProgram(folder.program());
    }
    ~HelperRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }

    void start(const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setArguments(arguments);
        // The copy no longer sits beside the shared libraries it was linked against.
        QProcessEnvironment childEnv = env;
        const QString libraries = childEnv.value(QStringLiteral("LD_LIBRARY_PATH"));
        childEnv.insert(QStringLiteral("LD_LIBRARY_PATH"),
                        libraries.isEmpty() ? QStringLiteral(VANTREL_OUT_DIR)
                                            : QStringLiteral(VANTREL_OUT_DIR) + QLatin1Char(':') + libraries);
        m_process.setProcessEnvironment(childEnv);
        m_process.start();
    }

    bool finish(int ms = 30000) { return m_process.waitForFinished(ms); }

    // Values of every line with this key, reading what has arrived so far.
    QStringList values(const QString &key)
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList found;
        const QString prefix = key + QLatin1Char(':');
        for (const QString &line : m_out.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        }
        return found;
    }
    QString value(const QString &key)
    {
        const QStringList all = values(key);
        return all.isEmpty() ? QString() : all.last();
    }
    bool has(const QString &key) { return !values(key).isEmpty(); }

    QString standardError()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

inline QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
