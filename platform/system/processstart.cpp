/*
 * Starts programs detached through QProcess, and finds programs beside the running executable. It
 * uses Qt's application folder when an application object exists and programDir otherwise.
 */
#include "processstart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "systemfacts.h"

namespace vantrel::system {

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    return process.startDetached();
}

QString siblingProgram(const QString &name)
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QString::fromStdString(vantrel::sysinfo::programDir());
    // For folder "/opt/vantrel" and name "update" this gives "/opt/vantrel/update".
    return QDir(dir).filePath(name);
}

} // namespace vantrel::system
