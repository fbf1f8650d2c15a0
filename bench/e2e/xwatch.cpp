// bench_xwatch: times what a pupil sees on the X display, for the end-to-end benchmarks (bench/run).
//
//   bench_xwatch map [--size WxH] [--timeout S] [--keep] -- PROGRAM [ARGS...]
//       Starts PROGRAM and prints the milliseconds from just before its start to the MapNotify of
//       its first top-level window (of that size, a few pixels either way, when --size is given).
//       Then closes that window as a window manager's close button does (WM_DELETE_WINDOW) and
//       waits for the program to end (SIGTERM after 10 s), unless --keep, which leaves it running
//       and prints its process id on a second line.
//   bench_xwatch frame (--click X,Y | --go-stdin) [--timeout S] [-- PROGRAM [ARGS...]]
//       --click: a pointer click at X,Y (XTest); --go-stdin: PROGRAM is started first, allowed to
//       prepare until it prints a line, and then sent the line "go". Prints the milliseconds from
//       the click (or the "go") until a video frame is on the screen: a magenta area (the colour of
//       the benchmark's clip) of at least 64x64 pixels anywhere on the root window. PROGRAM is
//       ended at the end.
//   bench_xwatch close --pid PID --size WxH
//       Closes the topmost mapped top-level window of process PID of that size as a window
//       manager's close button does; exits 1 when there is none.
//   bench_xwatch magenta
//       Exits 0 when a video frame of the benchmark's clip is on the screen, else 1.
// Timing uses CLOCK_MONOTONIC. Prints "timeout" and exits 1 when the event does not come.

#include "windowclose.h"
#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: bench_xwatch map [--size WxH] [--timeout S] [--keep] -- PROGRAM [ARGS...]\n"
                 "       bench_xwatch frame (--click X,Y | --go-stdin) [--timeout S] [-- PROGRAM...]\n");
    std::exit(2);
}

struct Child
{
    pid_t pid = -1;
    int toChild = -1;   // its standard input (--go-stdin)
    int fromChild = -1; // its standard output (--go-stdin)
};

Child start(char **argv, bool piped)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (piped && (pipe(in) != 0 || pipe(out) != 0)) {
        std::perror("pipe");
        std::exit(1);
    }
    Child child;
    child.pid = fork();
    if (child.pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child.pid == 0) {
        // The program's own output goes with ours to the error stream: our output is the figures,
        // and a program left running must not hold the reader of our output open.
        if (!piped)
            dup2(2, 1);
        if (piped) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
        }
        execvp(argv[0], argv);
        std::fprintf(stderr, "bench_xwatch: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    if (piped) {
        close(in[0]);
        close(out[1]);
        child.toChild = in[1];
        child.fromChild = out[0];
    }
    return child;
}

void stop(const Child &child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid)
            return;
        usleep(10000);
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
}

// Closes the window, then waits for the program to end. A program ended by a signal would leave its
// single-instance lock behind for the next start to clear.
void closeAndWait(Display *display, Window window, const Child &child)
{
    requestWindowClose(display, window);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid)
            return;
        usleep(10000);
    }
    std::fprintf(stderr, "bench_xwatch: the program did not end on close; ending it\n");
    stop(child);
}

// The display named by DISPLAY, with X errors ignored (windows come and go while they are
// watched); null, said on stderr, when there is none.
Display *openWatchedDisplay()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_xwatch: no display\n");
        return nullptr;
    }
    XSetErrorHandler(ignoreErrors);
    return display;
}

int runMap(int argc, char **argv)
{
    int width = 0, height = 0;
    double timeoutS = 60;
    bool keep = false;
    int i = 0;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                usage();
        } else if (a == "--timeout" && i + 1 < argc) {
            timeoutS = std::atof(argv[++i]);
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--") {
            ++i;
            break;
        } else {
            usage();
        }
    }
    if (i >= argc)
        usage();

    Display *display = openWatchedDisplay();
    if (!display)
        return 1;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double t0 = nowMs();
    const Child child = start(argv + i, false);
    const int fd = ConnectionNumber(display);
    double mappedAt = -1;
    Window mapped = 0;
    while (mappedAt < 0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect)
                continue;
            const double at = nowMs();
            const Window window = event.xmap.window;
            if (windowPid(display, window) != child.pid)
                continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes))
                continue;
            if (width > 0 &&
                (std::abs(attributes.width - width) > 4 || std::abs(attributes.height - height) > 4))
                continue;
            mappedAt = at;
            mapped = window;
            break;
        }
        if (mappedAt >= 0)
            break;
        const double left = t0 + timeoutS * 1e3 - nowMs();
        int status = 0;
        if (left <= 0 || waitpid(child.pid, &status, WNOHANG) == child.pid) {
            std::printf("timeout\n");
            stop(child);
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    }
    std::printf("%.1f\n", mappedAt - t0);
    std::fflush(stdout);
    if (keep) {
        std::printf("%d\n", child.pid);
        std::fflush(stdout);
    } else {
        closeAndWait(display, mapped, child);
    }
    XCloseDisplay(display);
    return 0;
}

