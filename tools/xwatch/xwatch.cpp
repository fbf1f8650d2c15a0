// xwatch: the X client of the drivers of the demo and the end-to-end roads.
//
//   xwatch SECONDS NAME   waits until a window named NAME is mapped and prints its id
//   xwatch --windows PID  prints "id x y width height" for each visible window of process PID
//   xwatch --grab FILE    writes the screen as it is now to FILE, a binary PPM picture
//   xwatch --grab FILE SECONDS LOOK...
//                         the same once the screen shows every LOOK (or after SECONDS; exit status
//                         3 then): X,Y=RRGGBB the pixel at X,Y has that colour, X,Y<RRGGBB each of
//                         its channels is below that one's (a window painted and composited, not
//                         only mapped)
//   xwatch --close WINDOW asks the window to close as a window manager does (WM_DELETE_WINDOW)
//
// Waiting, it is told of every map: a notice shown for two seconds is seen however busy the
// machine is, where a poll that walks the window tree now and then can miss it. Windows that go
// away while they are looked at are passed over (the X error is ignored), not taken for a failure
// of the whole look. A grab is one request to the server: quick enough to take a picture of an offer
// the pupil must answer at once, which an image tool that starts, grabs and encodes is not on a
// busy machine.
//
// Exit status: 0 (waiting: with the id on standard output); 1 when no such window was mapped in
// time, or the picture could not be taken or written, or the window to close does not exist; 2 when
// the display cannot be opened or the arguments are wrong; 3 when the picture was taken without the
// look it waited for.

#include "windowclose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int ignoreError(Display *, XErrorEvent *) { return 0; }

bool hasName(Display *display, Window window, const std::string &name)
{
    // _NET_WM_NAME (UTF-8) first, then WM_NAME.
    static Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    static Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success && data) {
        const bool same = type == utf8 && format == 8
            && std::string(reinterpret_cast<char *>(data), count) == name;
        XFree(data);
        if (same)
            return true;
    }
    char *wmName = nullptr;
    if (XFetchName(display, window, &wmName) && wmName) {
        const bool same = name == wmName;
        XFree(wmName);
        return same;
    }
    return false;
}

// The window's children, bottom to top; none when it went away meanwhile.
std::vector<Window> childrenOf(Display *display, Window window)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return {};
    std::vector<Window> list(children, children + count);
    if (children)
        XFree(children);
    return list;
}

bool viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The window or one of its descendants with that name (a window manager may have framed it);
// none when it went away meanwhile. With mappedOnly, only windows that are viewable count.
Window findNamed(Display *display, Window window, const std::string &name, bool mappedOnly)
{
    if (hasName(display, window, name) && (!mappedOnly || viewable(display, window)))
        return window;
    const std::vector<Window> children = childrenOf(display, window);
    for (auto child = children.rbegin(); child != children.rend(); ++child) { // topmost first
        if (const Window found = findNamed(display, *child, name, mappedOnly))
            return found;
    }
    return None;
}

// The process that made the window, as it says itself (_NET_WM_PID); 0 when it does not say.
unsigned long windowPid(Display *display, Window window)
{
    static Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0, pid = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
    }
    return pid;
}

// Prints the visible windows of the process under window, bottom to top.
void listWindows(Display *display, Window root, Window window, unsigned long pid)
{
    XWindowAttributes attributes;
    if (window != root && windowPid(display, window) == pid
        && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        int x = 0, y = 0;
        Window child = None;
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
            std::printf("%lu %d %d %d %d\n", window, x, y, attributes.width, attributes.height);
    }
    for (const Window child : childrenOf(display, window))
        listWindows(display, root, child, pid);
}

// The 8 bits of a colour channel held under mask in a pixel.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / top);
}

