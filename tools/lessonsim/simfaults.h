#pragma once

// What lessonsim needs to play a lesson that goes wrong, for the end-to-end fault tests:
// - faults of the service's operations given on the command line, one after the other (FaultPlan);
// - a watch on the classroom broker (BrokerWatch): the teacher's presence, which can end the lesson
//   when the teacher's process dies, and the participants' return after a broker restart;
// - the broker restarted on SIGUSR1 (BrokerRestart).
//
// A fault is written OPERATION=KIND[:ARGUMENT]:
//   status:HTTP      the reply has that HTTP status and a plain-text body
//   envelope:CODE    HTTP 200 with {"code": CODE, "message": "服务器内部错误"}
//   drop             the connection is closed without a reply
//   hang             no reply at all (until lessonsim ends)
//   delay:MS         the normal reply, MS milliseconds late
//   stall:BYTES      the head and BYTES of the normal body, then nothing
// Faults given for the same operation affect its calls one each, in the order given; then the
// operation works again.

#include "lessonsim.h"
#include "mqttlink.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class QSocketNotifier;

namespace lessonsim {

class Teacher;

// Parses "OPERATION=KIND[:ARGUMENT]"; false (and *error) when it is malformed. The fault affects one
// call.
bool parseFaultSpec(const QString &text, QString *operation, Fault *fault, QString *error);

// Thread-safe.
class FaultPlan
{
public:
    void add(const QString &operation, const Fault &fault);
    // Sets the first fault of each operation.
    void start(LessonSim &sim);
    // A request of operation was recorded (before its reply goes out): its fault is used up, the next
    // one (if any) takes its place.
    void served(LessonSim &sim, const QString &operation);

private:
    std::mutex m_mutex;
    QHash<QString, QQueue<Fault>> m_queues;
};

// The service's own observer on the broker (it reads every lesson): members, the teachers' presence,
// everyone's return after a restart.
class BrokerWatch : public vantrel::mqtt::Link::Handler
{
public:
    using Logger = std::function<void(const QString &line)>;

    // Will connect to the broker at address as user with token (the caller admits them).
    BrokerWatch(const std::string &address, const std::string &user, const std::string &token, Logger logger);
    ~BrokerWatch() override;

    // The RTC presence of hostUid in channel is the teacher of lessonId. Before start().
    void watchTeacher(qint64 lessonId, const QString &channel, quint32 hostUid);
    void start();
    // Waits until everything the broker sent before this call has arrived; false when the broker is
    // away or does not answer within timeoutMs.
    bool sync(int timeoutMs);
    // The teacher of lessonId was in the classroom and is gone now (after a sync).
    bool teacherGone(qint64 lessonId, int timeoutMs);

    // Before the broker restarts: everyone in a channel now is expected back.
    void expectReturn();
    // Called (on the watch's thread) once everyone expected is back in their channels.
    void setOnEveryoneBack(std::function<void(int count)> fn);

    void onConnected(bool first) override;
    void onRefused(int reasonCode) override;
    void onConnectionLost() override;
    void onMessage(const vantrel::mqtt::Message &message) override;

private:
    std::string pingTopic() const;

    Logger m_logger;
    std::string m_user;
    std::unique_ptr<vantrel::mqtt::Link> m_link;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    long long m_pingSent = 0, m_pingSeen = 0;
    // member topic -> nonce of the member's session (non-empty only)
    std::map<std::string, std::string> m_members;
    struct WatchedTeacher
    {
        std::string channel;
        std::string sender; // "rtc-<uid>"
        bool seen = false, present = false;
    };
    std::map<qint64, WatchedTeacher> m_teachers;
    // A restart in progress: the member topics expected back, those back already.
    bool m_restarting = false, m_reconnected = false;
    std::set<std::string> m_expected, m_back;
    std::function<void(int)> m_onEveryoneBack;
};

// Restarts the sim's broker on the same port when lessonsim gets SIGUSR1: stops it, waits pauseMs
// and starts it again. Telling the watch first lets it see who comes back.
class BrokerRestart : public QObject
{
public:
    BrokerRestart(LessonSim &sim, int pauseMs, BrokerWatch *watch,
                  std::function<void(const QString &)> logger);
    ~BrokerRestart() override;
    bool installSignal();

private:
    void restart();

    LessonSim &m_sim;
    int m_pauseMs;
    BrokerWatch *m_watch;
    std::function<void(const QString &)> m_logger;
    QSocketNotifier *m_notifier = nullptr;
    bool m_busy = false;
};

// Runs the scenario's teacher on its own against the broker at address, with the tokens the lesson
// service admitted for it; until SIGINT or SIGTERM. Returns the process's exit code. recordsFile,
// when not empty, gets the teacher's records at the end.
int runTeacherOnly(const QString &scenarioFile, const QString &address, const QString &recordsFile);

} // namespace lessonsim

namespace lessonsim {

class Classmate;

// What lessonsim's command line asks for of the above, set up together and torn down in order.
struct FaultOptions
{
    QStringList faults;        // "OPERATION=KIND[:ARGUMENT]", in order
    int floodRate = 0;         // the hostile classmate's messages a second; 0: no classmate
    bool hostile = false;      // the classmate also attacks on the broker (Classmate::setHostile)
    int restartPauseMs = 2000; // how long the broker stays down when SIGUSR1 restarts it
};

class FaultKit
{
public:
    FaultKit();
    ~FaultKit(); // stops the classmate and the watch; the sim must be stopped before
    // Before the service starts: the faults and, with a broker, the watch (the teacher's presence
    // ends the lesson when the scenario's teacher has "lessonEndsWhenGone": true), the restart on
    // SIGUSR1 and the teacher's triggers "served:<operation>" and "brokerBack". teacher may be null.
    bool setUp(LessonSim &sim, vantrel::broker::Broker *broker, Teacher *teacher, const QJsonObject &scenario,
               const FaultOptions &options, std::function<void(const QString &)> logger, QString *error);
    // Once the service runs: the classmate.
    bool start(QString *error);

private:
    LessonSim *m_sim = nullptr;
    Teacher *m_teacher = nullptr;
    FaultPlan m_plan;
    std::unique_ptr<BrokerWatch> m_watch;
    std::unique_ptr<BrokerRestart> m_restart;
    std::unique_ptr<Classmate> m_classmate;
    int m_floodRate = 0;
    bool m_hostile = false;
    std::function<void(const QString &)> m_logger;
};

} // namespace lessonsim
