#pragma once

#include "devicehost.h"
#include "libcorvast.h"

#include <QString>
#include <QWidget>

#include <vector>

class ToastManger;

// How the pupil leaves a lesson through the title bar's close: without anything up, with the hand
// raised (the hand is lowered first) or while on air (the link is hung up and reported first).
enum class LeaveWay
{
    Plain,
    HandUp,
    Linked,
};

// What the device check and the live windows need of the application: the engine's devices and
// tests, the link-mic messages, the other windows of a lesson and the ways out of it. The
// application installs its one host when it starts; before that there is none and the windows do
// nothing beyond their own widgets (a window of a Designer form or a web page is built by code
// that has no host to hand over, so the windows look it up).
class LiveHost : public DeviceHost
{
public:
    static LiveHost *get() { return s_installed; }
    static void install(LiveHost *host) { s_installed = host; }

    // The devices' volumes (the lists, choices and tests come with DeviceHost).
    virtual int setMicrophoneVolume(int value) = 0;
    virtual int setSpeakerVolume(int value) = 0;
    virtual int microphoneVolume() = 0;
    virtual int speakerVolume() = 0;
    virtual void setPlaybackVolume(int value) = 0;

    // Link mic: the pupil's messages to the teacher, and the cells the engine draws into.
    virtual void allowHand(const QString &json) = 0;
    virtual void cancelHand(const QString &json) = 0;
    virtual void connectChat(const QString &json) = 0;
    virtual void disconnectChat(const QString &json) = 0;
    virtual void hangUp(const QString &json) = 0;
    virtual void setVideoCellWinId(int liveMode, const QString &unifiedId, WId winId) = 0;

    // The lesson and its windows.
    virtual int liveMode() const = 0;
    virtual int joinChannel() = 0;
    virtual void loadLiveUrl(const QString &url) = 0;
    virtual void setLessonName(const QString &name) = 0;
    virtual void setPptVideoBackground(int state) = 0;
    virtual void showThreeSplitWidget() = 0;
    virtual void showTwoSplitWidget() = 0;
    virtual void hideLiveBars() = 0;
    virtual void setWebViewVisible(bool visible) = 0;
    // The three-pane live window, as the parent of link-mic notices.
    virtual QWidget *getThreeSplitScreenWidget() const = 0;
    virtual ToastManger *getToastManger() const = 0;
    virtual void showMainWidget() = 0;
    virtual void openSettings() = 0;
    virtual void leaveLesson(LeaveWay way) = 0;
    // Ends the program through its normal exit, the lesson left first.
    virtual void closeProgram() = 0;

protected:
    ~LiveHost() = default;

private:
    inline static LiveHost *s_installed = nullptr;
};
