#pragma once

#include <string>

// Our own last line of defence against a crash: handlers for the fatal signals that write a dump
// file and end the process with a non-zero exit code. Everything the handlers need is prepared
// here, beforehand, because a signal handler may only make async-signal-safe calls.
namespace vantrel::system {

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS (on an
// alternate stack, so that a stack overflow is caught as well). A crash writes the text file
// "<dumpPrefix><seconds since 1970><dumpSuffix>" (UTF-8 path) with the signal, the fault address,
// the thread and a backtrace, appends a log line to the file set by setCrashLogFile, and ends the
// process with exit code 128 + the signal number. Returns false when a handler could not be set.
bool installCrashHandlers(const std::string &dumpPrefix, const std::string &dumpSuffix);

// The file to which a crash appends "<local date and time>    <logText><dump path>". May be called
// at any time, from any thread; an empty path turns the line off.
void setCrashLogFile(const std::string &path, const std::string &logText);

// After this, sigaction() and signal() calls anywhere in the process (libraries included) leave
// the crash handlers in place: they succeed, report our handler as the old one and change nothing.
// Other signals are unaffected. Returns false when the handlers were never installed.
bool lockCrashHandlers();

bool crashHandlersInstalled();
bool crashHandlersLocked();

// The path the next crash would write at the given second (for tests and log lines).
std::string crashDumpPath(long long secondsSinceEpoch);

} // namespace vantrel::system
