#include "crashguard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using SigactionFn = int (*)(int, const struct sigaction *, struct sigaction *);
using SignalFn = sighandler_t (*)(int, sighandler_t);

// The handlers cover exactly this set, and isGuarded checks against it too, so a signal added here
// is also kept once the handlers are locked.
constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t pathCapacity = 4096;

// Everything below is written before the handlers are installed (or swapped in whole through an
// atomic index) and only read inside a handler.
char g_dumpPrefix[pathCapacity];
// Filled through copyText, so a longer suffix is cut to 63 bytes.
char g_dumpSuffix[64];
// Two slots, so setCrashLogFile can fill one while a handler may still be reading the one
// g_logSlot names; -1 in g_logSlot means no log line is written.
char g_logPath[2][pathCapacity];
char g_logText[2][256];
std::atomic<int> g_logSlot{-1};
// Seconds east of UTC, captured outside any handler because addLocalDateTime cannot call
// localtime.
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_locked{false};
// Set to 1 by the first thread that enters crashHandler and never cleared, since the process then
// ends.
std::atomic<int> g_crashing{0};
struct sigaction g_ourAction;
// The 64 KiB stack the handlers run on, so that a thread that has overflowed its own stack can
// still run crashHandler.
alignas(16) char g_altStack[1 << 16];

// Looks up the C library's sigaction once and caches it. RTLD_NEXT skips this file's own
// definition, which would otherwise call itself; __sigaction through RTLD_DEFAULT is tried when
// that lookup fails, and the result is null when both fail.
SigactionFn realSigaction()
{
    static std::atomic<SigactionFn> fn{nullptr};
    SigactionFn f = fn.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<SigactionFn>(dlsym(RTLD_NEXT, "sigaction"));
        if (!f)
            f = reinterpret_cast<SigactionFn>(dlsym(RTLD_DEFAULT, "__sigaction"));
        fn.store(f, std::memory_order_release);
    }
    return f;
}

// Uses the same caching as realSigaction, for signal(), with no fallback name.
SignalFn realSignal()
{
    static std::atomic<SignalFn> fn{nullptr};
    SignalFn f = fn.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<SignalFn>(dlsym(RTLD_NEXT, "signal"));
        fn.store(f, std::memory_order_release);
    }
    return f;
}

bool isGuarded(int sig)
{
    for (int s : guardedSignals) {
        if (s == sig)
            return true;
    }
    return false;
}

// tm_gmtoff of the current local time, for example 3600 one hour east of UTC; 0 when localtime_r
// fails.
long currentUtcOffset()
{
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_gmtoff;
}

// Copies at most capacity - 1 bytes and always terminates: a 100-character text copied into 64
// bytes keeps its first 63.
void copyText(char *dest, size_t capacity, const std::string &text)
{
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// Async-signal-safe helpers: no allocation, no locks, no stdio.
struct Buffer
{
    // Text past sizeof(data) - 1 bytes is dropped, and the buffer stays terminated.
    char data[pathCapacity + 512];
    size_t len = 0;

    void add(const char *s)
    {
        while (*s && len < sizeof(data) - 1)
            data[len++] = *s++;
        data[len] = '\0';
    }
    // Writes the digits into tmp in reverse, pads with zeros up to minDigits, then copies them
    // back in order: 7 with minDigits 2 gives "07", and 0 gives "0" because the do-while emits one
    // digit.
    void addDecimal(unsigned long long v, int minDigits = 1)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < minDigits && n < 24)
            tmp[n++] = '0';
        while (n > 0 && len < sizeof(data) - 1)
            data[len++] = tmp[--n];
        data[len] = '\0';
    }
    // Lowercase hex with a 0x prefix and no padding: 0 gives "0x0" and 255 gives "0xff".
    void addHex(unsigned long long v)
    {
        static const char digits[] = "0123456789abcdef";
        add("0x");
        char tmp[17];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xf];
            v >>= 4;
        } while (v && n < 16);
        while (n > 0 && len < sizeof(data) - 1)
            data[len++] = tmp[--n];
        data[len] = '\0';
    }
};

