/*
 * Connects the Controller to the host interfaces through which the portal, the live windows, the
 * playback windows and the settings dialog ask things of the application. Each adapter class
 * overrides one interface and forwards every call to the Controller member of the same name,
 * through a Controller pointer it neither owns nor checks for null. The live and settings adapters
 * get their device listing, selection and testing from one template base, which derives from the
 * area's own interface. installControllerHosts builds one static instance of each adapter and
 * installs its address, so every later call from an area reaches that same Controller.
 */
#include "controller_hosts.h"

#include "controller.h"
#include "live/livehost.h"
#include "live/threesplitscreenwidget.h"
#include "playback/playbackhost.h"
#include "portal/portalhost.h"
#include "settings/settingshost.h"

// Each area states what it needs of the application in its own host interface; these adapters
// answer with the Controller's operations of the same names.

namespace {

class PortalHostAdapter final : public PortalHost
{
public:
    explicit PortalHostAdapter(Controller *controller) : c(controller) {}

    MainWidget *mainWidget() const override { return c->mainWidget(); }
    void showMainWidget() override { c->showMainWidget(); }
    void hideMainWidget() override { c->hideMainWidget(); }
    void loadMainWidgetUrl(const QString &url) override { c->loadMainWidgetUrl(url); }
    void unloadMainWidgetPage() override { c->unloadMainWidgetPage(); }
    void setBackButtonVisible(bool visible) override { c->setBackButtonVisible(visible); }
    void showLoginWidget() override { c->showLoginWidget(); }
    // This is the one portal call with no Controller method of its own name: an expired login goes
    // down runKickedPath with LessonEnd::LoginExpired as the reason.
    void endExpiredLogin() override { c->runKickedPath(Controller::LessonEnd::LoginExpired); }
    void stopLoginStatusTimer() override { c->stopLoginStatusTimer(); }
    void openSettings() override { c->openSettings(); }
    void beforeClose() override { c->beforeClose(); }
    void closeProgram() override { c->closeProgram(); }
    int liveMode() const override { return c->liveMode(); }
    void setLiveMode(int mode) override { c->setLiveMode(mode); }
    void setDefaultCameraBackground(int theme) override { c->setDefaultCameraBackground(theme); }
    void showDeviceCheck() override { c->showDeviceCheck(); }
    void showTwoSplitScreenPlaybackWidget() override { c->showTwoSplitScreenPlaybackWidget(); }
    void showThreeSplitScreenPlayBackWidget() override { c->showThreeSplitScreenPlayBackWidget(); }
    bool isPlaybackOpen() const override { return c->isPlaybackOpen(); }
    void showPraise() override { c->showPraise(); }
    void showRedPacket(int seconds) override { c->showRedPacket(seconds); }
    void showRedPacketRain(int seconds) override { c->showRedPacketRain(seconds); }

private:
    // Dereferenced directly by every forwarder, so it must be non-null from construction on.
    Controller *c;
};

// The device part that the live windows' and the settings dialog's hosts share.
template <class Host> class DeviceHostAdapter : public Host
{
public:
    explicit DeviceHostAdapter(Controller *controller) : c(controller) {}

    std::vector<DeviceInfo> microphones() const override { return c->microphones(); }
    std::vector<DeviceInfo> speakers() const override { return c->speakers(); }
    std::vector<DeviceInfo> cameras() const override { return c->cameras(); }
    void setMicrophone(const QString &id) override { c->setMicrophone(id); }
    void setSpeaker(const QString &id) override { c->setSpeaker(id); }
    void setCamera(const QString &id) override { c->setCamera(id); }
    // The three test calls that return an int hand back the Controller's result unchanged;
    // testSpeaker returns nothing.
    int testNetwork(bool start) override { return c->testNetwork(start); }
    int testAudio(bool start) override { return c->testAudio(start); }
    void testSpeaker(bool start) override { c->testSpeaker(start); }
    int testVideo(bool start) override { return c->testVideo(start); }
    bool hasEngine() const override { return c->hasEngine(); }

protected:
    // Protected rather than private so that the live and settings adapters forward their own calls
    // through the same pointer.
    Controller *c;
};

// On top of the shared device calls, this adds volumes, hand and chat calls, video-cell window
// ids, page loading, window switching and leaving the lesson.
class LiveHostAdapter final : public DeviceHostAdapter<LiveHost>
{
public:
    explicit LiveHostAdapter(Controller *controller) : DeviceHostAdapter(controller) {}

