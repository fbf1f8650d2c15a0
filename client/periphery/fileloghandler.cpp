#include "fileloghandler.h"

#include <string>

#include "crashguard.h"

namespace {

// A crash is written into this run's log file, once its name is fixed.
void noteCrashLogFile(const QByteArray &path)
{
    vantrel::system::setCrashLogFile(path.toStdString(), "unhandledExceptionFunction:");
}

const vantrel::common::LogFileRule vantrelLogRule{"vantrel", false, false, noteCrashLogFile};

} // namespace

void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    vantrel::common::writeLogMessage(vantrelLogRule, type, context, message);
}

void installFileLogHandler()
{
    vantrel::common::installLogHandler(fileLogHandler);
}

QString currentLogFilePath()
{
    return vantrel::common::currentLogFilePath();
}
