// bench_teacher: the teacher's side of the question-latency benchmark (bench/run). It logs in to the
// classroom broker (VANTREL_BROKER) with the stand-in RTM SDK as the lesson's teacher, waits for a
// pupil in the channel, and then, QUESTIONS times, sends "PROBLEM_START" to the channel and times
// until the pupil's question dialog is mapped on the X display (MapNotify of a top-level window of
// the pupil's process of the dialog's size), then ends the question with "PROBLEM_END". With a
// flood user it also has a classmate send chat messages to the channel at RATE per second
// throughout, as a busy class does.
//
// It also times the question's way through the pupil's program, stage by stage, from outside:
//   received  the engine library's log line for that question (--sdk-log: its own timestamp, to the
//             microsecond, against the wall clock at sending);
//   LABEL     a line containing TEXT appended to the program's log (--log, --mark LABEL=TEXT; the
//             time the line was written, seen through inotify), the first after sending;
//   mapped    the dialog mapped (MapNotify);
//   painted   the first drawing inside the mapped dialog (DAMAGE extension on the root window).
//
//   bench_teacher --channel C --user U --token T --pid PUPIL_PID --size WxH [--questions N]
//                 [--flood-user U --flood-token T [--flood-rate RATE] [--flood-size BYTES]] [--timeout S]
//                 [--sdk-log FILE] [--log FILE [--mark LABEL=TEXT]...]
//
// Prints one line per question with its milliseconds, then "sent N chat messages" when flooding,
// then one "stages" line per question: "stages Q received=MS LABEL=MS... mapped=MS painted=MS",
// each time since sending, "-" for a stage not seen.

#include "rtmsdk.h"

#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

// The DAMAGE protocol by hand; Xlib's internals define min and max.
#include <X11/Xlibint.h>
#include <X11/extensions/damageproto.h>
#undef min
#undef max

namespace {

// The application id Vantrel uses against the test service.
const char kAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The wall clock, which the engine library's log lines are stamped with.
double wallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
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

// Lines appended to the program's log, watched with inotify: the time each mark's text is first
// seen after arm().
class LogWatch
{
public:
    bool open(const std::string &path, std::vector<std::pair<std::string, std::string>> marks)
    {
        m_marks = std::move(marks);
        m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_file < 0)
            return false;
        ::lseek(m_file, 0, SEEK_END);
        m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_notify >= 0 && inotify_add_watch(m_notify, path.c_str(), IN_MODIFY) >= 0;
    }
    ~LogWatch()
    {
        if (m_file >= 0)
            ::close(m_file);
        if (m_notify >= 0)
            ::close(m_notify);
    }
    int fd() const { return m_notify; }
    const std::vector<std::pair<std::string, std::string>> &marks() const { return m_marks; }

    // Forgets what was read so far; marks count from now.
    void arm()
    {
        read();
        m_seen.assign(m_marks.size(), -1);
    }
    // Reads what was appended; call when fd() is readable (or any time).
    void read()
    {
        if (m_notify < 0)
            return;
        char events[4096];
        while (::read(m_notify, events, sizeof events) > 0) {
        }
        const double at = nowMs();
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(m_file, buffer, sizeof buffer)) > 0) {
            m_pending.append(buffer, size_t(n));
            size_t end;
            while ((end = m_pending.find('\n')) != std::string::npos) {
                for (size_t i = 0; i < m_marks.size() && i < m_seen.size(); ++i) {
                    const size_t found = m_pending.find(m_marks[i].second);
                    if (m_seen[i] < 0 && found != std::string::npos && found < end)
                        m_seen[i] = at;
                }
                m_pending.erase(0, end + 1);
            }
        }
    }
    double seen(size_t i) const { return i < m_seen.size() ? m_seen[i] : -1; }

private:
    int m_file = -1, m_notify = -1;
    std::string m_pending;
    std::vector<std::pair<std::string, std::string>> m_marks;
    std::vector<double> m_seen;
};

// Drawing on the screen, through the DAMAGE extension (by its protocol: its client library's
// headers are not needed): raw rectangles of every drawing on the root window and its children.
int g_damageEvent = -1;

struct DamageEvent
{
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display *display;
    short x, y;
    unsigned short width, height;
};