// Retries after EINTR and continues after partial writes; any other error or a zero-byte write
// stops it silently, since a handler has nowhere to report it.
void writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

// Local "YYYY-MM-DDThh:mm:ss" without localtime(), which may take a lock.
void addLocalDateTime(Buffer &b, long long secs)
{
    // Adding the stored offset first turns the rest into plain UTC arithmetic on local seconds.
    secs += g_utcOffset.load(std::memory_order_relaxed);
    long long days = secs / 86400;
    long long rem = secs % 86400;
    // Division truncates toward zero, so a negative time is moved down one day: -1 becomes day -1
    // with rem 86399, which is 1969-12-31T23:59:59 at offset 0.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // days now counts from 0000-03-01, so each 400-year era of 146097 days begins on a March 1.
    // For secs 0: days 719468 gives era 4, doe 135080, yoe 369, doy 306, mp 10, day 1 and month 1,
    // and the January step below makes the year 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // Years here run from March to February, so January and February belong to the next calendar
    // year.
    if (month <= 2)
        ++year;
    b.addDecimal(static_cast<unsigned long long>(year), 4);
    b.add("-");
    b.addDecimal(static_cast<unsigned long long>(month), 2);
    b.add("-");
    b.addDecimal(static_cast<unsigned long long>(day), 2);
    b.add("T");
    b.addDecimal(static_cast<unsigned long long>(rem / 3600), 2);
    b.add(":");
    b.addDecimal(static_cast<unsigned long long>(rem / 60 % 60), 2);
    b.add(":");
    b.addDecimal(static_cast<unsigned long long>(rem % 60), 2);
}

// Runs on the alternate stack for every guarded signal. It writes the dump, appends the log line,
// then calls _exit, which skips atexit handlers and destructors.
void crashHandler(int sig, siginfo_t *info, void *)
{
    // The first crashing thread writes the dump and ends the process; any other waits for that.
    if (g_crashing.exchange(1)) {
        // Any later crashing thread blocks here until the first thread's _exit ends the process.
        for (;;)
            pause();
    }

    // One timestamp serves the file name, the time field and the log line, so all three agree.
    const long long secs = static_cast<long long>(time(nullptr));
    Buffer path;
    path.add(g_dumpPrefix);
    path.addDecimal(static_cast<unsigned long long>(secs));
    path.add(g_dumpSuffix);

    // O_TRUNC overwrites a dump left by a crash in the same second.
    const int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        Buffer head;
        head.add("signal: ");
        head.addDecimal(static_cast<unsigned long long>(sig));
        head.add(" (");
        head.add(signalName(sig));
        head.add(")\ncode: ");
        // Only the low 16 bits of si_code are written; a null info gives code 0 and fault address
        // 0x0.
        head.addDecimal(static_cast<unsigned long long>(info ? info->si_code & 0xffff : 0));
        head.add("\nfault address: ");
        head.addHex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
        head.add("\nprocess: ");
        head.addDecimal(static_cast<unsigned long long>(getpid()));
        head.add("\nthread: ");
        head.addDecimal(static_cast<unsigned long long>(syscall(SYS_gettid)));
        head.add("\ntime: ");
        head.addDecimal(static_cast<unsigned long long>(secs));
        head.add("\nbacktrace:\n");
        writeAll(fd, head.data, head.len);
        void *frames[64];
        // Takes up to 64 frames; backtrace_symbols_fd writes the symbol lines straight to fd
        // without allocating.
        const int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }

    // The acquire pairs with the release in setCrashLogFile, so the slot's path and text are
    // complete when read; an empty path means no log line.
    const int slot = g_logSlot.load(std::memory_order_acquire);
    if (slot >= 0 && g_logPath[slot][0]) {
        const int logFd = open(g_logPath[slot], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (logFd >= 0) {
            Buffer line;
            addLocalDateTime(line, secs);
            line.add("    ");
            line.add(g_logText[slot]);
            line.add(path.data);
            line.add("\n");
            writeAll(logFd, line.data, line.len);
            close(logFd);
        }
    }
    // Exit status is 128 + sig, for example 139 for SIGSEGV (11).
    _exit(128 + sig);
}

} // namespace

