#pragma once

#include <string>
#include <vector>

// A device as the RTC engine lists it: the id selects it, the name is shown to the pupil.
struct DeviceInfo
{
    std::string id;
    std::string name;
};

// RTC events forwarded to the host. The host implements every operation; the slot order is part of
// the library's binary interface and must not change. Slot 1 is called on the thread that called
// enumDevices(); every other slot on the RTC engine's event thread, with no library lock held.
// Pointer arguments are valid only during the call.
class rtcSdkCallback
{
public:
    virtual void onLastmileQuality(int quality) = 0; // 0
    virtual void onEnumDevice(std::vector<DeviceInfo> microphones, std::vector<DeviceInfo> speakers,
                              std::vector<DeviceInfo> cameras) = 0;                                    // 1
    virtual void unusedEvent2() = 0;                                                                   // 2
    virtual void unusedEvent3() = 0;                                                                   // 3
    virtual void onRequestToken() = 0;                                                                 // 4
    virtual void onTokenPrivilegeWillExpire(const char *token) = 0;                                    // 5
    virtual void onJoinChannelSuccess(const char *channel, unsigned int uid) = 0;                      // 6
    virtual void unusedEvent7(int a, int b) = 0;                                                       // 7
    virtual void onLeaveChannel(unsigned int duration) = 0;                                            // 8
    virtual void unusedEvent9() = 0;                                                                   // 9
    virtual void onFirstLocalVideoFrame(int width, int height) = 0;                                    // 10
    virtual void onLocalAudioStateChanged(int state, int error) = 0;                                   // 11
    virtual void onLocalVideoStateChanged(int state, int error) = 0;                                   // 12
    virtual void onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) = 0; // 13
    virtual void onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) = 0; // 14
    virtual void unusedEvent15(int a) = 0;                                                             // 15
    virtual void onConnectionLost() = 0;                                                               // 16
    virtual void onConnectionStateChanged(int state, int reason) = 0;                                  // 17
    virtual void onClientRoleChanged(int oldRole, int newRole) = 0;                                    // 18
    virtual void onUserJoined(unsigned int uid) = 0;                                                   // 19
    virtual void onUserOffline(unsigned int uid, int reason) = 0;                                      // 20
    virtual void unusedEvent21() = 0;                                                                  // 21
    virtual void unusedEvent22(int a, int b, int c) = 0;                                               // 22
    virtual void onRemoteAudioStateChanged(unsigned int uid, int state, int reason) = 0;               // 23
    virtual void onRemoteVideoStateChanged(unsigned int uid, int state, int reason) = 0;               // 24
    virtual void onUserMuteAudio(unsigned int uid, bool muted) = 0;                                    // 25
    virtual void onUserMuteVideo(unsigned int uid, bool muted) = 0;                                    // 26
    virtual void unusedEvent27(int a, int b, int c, int d) = 0;                                        // 27
    virtual void onNetworkQuality(unsigned int uid, int txQuality, int rxQuality) = 0;                 // 28
    virtual void onRtcStats(unsigned int duration, double cpuAppUsage, double cpuTotalUsage) = 0;      // 29
    virtual void unusedEvent30() = 0;                                                                  // 30
    virtual void unusedEvent31() = 0;                                                                  // 31
    virtual void unusedEvent32() = 0;                                                                  // 32
    virtual void unusedEvent33() = 0;                                                                  // 33
    // The buffer holds size bytes; it is not terminated.
    virtual void onMetadataReceived(const unsigned char *buffer, unsigned int size) = 0; // 34

protected:
    // The library never deletes the host's object through this interface.
    ~rtcSdkCallback() = default;
};
