/*
 * Fault injection and broker monitoring for lessonsim. Each --fault spec is parsed into a
 * per-operation queue, and the service is handed one fault at a time. A broker watch follows the
 * member and rtc topics to tell when a watched teacher has left and when every member is back
 * after a broker restart. SIGUSR1 triggers that restart through a self-pipe into the Qt loop.
 * runTeacherOnly runs a teacher in a process of its own. FaultKit wires all of this onto a
 * LessonSim: setUp first, then start, and its destructor removes callbacks before freeing the
 * objects they point at.
 */
#include "simfaults.h"

#include "brokerkit.h"
#include "simclassmate.h"
#include "simteacher.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lessonsim {

namespace {

// One pipe per signal that a QSocketNotifier reads: the handler only writes a byte.
int g_pipes[NSIG][2];
// Set once a signal's pipe exists, so a later notifierFor call for the same signal reuses that
// pipe.
bool g_pipeMade[NSIG] = {};

void onSignal(int signo)
{
    const char byte = 1;
    // The handler does nothing but write, which may be called from a signal handler; the result is
    // ignored because any byte already in the pipe keeps the notifier firing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipes[signo][1], &byte, 1);
}

QSocketNotifier *notifierFor(int signo, QObject *parent)
{
    // Signal numbers outside 1..NSIG-1 would index past the pipe tables.
    if (signo <= 0 || signo >= NSIG)
        return nullptr;
    if (!g_pipeMade[signo]) {
        if (::pipe(g_pipes[signo]) != 0)
            return nullptr;
        g_pipeMade[signo] = true;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signo, &action, nullptr) != 0)
        return nullptr;
    auto *notifier = new QSocketNotifier(g_pipes[signo][0], QSocketNotifier::Read, parent);
    // Drains the byte each signal wrote so the read end stops being readable; connected before any
    // caller's slot, it runs first.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [signo] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_pipes[signo][0], &byte, 1);
    });
    return notifier;
}

bool wholeNumber(const QString &text, qint64 min, qint64 max, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    // The range is inclusive at both ends; empty or non-numeric text fails, and so does "600"
    // against 100..599.
    return ok && *value >= min && *value <= max;
}

} // namespace

// ---- faults ----

bool parseFaultSpec(const QString &text, QString *operation, Fault *fault, QString *error)
{
    // Each failure message carries the whole spec text, so the user sees which --fault was wrong.
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("--fault %1: %2").arg(text, why);
        return false;
    };
    const int equals = text.indexOf(QLatin1Char('='));
    // No "=" gives -1, and "=drop" gives 0: both lack an operation name.
    if (equals <= 0)
        return fail(QStringLiteral("must be OPERATION=KIND[:ARGUMENT]"));
    const QString spec = text.mid(equals + 1);
    const int colon = spec.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? spec : spec.left(colon);
    const QString argument = colon < 0 ? QString() : spec.mid(colon + 1);
    const bool needsArgument = kind == QLatin1String("status") || kind == QLatin1String("envelope") ||
                               kind == QLatin1String("delay") || kind == QLatin1String("stall");
    // Example: "x=drop:" has a colon with nothing after it and fails as "drop takes no argument";
    // "x=status" fails as needing one; "x=delay:50" passes.
    if (needsArgument == argument.isEmpty() || (colon >= 0 && argument.isEmpty()))
        return fail(needsArgument ? QStringLiteral("%1 needs an argument").arg(kind)
                                  : QStringLiteral("%1 takes no argument").arg(kind));
    Fault f;
    // Each parsed fault is used up by a single served request; giving the same spec twice queues
    // two.
    f.times = 1;
    qint64 number = 0;
    if (kind == QLatin1String("status")) {
        if (!wholeNumber(argument, 100, 599, &number))
            return fail(QStringLiteral("the HTTP status must be from 100 to 599"));
        f.kind = Fault::Status;
        f.httpStatus = int(number);
        f.body = QByteArrayLiteral("lessonsim: injected failure\n");
    } else if (kind == QLatin1String("envelope")) {
        if (!wholeNumber(argument, INT_MIN, INT_MAX, &number))
            return fail(QStringLiteral("the code must be a whole number"));
        f.kind = Fault::Envelope;
        f.code = int(number);
    } else if (kind == QLatin1String("drop")) {
        f.kind = Fault::Drop;
    } else if (kind == QLatin1String("hang")) {
        f.kind = Fault::Hang;
    } else if (kind == QLatin1String("delay")) {
        if (!wholeNumber(argument, 0, 600000, &number))
            return fail(QStringLiteral("the delay must be from 0 to 600000 ms"));
        f.kind = Fault::Delay;
        f.delayMs = int(number);
    } else if (kind == QLatin1String("stall")) {
        if (!wholeNumber(argument, 0, INT_MAX, &number))
            return fail(QStringLiteral("the byte count must be a whole number from 0"));
        f.kind = Fault::Stall;
        f.cutAfterBytes = number;
    } else {
        return fail(
            QStringLiteral("unknown kind \"%1\" (status, envelope, drop, hang, delay, stall)").arg(kind));
    }
    *operation = text.left(equals);
    *fault = f;
    return true;
}

