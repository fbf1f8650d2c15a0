// Latency of an engine event from the SDK's event thread to its Controller handling on the
// user-interface thread, beside a bare postEvent round trip between the same two kinds of thread.

#include "core/controller.h"
#include "core/rtchandler.h"
#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Both hold steady_clock ticks. A g_handledAt of zero means the current round trip has not
// arrived, so every iteration resets it before sending. They are atomics because one thread writes
// them and another reads them.
std::atomic<Clock::rep> g_sentAt{0};
std::atomic<Clock::rep> g_handledAt{0};
// Handlers quit this loop only while it is set, so an arrival outside a benchmark just records its
// time.
QEventLoop *g_loop = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// The Controller writes one "vantrel.userevent" line when it dispatches an event to its handling.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Every line of this category is swallowed. Only one ending in "networkQuality" stops the
    // clock, since that is the event each benchmark raises; other dispatch lines pass untimed.
    if (context.category && qstrcmp(context.category, "vantrel.userevent") == 0) {
        if (message.endsWith(QLatin1String("networkQuality"))) {
            g_handledAt = Clock::now().time_since_epoch().count();
            if (g_loop)
                g_loop->quit();
        }
        return;
    }
    // Debug lines are dropped and everything else goes to the handler installed before this one,
    // keeping the results readable.
    if (g_previousHandler && type != QtDebugMsg)
        g_previousHandler(type, context, message);
}

void reportPercentiles(benchmark::State &state, std::vector<double> &latenciesUs)
{
    if (latenciesUs.empty())
        return;
    // Sorts in place and takes a nearest rank. With 3000 samples p50 is index 1500 and p99 index
    // 2970; the min keeps small counts in range, so one sample gives index 0 for both.
    std::sort(latenciesUs.begin(), latenciesUs.end());
    auto at = [&](double q) {
        return latenciesUs[std::min(latenciesUs.size() - 1, size_t(q * latenciesUs.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Runs the user-interface thread's event loop until the current round trip has arrived.
double awaitRoundTrip(QEventLoop &loop)
{
    // The arrival may already have happened before this point, and a quit() issued before exec()
    // would be lost, leaving exec() to block. The result can be negative only if the arrival stamp
    // is older than the send stamp.
    if (g_handledAt.load() == 0)
        loop.exec();
    return std::chrono::duration<double, std::micro>(Clock::duration(g_handledAt.load() - g_sentAt.load()))
        .count();
}

void BM_SdkEventToController(benchmark::State &state)
{
    Controller *controller = Controller::getInstance();
    // The channel is joined and both SDKs are waited idle first, so start-up events do not arrive
    // during the timed loop.
    controller->initSdk();
    controller->joinChannel();
    rtcsdk::test::waitIdle();
    rtmsdk::test::waitIdle();
    QCoreApplication::processEvents();

    QEventLoop loop;
    g_loop = &loop;
    std::vector<double> latencies;
    for (auto _ : state) {
        g_handledAt = 0;
        rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &handler) {
            // The send time is taken inside the callback, just before the handler runs, so any
            // queueing in front of the callback is not counted.
            g_sentAt = Clock::now().time_since_epoch().count();
            handler.onNetworkQuality(0, 1, 2);
        });
        const double us = awaitRoundTrip(loop);
        latencies.push_back(us);
        // With UseManualTime the library times each iteration only by this value, converted from
        // microseconds to seconds.
        state.SetIterationTime(us / 1e6);
    }
    // Cleared before the loop goes out of scope, so a late arrival cannot quit a destroyed loop.
    g_loop = nullptr;
    reportPercentiles(state, latencies);
    controller->releaseSdk();
}

class Receiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Only the posted User event is timed; every other event keeps QObject's handling.
        if (e->type() != QEvent::User)
            return QObject::event(e);
        g_handledAt = Clock::now().time_since_epoch().count();
        if (g_loop)
            g_loop->quit();
        return true;
    }
};

// A long-lived worker thread that posts when told to, like an SDK event thread.
class Poster
{
public:
    // m_thread is declared last, so run() starts only after the mutex, condition and counters are
    // constructed.
    explicit Poster(std::function<void()> action) : m_action(std::move(action)), m_thread([this]() { run(); })
    {
    }
    // Posts still pending at destruction are dropped, not run.
    ~Poster()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void post()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_pending;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            // The predicate covers spurious wakes and posts made before the wait. m_pending counts
            // them, so two quick posts give two runs.
            m_wake.wait(lock, [this]() { return m_stop || m_pending > 0; });
            if (m_stop)
                return;
            --m_pending;
            g_sentAt = Clock::now().time_since_epoch().count();
            // The action runs with m_mutex held, so a post() from another thread waits until it
            // returns.
            m_action();
        }
    }

    std::function<void()> m_action;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pending = 0;
    bool m_stop = false;
    std::thread m_thread;
};

void BM_BarePostEventRoundTrip(benchmark::State &state)
{
    Receiver receiver;
    // postEvent takes ownership of the heap event and deletes it after delivery.
    Poster poster([&receiver]() { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); });
    QEventLoop loop;
    g_loop = &loop;
    std::vector<double> latencies;
    for (auto _ : state) {
        g_handledAt = 0;
        poster.post();
        const double us = awaitRoundTrip(loop);
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    g_loop = nullptr;
    reportPercentiles(state, latencies);
}

// Our own share of the road: RtcHandler called on a worker thread to the Controller's handling,
// without the engine library and the stand-in SDK in front of it.
void BM_RtcHandlerToController(benchmark::State &state)
{
    Controller *controller = Controller::getInstance();
    // This skips the SDK entirely and calls the handler on the Poster thread, so the measured time
    // is the handler-to-Controller path alone.
    Poster poster([controller]() { controller->rtcHandler()->onNetworkQuality(0, 1, 2); });
    QEventLoop loop;
    g_loop = &loop;
    std::vector<double> latencies;
    for (auto _ : state) {
        g_handledAt = 0;
        poster.post();
        const double us = awaitRoundTrip(loop);
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    g_loop = nullptr;
    reportPercentiles(state, latencies);
}

} // namespace

BENCHMARK(BM_SdkEventToController)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_RtcHandlerToController)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_BarePostEventRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    // Turns on this category's debug level so the Controller's dispatch lines reach onMessage.
    // Without it no round trip would complete and awaitRoundTrip would block.
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.userevent.debug=true"));
    // Kept so onMessage can forward non-debug messages to the handler that was installed before
    // it.
    g_previousHandler = qInstallMessageHandler(onMessage);

    app.setProperty("online", false);
    app.setProperty("channel", QStringLiteral("bench-1"));
    app.setProperty("studentId", 1001);
    app.setProperty("rtmUserId", 2002);
    app.setProperty("hostUserId", 3001);
    app.setProperty("windowUserId", 3002);
    app.setProperty("videoUserId", 3003);
    app.setProperty("rtcToken", QStringLiteral("rtc-token"));
    app.setProperty("rtmToken", QStringLiteral("rtm-token"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
