#pragma once

#include <QString>

class MainWidget;

// What the login window, the main window and the page bridge need of the application: the other
// long-lived windows, the live mode of the lesson being entered, and the program's close. The
// application installs its one host when it starts; before that there is none and the portal only
// acts on its own widgets. The bridges are made per page load, by pages of several areas, so they
// look the host up rather than have it handed over.
class PortalHost
{
public:
    static PortalHost *get() { return s_installed; }
    static void install(PortalHost *host) { s_installed = host; }

    virtual MainWidget *mainWidget() const = 0;
    virtual void showMainWidget() = 0;
    virtual void hideMainWidget() = 0;
    virtual void loadMainWidgetUrl(const QString &url) = 0;
    virtual void unloadMainWidgetPage() = 0;
    virtual void setBackButtonVisible(bool visible) = 0;
    virtual void showLoginWidget() = 0;
    // The service no longer takes the login: it ends (a lesson in it left, a replay closed) and the
    // login window shows.
    virtual void endExpiredLogin() = 0;
    virtual void stopLoginStatusTimer() = 0;
    virtual void openSettings() = 0;
    virtual void beforeClose() = 0;
    // Ends the program, a lesson still open left first.
    virtual void closeProgram() = 0;

    // Entering a lesson or a replay.
    virtual int liveMode() const = 0;
    virtual void setLiveMode(int mode) = 0;
    virtual void setDefaultCameraBackground(int theme) = 0;
    virtual void showDeviceCheck() = 0;
    virtual void showTwoSplitScreenPlaybackWidget() = 0;
    virtual void showThreeSplitScreenPlayBackWidget() = 0;
    // While a replay is open or loading, no other opens.
    virtual bool isPlaybackOpen() const = 0;

    // What the course pages ask for during a lesson.
    virtual void showPraise() = 0;
    virtual void showRedPacket(int seconds) = 0;
    virtual void showRedPacketRain(int seconds) = 0;

protected:
    ~PortalHost() = default;

private:
    inline static PortalHost *s_installed = nullptr;
};
