// The engine library's own cost for one classroom message (parse, log line, dispatch to the host)
// beside a bare RapidJSON parse of the same text, and the latency from a teacher's send on the
// loopback hub to the host's callback.

#include "libcorvast.h"
#include "rtmsdkcallback.h"
#include "rtmsdktest.h"
#include "rtmwrap.h"

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The one question message every benchmark below uses, so their costs compare over the same bytes.
const std::string kQuestion =
    R"({"type":"PROBLEM_START","data":{"problemId":90871,"problemType":1,"interactionId":"7f3e2a",)"
    R"("title":"下列哪个选项是正确的？","options":["A","B","C","D"],"rightAnswer":["B"],"timeout":60,)"
    R"("selectedUser":{"avatar":"https://example.invalid/a.png","unifiedId":"class-1_2002_0","qo_id":"q1","name":"王老师"}}})";

// A message that only holds its text; release does nothing because the same stack object is passed
// on every iteration.
class TextMessage : public rtmsdk::IMessage
{
public:
    explicit TextMessage(std::string text) : m_text(std::move(text)) {}
    ~TextMessage() override = default;
    long long getMessageId() const override { return 1; }
    void setText(const char *text) override { m_text = text; }
    const char *getText() const override { return m_text.c_str(); }
    void release() override {}

private:
    std::string m_text;
};

// A host that only notes that the question arrived, as RtmHander does before posting it.
class QuietHost : public rtmSdkCallback
{
public:
    // Lets the latency benchmark join the channel only once the login has succeeded.
    void onLoginSuccess() override
    {
        if (afterLogin)
            afterLogin();
    }
    void onLoginFailure(int) override {}
    void onLogout(int) override {}
    void onConnectionStateChanged(int, int) override {}
    // Sets joined under the mutex and wakes the thread waiting for the join.
    void onChannelJoinSuccess() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        joined = true;
        arrived.notify_all();
    }
    void onChannelJoinFailure(int) override {}
    void onChannelLeave(int) override {}
    void onMemberJoined() override {}
    void onMemberLeft() override {}
    void onMemberCountUpdated(int) override {}
    void onGetMembers() override {}
    void onHandsUpSucceed() override {}
    void onHandsUpFailure() override {}
    void onCancelHandsUpSucceed() override {}
    void onCancelHandsUpFailure() override {}
    void onConnectChatSucceed(bool) override {}
    void onConnectChatFailure(bool) override {}
    void onDisconnectChatSucceed() override {}
    void onDisconnectChatFailure() override {}
    void onRejectChatSucceed() override {}
    void onRejectChatFailure() override {}
    void onSingleLinkMicrophone(int, const char *) override {}
    void onSingleTeacherCancelLink() override {}
    void onTeacherHangUp(const char *, const char *) override {}
    void onVideoSwitch(bool) override {}
    void onMicMute(const char *, bool) override {}
    void onMultipleLinkMicrophone(int, int) override {}
    void onMultipleLinkTeacherAgreeOnself(int, const char *) override {}
    void onMultipleLinkTeacherAgreeOther(int, const char *, const char *, const char *, const char *) override
    {
    }
    void onMultipleLinkTeacherHangup() override {}
    void onSingleTeacherConnectOther(int, const char *, const char *, const char *, const char *) override {}
    // Counts only texts beginning with '{', under the mutex, and wakes the sender waiting for this
    // arrival.
    void onRecvHomeWork(const char *text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received += text[0] == '{';
        arrived.notify_all();
    }

    // Set before login; unset, a login success does nothing.
    std::function<void()> afterLogin;
    // Guards received and joined, which the callback thread writes and the benchmark thread reads.
    std::mutex mutex;
    std::condition_variable arrived;
    long received = 0;
    bool joined = false;
};

void BM_ChannelMessageHandler(benchmark::State &state)
{
    QuietHost host;
    // The channel handler built directly on the quiet host, so the loop times parsing, logging and
    // dispatch with no network or event thread.
    CRTMCallBack handler(&host, "class-1", 1001, "2002");
    TextMessage message(kQuestion);
    rtmsdk::IChannelEventHandler &channel = handler;
    for (auto _ : state)
        channel.onMessageReceived("2002", &message);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kQuestion.size()));
}
BENCHMARK(BM_ChannelMessageHandler);

void BM_BareRapidJsonParse(benchmark::State &state)
{
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(kQuestion.c_str());
        // Uses the parse result so the parse cannot be optimised away.
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kQuestion.size()));
}
BENCHMARK(BM_BareRapidJsonParse);

// The received-message log line alone, for the breakdown of the handler's cost.
void BM_ReceivedLogLine(benchmark::State &state)
{
    for (auto _ : state)
        logReceivedMessage("2002", kQuestion.c_str());
}
BENCHMARK(BM_ReceivedLogLine);

void BM_ParseRtmCommand(benchmark::State &state)
{
    for (auto _ : state) {
        // A fresh command per iteration, so each parse starts from an empty object.
        RtmCommand command;
        benchmark::DoNotOptimize(parseRtmCommand(command, kQuestion));
    }
}
BENCHMARK(BM_ParseRtmCommand);

// From the teacher's send on the loopback hub to the host's onRecvHomeWork, through the RTM
// service's event thread. Reports p50 and p99 in microseconds.
void BM_TeacherToHostLatency(benchmark::State &state)
{
    // Clears the loopback hub so participants from an earlier run are not in the channel.
    rtmsdk::test::reset();
    rtmsdk::test::Participant teacher("2002");
    teacher.login();
    teacher.join("class-1");
    QuietHost host;
    ClibCorvast lib("0123456789abcdef0123456789abcdef", "class-1", 1001, 2002, 0, 0, 0, "rtc", "rtm", nullptr,
                    &host);
    // Joining from the login callback keeps the order login then join.
    host.afterLogin = [&lib] { lib.rtmJoinChannel(); };
    lib.rtmLogin();
    {
        std::unique_lock<std::mutex> lock(host.mutex);
        // Waits at most 5 seconds for the join before timing starts.
        host.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return host.joined; });
    }

    std::vector<double> samples;
    samples.reserve(100000);
    for (auto _ : state) {
        long before;
        {
            std::lock_guard<std::mutex> lock(host.mutex);
            // The count is taken before the send, so the wait below stops on this message's
            // arrival and not an earlier one.
            before = host.received;
        }
        auto start = std::chrono::steady_clock::now();
        teacher.sendChannel("class-1", kQuestion);
        std::unique_lock<std::mutex> lock(host.mutex);
        host.arrived.wait(lock, [&] { return host.received > before; });
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Reported as the iteration's time because the benchmark uses manual time.
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // The median is at index size/2; for 150 samples the p99 index is 150*99/100 = 148, and
        // min keeps it at 0 for a single sample.
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    // Leaves the channel and logs out so the hub is left as the next run expects after its reset.
    lib.rtmLeaveChannel();
    lib.rtmLogout();
}
BENCHMARK(BM_TeacherToHostLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

// A main of its own so logging is set up before any benchmark writes a log line.
int main(int argc, char **argv)
{
    // Log lines go to a file, as in a lesson, in a scratch folder.
    google::InitGoogleLogging("bench_classroom");
    const char *tmp = std::getenv("TMPDIR");
    // Log files go to TMPDIR when it is set, else to /tmp.
    FLAGS_log_dir = tmp ? tmp : "/tmp";
    // Only fatal messages reach stderr, so log lines do not mix with the benchmark table.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library did not recognise makes the run exit 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
