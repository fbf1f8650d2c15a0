// A teacher's PROBLEM_START on the classroom broker until the pupil's RTM service calls back, beside
// a bare MQTT publish -> receive round trip on the same broker. p50 and p99 as counters (µs).

#include "brokerkit.h"
#include "mqttlink.h"
#include "rtmsdk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A counter that callback threads bump and the benchmark thread waits on. bump increments under
// the mutex and wakes every waiter. waitFor blocks until seen reaches count or 5 s pass, returning
// false on timeout. The count is cumulative, so callers pass a running total: the third message
// waits for 3, not 1.
struct Signal
{
    std::mutex mutex;
    std::condition_variable cv;
    long long seen = 0;
    void bump()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++seen;
        cv.notify_all();
    }
    bool waitFor(long long count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen >= count; });
    }
};

// The pupil side, through the RTM SDK, acting as both the service's and the channel's event
// handler. Only messages whose text contains PROBLEM_START are counted, so other traffic on the
// channel never advances received.
class Pupil : public rtmsdk::IRtmServiceEventHandler, public rtmsdk::IChannelEventHandler
{
public:
    void onLoginSuccess() override { loggedIn.bump(); }
    void onJoinSuccess() override { joined.bump(); }
    void onMessageReceived(const char *, const rtmsdk::IMessage *message) override
    {
        if (std::string(message->getText()).find("PROBLEM_START") != std::string::npos)
            received.bump();
    }
    Signal loggedIn, joined, received;
};

// A bare MQTT client. Its client id is "bench-" plus the user, and it logs in with the user and
// token. The constructor starts the link. Refusal and connection loss are ignored, so a client
// that cannot connect shows up only as a waitFor timing out.
class Raw : public vantrel::mqtt::Link::Handler
{
public:
    Raw(const std::string &address, const std::string &user, const std::string &token)
    {
        vantrel::mqtt::Link::Options options;
        vantrel::mqtt::parseAddress(address, options.address);
        options.clientId = "bench-" + user;
        options.username = user;
        options.password = token;
        // Passes this object as the link's handler.
        link = std::make_unique<vantrel::mqtt::Link>(options, this);
        link->start();
    }
    void onConnected(bool) override { connected.bump(); }
    void onRefused(int) override {}
    void onConnectionLost() override {}
    void onMessage(const vantrel::mqtt::Message &) override { received.bump(); }
    std::unique_ptr<vantrel::mqtt::Link> link;
    Signal connected, received;
};

struct Lesson
{
    // Starts a broker in a fresh temporary folder. It admits pupil 1001 and teacher 2002 with
    // their tokens, plus an observer without restrictions. ok records whether start succeeded.
    Lesson()
    {
        // mkdtemp rewrites the X's in place, so the template must be a writable array, not a
        // string literal.
        char folder[] = "/tmp/vantrel-bench-XXXXXX";
        broker = std::make_unique<vantrel::broker::Broker>(mkdtemp(folder));
        broker->admit("1001", "pupil-token");
        broker->admit("2002", "teacher-token");
        broker->admitUnrestricted("observer", "observer-token");
        ok = broker->start();
        // Overwritten each time a Lesson is built, so it always names the latest broker.
        setenv("VANTREL_BROKER", broker->address().c_str(), 1);
    }
    std::unique_ptr<vantrel::broker::Broker> broker;
    bool ok = false;
};

// Sorts the latencies and reads p50 at index size/2 and p99 at min(size-1, size*99/100). With 2000
// samples these are indexes 1000 and 1980. With 50 samples they are 25 and 49. An empty vector
// leaves both counters unset.
void report(benchmark::State &state, std::vector<double> &us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Contains PROBLEM_START, so Pupil counts it as received.
const char kProblem[] = R"({"type":"PROBLEM_START","data":{"problemId":1,"problemType":0,"answer":"A"}})";

// Before timing, the pupil logs in and joins channel class-1, and the teacher connects. Each wait
// is capped at 5 s and its result is unchecked. Each iteration then times one publish on the
// channel's topic until the pupil's callback count moves.
void BM_ProblemStartToPupilCallback(benchmark::State &state)
{
    Lesson lesson;
    if (!lesson.ok) {
        state.SkipWithError("no broker");
        return;
    }
    Pupil pupil;
    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    service->initialize("app-1", &pupil);
    service->login("pupil-token", "1001");
    pupil.loggedIn.waitFor(1);
    rtmsdk::IChannel *channel = service->createChannel("class-1", &pupil);
    channel->join();
    pupil.joined.waitFor(1);
    Raw teacher(lesson.broker->address(), "2002", "teacher-token");
    teacher.connected.waitFor(1);
    std::vector<double> us;
    long long n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        teacher.link->publish("vantrel/app-1/chan/class-1/msg/2002", kProblem, 1, false);
        // n is the number of messages published so far. A wait that times out ends the run as
        // lost.
        if (!pupil.received.waitFor(++n)) {
            state.SkipWithError("message lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, us);
    teacher.link->stop();
    channel->release();
    service->release();
}
// Real time is used because the wait blocks rather than consuming CPU.
BENCHMARK(BM_ProblemStartToPupilCallback)->Iterations(2000)->UseRealTime();

void BM_BareMqttRoundTrip(benchmark::State &state)
{
    Lesson lesson;
    if (!lesson.ok) {
        state.SkipWithError("no broker");
        return;
    }
    Raw receiver(lesson.broker->address(), "observer", "observer-token");
    receiver.connected.waitFor(1);
    // The observer's wildcard takes messages from any sender on class-1, including the teacher's
    // topic below.
    receiver.link->subscribe("vantrel/app-1/chan/class-1/msg/+", 1, false);
    Raw teacher(lesson.broker->address(), "2002", "teacher-token");
    teacher.connected.waitFor(1);
    // The subscription is in place once a first message arrives.
    long long n = 0;
    // Publishes until at least one message has arrived.
    while (receiver.received.seen == 0) {
        teacher.link->publish("vantrel/app-1/chan/class-1/msg/2002", kProblem, 1, false);
        receiver.received.waitFor(1);
    }
    // n starts at however many messages the warm-up delivered, so the first timed wait is for one
    // more.
    n = receiver.received.seen;
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        teacher.link->publish("vantrel/app-1/chan/class-1/msg/2002", kProblem, 1, false);
        if (!receiver.received.waitFor(++n)) {
            state.SkipWithError("message lost");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, us);
    teacher.link->stop();
    receiver.link->stop();
}
BENCHMARK(BM_BareMqttRoundTrip)->Iterations(2000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
