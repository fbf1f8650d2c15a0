/*
 * Plays a lesson's teacher against the simulator from a scripted timeline. load() reads the
 * teacher's settings and steps from a scenario, and start() runs them on a worker thread in
 * Teacher::Private::run(). The RTM and RTC SDKs call their handlers on their own threads; each
 * handler only posts a job to a queue that the worker drains, so all SDK objects and lesson state
 * are touched by the worker alone. Each step can wait for a trigger, either an event count, a
 * pupil in the channel or a new answer, before it sends messages, switches streams or sets
 * retained on-air markers on the MQTT broker. stop() ends the worker first and only then releases
 * the SDK objects.
 */
#include "simteacher.h"

#include "lessonsim.h"
#include "mqttlink.h"
#include "rtcsdk.h"
#include "rtmsdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace lessonsim {

namespace {

using Clock = std::chrono::steady_clock;

// The application id the program uses against the test service.
const char kDefaultAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";
// Action names that load() accepts; act() handles each of them by name and does nothing for any
// other.
const QSet<QString> kActions = {"camera",   "courseware", "send", "invite",    "handsUp",
                                "pickHand", "hangUp",     "page", "classOver", "leave"};

// One entry of the teacher's timeline, built by load() from one element of the "steps" array.
struct Step
{
    // Trigger name to wait for before acting; empty means act at once. run() waits until the
    // trigger's count rises above its value at the end of the previous step.
    QString after;
    // Pause after the trigger and before the action; load() rejects negative values.
    int delayMs = 0;
    int timeoutMs = -1; // -1: the teacher's triggerTimeoutMs
    QString action;
    // The whole step object, so each action reads its own keys, such as "on", "message", "to" or
    // "videoType".
    QJsonObject options;
};

// Serialises an object as single-line JSON, the text form used both for RTM messages and for the
// records.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The RTC engine of one of the teacher's streams: the camera (hostUserId) or the courseware.
struct Stream
{
    // Null while the stream is not joined; act() checks it to tell whether the camera stream is in
    // the channel.
    rtcsdk::IRtcEngine *engine = nullptr;
    rtcsdk::IRtcEngineEventHandler handler; // the teacher reads no RTC event

    // Any earlier engine is released first, so joining twice replaces the stream rather than
    // adding a second one. Returns true only when joinChannel reports 0; a failed join still
    // leaves the engine set until leave().
    bool join(const std::string &appId, const std::string &token, const std::string &channel, unsigned uid)
    {
        leave();
        engine = rtcsdk::createRtcEngine();
        if (!engine)
            return false;
        rtcsdk::RtcEngineContext context;
        // The engine keeps this pointer, so the Stream must stay where it is while the engine
        // lives.
        context.eventHandler = &handler;
        context.appId = appId.c_str();
        engine->initialize(context);
        engine->setChannelProfile(rtcsdk::CHANNEL_PROFILE_LIVE_BROADCASTING);
        engine->setClientRole(rtcsdk::CLIENT_ROLE_BROADCASTER);
        engine->enableVideo();
        return engine->joinChannel(token.c_str(), channel.c_str(), nullptr, uid) == 0;
    }
    // Safe to call when never joined; afterwards engine is null again, so a later join starts
    // clean.
    void leave()
    {
        if (!engine)
            return;
        engine->leaveChannel();
        engine->release();
        engine = nullptr;
    }
};

// The teacher's say over who is on air: retained markers on the broker, which only the lesson's
// teacher may write; the pupils' RTC engines report a broadcaster only while it is marked.
class AirMarkers : public vantrel::mqtt::Link::Handler
{
public:
    // Every marker topic shares this prefix. For appId "A" and channel "c1", uid 7 is marked on
    // "vantrel/A/air/c1/rtc-7".
    AirMarkers(const std::string &appId, const std::string &channel, const std::string &user,
               const std::string &token)
        : m_base("vantrel/" + appId + "/air/" + channel + "/")
    {
        vantrel::mqtt::Link::Options options;
        // If the configured broker address does not parse, no link is made and set() does nothing
        // for the object's whole life.
        if (!vantrel::mqtt::parseAddress(vantrel::mqtt::configuredBroker(), options.address))
            return;
        // The teacher's RTM user id and token double as the broker credentials.
        options.username = user;
        options.password = token;
        m_link = std::make_unique<vantrel::mqtt::Link>(options, this);
        m_link->start();
    }
    // Clears every marker it set by publishing an empty retained payload at QoS 1, so pupils do
    // not see a stale broadcaster once the teacher is gone. The set is swapped out under the lock
    // and published outside it.
    ~AirMarkers() override
    {
        if (!m_link)
            return;
        std::set<unsigned> marked;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            marked.swap(m_onAir);
        }
        for (unsigned uid : marked)
            m_link->publish(topic(uid), "", 1, true);
        m_link->stop();
    }
    // Publishes only on a real change. Uid 0 is ignored, which also covers user ids that toUInt()
    // cannot parse.
    void set(unsigned uid, bool onAir)
    {
        if (!m_link || uid == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // insert().second is false when the uid is already marked, and erase() returns 0 when
            // it was not marked; either way there is nothing to publish.
            if (onAir ? !m_onAir.insert(uid).second : m_onAir.erase(uid) == 0)
                return;
        }
        // An empty retained payload removes the marker on the broker; "1" sets it.
        m_link->publish(topic(uid), onAir ? "1" : "", 1, true);
    }

