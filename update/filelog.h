#pragma once

#include <QString>
#include <QtGlobal>

// Writes every message to "log/<application name>_<seconds since 1970>.log" beside the program;
// non-debug messages also reach Qt's default output first.
void fileLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
