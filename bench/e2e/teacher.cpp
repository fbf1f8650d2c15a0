// bench_teacher: the teacher's side of the question-latency benchmark (bench/run). It logs in to the
// classroom broker (VANTREL_BROKER) with the stand-in RTM SDK as the lesson's teacher, waits for a
// pupil in the channel, and then, QUESTIONS times, sends "PROBLEM_START" to the channel and times
// until the pupil's question dialog is mapped on the X display (MapNotify of a top-level window of
// the pupil's process of the dialog's size), then ends the question with "PROBLEM_END". With a
// flood user it also has a classmate send chat messages to the channel at RATE per second
// throughout, as a busy class does.
//
//   bench_teacher --channel C --user U --token T --pid PUPIL_PID --size WxH [--questions N]
//                 [--flood-user U --flood-token T [--flood-rate RATE] [--flood-size BYTES]] [--timeout S]
//
// Prints one line per question with its milliseconds, then "sent N chat messages" when flooding.

#include "rtmsdk.h"

#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <poll.h>
#include <time.h>

namespace {

// The application id Vantrel uses against the test service.
const char kAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One participant: an RTM login and the lesson's channel.
class Participant : public rtmsdk::IRtmServiceEventHandler, public rtmsdk::IChannelEventHandler
{
public:
    Participant(std::string user, std::string token) : m_user(std::move(user)), m_token(std::move(token)) {}
    ~Participant() override
    {
        if (m_channel) {
            m_channel->leave();
            m_channel->release();
        }
        if (m_service) {
            m_service->logout();
            m_service->release();
        }
    }

    bool join(const std::string &channel, int timeoutMs)
    {
        m_service = rtmsdk::createRtmService();
        if (!m_service || m_service->initialize(kAppId, this) != 0)
            return false;
        m_service->login(m_token.c_str(), m_user.c_str());
        if (!waitFor([this] { return m_loggedIn; }, timeoutMs))
            return false;
        m_channel = m_service->createChannel(channel.c_str(), this);
        if (!m_channel || m_channel->join() != 0)
            return false;
        return waitFor([this] { return m_joined; }, timeoutMs);
    }
    bool waitForOthers(int timeoutMs)
    {
        const double end = nowMs() + timeoutMs;
        while (nowMs() < end) {
            m_channel->getMembers();
            if (waitFor([this] { return !m_others.empty(); }, 300))
                return true;
        }
        return false;
    }
    int send(const std::string &text)
    {
        rtmsdk::IMessage *message = m_service->createMessage();
        if (!message)
            return -1;
        message->setText(text.c_str());
        const int code = m_channel->sendMessage(message);
        message->release();
        return code;
    }

    void onLoginSuccess() override
    {
        set([this] { m_loggedIn = true; });
    }
    void onLoginFailure(int code) override
    {
        std::fprintf(stderr, "bench_teacher: %s: login refused (%d)\n", m_user.c_str(), code);
    }
    void onJoinSuccess() override
    {
        set([this] { m_joined = true; });
    }
    void onJoinFailure(int code) override
    {
        std::fprintf(stderr, "bench_teacher: %s: cannot join (%d)\n", m_user.c_str(), code);
    }
    void onMemberJoined(rtmsdk::IChannelMember *member) override { addMember(member->getUserId()); }
    void onGetMembers(rtmsdk::IChannelMember **members, int count, int code) override
    {
        if (code != 0)
            return;
        for (int i = 0; i < count; ++i)
            addMember(members[i]->getUserId());
    }

private:
    template <typename F> void set(F change)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_wake.notify_all();
    }
    void addMember(const char *id)
    {
        const std::string user = id ? id : "";
        if (user != m_user)
            set([this, user] { m_others.insert(user); });
    }
    template <typename F> bool waitFor(F done, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }

    std::string m_user, m_token;
    rtmsdk::IRtmService *m_service = nullptr;
    rtmsdk::IChannel *m_channel = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_loggedIn = false, m_joined = false;
    std::set<std::string> m_others;
};

// Waits for the map (or unmap) of a top-level window of pid of about width x height; returns the
// time it was seen and the window, or a negative time on timeout.
double waitWindow(Display *display, int type, long pid, int width, int height, Window *window,
                  double deadline)
{
    const Window root = DefaultRootWindow(display);
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != type)
                continue;
            const double at = nowMs();
            if (type == UnmapNotify) {
                if (event.xunmap.event == root && event.xunmap.window == *window)
                    return at;
                continue;
            }
            if (event.xmap.event != root)
                continue;
            const Window w = event.xmap.window;
            if (windowPid(display, w) != pid)
                continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, w, &attributes) || std::abs(attributes.width - width) > 4 ||
                std::abs(attributes.height - height) > 4)
                continue;
            *window = w;
            return at;
        }
        const double left = deadline - nowMs();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
    }
}

