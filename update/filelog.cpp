#include "filelog.h"

#include "common/logfile.h"

namespace {

// Named after the application at the first message: the executable's base name, since main sets
// the name from the command line only later.
const vantrel::common::LogFileRule updaterLogRule{nullptr, true, true, nullptr};

} // namespace

void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    vantrel::common::writeLogMessage(updaterLogRule, type, context, message);
}