    // After every connect all current markers are published again, so the broker holds the full
    // set whatever happened while the link was down. The copy is taken under the lock and
    // published outside it.
    void onConnected(bool) override
    {
        std::set<unsigned> marked;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            marked = m_onAir;
        }
        for (unsigned uid : marked)
            m_link->publish(topic(uid), "1", 1, true);
    }
    void onRefused(int) override {}
    void onConnectionLost() override {}
    void onMessage(const vantrel::mqtt::Message &) override {}

private:
    // Example: with the base above, uid 12 gives ".../air/c1/rtc-12".
    std::string topic(unsigned uid) const { return m_base + "rtc-" + std::to_string(uid); }

    const std::string m_base;
    std::unique_ptr<vantrel::mqtt::Link> m_link;
    std::mutex m_mutex;
    std::set<unsigned> m_onAir;
};

// Random token used by load() for any token the scenario leaves out; the same value is later
// passed to the simulator's admit calls.
QString privateToken()
{
    return QString::fromStdString(vantrel::mqtt::randomHex(16));
}

} // namespace

// The teacher's whole state, and also the handler for the RTM service and channel events. Fields
// come in three groups: scenario values set by load(), queue and event counts shared with SDK
// threads under mutex, and lesson state that only the worker reads or writes.
class Teacher::Private : public rtmsdk::IRtmServiceEventHandler, public rtmsdk::IChannelEventHandler
{
public:
    explicit Private(LessonSim &sim) : sim(sim) {}

    LessonSim &sim;
    // Optional; log() writes nothing while it is empty.
    std::function<void(const QString &)> logger;

    // From the scenario.
    qint64 lessonId = 0;
    // Tokens that load() does not find in the scenario are random, from privateToken().
    QString channel, appId, rtmToken, rtcToken, coursewareToken;
    QString rtmUserId;
    unsigned hostUserId = 0, windowUserId = 0;
    // Wait used by steps whose timeoutMs is negative; load() overwrites the default.
    int triggerTimeoutMs = 30000;
    QList<Step> steps;

    // The worker's state; the SDK's event threads hand it what happened through the queue.
    std::thread worker;
    mutable std::mutex mutex;
    // Notified on each queued job, each counted event, on stop and when the timeline ends;
    // waitFinished() waits on it too.
    mutable std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    // Atomic so finished() can read it without the lock; run() still sets it under the mutex so
    // waitFinished()'s predicate sees it before the notify.
    std::atomic<bool> done{false};
    // Filled by count(), from the worker for message types and trigger names, and from any thread
    // through Teacher::notify().
    QMap<QString, int> events; // trigger name -> how often it happened

    // Only the worker touches these.
    rtmsdk::IRtmService *service = nullptr;
    rtmsdk::IChannel *rtmChannel = nullptr;
    Stream camera, courseware;
    std::unique_ptr<AirMarkers> air;
    QStringList pupils;                       // RTM user ids in the channel, in order of arrival
    QList<QPair<QString, QJsonObject>> hands; // raised hands: user id, its "userprofile"
    QMap<QString, QString> onAir;             // user id -> unifiedId
    QString invited;                          // the pupil of an open single invitation
    bool round = false;                       // a hands-up round is open
    // Sent in every link message. It stays 2 until an invite or handsUp step sets it from its
    // "videoType" option, which also defaults to 2.
    int videoType = 2;
    int interaction = 0;
    QString interactionId;
    // Compared with the size of sim.answers(), so each answer satisfies at most one "answered"
    // wait.
    int answersSeen = 0; // the service's answers the "answered" trigger has counted

