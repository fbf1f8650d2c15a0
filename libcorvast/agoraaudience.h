#pragma once

#include "agengineeventhandler.h"
#include "libcorvast.h"
#include "rtcsdk.h"
#include "rtmsdk.h"
#include "rtmwrap.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine wrapper behind ClibCorvast: keeps the lesson's identifiers, owns the event handlers and
// holds the RTC engine, its device managers and the RTM service and channel.
//
// Threads: the host calls on its UI thread, and a few operations (remote video, mutes, the RTM
// channel join) also from the SDKs' event threads. m_mutex guards the SDK pointers and is held only
// to read or swap them, never during an SDK call: a call may block (a broker far away) and an SDK
// event that calls in meanwhile must not wait for it. An SdkCall pins the objects for one call;
// a release takes the pointer away first and then waits until no call is in the SDK.
class AgoraAudience
{
public:
    AgoraAudience(const char *appId, const char *channel, int studentId, int rtmUserId, int hostUserId,
                  int windowUserId, int videoUserId, const char *rtcToken, const char *rtmToken,
                  rtcSdkCallback *rtcCallback, rtmSdkCallback *rtmCallback);
    // Leaves and releases whatever is still held, then deletes the handlers.
    ~AgoraAudience();

    AgoraAudience(const AgoraAudience &) = delete;
    AgoraAudience &operator=(const AgoraAudience &) = delete;

    int rtcInit();
    int rtcRelease();
    int rtcJoinChannel();
    int rtcLeaveChannel();
    int rtcSetClientRole(bool audience, bool enableLocalVideo);
    int rtcSetupLocalVideo(corvast::WindowHandle window);
    int rtcSetupRemoteVideo(int uid, corvast::WindowHandle window);
    int rtcAdjustPlaybackSignalVolume(int volume);
    int muteVideo(bool mute);
    int muteAudio(bool mute);
    int playAudio(const char *path);

    int enumDevices();
    int setMacphone(const char *deviceId);
    int setSpeaker(const char *deviceId);
    int setCamera(const char *deviceId);
    int setMacphoneVolume(int volume);
    int setSpeakerVolume(int volume);
    int getMacphoneVolume(int &volume);
    int getSpeakerVolume(int &volume);
    int getMacphoneMute(bool &mute);
    int getSpeakerMute(bool &mute);
    int setMacphoneMute(bool mute);
    int setSpeakerMute(bool mute);
    int testNetwork(bool start);
    int testAudio(bool start);
    int testVideo(bool start, corvast::WindowHandle window);
    int testSpeaker(const char *path);

    int rtmLogin();
    int rtmLogout();
    int rtmJoinChannel();
    int rtmLeaveChannel();
    int rtmGetMembers();
    int rtmSendMessage(long long &messageId, const char *text);
    int rtmSendMessageToPeer(long long &messageId, const char *peerId, const char *text);
    int allowHand(const char *json);
    int cancelHand(const char *json);
    int connectChat(const char *json, bool toPeer);
    int disconnectChat(const char *json);
    int rejectChat(const char *json);

    // The result of an operation that needs an engine (or device manager) when there is none.
    static constexpr int kNoEngine = -6;

private:
    struct ManagerRelease
    {
        template <typename T> void operator()(T *manager) const { manager->release(); }
    };
    using AudioManager = std::unique_ptr<rtcsdk::IAudioDeviceManager, ManagerRelease>;
    using VideoManager = std::unique_ptr<rtcsdk::IVideoDeviceManager, ManagerRelease>;

    struct SdkCall;
    int sendPeerAction(const char *json, int action);
    int sendPeer(long long &messageId, const char *peerId, const char *text, int action, bool &recorded);
    int setClientRole(rtcsdk::IRtcEngine *engine, int role);
    // Waits until no SdkCall is in progress; never from inside one.
    void waitForCalls();

    // Lesson identifiers (constant after construction)
    std::string m_appId;
    std::string m_channel;
    std::string m_rtcToken;
    std::string m_rtmToken;
    int m_studentId = 0;
    int m_rtmUserId = 0;
    int m_hostUserId = 0;
    int m_windowUserId = 0;
    int m_videoUserId = 0;
    std::string m_peerId;
    std::string m_sdkLogDir;
    std::string m_timeStamp;

    rtcSdkCallback *m_rtcCallback = nullptr;
    std::unique_ptr<CAGEngineEventHandler> m_rtcHandler;
    std::unique_ptr<CRTMCallBack> m_rtmHandler;
    CMetadataObserver m_metadataObserver;

    std::mutex m_mutex;
    std::condition_variable m_callsDone;
    int m_calls = 0;
    rtcsdk::IRtcEngine *m_engine = nullptr;
    AudioManager m_recordingManager;
    AudioManager m_playbackManager;
    VideoManager m_videoManager;
    rtmsdk::IRtmService *m_rtmService = nullptr;
    rtmsdk::IChannel *m_rtmChannel = nullptr;
    std::vector<DeviceInfo> m_microphones;
    std::vector<DeviceInfo> m_speakers;
    std::vector<DeviceInfo> m_cameras;
    std::atomic<bool> m_networkTesting{false};
    std::atomic<bool> m_echoTesting{false};
    // The pupil's own state as the host set it (rtcSetClientRole, rtcSetupLocalVideo), which the
    // device tests give back when they stop.
    std::atomic<int> m_role{0};
    std::atomic<bool> m_localVideoEnabled{false};
    std::atomic<corvast::WindowHandle> m_localView{0};
};
