#pragma once

// What the X server itself says of top-level windows: their stacking and the keyboard focus. Include
// after the Qt headers (Xlib's macros clash with names Qt uses).

#include <X11/Xlib.h>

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
