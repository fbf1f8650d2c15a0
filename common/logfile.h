#pragma once

#include <QString>
#include <QtGlobal>

// The log file both programs write: one file per run in the folder "log" beside the program, named
// "<stem>_<seconds since 1970>.log" at the first line, one line per Qt message
// ("<local ISO date and time>    <text>"). Debug messages go to the file only; every other message
// goes to the default output as well. A file grown beyond logFileSizeLimit bytes is deleted before
// the next line and begun again under the same name. The path is kept in the application property
// "logFileNamePath".
//
// Each program's handler (Vantrel's fileLogHandler, the updater's fileLogHandler) passes its rule to
// writeLogMessage. Safe from any thread: lines are serialised, and a message raised while a line is
// being written (by the file layer itself) goes to the default output only.
namespace vantrel::common {

constexpr qint64 logFileSizeLimit = 10000000;

// What differs between the programs' log files.
struct LogFileRule
{
    // The file name's stem; null: the application name at the first line.
    const char *stem = nullptr;
    // Lines in the system's 8-bit encoding; otherwise UTF-8.
    bool local8Bit = false;
    // The application property names the file for every line written on the application's thread,
    // so that whoever sets it moves the log; otherwise the name is fixed at the first line.
    bool followPathProperty = false;
    // Told the path once it is fixed; runs under the writer's lock, on the logging thread.
    void (*pathFixed)(const QByteArray &path) = nullptr;
};

void writeLogMessage(const LogFileRule &rule, QtMsgType type, const QMessageLogContext &context,
                     const QString &message);

// Installs handler and keeps the handler it replaces as the default output.
void installLogHandler(QtMessageHandler handler);

// The path this run logs to, empty before the first line.
QString currentLogFilePath();

} // namespace vantrel::common