    void log(const QString &line)
    {
        if (logger)
            logger(QStringLiteral("teacher: ") + line);
    }
    // Jobs run on the worker in the order they were posted.
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(job));
        }
        wake.notify_all();
    }
    // Wakes the worker so a pending waitFor() can see the new count.
    void count(const QString &event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++events[event];
        }
        wake.notify_all();
    }
    int eventCount(const QString &event) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.value(event);
    }

    // Runs queued jobs until until() holds, the deadline passes or the teacher stops. Returns
    // whether until() held.
    bool runUntil(Clock::time_point deadline, const std::function<bool()> &until)
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_until(lock, deadline, [&] { return stopping || !queue.empty(); });
                // Stop wins over any queued job; stop() discards the rest of the queue.
                if (stopping)
                    return false;
                if (!queue.empty()) {
                    job = std::move(queue.front());
                    queue.pop_front();
                }
            }
            if (job) {
                job();
                continue;
            }
            if (until && until())
                return true;
            if (Clock::now() >= deadline)
                return until ? until() : true;
        }
    }
    // Keeps running SDK jobs during the delay, so messages are still handled while waiting.
    // Returns false only when the teacher was stopped.
    bool pause(int ms)
    {
        runUntil(Clock::now() + std::chrono::milliseconds(ms), {});
        std::lock_guard<std::mutex> lock(mutex);
        return !stopping;
    }
    // A pupil's answer reached the service that no earlier "answered" step has waited for.
    bool newAnswerCame()
    {
        const int answers = sim.answers().size();
        if (answers <= answersSeen)
            return false;
        // Takes every answer seen so far, so three answers arriving together satisfy a single
        // "answered" wait.
        answersSeen = answers;
        return true;
    }
    // "pupilJoined" holds whenever the pupil list is non-empty, even if the pupil came earlier.
    // "answered" needs an answer not yet counted. Any other trigger needs its count to rise above
    // snapshot. Returns false on timeout or stop.
    bool waitFor(const QString &trigger, int snapshot, int timeoutMs)
    {
        // holds() may be called several times in one wait; keeping the result stops a second call
        // from returning false once newAnswerCame() has taken the answer.
        bool answered = false; // newAnswerCame() counts an answer once: remembered here
        auto holds = [&] {
            if (trigger == QLatin1String("pupilJoined"))
                return !pupils.isEmpty();
            if (trigger == QLatin1String("answered"))
                return answered = answered || newAnswerCame();
            return eventCount(trigger) > snapshot;
        };
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (holds())
                return true;
            if (Clock::now() >= deadline)
                return false;
            // Wake up now and then: the pupil list changes inside jobs, which return here.
            runUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)), holds);
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return false;
        }
    }

    // Worker thread body. Login is only started here; its results arrive as queued jobs that run
    // during the first waits and pauses. Every step ends with a new snapshot, so each trigger has
    // to happen after the previous step finished.
    void run()
    {
        login();
        QMap<QString, int> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            snapshot = events;
        }
        for (const Step &step : qAsConst(steps)) {
            // With no trigger the step runs at once. A trigger that does not come within the
            // step's own timeout, or triggerTimeoutMs when that is negative, skips this step but
            // not the rest.
            if (!step.after.isEmpty() && !waitFor(step.after, snapshot.value(step.after),
                                                  step.timeoutMs < 0 ? triggerTimeoutMs : step.timeoutMs)) {
                // A wait cut short by stop() ends the timeline without recording a skip.
                if (stoppingNow())
                    return;
                record("step", step.action, QString(),
                       QStringLiteral("skipped: %1 did not come").arg(step.after));
                log(QStringLiteral("%1 skipped (no %2)").arg(step.action, step.after));
                continue;
            }
            if (!pause(step.delayMs))
                return;
            // A failed action is recorded and logged, and the timeline goes on with the next step.
            const QString failure = act(step);
            record("step", step.action, QString(),
                   failure.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed: ") + failure);
            log(step.action + (failure.isEmpty() ? QString() : QStringLiteral(" failed: ") + failure));
            std::lock_guard<std::mutex> lock(mutex);
            // Events counted during this step's wait, pause and action become part of the baseline
            // for the next trigger.
            snapshot = events;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set once, after the last step; done stays false when the timeline was stopped part
            // way.
            done = true;
        }
        wake.notify_all();
        log(QStringLiteral("timeline over"));
        // Still answers the pupils until stopped.
        runUntil(Clock::time_point::max(), {});
    }
    bool stoppingNow() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }

    void record(const char *direction, const QString &type, const QString &peer, const QString &text)
    {
        sim.addTeacherRecord(QLatin1String(direction), type, peer, text);
    }

    // Each call here only starts its work. The RTM login result comes back through
    // onLoginSuccess() or onLoginFailure(), and the RTM channel is joined only after a successful
    // login. A missing RTM service also skips the air markers and the camera stream.
    void login()
    {
        service = rtmsdk::createRtmService();
        if (!service) {
            log(QStringLiteral("no RTM service"));
            return;
        }
        service->initialize(appId.toUtf8().constData(), this);
        service->login(rtmToken.toUtf8().constData(), rtmUserId.toUtf8().constData());
        air = std::make_unique<AirMarkers>(appId.toStdString(), channel.toStdString(),
                                           rtmUserId.toStdString(), rtmToken.toStdString());
        if (!camera.join(appId.toStdString(), rtcToken.toStdString(), channel.toStdString(), hostUserId))
            log(QStringLiteral("cannot join the RTC channel"));
    }
    // Does nothing without a service or with a channel already made, so a repeated login success
    // does not create a second channel.
    void joinChannel()
    {
        if (!service || rtmChannel)
            return;
        rtmChannel = service->createChannel(channel.toUtf8().constData(), this);
        if (rtmChannel)
            rtmChannel->join();
    }
    // Releases the RTM channel before the service that made it, then both RTC streams and the air
    // markers, whose destructor clears the retained markers. Later steps that need the channel
    // fail with their own message.
    void leave()
    {
        if (rtmChannel) {
            rtmChannel->leave();
            rtmChannel->release();
            rtmChannel = nullptr;
        }
        if (service) {
            service->logout();
            service->release();
            service = nullptr;
        }
        camera.leave();
        courseware.leave();
        air.reset();
        pupils.clear();
    }

    // The message is recorded whenever it was built, even if the SDK refused it; only the return
    // value tells success.
    bool sendChannel(const QJsonObject &message)
    {
        if (!rtmChannel || !service)
            return false;
        const QString text = compact(message);
        rtmsdk::IMessage *m = service->createMessage();
        if (!m)
            return false;
        m->setText(text.toUtf8().constData());
        const int code = rtmChannel->sendMessage(m);
        m->release();
        record("sent", message.value(QStringLiteral("type")).toString(), QString(), text);
        return code == 0;
    }
    bool sendPeer(const QString &to, const QJsonObject &message)
    {
        if (!service)
            return false;
        const QString text = compact(message);
        rtmsdk::IMessage *m = service->createMessage();
        if (!m)
            return false;
        m->setText(text.toUtf8().constData());
        // Sent with default options; like sendChannel(), the record does not depend on the result
        // code.
        const int code = service->sendMessageToPeer(to.toUtf8().constData(), m, {});
        m->release();
        record("sent", message.value(QStringLiteral("type")).toString(), to, text);
        return code == 0;
    }

    // Fallback id for a pupil whose profile has none, e.g. channel "c1" and user "42" give
    // "c1_42_0".
    QString unifiedId(const QString &userId) const
    {
        return channel + QLatin1Char('_') + userId + QStringLiteral("_0");
    }
    QJsonObject linkMessage(const char *type, const QJsonObject &data) const
    {
        return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("videoType"), videoType},
                           {QStringLiteral("data"), data}};
    }
    // Gives each invite or hands-up round a fresh id, e.g. channel "c1" gives "c1-link-1", then
    // "c1-link-2".
    void newInteraction() { interactionId = QStringLiteral("%1-link-%2").arg(channel).arg(++interaction); }

    // Performs a step; an empty text when it worked, else why not.
    QString act(const Step &step)
    {
        const QJsonObject &o = step.options;
        const QString &action = step.action;
        if (action == QLatin1String("camera")) {
            if (!camera.engine)
                return QStringLiteral("not in the RTC channel");
            // "on" defaults to true, so a camera step without options turns the local video on.
            camera.engine->muteLocalVideoStream(!o.value(QStringLiteral("on")).toBool(true));
        } else if (action == QLatin1String("courseware")) {
            if (o.value(QStringLiteral("on")).toBool(true)) {
                if (!courseware.join(appId.toStdString(), coursewareToken.toStdString(),
                                     channel.toStdString(), windowUserId))
                    return QStringLiteral("cannot join the RTC channel");
            } else {
                courseware.leave();
            }
        } else if (action == QLatin1String("send")) {
            const QJsonObject message = o.value(QStringLiteral("message")).toObject();
            // With "to": "pupil" every known pupil gets its own peer copy; otherwise the message
            // goes to the channel.
            if (o.value(QStringLiteral("to")).toString() == QLatin1String("pupil")) {
                if (pupils.isEmpty())
                    return QStringLiteral("no pupil in the channel");
                for (const QString &pupil : qAsConst(pupils))
                    sendPeer(pupil, message);
            } else if (!sendChannel(message)) {
                return QStringLiteral("not in the RTM channel");
            }
        } else if (action == QLatin1String("invite")) {
            if (pupils.isEmpty())
                return QStringLiteral("no pupil in the channel");
            videoType = o.value(QStringLiteral("videoType")).toInt(2);
            newInteraction();
            // Invites the pupil that arrived first. Any open hands-up round is closed in the
            // teacher's state, though no message says so.
            invited = pupils.first();
            round = false;
            sendPeer(invited, linkMessage("MICROPHONE_SINGLE_AGREE",
                                          {{QStringLiteral("interactionId"), interactionId}}));
        } else if (action == QLatin1String("handsUp")) {
            videoType = o.value(QStringLiteral("videoType")).toInt(2);
            newInteraction();
            round = true;
            // Hands raised in an earlier round do not carry over into the new one.
            hands.clear();
            if (!sendChannel(
                    linkMessage("MICROPHONE_START",
                                {{QStringLiteral("timeout"), o.value(QStringLiteral("timeout")).toInt(10)},
                                 {QStringLiteral("interactionId"), interactionId}})))
                return QStringLiteral("not in the RTM channel");
        } else if (action == QLatin1String("pickHand")) {
            if (!round)
                return QStringLiteral("no hands-up round");
            if (hands.isEmpty())
                return QStringLiteral("no raised hand");
            // Hands are picked in the order they were raised.
            const auto hand = hands.takeFirst();
            QJsonObject profile = hand.second;
            if (profile.value(QStringLiteral("unifiedId")).toString().isEmpty())
                profile.insert(QStringLiteral("unifiedId"), unifiedId(hand.first));
            onAir.insert(hand.first, profile.value(QStringLiteral("unifiedId")).toString());
            markOnAir(hand.first, true);
            sendPeer(hand.first,
                     linkMessage("MICROPHONE_AGREE", {{QStringLiteral("interactionId"), interactionId}}));
            sendChannel(linkMessage("MICROPHONE_AGREE", {{QStringLiteral("interactionId"), interactionId},
                                                         {QStringLiteral("userprofile"), profile}}));
        } else if (action == QLatin1String("hangUp")) {
            // Fails only when nothing at all is open: no pupil on air, no round and no pending
            // invitation.
            if (onAir.isEmpty() && !round && invited.isEmpty())
                return QStringLiteral("nobody on air");
            hangUpAll();
        } else if (action == QLatin1String("page")) {
            const QJsonObject message = o.value(QStringLiteral("message")).toObject();
            const QString page = o.value(QStringLiteral("page")).toString(QStringLiteral("chat"));
            sim.queuePageMessage(page, compact(message));
            record("sent", message.value(QStringLiteral("type")).toString(), QString(),
                   QStringLiteral("page %1: %2").arg(page, compact(message)));
        } else if (action == QLatin1String("classOver")) {
            // Changes the lesson's status in the simulator; fails when the simulator does not know
            // the lesson.
            if (!sim.setRoomStatus(lessonId, 2))
                return QStringLiteral("no such lesson");
        } else if (action == QLatin1String("leave")) {
            leave();
        }
        return QString();
    }

    void markOnAir(const QString &userId, bool on)
    {
        if (air)
            air->set(userId.toUInt(), on);
    }

    // Ends every link at once and resets all link state. In a hands-up round each pupil on air
    // gets a peer MICROPHONE_END, and one channel MICROPHONE_END_ALL without a profile follows.
    // Outside a round each pupil on air gets both copies of MICROPHONE_END_ALL. A pending
    // invitation that was never accepted is withdrawn.
    void hangUpAll()
    {
        for (auto it = onAir.cbegin(); it != onAir.cend(); ++it) {
            markOnAir(it.key(), false);
            const QJsonObject data{
                {QStringLiteral("interactionId"), interactionId},
                {QStringLiteral("userprofile"), QJsonObject{{QStringLiteral("unifiedId"), it.value()}}}};
            if (round) {
                sendPeer(it.key(), linkMessage("MICROPHONE_END", data));
            } else {
                // The pupil on air hears it as a peer message; the channel's copy, which names it,
                // tells the others and is ignored by that pupil.
                sendPeer(it.key(), linkMessage("MICROPHONE_END_ALL", data));
                sendChannel(linkMessage("MICROPHONE_END_ALL", data));
            }
        }
        if (round)
            sendChannel(
                linkMessage("MICROPHONE_END_ALL", {{QStringLiteral("interactionId"), interactionId}}));
        if (!invited.isEmpty() && !onAir.contains(invited))
            sendPeer(invited, linkMessage("MICROPHONE_SINGLE_CANCEL",
                                          {{QStringLiteral("interactionId"), interactionId}}));
        onAir.clear();
        hands.clear();
        invited.clear();
        round = false;
    }

    // What a pupil sent, as it comes, so that a run's log shows it (the records hold the text).
    void logReceived(const QString &type, const QString &peer)
    {
        log(QStringLiteral("received %1%2")
                .arg(type.isEmpty() ? QStringLiteral("(no type)") : type,
                     peer.isEmpty() ? QString() : QStringLiteral(" from ") + peer));
    }

    // A pupil's message, on the worker.
    void received(const QString &from, const QString &text, bool peer)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        const QJsonObject message = document.object();
        const QString type = message.value(QStringLiteral("type")).toString();
        record("received", type, peer ? from : QString(), text);
        logReceived(type, peer ? from : QString());
        if (peer) {
            const QJsonObject profile = message.value(QStringLiteral("data"))
                                            .toObject()
                                            .value(QStringLiteral("userprofile"))
                                            .toObject();
            // Answers count only from the pupil invited now; a late answer after hangUp or a new
            // invitation is ignored.
            if (type == QLatin1String("MICROPHONE_APP_AGREE") && from == invited) {
                // The pupil's program goes on air once this message is delivered and tells the
                // class itself; the teacher only keeps it on its list.
                onAir.insert(from, profile.value(QStringLiteral("unifiedId")).toString(unifiedId(from)));
                markOnAir(from, true);
                invited.clear();
                count(QStringLiteral("invitationAnswered"));
            } else if (type == QLatin1String("MICROPHONE_APP_REJECT") && from == invited) {
                invited.clear();
                count(QStringLiteral("invitationAnswered"));
            } else if (type == QLatin1String("MICROPHONE_HANDUP") && round) {
                bool raised = false;
                for (const auto &hand : qAsConst(hands))
                    raised = raised || hand.first == from;
                if (!raised && !onAir.contains(from))
                    hands.append({from, profile});
            } else if (type == QLatin1String("MICROPHONE_CANCEL_HANDUP")) {
                // Removes every entry of this pupil, walking backwards so removeAt() does not skip
                // the next entry.
                for (int i = hands.size() - 1; i >= 0; --i) {
                    if (hands.at(i).first == from)
                        hands.removeAt(i);
                }
            } else if (type == QLatin1String("MICROPHONE_HANGUP") && onAir.contains(from)) {
                // The pupil's program waits for this echo of its own hang-up.
                const QString id = onAir.take(from);
                markOnAir(from, false);
                sendChannel(linkMessage(
                    "MICROPHONE_END_ALL",
                    {{QStringLiteral("interactionId"), interactionId},
                     {QStringLiteral("userprofile"), QJsonObject{{QStringLiteral("unifiedId"), id}}}}));
            }
        }
        // Every typed message, including pupils' channel messages, counts as a trigger named after
        // its type.
        if (!type.isEmpty())
            count(type);
    }

    void refreshMembers()
    {
        if (rtmChannel)
            rtmChannel->getMembers();
    }
    // Replaces the list with members minus the teacher itself and minus duplicates, keeping
    // first-seen order. Pupils missing from a full member list drop out; each newcomer is logged
    // and recorded once.
    void setPupils(const QStringList &members)
    {
        QStringList now;
        for (const QString &member : members) {
            if (member != rtmUserId && !now.contains(member))
                now.append(member);
        }
        for (const QString &member : qAsConst(now)) {
            if (!pupils.contains(member)) {
                log(QStringLiteral("pupil %1 in the channel").arg(member));
                record("received", QStringLiteral("memberJoined"), member, QString());
            }
        }
        pupils = now;
    }

    // SDK events: on the SDK's event threads, handed to the worker.
    void onLoginSuccess() override
    {
        post([this] {
            log(QStringLiteral("logged in as %1").arg(rtmUserId));
            joinChannel();
        });
    }
    void onLoginFailure(int code) override
    {
        post([this, code] {
            log(QStringLiteral("login refused (%1)").arg(code));
            record("received", QStringLiteral("loginFailure"), QString(), QString::number(code));
        });
    }
    void onJoinSuccess() override
    {
        post([this] {
            log(QStringLiteral("joined %1").arg(channel));
            refreshMembers();
        });
    }
    void onJoinFailure(int code) override
    {
        post([this, code] { log(QStringLiteral("cannot join %1 (%2)").arg(channel).arg(code)); });
    }
    void onMemberJoined(rtmsdk::IChannelMember *member) override
    {
        // The id is copied before posting, so the job holds no SDK object.
        const QString id = QString::fromUtf8(member->getUserId());
        post([this, id] {
            // Appends to the current list so setPupils() logs only this newcomer and keeps
            // everyone else.
            QStringList members = pupils;
            members.append(id);
            setPupils(members);
        });
    }
    void onMemberLeft(rtmsdk::IChannelMember *member) override
    {
        const QString id = QString::fromUtf8(member->getUserId());
        // A departed pupil leaves the pupil list and the on-air list; its hand, a pending
        // invitation and its broker marker are not touched here.
        post([this, id] {
            pupils.removeAll(id);
            onAir.remove(id);
            record("received", QStringLiteral("memberLeft"), id, QString());
        });
    }
    void onMemberCountUpdated(int) override
    {
        // A pupil that was there before the teacher is known from the member list only.
        post([this] { refreshMembers(); });
    }
    void onGetMembers(rtmsdk::IChannelMember **members, int n, int code) override
    {
        // A failed member query changes nothing; the next count update asks again.
        if (code != 0)
            return;
        QStringList ids;
        for (int i = 0; i < n; ++i)
            ids.append(QString::fromUtf8(members[i]->getUserId()));
        post([this, ids] { setPupils(ids); });
    }
    // Null ids or messages become empty strings, which received() records with no type.
    void onMessageReceived(const char *userId, const rtmsdk::IMessage *message) override
    {
        const QString from = QString::fromUtf8(userId ? userId : "");
        const QString text = QString::fromUtf8(message ? message->getText() : "");
        post([this, from, text] { received(from, text, false); });
    }
    void onMessageReceivedFromPeer(const char *peerId, const rtmsdk::IMessage *message) override
    {
        const QString from = QString::fromUtf8(peerId ? peerId : "");
        const QString text = QString::fromUtf8(message ? message->getText() : "");
        post([this, from, text] { received(from, text, true); });
    }
};