void FaultPlan::add(const QString &operation, const Fault &fault)
{
    // add, start and served all lock the same mutex, so the plan can be changed while requests are
    // being served.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queues[operation].enqueue(fault);
}

void FaultPlan::start(LessonSim &sim)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the head of each queue goes to the service; the rest wait until served moves on.
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it)
        sim.setFault(it.key(), it.value().head());
}

void FaultPlan::served(LessonSim &sim, const QString &operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Operations with no planned fault are ignored, so the observer may report every request.
    auto it = m_queues.find(operation);
    if (it == m_queues.end())
        return;
    it->dequeue(); // the service has used it up
    // When an operation's last fault has been used, its queue is removed and nothing further is
    // handed to the service for it; otherwise the next fault becomes current.
    if (it->isEmpty())
        m_queues.erase(it);
    else
        sim.setFault(operation, it->head());
}

// ---- the broker watch ----

BrokerWatch::BrokerWatch(const std::string &address, const std::string &user, const std::string &token,
                         Logger logger)
    : m_logger(std::move(logger)), m_user(user)
{
    vantrel::mqtt::Link::Options options;
    vantrel::mqtt::parseAddress(address, options.address);
    options.username = user;
    options.password = token;
    // The link gets this object as its handler, so onConnected, onMessage and the rest are called
    // on it.
    m_link = std::make_unique<vantrel::mqtt::Link>(options, this);
}

void BrokerWatch::start()
{
    m_link->start();
}

BrokerWatch::~BrokerWatch()
{
    // The link is stopped before the members its callbacks use are destroyed.
    m_link->stop();
}

std::string BrokerWatch::pingTopic() const
{
    // The ping topic is derived from the user name, so each watch has its own; it is subscribed on
    // every connect.
    return "vantrel/lessonsim/ping/" + m_user;
}

void BrokerWatch::watchTeacher(qint64 lessonId, const QString &channel, quint32 hostUid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WatchedTeacher &t = m_teachers[lessonId];
    t.channel = channel.toStdString();
    // A teacher is recognised by channel and by the rtc sender name derived from its host uid; a
    // second call for the same lesson overwrites both.
    t.sender = vantrel::broker::rtcUser(hostUid);
}

bool BrokerWatch::sync(int timeoutMs)
{
    long long sequence;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each call takes the next sequence number. A reply carrying a higher number also
        // satisfies an earlier waiter, because onMessage keeps the maximum.
        sequence = ++m_pingSent;
    }
    // The broker hands out messages in the order it takes them in: once our ping is back, all that
    // came before it (a dead participant's will, say) is here too.
    if (!m_link->connected() || m_link->publish(pingTopic(), std::to_string(sequence), 1, false) != 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Gives false on timeout, when the link is not connected, or when the publish fails. It gives
    // true once this ping, or a later one, has come back.
    return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_pingSeen >= sequence; });
}

bool BrokerWatch::teacherGone(qint64 lessonId, int timeoutMs)
{
    // The outcome is ignored: on a timeout the answer rests on whatever has been seen so far.
    sync(timeoutMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_teachers.find(lessonId);
    // True only for a watched lesson whose teacher was once present and is now absent; a teacher
    // never seen does not count as gone.
    return it != m_teachers.end() && it->second.seen && !it->second.present;
}

void BrokerWatch::expectReturn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The members known at this moment are the ones that must reappear after the restart.
    m_expected.clear();
    for (const auto &member : m_members)
        m_expected.insert(member.first);
    m_back.clear();
    m_restarting = true;
    // Stays false until the next non-first connection, so member messages that arrive before the
    // broker stops do not count as returns.
    m_reconnected = false;
}

void BrokerWatch::setOnEveryoneBack(std::function<void(int)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onEveryoneBack = std::move(fn);
}