// The root window's pixels, through shared memory when the server offers it.
class ScreenPixels
{
public:
    explicit ScreenPixels(Display *display) : m_display(display)
    {
        const int screen = DefaultScreen(display);
        m_width = DisplayWidth(display, screen);
        m_height = DisplayHeight(display, screen);
        if (XShmQueryExtension(display)) {
            m_image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                      ZPixmap, nullptr, &m_shm, m_width, m_height);
            if (m_image) {
                m_shm.shmid =
                    shmget(IPC_PRIVATE, m_image->bytes_per_line * m_image->height, IPC_CREAT | 0600);
                m_shm.shmaddr = m_image->data = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
                m_shm.readOnly = False;
                XShmAttach(display, &m_shm);
                XSync(display, False);
                shmctl(m_shm.shmid, IPC_RMID, nullptr);
            }
        }
    }
    ~ScreenPixels()
    {
        if (m_image) {
            XShmDetach(m_display, &m_shm);
            XDestroyImage(m_image);
            shmdt(m_shm.shmaddr);
        }
    }
    // Whether a magenta block of at least 64x64 pixels is on the screen (sampled every 16 pixels).
    bool magentaShown()
    {
        XImage *image = m_image;
        XImage *owned = nullptr;
        if (m_image) {
            if (!XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, 0, 0, AllPlanes))
                return false;
        } else {
            owned = XGetImage(m_display, DefaultRootWindow(m_display), 0, 0, m_width, m_height, AllPlanes,
                              ZPixmap);
            if (!owned)
                return false;
            image = owned;
        }
        constexpr int step = 16;
        const int columns = m_width / step, rows = m_height / step;
        std::vector<int> run(columns, 0); // vertical run of magenta samples ending at this row
        bool found = false;
        for (int r = 0; r < rows && !found; ++r) {
            int across = 0;
            for (int c = 0; c < columns; ++c) {
                const unsigned long pixel = XGetPixel(image, c * step, r * step);
                const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
                const bool magenta = red > 190 && blue > 190 && green < 80;
                run[c] = magenta ? run[c] + 1 : 0;
                across = run[c] >= 4 ? across + 1 : 0;
                if (across >= 4) {
                    found = true;
                    break;
                }
            }
        }
        if (owned)
            XDestroyImage(owned);
        return found;
    }

private:
    Display *m_display;
    int m_width = 0, m_height = 0;
    XImage *m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

int runFrame(int argc, char **argv)
{
    int x = -1, y = -1;
    bool goStdin = false;
    double timeoutS = 60;
    int i = 0;
    char **program = nullptr;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--click" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2)
                usage();
        } else if (a == "--go-stdin") {
            goStdin = true;
        } else if (a == "--timeout" && i + 1 < argc) {
            timeoutS = std::atof(argv[++i]);
        } else if (a == "--") {
            program = argv + i + 1;
            break;
        } else {
            usage();
        }
    }
    if ((x < 0) == !goStdin || (goStdin && (!program || !*program)))
        usage();

    Display *display = openWatchedDisplay();
    if (!display)
        return 1;
    ScreenPixels screen(display);
    if (screen.magentaShown()) {
        std::fprintf(stderr, "bench_xwatch: magenta is on the screen before the start\n");
        return 1;
    }

    Child child;
    if (program && *program)
        child = start(program, goStdin);
    double t0 = 0;
    if (goStdin) {
        // The program says when it is ready; then the clock starts.
        char line[256];
        FILE *out = fdopen(child.fromChild, "r");
        if (!out || !std::fgets(line, sizeof line, out)) {
            std::printf("timeout\n");
            stop(child);
            return 1;
        }
        t0 = nowMs();
        if (write(child.toChild, "go\n", 3) != 3) {
            stop(child);
            return 1;
        }
    } else {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
            std::fprintf(stderr, "bench_xwatch: no XTest extension\n");
            return 1;
        }
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        usleep(50000);
        t0 = nowMs();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    double shownAt = -1;
    while (nowMs() - t0 < timeoutS * 1e3) {
        if (screen.magentaShown()) {
            shownAt = nowMs();
            break;
        }
        usleep(2000);
    }
    stop(child);
    if (shownAt < 0) {
        std::printf("timeout\n");
        return 1;
    }
    std::printf("%.1f\n", shownAt - t0);
    return 0;
}

int runClose(int argc, char **argv)
{
    long pid = 0;
    int width = 0, height = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pid" && i + 1 < argc)
            pid = std::atol(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                usage();
        } else
            usage();
    }
    if (pid <= 0 || width <= 0)
        usage();
    Display *display = openWatchedDisplay();
    if (!display)
        return 1;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool closed = false;
    // The root's children come bottom to top: the topmost match is the one shown last.
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = count; i-- > 0 && !closed;) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable || std::abs(attributes.width - width) > 4 ||
                std::abs(attributes.height - height) > 4 || windowPid(display, children[i]) != pid)
                continue;
            requestWindowClose(display, children[i]);
            closed = true;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return closed ? 0 : 1;
}

int runMagenta()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    bool shown = false;
    {
        ScreenPixels screen(display);
        shown = screen.magentaShown();
    }
    XCloseDisplay(display);
    return shown ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        usage();
    signal(SIGPIPE, SIG_IGN);
    const std::string command = argv[1];
    if (command == "map")
        return runMap(argc - 2, argv + 2);
    if (command == "frame")
        return runFrame(argc - 2, argv + 2);
    if (command == "close")
        return runClose(argc - 2, argv + 2);
    if (command == "magenta")
        return runMagenta();
    usage();
}