Teacher::Teacher(LessonSim &sim) : d(std::make_unique<Private>(sim))
{
}

// Stopping here ensures the worker never outlives the Private it uses.
Teacher::~Teacher()
{
    stop();
}

// Picks the lesson whose lessonId matches the teacher's; when several match, the last one wins.
// Steps are checked one by one and the first fault is reported with its index. The teacher's
// fields change only once everything has passed, so a failed load leaves the earlier scenario in
// place.
bool Teacher::load(const QJsonObject &scenario, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QJsonObject t = scenario.value(QStringLiteral("teacher")).toObject();
    if (t.isEmpty())
        return fail(QStringLiteral("the scenario has no teacher"));
    const qint64 lessonId = t.value(QStringLiteral("lessonId")).toVariant().toLongLong();
    QJsonObject lesson;
    for (const QJsonValue &value : scenario.value(QStringLiteral("lessons")).toArray()) {
        if (value.toObject().value(QStringLiteral("lessonId")).toVariant().toLongLong() == lessonId)
            lesson = value.toObject();
    }
    if (lesson.isEmpty())
        return fail(QStringLiteral("teacher: no lesson %1").arg(lessonId));
    QList<Step> steps;
    const QJsonArray list = t.value(QStringLiteral("steps")).toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject o = list.at(i).toObject();
        Step step;
        step.action = o.value(QStringLiteral("action")).toString();
        step.after = o.value(QStringLiteral("after")).toString();
        step.delayMs = o.value(QStringLiteral("delayMs")).toInt(0);
        step.timeoutMs = o.value(QStringLiteral("timeoutMs")).toInt(-1);
        step.options = o;
        if (!kActions.contains(step.action))
            return fail(QStringLiteral("teacher: step %1 has no known action").arg(i));
        if (step.delayMs < 0)
            return fail(QStringLiteral("teacher: step %1 has a negative delay").arg(i));
        if ((step.action == QLatin1String("send") || step.action == QLatin1String("page")) &&
            !o.value(QStringLiteral("message")).isObject())
            return fail(QStringLiteral("teacher: step %1 has no message object").arg(i));
        steps.append(step);
    }
    auto uid = [&lesson](const char *key) {
        // Ids may be JSON numbers or numeric strings, read as 64-bit values; the two RTC uids are
        // then cut to unsigned.
        return lesson.value(QLatin1String(key)).toVariant().toLongLong();
    };
    d->lessonId = lessonId;
    d->channel = lesson.value(QStringLiteral("channel")).toString();
    d->rtmUserId = QString::number(uid("rtmUserId"));
    d->hostUserId = unsigned(uid("hostUserId"));
    d->windowUserId = unsigned(uid("windowUserId"));
    d->appId = appIdOf(scenario);
    d->rtmToken = t.value(QStringLiteral("rtmToken")).toString(privateToken());
    d->rtcToken = t.value(QStringLiteral("rtcToken")).toString(privateToken());
    d->coursewareToken = t.value(QStringLiteral("coursewareToken")).toString(privateToken());
    d->triggerTimeoutMs = t.value(QStringLiteral("triggerTimeoutMs")).toInt(30000);
    d->steps = steps;
    return true;
}