    int setMicrophoneVolume(int value) override { return c->setMicrophoneVolume(value); }
    int setSpeakerVolume(int value) override { return c->setSpeakerVolume(value); }
    int microphoneVolume() override { return c->microphoneVolume(); }
    int speakerVolume() override { return c->speakerVolume(); }
    void setPlaybackVolume(int value) override { c->setPlaybackVolume(value); }
    void allowHand(const QString &json) override { c->allowHand(json); }
    void cancelHand(const QString &json) override { c->cancelHand(json); }
    void connectChat(const QString &json) override { c->connectChat(json); }
    void disconnectChat(const QString &json) override { c->disconnectChat(json); }
    void hangUp(const QString &json) override { c->hangUp(json); }
    // The Controller files the window id under both the live mode and the unified id, so the
    // three-pane and two-pane windows keep separate entries for the same participant.
    void setVideoCellWinId(int liveMode, const QString &unifiedId, WId winId) override
    {
        c->setVideoCellWinId(liveMode, unifiedId, winId);
    }
    int liveMode() const override { return c->liveMode(); }
    int joinChannel() override { return c->joinChannel(); }
    void loadLiveUrl(const QString &url) override { c->loadLiveUrl(url); }
    void setLessonName(const QString &name) override { c->setLessonName(name); }
    void setPptVideoBackground(int state) override { c->setPptVideoBackground(state); }
    void showThreeSplitWidget() override { c->showThreeSplitWidget(); }
    void showTwoSplitWidget() override { c->showTwoSplitWidget(); }
    void hideLiveBars() override { c->hideLiveBars(); }
    void setWebViewVisible(bool visible) override { c->setWebViewVisible(visible); }
    QWidget *getThreeSplitScreenWidget() const override { return c->getThreeSplitScreenWidget(); }
    ToastManger *getToastManger() const override { return c->getToastManger(); }
    void showMainWidget() override { c->showMainWidget(); }
    void openSettings() override { c->openSettings(); }
    void leaveLesson(LeaveWay way) override { c->leaveLesson(way); }
    void closeProgram() override { c->closeProgram(); }
};

// Only player control and the closing of the replay; it has no device part, so it derives from
// PlaybackHost directly.
class PlaybackHostAdapter final : public PlaybackHost
{
public:
    explicit PlaybackHostAdapter(Controller *controller) : c(controller) {}

    void seekPlayer(float fraction) override { c->seekPlayer(fraction); }
    void pausePlayer() override { c->pausePlayer(); }
    int resumePlayer() override { return c->resumePlayer(); }
    int setPlayerRate(float rate) override { return c->setPlayerRate(rate); }
    void setPlayerVolume(int value) override { c->setPlayerVolume(value); }
    void closeLoadingDialog() override { c->closeLoadingDialog(); }
    void resetPlaybackFlag() override { c->resetPlaybackFlag(); }
    void leaveTwoSplitScreenPlayback() override { c->leaveTwoSplitScreenPlayback(); }

private:
    Controller *c;
};

// The device part again, with only the upgrade path and closing the program added.
class SettingsHostAdapter final : public DeviceHostAdapter<SettingsHost>
{
public:
    explicit SettingsHostAdapter(Controller *controller) : DeviceHostAdapter(controller) {}

    QString upgradePath() const override { return c->upgradePath(); }
    void closeProgram() override { c->closeProgram(); }
};

} // namespace

// Static locals are constructed on the first call only, each bound to that call's Controller;
// every install then receives the address of an object that lasts until the process exits.
void installControllerHosts(Controller *controller)
{
    // The Controller is never destroyed, so neither are these.
    static PortalHostAdapter portal(controller);
    static LiveHostAdapter live(controller);
    static PlaybackHostAdapter playback(controller);
    static SettingsHostAdapter settings(controller);
    PortalHost::install(&portal);
    LiveHost::install(&live);
    PlaybackHost::install(&playback);
    SettingsHost::install(&settings);
}
