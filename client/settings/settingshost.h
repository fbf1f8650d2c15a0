#pragma once

#include "libcorvast.h"

#include <QString>

#include <vector>

// What the settings dialog needs of the application: the engine's device lists, choices and
// tests, and the standing upgrade offer. The application installs its one host when it starts;
// before that there is none and the dialog only keeps its own widgets and stores.
class SettingsHost
{
public:
    static SettingsHost *get() { return s_installed; }
    static void install(SettingsHost *host) { s_installed = host; }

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
    // The packet address of the standing upgrade offer; empty without one.
    virtual QString upgradePath() const = 0;

protected:
    ~SettingsHost() = default;

private:
    inline static SettingsHost *s_installed = nullptr;
};