// A running teacher is left alone and true is returned. Otherwise the channel must be set by
// load(); the simulator is told about the teacher's credentials before the worker starts, and the
// queue and event counts from any earlier run are cleared.
bool Teacher::start(QString *error)
{
    if (d->worker.joinable())
        return true;
    if (d->channel.isEmpty()) {
        if (error)
            *error = QStringLiteral("teacher: no lesson loaded");
        return false;
    }
    admit();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = false;
        d->queue.clear();
        d->events.clear();
    }
    d->done = false;
    d->worker = std::thread([this] { d->run(); });
    return true;
}

// Registers the RTM user and both RTC uids, each with its token, for the lesson's channel. All
// three calls are made even if one fails.
bool Teacher::admit()
{
    const QStringList channel{d->channel};
    const bool rtm = d->sim.admit(d->rtmUserId, d->rtmToken, channel, true);
    const bool camera = d->sim.admitRtc(d->hostUserId, d->rtcToken, channel, true);
    const bool courseware = d->sim.admitRtc(d->windowUserId, d->coursewareToken, channel, true);
    return rtm && camera && courseware;
}

// Lets the simulator count an event from any thread, so a step can wait for something the
// teacher's own SDK traffic does not show.
void Teacher::notify(const QString &event)
{
    d->count(event);
}

