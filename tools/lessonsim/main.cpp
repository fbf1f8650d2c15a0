// lessonsim, the local lesson service as a program:
//     lessonsim --scenario FILE [--port N]
// prints "lessonsim listening on http://127.0.0.1:PORT" once it accepts requests, writes its log
// (each request, and the SMS codes it issues) to standard error and runs until SIGINT or SIGTERM.

#include "lessonsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lessonsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local lesson service for Vantrel's tests and demo."));
    parser.addHelpOption();
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"), QStringLiteral("Scenario JSON file."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(scenarioOption);
    parser.addOption(portOption);
    parser.process(app);

    if (!parser.isSet(scenarioOption)) {
        std::fprintf(stderr, "lessonsim: --scenario FILE is required\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "lessonsim: --port must be a number from 0 to 65535\n");
        return 2;
    }

    lessonsim::LessonSim sim;
    sim.setLogger([](const QString &line) {
        std::fprintf(stderr, "lessonsim: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    });
    QString error;
    if (!sim.loadScenarioFile(parser.value(scenarioOption), &error)) {
        std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
        return 1;
    }
    if (!sim.start(quint16(port))) {
        std::fprintf(stderr, "lessonsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }

    if (::pipe(g_signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::printf("lessonsim listening on %s\n", sim.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    const int rc = app.exec();
    sim.stop();
    return rc;
}
