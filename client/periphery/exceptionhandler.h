#pragma once

#include <QString>

// The program's own crash handler: a fatal signal on any thread writes a dump file beside the program,
// "<application name>_<seconds since 1970>.dmp" (the signal, the fault address, the thread and a
// backtrace), adds the line "unhandledExceptionFunction:<dump path>" to the log file and ends the
// process with a non-zero exit code (128 + the signal number).
//
// main calls, right after installFileLogHandler():
//     ExceptionHandler::install();
//     lockUnhandledExceptionFilter();
class ExceptionHandler
{
public:
    // Installs the handler for the fatal signals. The application name and folder must be set.
    static bool install();
    // The dump path a crash at the given second writes.
    static QString dumpPath(qint64 secondsSinceEpoch);
};

// From now on no code in the process, libraries included, can replace the crash handler:
// sigaction() and signal() for the fatal signals succeed and change nothing. Returns false when the
// handler is not installed.
bool lockUnhandledExceptionFilter();
