#pragma once

#include <QSet>
#include <QStringList>
#include <QVector>

// Calls that libMirrow makes into libvlc, seen by the entry points that libvlcspy.cpp interposes
// (calls libvlc makes into itself are not counted). Each call is passed on to the real libvlc
// unless a failure is asked for. The test program must export its symbols (ENABLE_EXPORTS).
struct LibvlcSpy
{
    QStringList instanceArgs;
    QStringList mediaOptions;
    QVector<unsigned int> xwindows;
    QVector<float> rates;
    QVector<int> volumes;
    QVector<float> positions;
    // "play" and "pause" in the order the player asked for them.
    QStringList transport;
    // Instances made, and of those the ones released (each once).
    int instancesCreated = 0;
    int instancesReleased = 0;
    QSet<void *> liveInstances;
    int mediaCreated = 0;
    int mediaReleased = 0;
    int playersCreated = 0;
    int playersReleased = 0;
    int handlersAttached = 0;
    int handlersDetached = 0;

    bool failNew = false;
    bool failMedia = false;
    bool failPlayer = false;
    bool failPlay = false;

    static LibvlcSpy &get();
    void reset() { *this = LibvlcSpy(); }
};
