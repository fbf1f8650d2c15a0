// Latency of a teacher's question from the engine's callback (RtmHander::onRecvHomeWork on a worker
// thread, as the engine calls it) to the first paint of the question dialog over the three-pane
// live window: alone, and while the lesson's channel carries 200 messages a second from a teacher
// on the loopback hub.

#include "classroom/choicequestiondialog.h"
#include "core/controller.h"
#include "core/rtmhander.h"
#include "live/threesplitscreenwidget.h"
#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kChannel[] = "bench-1";
const char kTeacher[] = "2002";
const char kQuestion[] = R"({"type":"PROBLEM_START","data":{"problemType":0,"problemId":"b-1",)"
                         R"("options":["A","B","C","D"],"correct":["B"]}})";

std::atomic<Clock::rep> g_sentAt{0};
std::atomic<Clock::rep> g_shownAt{0};

// Takes the time of the question dialog's first paint, then ends its modal run as a pupil closing
// it would, so that the next question finds the window idle.
class ShownWatcher : public QObject
{
public:
    QEventLoop *loop = nullptr;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && g_shownAt.load() == 0) {
            if (auto *dialog = qobject_cast<ChoiceQuestionDialog *>(watched)) {
                g_shownAt = Clock::now().time_since_epoch().count();
                QTimer::singleShot(0, dialog, &QDialog::reject);
                if (loop)
                    loop->quit();
            }
        }
        return false;
    }
};

// A long-lived worker thread that calls action when told to, like the engine's event thread.
class Poster
{
public:
    explicit Poster(std::function<void()> action) : m_action(std::move(action)), m_thread([this]() { run(); })
    {
    }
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
            m_wake.wait(lock, [this]() { return m_stop || m_pending > 0; });
            if (m_stop)
                return;
            --m_pending;
            g_sentAt = Clock::now().time_since_epoch().count();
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

// A teacher that sends a channel message every 5 ms while it lives.
class ChannelTraffic
{
public:
    explicit ChannelTraffic(rtmsdk::test::Participant *teacher)
        : m_thread([this, teacher]() {
              const std::string text =
                  R"({"type":"CHAT_MESSAGE","data":{"name":"老师","content":"请看第三题"}})";
              auto next = Clock::now();
              while (!m_stop) {
                  teacher->sendChannel(kChannel, text);
                  ++m_sent;
                  next += std::chrono::milliseconds(5);
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    ~ChannelTraffic()
    {
        m_stop = true;
        m_thread.join();
    }
    long sent() const { return m_sent; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
    std::thread m_thread;
};

// The program's debug lines (and the empty class page's complaints) would drown the results.
void quietDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool page = context.category && qstrcmp(context.category, "js") == 0;
    if (type != QtDebugMsg && type != QtInfoMsg && !page)
        fprintf(stderr, "%s\n", qPrintable(message));
}

void reportPercentiles(benchmark::State &state, std::vector<double> &latenciesUs)
{
    if (latenciesUs.empty())
        return;
    std::sort(latenciesUs.begin(), latenciesUs.end());
    auto at = [&](double q) {
        return latenciesUs[std::min(latenciesUs.size() - 1, size_t(q * latenciesUs.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void runQuestions(benchmark::State &state)
{
    Controller *controller = Controller::getInstance();
    ThreeSplitScreenWidget *live = controller->getThreeSplitScreenWidget();
    live->showFullScreen();
    QCoreApplication::processEvents();

    RtmHander handler;
    Poster poster([&handler]() { handler.onRecvHomeWork(kQuestion); });
    ShownWatcher watcher;
    qApp->installEventFilter(&watcher);
    QEventLoop loop;
    watcher.loop = &loop;
    std::vector<double> latencies;
    for (auto _ : state) {
        g_shownAt = 0;
        poster.post();
        if (g_shownAt.load() == 0)
            loop.exec();
        const double us =
            std::chrono::duration<double, std::micro>(Clock::duration(g_shownAt.load() - g_sentAt.load()))
                .count();
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
        // Lets the dialog's modal run end before the next question.
        while (live->choiceQuestionDialog() && live->choiceQuestionDialog()->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Questions come seconds apart; a short pause lets the channel traffic run between them.
        const auto until = Clock::now() + std::chrono::milliseconds(3);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    qApp->removeEventFilter(&watcher);
    reportPercentiles(state, latencies);
}

void BM_QuestionShown(benchmark::State &state)
{
    runQuestions(state);
}

void BM_QuestionShownUnderChannelTraffic(benchmark::State &state)
{
    Controller *controller = Controller::getInstance();
    rtmsdk::test::Participant teacher(kTeacher);
    teacher.login();
    teacher.join(kChannel);
    controller->initSdk();
    controller->joinChannel();
    rtcsdk::test::waitIdle();
    rtmsdk::test::waitIdle();
    {
        ChannelTraffic traffic(&teacher);
        runQuestions(state);
        state.counters["channel_messages"] = traffic.sent();
    }
    controller->releaseSdk();
}

} // namespace

BENCHMARK(BM_QuestionShown)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_QuestionShownUnderChannelTraffic)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);

    app.setProperty("online", false);
    app.setProperty("channel", QString::fromLatin1(kChannel));
    app.setProperty("studentId", 1001);
    app.setProperty("rtmUserId", QString::fromLatin1(kTeacher));
    app.setProperty("hostUserId", 3001);
    app.setProperty("windowUserId", 3002);
    app.setProperty("videoUserId", 3003);
    app.setProperty("rtcToken", QStringLiteral("rtc-token"));
    app.setProperty("rtmToken", QStringLiteral("rtm-token"));

    Controller *controller = Controller::getInstance();
    controller->loginWidget(); // builds the long-lived windows, the live ones among them
    controller->setLiveMode(4);
    if (!controller->getThreeSplitScreenWidget())
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    controller->releaseWindows();
    return 0;
}
