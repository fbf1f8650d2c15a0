#pragma once

// What the X server itself says of top-level windows (their stacking and the keyboard focus), and
// the pointer's click as the pupil's hand makes it (XTest). Include after the Qt headers (Xlib's
// macros clash with names Qt uses).

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Position of the window among the root's children, bottom first; -1 when not there.
inline int xStackIndex(Display *x, unsigned long window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == window)
                index = int(i);
        }
        XFree(children);
    }
    return index;
}

// The window that has the keyboard.
inline unsigned long xInputFocus(Display *x)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

// Whether upper is stacked above lower (and there at all).
inline bool xStackedAbove(Display *x, unsigned long upper, unsigned long lower)
{
    const int up = xStackIndex(x, upper);
    return up >= 0 && up > xStackIndex(x, lower);
}

// A click of the X server's pointer at a point of the screen.
inline void xClickAt(Display *x, int screenX, int screenY)
{
    XTestFakeMotionEvent(x, -1, screenX, screenY, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}
