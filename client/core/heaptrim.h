#pragma once

// What the program frees in bulk (a lesson's engine and messages, a released page) glibc keeps in
// its heap; without handing it back, the process stays at its highest. The trim runs from the
// event loop after delayMs, so that what was released with deleteLater or by posted tasks is
// really gone. Does nothing without glibc.
void returnFreedHeapLater(int delayMs = 0);
