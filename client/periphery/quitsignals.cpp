/*
 * The handler can reach no object, so the pipe lives in the file-level g_pipe. The constructor
 * opens the pipe and its notifier before installing the handlers, so the first byte already has a
 * reader. The destructor restores default handling before closing the pipe, so no handler writes
 * into a closed descriptor. readSignal drains the pipe and emits once per byte.
 */
#include "quitsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The pipe's two ends; -1 while no instance exists. Read by the handler, so plain ints set before
// the handlers are installed.
int g_pipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signalNumber)
{
    // Only async-signal-safe calls here: one byte into the pipe, errno kept.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_pipe[1] >= 0) {
        ssize_t written = ::write(g_pipe[1], &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // A second instance stays uninstalled: its m_notifier stays null, so its destructor leaves the
    // first instance's pipe and handlers alone.
    if (g_pipe[0] >= 0) {
        qWarning() << "QuitSignals: already installed";
        return;
    }
    // Non-blocking ends: when the pipe is full the handler's byte is dropped instead of blocking
    // the handler, and readSignal's loop ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "QuitSignals: no pipe:" << strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kQuitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kQuitSignals)
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readSignal()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(g_pipe[0], bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            qInfo() << "QuitSignals: signal" << int(bytes[i]) << "received, ending the program";
            emit quitRequested(int(bytes[i]));
        }
    }
}