void BrokerWatch::onConnected(bool first)
{
    // Subscriptions are renewed on each connection, including the reconnect after a broker
    // restart.
    m_link->subscribe("vantrel/+/chan/+/member/+", 1, false);
    m_link->subscribe("vantrel/+/rtc/+/+", 1, false);
    m_link->subscribe(pingTopic(), 1, false);
    std::function<void(int)> done;
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!first && m_restarting) {
            m_reconnected = true;
            // Nobody to wait for: back at once.
            if (m_expected.empty()) {
                m_restarting = false;
                done = m_onEveryoneBack;
            }
        }
    }
    if (m_logger)
        m_logger(first ? QStringLiteral("broker watch connected")
                       : QStringLiteral("broker watch reconnected"));
    // The callback runs after the lock is released, so it may call sync or teacherGone on this
    // watch without blocking on m_mutex.
    if (done)
        done(count);
}

void BrokerWatch::onRefused(int reasonCode)
{
    if (m_logger)
        m_logger(QStringLiteral("broker watch refused (%1)").arg(reasonCode));
}

void BrokerWatch::onConnectionLost()
{
    if (m_logger)
        m_logger(QStringLiteral("broker watch lost the broker"));
}

void BrokerWatch::onMessage(const vantrel::mqtt::Message &message)
{
    const std::vector<std::string> levels = vantrel::mqtt::splitTopic(message.topic);
    std::function<void(int)> done;
    int count = 0;
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message.topic == pingTopic()) {
            m_pingSeen = std::max(m_pingSeen, std::atoll(message.payload.c_str()));
            m_wake.notify_all();
        } else if (levels.size() == 6 && levels[0] == "vantrel" && levels[2] == "chan" &&
                   levels[4] == "member") {
            // An empty payload removes the member from the known set.
            if (message.payload.empty()) {
                m_members.erase(message.topic);
            } else {
                m_members[message.topic] = message.payload;
                if (m_restarting && m_reconnected && m_expected.count(message.topic)) {
                    m_back.insert(message.topic);
                    lines << QStringLiteral("%1 is back in %2")
                                 .arg(QString::fromStdString(levels[5]), QString::fromStdString(levels[3]));
                    // Example: with three members expected, the third return ends the restart and
                    // fires the callback with count 3.
                    if (m_back.size() == m_expected.size()) {
                        m_restarting = false;
                        done = m_onEveryoneBack;
                        count = int(m_back.size());
                    }
                }
            }
        } else if (levels.size() == 5 && levels[0] == "vantrel" && levels[2] == "rtc") {
            // Any payload other than empty or "gone" means present; "gone" is logged as the
            // teacher's process having died.
            const bool present = !message.payload.empty() && message.payload != "gone";
            for (auto &[lessonId, t] : m_teachers) {
                if (t.channel != levels[3] || t.sender != levels[4])
                    continue;
                if (t.present && !present)
                    lines << QStringLiteral("the teacher of lesson %1 left the classroom%2")
                                 .arg(lessonId)
                                 .arg(message.payload == "gone" ? QStringLiteral(" (its process died)")
                                                                : QString());
                else if (!t.present && present)
                    lines << QStringLiteral("the teacher of lesson %1 is in the classroom").arg(lessonId);
                t.present = present;
                // seen latches, so teacherGone can report a teacher absent only after it was
                // present once.
                t.seen = t.seen || present;
            }
        }
    }
    if (m_logger) {
        for (const QString &line : qAsConst(lines))
            m_logger(line);
    }
    if (done)
        done(count);
}

// ---- the broker restart ----

BrokerRestart::BrokerRestart(LessonSim &sim, int pauseMs, BrokerWatch *watch,
                             std::function<void(const QString &)> logger)
    : m_sim(sim), m_pauseMs(pauseMs), m_watch(watch), m_logger(std::move(logger))
{
}

BrokerRestart::~BrokerRestart() = default;

bool BrokerRestart::installSignal()
{
    m_notifier = notifierFor(SIGUSR1, this);
    if (!m_notifier)
        return false;
    // The draining slot was connected first in notifierFor, so the byte is read before restart
    // runs.
    connect(m_notifier, &QSocketNotifier::activated, this, &BrokerRestart::restart);
    return true;
}

