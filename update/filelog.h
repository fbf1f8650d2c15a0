#pragma once

#include <QString>
#include <QtGlobal>

// Writes every message to "log/<application name>_<seconds since 1970>.log" beside the program, in
// the system's 8-bit encoding; non-debug messages also reach Qt's default output first. The
// application property "logFileNamePath" names the file: set, it moves the log; cleared, the next
// message begins a new file. The writing itself is the log file both programs share
// (common/logfile.h).
void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
