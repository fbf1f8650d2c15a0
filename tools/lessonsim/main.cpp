// lessonsim, the local lesson service as a program:
//     lessonsim --scenario FILE [--port N] [--offer none|optional|forced] [--offer-version V]
//               [--broker [--broker-port N] [--broker-tls] [--no-teacher]] [--recording LESSON=FILE ...]
//               [--records FILE] [--cut-packet N] [--fault OPERATION=KIND[:ARGUMENT] ...]
//               [--classmate-flood RATE [--classmate-hostile]] [--broker-restart-pause MS]
//               [--admit USER=TOKEN ...]
//     lessonsim --scenario FILE --teacher-only HOST:PORT [--records FILE]
// (--offer and --offer-version replace the scenario's version offer and offered version) prints "lessonsim
// listening on http://127.0.0.1:PORT" once it accepts requests, writes its log (each request, and the SMS
// codes it issues) to standard error and runs until SIGINT or SIGTERM.
// --broker starts a classroom broker of its own on loopback (stopped at the end), prints "lessonsim
// broker on 127.0.0.1:PORT" (with --broker-tls: "lessonsim broker on mqtts://127.0.0.1:PORT", a TLS
// listener with a certificate of a CA it makes, and "lessonsim broker CA FILE"), admits every token
// enter-live issues and, unless --no-teacher, runs the
// scenario's scripted teacher over it. --admit lets one more RTM user in with its token, to the
// channels of the scenario's lessons (an outside classmate, such as a benchmark's); a token admits
// its own user only.
// --recording serves FILE (a video) as the recording of lesson LESSON; it may be given more than once.
// --records writes what the pupil sent (logins, sign-ins, answers, ratings, link-mic ends, red
// packets) and the teacher's records to FILE when lessonsim ends, one line each; also the requests of
// the way into a lesson ("request getVersion ...", login, room, enter-live) and the pages' events.
// --cut-packet sends only the first N bytes of the upgrade packet (its whole length announced), then
// closes the connection: a download that breaks off mid-way.
// --fault makes calls of an operation fail, one call each in the order given (simfaults.h); the
// scenario's teacher hears of every call served as the trigger "served:<operation>".
// With --broker, SIGUSR1 restarts the broker on its port after --broker-restart-pause ms (default
// 2000); once everyone is back in their channels the teacher gets the trigger "brokerBack". A teacher
// with "lessonEndsWhenGone": true ends its lesson (room status 2) when it leaves the classroom or its
// process dies. --classmate-flood has the lesson's first participant flood it (simclassmate.h);
// --classmate-hostile makes that classmate attack on the broker as well.
// --teacher-only runs just the scenario's teacher against the broker at HOST:PORT (the service runs
// elsewhere with --broker --no-teacher, which admits the teacher's tokens: the scenario must name
// them), so that it can die alone.

#include "brokerkit.h"
#include "lessonsim.h"
#include "simfaults.h"
#include "simteacher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The requests of the pupil's way into a lesson, one line each: the operation, the HTTP status, the
// reply's code and the values that tell which pupil and lesson it was about (never a password or an
// SMS code).
void writeRequestRecords(QTextStream &out, const lessonsim::LessonSim &sim)
{
    static const QList<QPair<QString, QStringList>> kinds = {
        {QStringLiteral("getVersion"), {}},
        {QStringLiteral("getVerification"), {QStringLiteral("mobile")}},
        {QStringLiteral("loginFast"), {QStringLiteral("mobile")}},
        {QStringLiteral("login"), {QStringLiteral("mobile")}},
        {QStringLiteral("getRoomId"), {QStringLiteral("lesson_id")}},
        {QStringLiteral("enterLive"), {QStringLiteral("lessonId"), QStringLiteral("studentId")}},
        {QStringLiteral("leaveLive"), {QStringLiteral("studentId")}},
    };
    for (const lessonsim::RecordedRequest &r : sim.requests()) {
        for (const auto &kind : kinds) {
            if (r.operation != kind.first)
                continue;
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            out << "request " << r.operation << " status=" << r.httpStatus << " code=" << r.code;
            for (const QString &name : kind.second) {
                QString value = r.queryValue(name);
                if (value.isEmpty())
                    value = r.formValue(name);
                if (value.isEmpty() && body.contains(name))
                    value = body.value(name).toVariant().toString();
                out << ' ' << name << '=' << value;
            }
            out << '\n';
        }
    }
}