void BrokerRestart::restart()
{
    // A second SIGUSR1 during the pause is ignored until the start attempt has run.
    if (m_busy)
        return;
    m_busy = true;
    // Called before the stop, while the members are still known, so they become the set awaited.
    if (m_watch)
        m_watch->expectReturn();
    m_sim.withBroker([](vantrel::broker::Broker *broker) {
        if (broker)
            broker->stop();
    });
    m_logger(QStringLiteral("broker stopped; it starts again in %1 ms").arg(m_pauseMs));
    // With this object as context, the timer is dropped if the restart object is destroyed during
    // the pause.
    QTimer::singleShot(m_pauseMs, this, [this] {
        QString outcome;
        m_sim.withBroker([&outcome](vantrel::broker::Broker *broker) {
            if (!broker)
                outcome = QStringLiteral("no broker to restart");
            else if (broker->start())
                outcome =
                    QStringLiteral("broker restarted on %1").arg(QString::fromStdString(broker->address()));
            else
                outcome = QStringLiteral("cannot restart the broker: %1")
                              .arg(QString::fromStdString(broker->lastError()));
        });
        m_logger(outcome);
        // Cleared whatever the outcome, so after a failed start another signal can try again.
        m_busy = false;
    });
}

// ---- the teacher in a process of its own ----