Bool damageWireToEvent(Display *display, XEvent *event, xEvent *wire)
{
    const auto *w = reinterpret_cast<const xDamageNotifyEvent *>(wire);
    auto *e = reinterpret_cast<DamageEvent *>(event);
    e->type = w->type & 0x7f;
    e->serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply *>(wire));
    e->sendEvent = (w->type & 0x80) != 0;
    e->display = display;
    e->x = short(w->geometry.x + w->area.x);
    e->y = short(w->geometry.y + w->area.y);
    e->width = w->area.width;
    e->height = w->area.height;
    return True;
}

bool watchDamage(Display *dpy)
{
    // GetReq names the connection dpy.
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "DAMAGE", &opcode, &event, &error))
        return false;
    XESetWireToEvent(dpy, event + XDamageNotify, damageWireToEvent);

    LockDisplay(dpy);
    xDamageQueryVersionReq *query;
    GetReq(DamageQueryVersion, query);
    query->reqType = CARD8(opcode);
    query->damageReqType = X_DamageQueryVersion;
    query->majorVersion = 1;
    query->minorVersion = 1;
    xDamageQueryVersionReply reply;
    const bool versioned = _XReply(dpy, reinterpret_cast<xReply *>(&reply), 0, xTrue);
    if (versioned) {
        xDamageCreateReq *create;
        GetReq(DamageCreate, create);
        create->reqType = CARD8(opcode);
        create->damageReqType = X_DamageCreate;
        create->damage = CARD32(XAllocID(dpy));
        create->drawable = CARD32(DefaultRootWindow(dpy));
        create->level = XDamageReportRawRectangles;
    }
    UnlockDisplay(dpy);
    SyncHandle();
    if (versioned)
        g_damageEvent = event + XDamageNotify;
    return versioned;
}

// What one question's way through the pupil's program took.
struct Stages
{
    double sentWall = 0; // wall clock at sending
    double sent = 0;     // monotonic at sending
    double mapped = -1;  // monotonic
    double painted = -1; // monotonic
    std::vector<double> marks;
    XRectangle dialog{}; // where the dialog is on the screen, once mapped
};

// Waits for the map (or unmap) of a top-level window of pid of about width x height; returns the
// time it was seen and the window, or a negative time on timeout.
double waitWindow(Display *display, int type, long pid, int width, int height, Window *window,
                  double deadline, LogWatch *log = nullptr, Stages *stages = nullptr)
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
            if (stages) {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child);
                stages->dialog = XRectangle{short(x), short(y), (unsigned short)(attributes.width),
                                            (unsigned short)(attributes.height)};
                stages->mapped = at;
            }
            return at;
        }
        const double left = deadline - nowMs();
        if (left <= 0)
            return -1;
        pollfd p[2] = {{fd, POLLIN, 0}, {log ? log->fd() : -1, POLLIN, 0}};
        poll(p, 2, static_cast<int>(left < 50 ? left : 50));
        if (log && (p[1].revents & POLLIN))
            log->read();
    }
}

bool overlaps(const DamageEvent &d, const XRectangle &r)
{
    return d.width > 0 && d.height > 0 && d.x < r.x + int(r.width) && r.x < d.x + int(d.width) &&
           d.y < r.y + int(r.height) && r.y < d.y + int(d.height);
}

// The first drawing inside the mapped dialog, until the deadline. The dialog stays on the screen
// meanwhile (the question ends later), so nothing else needs to be seen.
void watchPaint(Display *display, Stages *stages, double deadline)
{
    if (g_damageEvent < 0)
        return;
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == g_damageEvent &&
                overlaps(reinterpret_cast<const DamageEvent &>(event), stages->dialog)) {
                stages->painted = nowMs();
                return;
            }
        }
        const double left = deadline - nowMs();
        if (left <= 0)
            return;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 50 ? left : 50) + 1);
    }
}

// The engine library's log stamps, "I20261213 17:48:08.223359 ...", as wall-clock milliseconds.
double glogStampMs(const std::string &line)
{
    int year, month, day, hour, minute, second, micros;
    if (std::sscanf(line.c_str() + 1, "%4d%2d%2d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second,
                    &micros) != 7)
        return -1;
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return double(mktime(&t)) * 1e3 + micros / 1e3;
}