// What happened in the service's pages: loaded, connected to the program, the messages they gave the
// program and the script calls the program made into them (the replay page's clock among them).
void writePageRecords(QTextStream &out, const lessonsim::LessonSim &sim)
{
    // The lists' addresses carry the pupil's login token.
    static const QRegularExpression token(QStringLiteral("token=[^&\\s\"]*"));
    for (const lessonsim::PageEvent &e : sim.pageEvents()) {
        out << "page " << e.page << ' ' << e.kind << ' '
            << QString(e.text).replace(token, QStringLiteral("token=<redacted>")).left(200) << '\n';
    }
}

bool writeRecords(const lessonsim::LessonSim &sim, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    writeRequestRecords(out, sim);
    for (const lessonsim::LoginRecord &r : sim.logins())
        out << "login " << r.kind << " mobile=" << r.mobile << " accepted=" << (r.accepted ? "yes" : "no")
            << '\n';
    for (const lessonsim::SignInRecord &r : sim.signIns())
        out << "signIn lesson=" << r.lessonId << " student=" << r.studentId << " coins=" << r.coins << '\n';
    for (const lessonsim::AnswerRecord &r : sim.answers())
        out << "answer lesson=" << r.lessonId << " correct=" << (r.correct ? "yes" : "no")
            << " coins=" << r.coins << ' ' << compact(r.body) << '\n';
    for (const lessonsim::MicrophoneEndRecord &r : sim.microphoneEnds())
        out << "microphoneEnd room=" << r.liveRoomId << " student=" << r.studentId << " coins=" << r.coins
            << '\n';
    for (const lessonsim::RedPacketClaim &r : sim.redPacketClaims())
        out << "redPacket " << r.redPacketId << " won=" << (r.won ? "yes" : "no") << " amount=" << r.amount
            << " code=" << r.code << '\n';
    for (const lessonsim::RatingRecord &r : sim.ratings())
        out << "rating coins=" << r.coins << ' ' << compact(r.body) << '\n';
    for (const lessonsim::TeacherRecord &r : sim.teacherRecords())
        out << "teacher " << r.direction << ' ' << r.type
            << (r.peer.isEmpty() ? QString() : " from=" + r.peer) << ' ' << r.text << '\n';
    writePageRecords(out, sim);
    out.flush();
    return file.commit();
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
    const QCommandLineOption brokerOption(
        QStringLiteral("broker"),
        QStringLiteral("Run a classroom broker (loopback) that admits the tokens issued at enter-live, "
                       "and the scenario's teacher over it."));
    const QCommandLineOption brokerPortOption(QStringLiteral("broker-port"),
                                              QStringLiteral("The broker's port (0: any)."),
                                              QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption noTeacherOption(QStringLiteral("no-teacher"),
                                             QStringLiteral("With --broker: no scripted teacher."));
    const QCommandLineOption recordingOption(QStringLiteral("recording"),
                                             QStringLiteral("Serve FILE as the recording of lesson LESSON."),
                                             QStringLiteral("LESSON=FILE"));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("Write what the pupil sent to FILE at the end."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption cutPacketOption(
        QStringLiteral("cut-packet"),
        QStringLiteral("Send only the first N bytes of the upgrade packet, then close the connection."),
        QStringLiteral("N"));
    parser.addOption(scenarioOption);
    parser.addOption(cutPacketOption);
    parser.addOption(recordingOption);
    parser.addOption(recordsOption);
    parser.addOption(brokerOption);
    parser.addOption(brokerPortOption);
    parser.addOption(noTeacherOption);
    const QCommandLineOption brokerTlsOption(QStringLiteral("broker-tls"),
                                             QStringLiteral("With --broker: the broker speaks TLS only."));
    parser.addOption(brokerTlsOption);
    const QCommandLineOption hostileOption(
        QStringLiteral("classmate-hostile"),
        QStringLiteral("With --classmate-flood: the classmate also attacks on the broker."));
    parser.addOption(hostileOption);
    const QCommandLineOption admitOption(
        QStringLiteral("admit"),
        QStringLiteral("With --broker: let RTM user USER in with TOKEN, to the lessons' channels."),
        QStringLiteral("USER=TOKEN"));
    parser.addOption(admitOption);
    parser.addOption(portOption);
    parser.addOption(offerOption);
    parser.addOption(offerVersionOption);
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Make the next call of OPERATION fail (repeatable)."),
                                         QStringLiteral("OPERATION=KIND[:ARGUMENT]"));
    const QCommandLineOption floodOption(QStringLiteral("classmate-flood"),
                                         QStringLiteral("With --broker: a classmate floods the lesson."),
                                         QStringLiteral("RATE"));
    const QCommandLineOption restartPauseOption(
        QStringLiteral("broker-restart-pause"),
        QStringLiteral("How long SIGUSR1 keeps the broker down (ms)."), QStringLiteral("MS"),
        QStringLiteral("2000"));
    const QCommandLineOption teacherOnlyOption(
        QStringLiteral("teacher-only"), QStringLiteral("Run only the teacher, on the broker HOST:PORT."),
        QStringLiteral("HOST:PORT"));
    parser.addOptions({faultOption, floodOption, restartPauseOption, teacherOnlyOption});
    parser.process(app);

    if (!parser.isSet(scenarioOption)) {
        std::fprintf(stderr, "lessonsim: --scenario FILE is required\n");
        return 2;
    }
    if (parser.isSet(teacherOnlyOption))
        return lessonsim::runTeacherOnly(parser.value(scenarioOption), parser.value(teacherOnlyOption),
                                         parser.value(recordsOption));
    lessonsim::FaultOptions faultOptions;
    faultOptions.faults = parser.values(faultOption);
    bool numberOk = true;
    if (parser.isSet(floodOption))
        faultOptions.floodRate = parser.value(floodOption).toInt(&numberOk);
    if (!numberOk || faultOptions.floodRate < 0 || faultOptions.floodRate > 10000) {
        std::fprintf(stderr, "lessonsim: --classmate-flood must be a number from 1 to 10000\n");
        return 2;
    }
    faultOptions.hostile = parser.isSet(hostileOption);
    faultOptions.restartPauseMs = parser.value(restartPauseOption).toInt(&numberOk);
    if (!numberOk || faultOptions.restartPauseMs < 0) {
        std::fprintf(stderr, "lessonsim: --broker-restart-pause must be a number of ms from 0\n");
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
    for (const QString &recording : parser.values(recordingOption)) {
        const int equals = recording.indexOf(QLatin1Char('='));
        bool lessonOk = false;
        const qint64 lessonId = recording.left(equals).toLongLong(&lessonOk);
        const QString fileName = QFileInfo(recording.mid(equals + 1)).absoluteFilePath();
        if (equals < 0 || !lessonOk || !QFile::exists(fileName)) {
            std::fprintf(stderr, "lessonsim: --recording needs LESSON=FILE of an existing file\n");
            return 2;
        }
        if (!sim.setRecording(lessonId, fileName)) {
            std::fprintf(stderr, "lessonsim: --recording: no lesson %lld\n", lessonId);
            return 1;
        }
    }
    if (parser.isSet(cutPacketOption)) {
        bool cutOk = false;
        lessonsim::Fault cut;
        cut.kind = lessonsim::Fault::Truncate;
        cut.cutAfterBytes = parser.value(cutPacketOption).toLongLong(&cutOk);
        if (!cutOk || cut.cutAfterBytes < 0) {
            std::fprintf(stderr, "lessonsim: --cut-packet must be a number of bytes\n");
            return 2;
        }
        sim.setFault(QStringLiteral("packet"), cut);
    }
    bool brokerPortOk = false;
    const uint brokerPort = parser.value(brokerPortOption).toUInt(&brokerPortOk);
    if (!brokerPortOk || brokerPort > 65535) {
        std::fprintf(stderr, "lessonsim: --broker-port must be a number from 0 to 65535\n");
        return 2;
    }
    QTemporaryDir brokerDir;
    std::unique_ptr<vantrel::broker::Broker> broker;
    std::unique_ptr<lessonsim::Teacher> teacher;
    QJsonObject scenario;
    if (parser.isSet(brokerOption)) {
        QFile file(parser.value(scenarioOption));
        scenario =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        broker = std::make_unique<vantrel::broker::Broker>(brokerDir.path().toStdString(), int(brokerPort),
                                                           parser.isSet(brokerTlsOption)
                                                               ? vantrel::broker::Broker::Transport::Tls
                                                               : vantrel::broker::Broker::Transport::Plain);
        const QString appId = lessonsim::Teacher::appIdOf(scenario);
        if (!broker->setAppId(appId.toStdString())) {
            std::fprintf(stderr, "lessonsim: the application id \"%s\" cannot name broker topics\n",
                         appId.toUtf8().constData());
            return 1;
        }
        if (!brokerDir.isValid() || !broker->start()) {
            std::fprintf(stderr, "lessonsim: cannot start the broker: %s\n", broker->lastError().c_str());
            return 1;
        }
        sim.setBroker(broker.get());
        // The teacher's stand-in SDKs connect to the broker this names.
        qputenv("VANTREL_BROKER", QByteArray::fromStdString(broker->address()));
        if (!broker->caFile().empty())
            qputenv("VANTREL_BROKER_CA", QByteArray::fromStdString(broker->caFile()));
        if (!parser.isSet(noTeacherOption) && scenario.contains(QStringLiteral("teacher"))) {
            teacher = std::make_unique<lessonsim::Teacher>(sim);
            teacher->setLogger([](const QString &line) {
                std::fprintf(stderr, "lessonsim: %s\n", line.toUtf8().constData());
                std::fflush(stderr);
            });
            if (!teacher->load(scenario, &error)) {
                std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
                return 1;
            }
        } else if (scenario.contains(QStringLiteral("teacher"))) {
            // The teacher may run in a process of its own (--teacher-only): it is let in all the same.
            lessonsim::Teacher admitted(sim);
            if (admitted.load(scenario))
                admitted.admit();
        }
        // Named on the command line, a user's token wins over the one the scenario gives it (a
        // benchmark's teacher stands in for the scenario's).
        for (const QString &admission : parser.values(admitOption)) {
            const int equals = admission.indexOf(QLatin1Char('='));
            if (equals <= 0 ||
                !sim.admit(admission.left(equals), admission.mid(equals + 1), sim.channels())) {
                std::fprintf(stderr, "lessonsim: --admit needs USER=TOKEN\n");
                return 2;
            }
        }
    }
    lessonsim::FaultKit faultKit;
    if (!faultKit.setUp(
            sim, broker.get(), teacher.get(), scenario, faultOptions,
            [](const QString &line) {
                std::fprintf(stderr, "lessonsim: %s\n", line.toUtf8().constData());
                std::fflush(stderr);
            },
            &error)) {
        std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
        return 2;
    }
    if (!sim.start(quint16(port))) {
        std::fprintf(stderr, "lessonsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if ((teacher && !teacher->start(&error)) || !faultKit.start(&error)) {
        std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
        return 1;
    }

    if (::pipe(g_signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::printf("lessonsim listening on %s\n", sim.baseUrl().toUtf8().constData());
    if (broker) {
        if (!broker->caFile().empty())
            std::printf("lessonsim broker CA %s\n", broker->caFile().c_str());
        std::printf("lessonsim broker on %s\n", broker->address().c_str());
    }
    std::fflush(stdout);
    const int rc = app.exec();
    if (teacher)
        teacher->stop();
    sim.stop();
    sim.setBroker(nullptr);
    if (broker)
        broker->stop();
    if (parser.isSet(recordsOption) && !writeRecords(sim, parser.value(recordsOption))) {
        std::fprintf(stderr, "lessonsim: cannot write %s\n",
                     parser.value(recordsOption).toUtf8().constData());
        return 1;
    }
    return rc;
}
