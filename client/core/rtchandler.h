#pragma once

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWidget>

#include <atomic>

#include "coalescedposter.h"
#include "libcorvast.h"

// The program's receiver of the engine's RTC events. Called on the RTC event thread (the device
// lists on the thread that asked for them): it stores the device lists in the Controller, binds
// remote video to the pane registered for its user and repaints that pane, and hands everything
// the windows react to over to the user-interface thread as a UserEvent.
//
// The window table is written on the user-interface thread and read on the event thread, so it and
// the lesson's identifiers sit behind a mutex; the engine pointer is atomic.
//
// Another participant's presence, microphone and video state, and the periodic quality figures,
// reach the Controller coalesced per participant: a participant flapping its presence costs one
// waiting event, and the Controller sees the latest state. Which participants are on air (publish
// as broadcasters, as the RTC service reports them) is kept here for the link-mic handlings.
class RtcHandler : public rtcSdkCallback
{
public:
    RtcHandler();
    virtual ~RtcHandler();

    RtcHandler(const RtcHandler &) = delete;
    RtcHandler &operator=(const RtcHandler &) = delete;

    void init(ClibCorvast *engine, const char *channel, unsigned int hostUserId, unsigned int windowUserId,
              unsigned int videoUserId);
    // The engine object is going away: later callbacks find none and leave the video alone, and its
    // participants' events still waiting are dropped.
    void forgetEngine();

    // Keys: "hostUserId", "windowUserId" (three-pane panes), "cameraId" (two-pane video pane).
    void setWindow(const QString &key, WId window);
    WId window(const QString &key) const;

    // "channel_uid_0", the participant's identity in classroom messages.
    QString unifiedId(unsigned int uid) const;
    // Whether another participant (not the teacher's streams) is on air now.
    bool isOnAir(unsigned int uid) const;

    void onLastmileQuality(int quality) override;
    void onEnumDevice(std::vector<DeviceInfo> microphones, std::vector<DeviceInfo> speakers,
                      std::vector<DeviceInfo> cameras) override;
    void unusedEvent2() override {}
    void unusedEvent3() override {}
    void onRequestToken() override {}
    void onTokenPrivilegeWillExpire(const char *) override {}
    void onJoinChannelSuccess(const char *, unsigned int) override {}
    void unusedEvent7(int, int) override {}
    void onLeaveChannel(unsigned int) override {}
    void unusedEvent9() override {}
    void onFirstLocalVideoFrame(int, int) override {}
    void onLocalAudioStateChanged(int, int) override {}
    void onLocalVideoStateChanged(int state, int error) override;
    void onAudioDeviceStateChanged(const char *, int, int) override {}
    void onVideoDeviceStateChanged(const char *, int, int) override {}
    void unusedEvent15(int) override {}
    void onConnectionLost() override;
    void onConnectionStateChanged(int, int) override {}
    void onClientRoleChanged(int oldRole, int newRole) override;
    void onUserJoined(unsigned int uid) override;
    void onUserOffline(unsigned int uid, int reason) override;
    void unusedEvent21() override {}
    void unusedEvent22(int, int, int) override {}
    void onRemoteAudioStateChanged(unsigned int uid, int state, int reason) override;
    void onRemoteVideoStateChanged(unsigned int uid, int state, int reason) override;
    void onUserMuteAudio(unsigned int, bool) override {}
    void onUserMuteVideo(unsigned int uid, bool muted) override;
    void unusedEvent27(int, int, int, int) override {}
    void onNetworkQuality(unsigned int uid, int txQuality, int rxQuality) override;
    void onRtcStats(unsigned int duration, double cpuAppUsage, double cpuTotalUsage) override;
    void unusedEvent30() override {}
    void unusedEvent31() override {}
    void unusedEvent32() override {}
    void unusedEvent33() override {}
    void onMetadataReceived(const unsigned char *, unsigned int) override {}

private:
    struct Anchors
    {
        unsigned int host = 0;
        unsigned int window = 0;
        unsigned int video = 0;
    };
    Anchors anchors() const;
    void setupRemoteVideo(unsigned int uid, WId window);
    static void repaint(WId window);

    static constexpr int kMaxOnAir = 4096;

    mutable QMutex m_mutex;
    QMap<QString, WId> m_windows;
    QSet<unsigned int> m_onAir;
    CoalescedPoster m_poster;
    Anchors m_anchors;
    QString m_channel;
    std::atomic<ClibCorvast *> m_engine{nullptr};
};
