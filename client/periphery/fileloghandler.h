#pragma once

#include <QString>
#include <QtGlobal>

#include "common/logfile.h"

// The program's log file: one file per run, "log/vantrel_<seconds since 1970>.log" beside the
// program, one line per Qt message ("<local ISO date and time>    <text>") in UTF-8. Debug messages
// go to the file only; every other message goes to Qt's default output as well. A file grown beyond
// logFileSizeLimit bytes is deleted before the next line and begun again under the same name. The
// writing itself is the log file both programs share (common/logfile.h).
//
// main calls installFileLogHandler() once the "argumentList:" line has been written and before the
// crash handler is installed; from then on every message of every thread goes through the file.

using vantrel::common::logFileSizeLimit;

// Qt's message-handler signature. Safe to call from any thread: writes are serialised, and a message
// raised while a line is being written (by the file layer itself) goes to the default output only.
void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs fileLogHandler and keeps the handler it replaces as the default output.
void installFileLogHandler();

// The path this run logs to, empty before the first line. Also kept in the application property
// "logFileNamePath".
QString currentLogFilePath();
