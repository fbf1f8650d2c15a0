#pragma once

#include "live/devicehost.h"

#include <QString>

#include <vector>

// What the settings dialog needs of the application: the devices (DeviceHost) and the standing
// upgrade offer. The application installs its one host when it starts;
// before that there is none and the dialog only keeps its own widgets and stores.
class SettingsHost : public DeviceHost
{
public:
    static SettingsHost *get() { return s_installed; }
    static void install(SettingsHost *host) { s_installed = host; }

    // The packet address of the standing upgrade offer; empty without one.
    virtual QString upgradePath() const = 0;
    // Ends the program through its normal way out: a lesson still open is left first.
    virtual void closeProgram() = 0;

protected:
    ~SettingsHost() = default;

private:
    inline static SettingsHost *s_installed = nullptr;
};
