#pragma once

#include "libcorvast.h"
#include "rtcsdk.h"

#include <atomic>
#include <mutex>

class rtcSdkCallback;

// Shows a local-device failure through the installed hook (default: a log line). Any thread.
void reportLocalDeviceError(const char *title, const char *text);
void setLocalDeviceErrorHook(corvast::LocalDeviceErrorHook hook);

// The library's RTC event handler: logs the engine's events in the pupil's language, reports local
// device failures, tracks whether the pupil is in the channel and forwards events to the host.
// Runs on the engine's event thread.
class CAGEngineEventHandler : public rtcsdk::IRtcEngineEventHandler
{
public:
    explicit CAGEngineEventHandler(rtcSdkCallback *callback);

    bool joined() const { return m_joined; }

    void onWarning(int warn, const char *msg) override;
    void onError(int err, const char *msg) override;
    void onJoinChannelSuccess(const char *channel, rtcsdk::uid_t uid, int elapsed) override;
    void onRejoinChannelSuccess(const char *channel, rtcsdk::uid_t uid, int elapsed) override;
    void onLeaveChannel(const rtcsdk::RtcStats &stats) override;
    void onClientRoleChanged(int oldRole, int newRole) override;
    void onUserJoined(rtcsdk::uid_t uid, int elapsed) override;
    void onUserOffline(rtcsdk::uid_t uid, int reason) override;
    void onLastmileQuality(int quality) override;
    void onConnectionLost() override;
    void onRequestToken() override;
    void onTokenPrivilegeWillExpire(const char *token) override;
    void onRtcStats(const rtcsdk::RtcStats &stats) override;
    void onNetworkQuality(rtcsdk::uid_t uid, int txQuality, int rxQuality) override;
    void onLocalAudioStateChanged(int state, int error) override;
    void onRemoteAudioStateChanged(rtcsdk::uid_t uid, int state, int reason, int elapsed) override;
    void onFirstLocalVideoFrame(int width, int height, int elapsed) override;
    void onFirstRemoteVideoFrame(rtcsdk::uid_t uid, int width, int height, int elapsed) override;
    void onUserMuteAudio(rtcsdk::uid_t uid, bool muted) override;
    void onUserMuteVideo(rtcsdk::uid_t uid, bool muted) override;
    void onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void onAudioMixingStateChanged(int state, int error) override;
    void onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void onLocalVideoStateChanged(int state, int error) override;
    void onRemoteVideoStateChanged(rtcsdk::uid_t uid, int state, int reason, int elapsed) override;
    void onConnectionStateChanged(int state, int reason) override;
    void onNetworkTypeChanged(int type) override;

private:
    rtcSdkCallback *const m_callback;
    std::atomic<bool> m_joined{false};
};

// Forwards received video metadata to the host and copies it to the debug output.
class CMetadataObserver : public rtcsdk::IMetadataObserver
{
public:
    void setCallback(rtcSdkCallback *callback);

    int getMaxMetadataSize() override { return 0; }
    bool onReadyToSendMetadata(rtcsdk::Metadata &) override { return false; }
    void onMetadataReceived(const rtcsdk::Metadata &metadata) override;

private:
    std::mutex m_mutex;
    rtcSdkCallback *m_callback = nullptr;
};