// Writes the root window's picture to path as a binary PPM.
int grab(Display *display, Window root, const char *path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return 1;
    XImage *image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "xwatch: the screen could not be read\n");
        return 1;
    }
    std::FILE *file = std::fopen(path, "wb");
    bool written = file != nullptr;
    if (written) {
        std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
        std::vector<unsigned char> row(static_cast<size_t>(image->width) * 3);
        for (int y = 0; y < image->height && written; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                row[size_t(x) * 3] = channel(pixel, image->red_mask);
                row[size_t(x) * 3 + 1] = channel(pixel, image->green_mask);
                row[size_t(x) * 3 + 2] = channel(pixel, image->blue_mask);
            }
            written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
        }
        written = std::fclose(file) == 0 && written;
    }
    XDestroyImage(image);
    if (!written) {
        std::fprintf(stderr, "xwatch: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// A pixel the screen must show: exactly that colour, or each channel below that colour's.
struct Look
{
    int x = 0;
    int y = 0;
    bool below = false;
    unsigned char rgb[3] = {};
};

bool parseLook(const char *text, Look *look)
{
    char sign = 0;
    unsigned int colour = 0;
    int used = 0;
    if (std::sscanf(text, "%d,%d%c%6x%n", &look->x, &look->y, &sign, &colour, &used) != 4 ||
        text[used] != '\0' || std::strlen(text) < 6 || (sign != '=' && sign != '<') || look->x < 0 ||
        look->y < 0)
        return false;
    look->below = sign == '<';
    look->rgb[0] = static_cast<unsigned char>(colour >> 16);
    look->rgb[1] = static_cast<unsigned char>(colour >> 8);
    look->rgb[2] = static_cast<unsigned char>(colour);
    return true;
}

bool shows(Display *display, Window root, const Look &look)
{
    XImage *image = XGetImage(display, root, look.x, look.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const unsigned char rgb[3] = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                  channel(pixel, image->blue_mask)};
    XDestroyImage(image);
    for (int i = 0; i < 3; ++i) {
        if (look.below ? rgb[i] >= look.rgb[i] : rgb[i] != look.rgb[i])
            return false;
    }
    return true;
}

// Until the screen shows every look, or the time is up; false then.
bool waitForLooks(Display *display, Window root, const std::vector<Look> &looks, double seconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        bool all = true;
        for (const Look &look : looks)
            all = all && shows(display, root, look);
        if (all)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        poll(nullptr, 0, 10);
    }
}

// Sends the window the close request of a window manager.
int closeWindow(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "xwatch: no window %lu\n", window);
        return 1;
    }
    return requestWindowClose(display, window) ? 0 : 1;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: xwatch SECONDS NAME | xwatch --windows PID | xwatch --grab FILE [SECONDS LOOK...]"
                 " | xwatch --close WINDOW\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const bool grabbing = std::strcmp(argv[1], "--grab") == 0;
    const bool listing = std::strcmp(argv[1], "--windows") == 0;
    const bool closing = std::strcmp(argv[1], "--close") == 0;
    // The one number of each form: the seconds to wait (for a window, or a grab's looks), the
    // process id or the window id. A plain grab has none.
    const char *numberText = nullptr;
    if (grabbing) {
        if (argc == 4)
            return usage(); // seconds without a look
        if (argc > 4)
            numberText = argv[3];
    } else if (argc != 3) {
        return usage();
    } else {
        numberText = listing || closing ? argv[2] : argv[1];
    }
    double number = 0;
    if (numberText) {
        char *end = nullptr;
        number = std::strtod(numberText, &end);
        if (*end || number < 0)
            return usage();
    }
    std::vector<Look> looks(grabbing && argc > 4 ? argc - 4 : 0);
    for (size_t i = 0; i < looks.size(); ++i) {
        if (!parseLook(argv[4 + i], &looks[i]))
            return usage();
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xwatch: cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    if (grabbing) {
        const bool looked = looks.empty() || waitForLooks(display, root, looks, number);
        if (!looked)
            std::fprintf(stderr, "xwatch: the screen did not show what was waited for; taken as it is\n");
        int status = grab(display, root, argv[2]);
        XCloseDisplay(display);
        if (status == 0 && !looked)
            status = 3;
        return status;
    }
    if (closing) {
        XSetErrorHandler(ignoreError);
        const int status = closeWindow(display, static_cast<Window>(number));
        XCloseDisplay(display);
        return status;
    }
    XSetErrorHandler(ignoreError);
    if (listing) {
        XGrabServer(display); // one consistent look at the tree
        listWindows(display, root, root, static_cast<unsigned long>(number));
        XUngrabServer(display);
        XCloseDisplay(display);
        return 0;
    }
    const double seconds = number;
    const std::string name = argv[2];
    // Told of every map from here on, before looking at what is mapped already: a window mapped
    // while the tree is walked is found one way or the other.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    Window found = findNamed(display, root, name, true);
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    while (found == None) {
        while (found == None && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // A map of a top-level window (or of the frame round one): it was shown, even if it has
            // gone again by the time it is looked at.
            if (event.type == MapNotify)
                found = findNamed(display, event.xmap.window, name, false);
        }
        if (found != None)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left));
    }
    XCloseDisplay(display);
    if (found == None)
        return 1;
    std::printf("%lu\n", found);
    return 0;
}
