// lessonsim, the local lesson service as a program:
//     lessonsim --scenario FILE [--port N] [--offer none|optional|forced] [--offer-version V]
// (--offer and --offer-version replace the scenario's version offer and offered version) prints "lessonsim
// listening on http://127.0.0.1:PORT" once it accepts requests, writes its log (each request, and the SMS
// codes it issues) to standard error and runs until SIGINT or SIGTERM.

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
    const QCommandLineOption offerOption(QStringLiteral("offer"),
                                         QStringLiteral("Version offer: none, optional or forced."),
                                         QStringLiteral("KIND"));
    const QCommandLineOption offerVersionOption(QStringLiteral("offer-version"),
                                                QStringLiteral("Offered version (versionCode)."),
                                                QStringLiteral("VERSION"));
    parser.addOption(scenarioOption);
    parser.addOption(portOption);
    parser.addOption(offerOption);
    parser.addOption(offerVersionOption);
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

    const QString offerKind = parser.value(offerOption);
    if (parser.isSet(offerOption) && offerKind != QLatin1String("none") &&
        offerKind != QLatin1String("optional") && offerKind != QLatin1String("forced")) {
        std::fprintf(stderr, "lessonsim: --offer must be none, optional or forced\n");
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
    if (parser.isSet(offerOption) || parser.isSet(offerVersionOption)) {
        lessonsim::VersionOffer offer = sim.versionOffer();
        if (offerKind == QLatin1String("none"))
            offer.kind = lessonsim::OfferKind::None;
        else if (offerKind == QLatin1String("optional"))
            offer.kind = lessonsim::OfferKind::Optional;
        else if (offerKind == QLatin1String("forced"))
            offer.kind = lessonsim::OfferKind::Forced;
        if (parser.isSet(offerVersionOption))
            offer.versionCode = parser.value(offerVersionOption);
        if (!sim.setVersionOffer(offer, &error)) {
            std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
            return 1;
        }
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
