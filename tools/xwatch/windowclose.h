#pragma once

// The close request of a window manager (Alt+F4, a close button in the frame, the taskbar's close):
// a WM_PROTOCOLS client message naming WM_DELETE_WINDOW. The program decides what closing means;
// the window is not destroyed. Used by the drivers of the end-to-end roads, their benchmarks and
// the tests that close the program's windows as a pupil's desktop would.

#include <X11/Xlib.h>

// Sends the request and waits until the X server has it; false when it could not be sent.
inline bool requestWindowClose(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}