// The engine library's receive times of each question's "PROBLEM_START", by its problem id (the
// same ids come again in every run against the same program).
std::map<std::string, std::vector<double>> receivedStarts(const std::string &path)
{
    std::map<std::string, std::vector<double>> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"PROBLEM_START\"") == std::string::npos)
            continue;
        const size_t id = line.find("\"problemId\":\"");
        if (id == std::string::npos)
            continue;
        const size_t from = id + 13, to = line.find('"', from);
        if (to != std::string::npos)
            times[line.substr(from, to - from)].push_back(glogStampMs(line));
    }
    return times;
}

// The first of the times at or after the sending (the log's stamps are to the microsecond).
double firstSince(const std::vector<double> &times, double since)
{
    double first = -1;
    for (double t : times) {
        if (t >= since - 0.001 && (first < 0 || t < first))
            first = t;
    }
    return first;
}

std::string msText(double at, double since)
{
    if (at < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", at - since);
    return text;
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
                 "       [--timeout S] [--sdk-log FILE] [--log FILE [--mark LABEL=TEXT]...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    size_t floodSize = 0;
    std::string channel, user, token, floodUser, floodToken, sdkLog, programLog;
    std::vector<std::pair<std::string, std::string>> marks;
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
        else if (a == "--sdk-log")
            sdkLog = value();
        else if (a == "--log")
            programLog = value();
        else if (a == "--mark") {
            const std::string mark = value();
            const size_t eq = mark.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == mark.size())
                usage();
            marks.emplace_back(mark.substr(0, eq), mark.substr(eq + 1));
        } else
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
    if (!watchDamage(display))
        std::fprintf(stderr, "bench_teacher: no DAMAGE extension; no paint times\n");
    std::unique_ptr<LogWatch> log;
    if (!programLog.empty()) {
        log = std::make_unique<LogWatch>();
        if (!log->open(programLog, marks)) {
            std::fprintf(stderr, "bench_teacher: cannot watch %s\n", programLog.c_str());
            log.reset();
        }
    }
    std::vector<Stages> stages;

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
        if (log)
            log->arm();
        const std::string id = "bench-" + std::to_string(q);
        const std::string start =
            "{\"type\":\"PROBLEM_START\",\"data\":{\"problemId\":\"" + id +
            "\",\"problemType\":0,\"options\":[\"A\",\"B\",\"C\",\"D\"],\"correct\":[\"B\"]}}";
        Window dialog = 0;
        Stages stage;
        const double t0 = nowMs();
        stage.sent = t0;
        stage.sentWall = wallMs();
        if (teacher.send(start) != 0) {
            std::fprintf(stderr, "bench_teacher: PROBLEM_START not sent\n");
            ++failures;
            stages.push_back(stage);
            continue;
        }
        const double shown = waitWindow(display, MapNotify, pid, width, height, &dialog, t0 + timeoutS * 1e3,
                                        log.get(), &stage);
        if (shown < 0) {
            std::printf("question %d timeout\n", q);
            ++failures;
        } else {
            std::printf("question %d %.2f\n", q, shown - t0);
        }
        std::fflush(stdout);
        if (shown >= 0)
            watchPaint(display, &stage, shown + 300);
        if (log) {
            log->read();
            for (size_t i = 0; i < log->marks().size(); ++i)
                stage.marks.push_back(log->seen(i));
        }
        stages.push_back(stage);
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

    // The engine library writes its log lines in batches, at the latest a second after the next.
    std::map<std::string, std::vector<double>> received;
    if (!sdkLog.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        teacher.send("{\"type\":\"PROBLEM_END\",\"data\":{\"problemId\":\"bench-flush\"}}");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        received = receivedStarts(sdkLog);
    }
    for (size_t q = 0; q < stages.size(); ++q) {
        const Stages &st = stages[q];
        const auto got = received.find("bench-" + std::to_string(q + 1));
        std::printf(
            "stages %zu received=%s", q + 1,
            got == received.end() ? "-" : msText(firstSince(got->second, st.sentWall), st.sentWall).c_str());
        for (size_t i = 0; i < marks.size(); ++i)
            std::printf(" %s=%s", marks[i].first.c_str(),
                        msText(i < st.marks.size() ? st.marks[i] : -1, st.sent).c_str());
        std::printf(" mapped=%s painted=%s\n", msText(st.mapped, st.sent).c_str(),
                    msText(st.painted, st.sent).c_str());
    }
    XCloseDisplay(display);
    return failures == 0 ? 0 : 1;
}
