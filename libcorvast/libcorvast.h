#pragma once

#include "rtcsdkcallback.h"
#include "rtmsdkcallback.h"

#include <functional>
#include <memory>

#if defined(CORVAST_LIBRARY)
#define CORVAST_EXPORT __attribute__((visibility("default")))
#else
#define CORVAST_EXPORT
#endif

class AgoraAudience;

namespace corvast {
// A native window handle (an X11 window id; Qt's WId converts to it). 0 is no window.
using WindowHandle = unsigned long long;

// Shows a local-device failure (title, text) to the pupil. Called on the RTC event thread: it must not
// block or touch widgets there; a GUI host hands the texts to its UI thread. The default only logs.
using LocalDeviceErrorHook = std::function<void(const char *title, const char *text)>;
} // namespace corvast

// The engine library's facade: one object per lesson (or settings session), driving the RTC engine and
// the RTM service. Every operation returns 0 on success, the library's own codes 1, 2 or -1 to -5, or
// the SDK's error code unchanged; none throws. An RTC or device operation without its engine or device
// manager (before rtcInit, after rtcRelease or a failed rtcInit) returns -6. Only one object may exist
// at a time; never delete it from inside one of its callbacks.
//
// allowHand, cancelHand, disconnectChat and rejectChat report their outcome through rtmSdkCallback;
// when the send fails at once (no service, no message, an error code) the failure callback is called
// before the operation returns, on the caller's thread.
class CORVAST_EXPORT ClibCorvast
{
public:
    // The callback objects are borrowed and must outlive this object; either may be null.
    ClibCorvast(const char *appId, const char *channel, int studentId, int rtmUserId, int hostUserId,
                int windowUserId, int videoUserId, const char *rtcToken, const char *rtmToken,
                rtcSdkCallback *rtcCallback, rtmSdkCallback *rtmCallback);
    // Leaves and releases whatever is still held, so no event reaches a deleted handler.
    ~ClibCorvast();

    ClibCorvast(const ClibCorvast &) = delete;
    ClibCorvast &operator=(const ClibCorvast &) = delete;

    // Replaces the local-device error hook for the whole process; an empty hook restores the default.
    static void setLocalDeviceErrorHook(corvast::LocalDeviceErrorHook hook);

    // RTC engine and channel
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

    // Devices and device tests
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

    // RTM login, channel and classroom messages
    int rtmLogin();
    int rtmLogout();
    int rtmJoinChannel();
    int rtmLeaveChannel();
    int rtmGetMembers();
    int allowHand(const char *json);
    int cancelHand(const char *json);
    int connectChat(const char *json, bool toPeer);
    int disconnectChat(const char *json);
    int rejectChat(const char *json);

private:
    int rtmSendMessage(long long &messageId, const char *text);
    int rtmSendMessageToPeer(long long &messageId, const char *peerId, const char *text);

    std::unique_ptr<AgoraAudience> m_audience;
};
