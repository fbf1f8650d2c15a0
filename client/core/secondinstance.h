#pragma once

class SingleApplication;

// What a second start of the program does: sends "raise_window_noop" to the running instance, shows
// the notice "程序已经在运行中" centred for its two seconds and returns 0, the exit code for main.
int runAsSecondInstance(SingleApplication &app);

extern const char *const alreadyRunningNotice; // "程序已经在运行中"
