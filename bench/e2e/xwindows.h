// X helpers shared by the end-to-end benchmark programs.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The process that owns a window (its _NET_WM_PID), or -1.
inline long windowPid(Display *display, Window window)
{
    static Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// An X error handler that ignores errors: windows may vanish between an event and a look at them.
inline int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}
