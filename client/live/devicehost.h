#pragma once

#include "libcorvast.h"

#include <QString>

#include <vector>

// What every window that shows the pupil's devices needs of the application: the engine's device
// lists, the choices and the tests. The device check, the live windows and the settings dialog
// each reach it through their own host.
class DeviceHost
{
public:
    virtual std::vector<DeviceInfo> microphones() const = 0;
    virtual std::vector<DeviceInfo> speakers() const = 0;
    virtual std::vector<DeviceInfo> cameras() const = 0;
    virtual void setMicrophone(const QString &id) = 0;
    virtual void setSpeaker(const QString &id) = 0;
    virtual void setCamera(const QString &id) = 0;
    virtual int testNetwork(bool start) = 0;
    virtual int testAudio(bool start) = 0;
    virtual void testSpeaker(bool start) = 0;
    virtual int testVideo(bool start) = 0;
    virtual bool hasEngine() const = 0;

protected:
    ~DeviceHost() = default;
};