int runTeacherOnly(const QString &scenarioFile, const QString &address, const QString &recordsFile)
{
    auto log = [](const QString &line) {
        std::fprintf(stderr, "lessonsim: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    };
    vantrel::mqtt::Address parsed;
    if (!vantrel::mqtt::parseAddress(address.toStdString(), parsed)) {
        std::fprintf(stderr, "lessonsim: --teacher-only needs the broker as HOST:PORT\n");
        // Exit code 2 means a malformed address; 1 means a failure with the scenario, the
        // teacher's start or the records file.
        return 2;
    }
    QFile file(scenarioFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lessonsim: cannot read %s\n", scenarioFile.toUtf8().constData());
        return 1;
    }
    // Text that is not a JSON object yields an empty object, which loadScenario judges.
    const QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    // Holds the teacher's records; its service is not started (the lesson service runs elsewhere).
    LessonSim sim;
    QString error;
    if (!sim.loadScenario(scenario, &error)) {
        std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
        return 1;
    }
    // Set in this process's environment before the Teacher is constructed and started.
    qputenv("VANTREL_BROKER", address.toUtf8());
    Teacher teacher(sim);
    teacher.setLogger(log);
    if (!teacher.load(scenario, &error) || !teacher.start(&error)) {
        std::fprintf(stderr, "lessonsim: %s\n", error.toUtf8().constData());
        return 1;
    }
    QObject holder;
    // SIGINT and SIGTERM end the event loop, so the teacher is stopped and the records are written
    // below.
    for (int signo : {SIGINT, SIGTERM}) {
        if (QSocketNotifier *notifier = notifierFor(signo, &holder))
            QObject::connect(notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    }
    std::printf("lessonsim teacher on %s\n", address.toUtf8().constData());
    std::fflush(stdout);
    const int rc = QCoreApplication::exec();
    teacher.stop();
    if (!recordsFile.isEmpty()) {
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
        // records file whole.
        QSaveFile out(recordsFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
            return 1;
        QTextStream stream(&out);
        stream.setCodec("UTF-8");
        // One line per record: "teacher <direction> <type>[ from=<peer>] <text>".
        for (const TeacherRecord &r : sim.teacherRecords())
            stream << "teacher " << r.direction << ' ' << r.type
                   << (r.peer.isEmpty() ? QString() : " from=" + r.peer) << ' ' << r.text << '\n';
        stream.flush();
        if (!out.commit())
            return 1;
    }
    return rc;
}

// ---- all of it, from the command line ----

FaultKit::FaultKit() = default;

FaultKit::~FaultKit()
{
    // The callbacks set in setUp capture this and a raw watch pointer, so they are removed before
    // anything they use is destroyed.
    if (m_sim) {
        m_sim->setRequestObserver({});
        m_sim->setRoomStatusCheck({});
    }
    if (m_classmate)
        m_classmate->stop();
    // The restart holds a raw pointer to the watch, so it is destroyed before the watch.
    m_classmate.reset();
    m_restart.reset();
    m_watch.reset();
}

bool FaultKit::setUp(LessonSim &sim, vantrel::broker::Broker *broker, Teacher *teacher,
                     const QJsonObject &scenario, const FaultOptions &options,
                     std::function<void(const QString &)> logger, QString *error)
{
    m_sim = &sim;
    m_teacher = teacher;
    m_logger = std::move(logger);
    for (const QString &text : options.faults) {
        QString operation;
        Fault fault;
        if (!parseFaultSpec(text, &operation, &fault, error))
            return false;
        m_plan.add(operation, fault);
    }
    // The plan is handed to the service even if set-up later fails on the broker or the classmate.
    m_plan.start(sim);
    // The flood needs a broker, so asking for it without one is an error.
    if (options.floodRate > 0 && !broker) {
        if (error)
            *error = QStringLiteral("--classmate-flood needs --broker");
        return false;
    }
    if (broker) {
        // The service's own observer: it reads every lesson.
        const QString user = QStringLiteral("lessonsim-watch");
        const QString token = QString::fromStdString(vantrel::mqtt::randomHex(16));
        bool admitted = false;
        sim.withBroker([&](vantrel::broker::Broker *b) {
            if (b) {
                // The watch user is admitted with a fresh random token, and the watch below logs
                // in with that same pair.
                b->admitUnrestricted(user.toStdString(), token.toStdString());
                admitted = true;
            }
        });
        if (!admitted) {
            if (error)
                *error = QStringLiteral("the broker did not admit the watch");
            return false;
        }
        m_watch = std::make_unique<BrokerWatch>(broker->address(), user.toStdString(), token.toStdString(),
                                                m_logger);
        const QJsonObject t = scenario.value(QStringLiteral("teacher")).toObject();
        // A teacher is watched only when the scenario's teacher sets lessonEndsWhenGone; its
        // lesson is looked up by lessonId to find the channel and host uid.
        if (t.value(QStringLiteral("lessonEndsWhenGone")).toBool()) {
            const qint64 lessonId = t.value(QStringLiteral("lessonId")).toVariant().toLongLong();
            for (const QJsonValue &value : scenario.value(QStringLiteral("lessons")).toArray()) {
                const QJsonObject lesson = value.toObject();
                if (lesson.value(QStringLiteral("lessonId")).toVariant().toLongLong() != lessonId)
                    continue;
                m_watch->watchTeacher(
                    lessonId, lesson.value(QStringLiteral("channel")).toString(),
                    quint32(lesson.value(QStringLiteral("hostUserId")).toVariant().toLongLong()));
            }
            BrokerWatch *watch = m_watch.get();
            // Asked while the pupil waits for the answer: the broker's word on the teacher comes first.
            sim.setRoomStatusCheck([watch, lessonId](qint64 lesson, int status) {
                // For the watched lesson, a teacher the broker shows as gone after up to 5000 ms
                // of sync turns the status into 2; every other case keeps its status.
                return lesson == lessonId && watch->teacherGone(lesson, 5000) ? 2 : status;
            });
        }
        m_watch->setOnEveryoneBack([this](int count) {
            m_logger(QStringLiteral("broker back: all %1 members are in their channels again").arg(count));
            if (m_teacher)
                m_teacher->notify(QStringLiteral("brokerBack"));
        });
        m_watch->start();
        // The restart gets the watch so it can call expectReturn before stopping the broker.
        m_restart = std::make_unique<BrokerRestart>(sim, options.restartPauseMs, m_watch.get(), m_logger);
        if (!m_restart->installSignal()) {
            if (error)
                *error = QStringLiteral("cannot catch SIGUSR1");
            return false;
        }
    }
    if (options.floodRate > 0) {
        m_classmate = std::make_unique<Classmate>(sim);
        m_classmate->setLogger(m_logger);
        // The classmate is only loaded here; start() launches it after any setHostile.
        if (!m_classmate->load(scenario, error))
            return false;
        m_floodRate = options.floodRate;
        m_hostile = options.hostile;
    }
    // Follows what the service serves: the next fault takes its turn, the teacher hears of it.
    sim.setRequestObserver([this](const RecordedRequest &request) {
        // Each served request advances its operation's fault queue and is reported to the teacher
        // as "served:<operation>".
        m_plan.served(*m_sim, request.operation);
        if (m_teacher)
            m_teacher->notify(QStringLiteral("served:") + request.operation);
    });
    return true;
}

bool FaultKit::start(QString *error)
{
    // setHostile must come before Classmate::start, so it is applied right here.
    if (m_classmate && m_hostile)
        m_classmate->setHostile(m_sim->baseUrl());
    // With no flood there is nothing to start, and that counts as success.
    return !m_classmate || m_classmate->start(m_floodRate, error);
}

} // namespace lessonsim
