/*
 * Schedules malloc_trim(0) on the application's event loop after delayMs; without glibc it only
 * marks the delay as unused.
 */
#include "heaptrim.h"

#include <QCoreApplication>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void returnFreedHeapLater(int delayMs)
{
#ifdef __GLIBC__
    QTimer::singleShot(delayMs, QCoreApplication::instance(), []() { malloc_trim(0); });
#else
    Q_UNUSED(delayMs)
#endif
}
