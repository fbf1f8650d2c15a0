#pragma once

// An X server of the test's own (Xvfb, no window manager, no other test's windows), for tests of
// stacking and keyboard focus, and for tests that read pixels off the screen: main() starts it,
// points DISPLAY at it and ends it after the run. Such tests still run side by side.

#include <QApplication>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Starts Xvfb on a free display number and points DISPLAY at it; returns its process id, -1 when
// it did not start.
inline pid_t startOwnDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.empty())
        return -1;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

inline void stopOwnDisplay(pid_t display)
{
    kill(display, SIGTERM);
    waitpid(display, nullptr, 0);
}

// Runs a QtTest class on a display of its own, with the xcb platform: the whole of main().
template <typename TestClass>
int runOnOwnDisplay(int argc, char **argv)
{
    const pid_t display = startOwnDisplay();
    if (display < 0) {
        std::fprintf(stderr, "%s: Xvfb did not start\n", argv[0]);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        TestClass test;
        status = QTest::qExec(&test, argc, argv);
    }
    stopOwnDisplay(display);
    return status;
}

#define OWN_DISPLAY_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        return runOnOwnDisplay<TestClass>(argc, argv);                                                       \
    }