void drain(Display *display)
{
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: bench_teacher --channel C --user U --token T --pid PID --size WxH [--questions N]\n"
                 "       [--flood-user U --flood-token T [--flood-rate RATE] [--flood-size BYTES]]\n"
                 "       [--timeout S]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    size_t floodSize = 0;
    std::string channel, user, token, floodUser, floodToken;
    long pid = 0;
    int width = 0, height = 0, questions = 20, rate = 200;
    double timeoutS = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--channel")
            channel = value();
        else if (a == "--user")
            user = value();
        else if (a == "--token")
            token = value();
        else if (a == "--pid")
            pid = std::atol(value());
        else if (a == "--size") {
            if (std::sscanf(value(), "%dx%d", &width, &height) != 2)
                usage();
        } else if (a == "--questions")
            questions = std::atoi(value());
        else if (a == "--flood-user")
            floodUser = value();
        else if (a == "--flood-token")
            floodToken = value();
        else if (a == "--flood-rate")
            rate = std::atoi(value());
        else if (a == "--flood-size")
            floodSize = size_t(std::atol(value()));
        else if (a == "--timeout")
            timeoutS = std::atof(value());
        else
            usage();
    }
    if (channel.empty() || user.empty() || token.empty() || pid <= 0 || width <= 0 || rate <= 0)
        usage();

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_teacher: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    Participant teacher(user, token);
    if (!teacher.join(channel, 20000)) {
        std::fprintf(stderr, "bench_teacher: the teacher cannot join %s\n", channel.c_str());
        return 1;
    }
    if (!teacher.waitForOthers(30000)) {
        std::fprintf(stderr, "bench_teacher: no pupil in %s\n", channel.c_str());
        return 1;
    }

    std::unique_ptr<Participant> classmate;
    std::atomic<bool> flooding{false};
    std::atomic<long> floodSent{0};
    std::thread flood;
    if (!floodUser.empty()) {
        classmate = std::make_unique<Participant>(floodUser, floodToken);
        if (!classmate->join(channel, 20000)) {
            std::fprintf(stderr, "bench_teacher: the classmate cannot join %s\n", channel.c_str());
            return 1;
        }
        flooding = true;
        flood = std::thread([&] {
            // On a fixed schedule: a late message is sent at once, never skipped.
            const auto period = std::chrono::nanoseconds(1000000000L / rate);
            auto next = std::chrono::steady_clock::now();
            while (flooding) {
                const long n = floodSent + 1;
                std::string text = "{\"type\":\"CHAT\",\"data\":{\"userId\":\"" + floodUser +
                                   "\",\"text\":\"第" + std::to_string(n) + "条：老师，这道题我会！\"}}";
                if (text.size() + 10 < floodSize)
                    text.insert(text.size() - 2,
                                ",\"pad\":\"" + std::string(floodSize - text.size() - 10, 'x') + "\"");
                if (classmate->send(text) == 0)
                    floodSent = n;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        // The flood reaches the pupil first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    int failures = 0;
    for (int q = 1; q <= questions; ++q) {
        drain(display);
        const std::string id = "bench-" + std::to_string(q);
        const std::string start =
            "{\"type\":\"PROBLEM_START\",\"data\":{\"problemId\":\"" + id +
            "\",\"problemType\":0,\"options\":[\"A\",\"B\",\"C\",\"D\"],\"correct\":[\"B\"]}}";
        Window dialog = 0;
        const double t0 = nowMs();
        if (teacher.send(start) != 0) {
            std::fprintf(stderr, "bench_teacher: PROBLEM_START not sent\n");
            ++failures;
            continue;
        }
        const double shown = waitWindow(display, MapNotify, pid, width, height, &dialog, t0 + timeoutS * 1e3);
        if (shown < 0) {
            std::printf("question %d timeout\n", q);
            ++failures;
        } else {
            std::printf("question %d %.2f\n", q, shown - t0);
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        teacher.send("{\"type\":\"PROBLEM_END\",\"data\":{\"problemId\":\"" + id + "\"}}");
        if (dialog)
            waitWindow(display, UnmapNotify, pid, width, height, &dialog, nowMs() + timeoutS * 1e3);
        // The "answering is over" notice comes and the pupil's program settles before the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }

    if (flood.joinable()) {
        flooding = false;
        flood.join();
        std::printf("sent %ld chat messages\n", floodSent.load());
    }
    XCloseDisplay(display);
    return failures == 0 ? 0 : 1;
}