namespace vantrel::system {

bool installCrashHandlers(const std::string &dumpPrefix, const std::string &dumpSuffix)
{
    // Copied into fixed arrays now because the handler must not allocate; longer texts are cut.
    copyText(g_dumpPrefix, sizeof(g_dumpPrefix), dumpPrefix);
    copyText(g_dumpSuffix, sizeof(g_dumpSuffix), dumpSuffix);
    g_utcOffset.store(currentUtcOffset());

    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a handler.
    void *frames[4];
    backtrace(frames, 4);

    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof(g_altStack);
    alt.ss_flags = 0;
    // Registers g_altStack as the calling thread's alternate stack; SA_ONSTACK below makes the
    // handler run on it.
    sigaltstack(&alt, nullptr);

    SigactionFn set = realSigaction();
    // Without the real sigaction nothing is installed and g_installed stays false, so
    // lockCrashHandlers also refuses.
    if (!set)
        return false;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Kept so that the locked sigaction() can report this action as the old one.
    g_ourAction = action;
    bool ok = true;
    // Each signal is tried even after a failure; ok records whether every one succeeded, and
    // g_installed is set either way.
    for (int sig : guardedSignals) {
        if (set(sig, &action, nullptr) != 0)
            ok = false;
    }
    g_installed.store(true);
    return ok;
}

void setCrashLogFile(const std::string &path, const std::string &logText)
{
    // Fill the slot a handler cannot be reading, then publish it.
    static std::atomic<int> next{0};
    // Slots alternate 0, 1, 0, ... from one call to the next.
    const int slot = next.fetch_add(1) % 2;
    // While -1 is published, a crashing handler writes no log line rather than reading half-copied
    // text.
    g_logSlot.store(-1, std::memory_order_release);
    copyText(g_logPath[slot], sizeof(g_logPath[slot]), path);
    copyText(g_logText[slot], sizeof(g_logText[slot]), logText);
    // Refreshed on each call so that a changed local offset is picked up.
    g_utcOffset.store(currentUtcOffset());
    g_logSlot.store(slot, std::memory_order_release);
}

bool lockCrashHandlers()
{
    if (!g_installed.load())
        return false;
    g_locked.store(true);
    return true;
}

bool crashHandlersInstalled()
{
    return g_installed.load();
}

bool crashHandlersLocked()
{
    return g_locked.load();
}

// Builds the same prefix + seconds + suffix as crashHandler: prefix "/tmp/crash-", 42 and suffix
// ".txt" give "/tmp/crash-42.txt".
std::string crashDumpPath(long long secondsSinceEpoch)
{
    return std::string(g_dumpPrefix) + std::to_string(secondsSinceEpoch) + g_dumpSuffix;
}

} // namespace vantrel::system

// Once the handlers are locked, these stand in front of the C library's own functions for the whole
// process (the executable's definitions take precedence over the shared libraries'), so that no
// later code can take a fatal signal away from the crash handler.
extern "C" int sigaction(int sig, const struct sigaction *__restrict act,
                         struct sigaction *__restrict old) noexcept
{
    // While locked, a change to a guarded signal is swallowed: 0 is returned and our action is
    // reported as the old one. Queries with a null act, other signals, and any call before locking
    // go to the real function.
    if (act && g_locked.load(std::memory_order_acquire) && isGuarded(sig)) {
        if (old)
            *old = g_ourAction;
        return 0;
    }
    SigactionFn real = realSigaction();
    // Neither lookup found the C library's function.
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(sig, act, old);
}

extern "C" sighandler_t signal(int sig, sighandler_t handler) noexcept
{
    // While locked, a guarded signal keeps its handler and SIG_DFL is returned as the previous
    // one.
    if (g_locked.load(std::memory_order_acquire) && isGuarded(sig))
        return SIG_DFL;
    SignalFn real = realSignal();
    if (!real) {
        errno = ENOSYS;
        return SIG_ERR;
    }
    return real(sig, handler);
}