// The worker is joined before anything is released because the SDK objects belong to it; leave()
// then runs on the calling thread. A teacher stopped this way can be started again.
void Teacher::stop()
{
    if (!d->worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->worker.join();
    // Released after the worker: the SDK objects are the worker's. Events still queued are dropped.
    d->leave();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->queue.clear();
}

bool Teacher::finished() const
{
    return d->done;
}

// Returns true once the last step has run, false if the timeout passes first; stopping the teacher
// does not make it true.
bool Teacher::waitFinished(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    return d->wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return d->done.load(); });
}

QString Teacher::channel() const
{
    return d->channel;
}

QString Teacher::appId() const
{
    return d->appId;
}

// Static so the app id can be read from a scenario before load(); with no teacher or no "appId" it
// falls back to kDefaultAppId.
QString Teacher::appIdOf(const QJsonObject &scenario)
{
    return scenario.value(QStringLiteral("teacher"))
        .toObject()
        .value(QStringLiteral("appId"))
        .toString(QLatin1String(kDefaultAppId));
}

QString Teacher::rtmUserId() const
{
    return d->rtmUserId;
}

qint64 Teacher::lessonId() const
{
    return d->lessonId;
}

void Teacher::setLogger(std::function<void(const QString &)> logger)
{
    d->logger = std::move(logger);
}

} // namespace lessonsim
