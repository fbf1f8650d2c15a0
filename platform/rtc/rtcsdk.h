#pragma once

// Stand-in RTC SDK: the engine operations the engine library calls, with the engine's events
// delivered on one event thread per engine object. Results: 0 is success, anything else an error code.
// Nothing here draws video or captures devices: calls are recorded (see rtcsdktest.h) and answered
// with scripted results and events.

#include <cstdint>

#define RTCSDK_API __attribute__((visibility("default")))

namespace rtcsdk {

using uid_t = unsigned int;
using view_t = unsigned long long; // native window id, 0 for none

enum ClientRole
{
    CLIENT_ROLE_BROADCASTER = 1,
    CLIENT_ROLE_AUDIENCE = 2
};
enum ChannelProfile
{
    CHANNEL_PROFILE_COMMUNICATION = 0,
    CHANNEL_PROFILE_LIVE_BROADCASTING = 1
};
enum RenderMode
{
    RENDER_MODE_HIDDEN = 1,
    RENDER_MODE_FIT = 2
};

// Error codes the stand-in itself returns.
enum ErrorCode
{
    ERR_OK = 0,
    ERR_FAILED = 1,
    ERR_INVALID_ARGUMENT = 2,
    ERR_NOT_READY = 3,
    ERR_NOT_INITIALIZED = 7
};

struct RtcStats
{
    unsigned int duration = 0; // seconds in the channel
    unsigned int txBytes = 0;
    unsigned int rxBytes = 0;
    unsigned int userCount = 0;
    double cpuAppUsage = 0;   // percent
    double cpuTotalUsage = 0; // percent
};

struct VideoCanvas
{
    view_t view = 0;
    int renderMode = RENDER_MODE_HIDDEN;
    uid_t uid = 0;
};

struct VideoEncoderConfiguration
{
    int width = 640;
    int height = 360;
    int frameRate = 15;
    int bitrate = 0; // kbps, 0 for the engine's choice
    int minBitrate = -1;
    int orientationMode = 0;
    int degradationPreference = 0;
};

struct CameraCapturerConfiguration
{
    int preference = 0;
};

struct Metadata
{
    uid_t uid = 0;
    unsigned int size = 0;
    unsigned char *buffer = nullptr;
    long long timeStampMs = 0;
};

// The engine's events; every one has an empty default. Called on the engine's event thread.
class IRtcEngineEventHandler
{
public:
    virtual ~IRtcEngineEventHandler() = default;
    virtual void onWarning(int warn, const char *msg) {}
    virtual void onError(int err, const char *msg) {}
    virtual void onJoinChannelSuccess(const char *channel, uid_t uid, int elapsed) {}
    virtual void onRejoinChannelSuccess(const char *channel, uid_t uid, int elapsed) {}
    virtual void onLeaveChannel(const RtcStats &stats) {}
    virtual void onClientRoleChanged(int oldRole, int newRole) {}
    virtual void onUserJoined(uid_t uid, int elapsed) {}
    virtual void onUserOffline(uid_t uid, int reason) {}
    virtual void onLastmileQuality(int quality) {}
    virtual void onConnectionLost() {}
    virtual void onRequestToken() {}
    virtual void onTokenPrivilegeWillExpire(const char *token) {}
    virtual void onRtcStats(const RtcStats &stats) {}
    virtual void onNetworkQuality(uid_t uid, int txQuality, int rxQuality) {}
    virtual void onLocalAudioStateChanged(int state, int error) {}
    virtual void onRemoteAudioStateChanged(uid_t uid, int state, int reason, int elapsed) {}
    virtual void onFirstLocalVideoFrame(int width, int height, int elapsed) {}
    virtual void onFirstRemoteVideoFrame(uid_t uid, int width, int height, int elapsed) {}
    virtual void onUserMuteAudio(uid_t uid, bool muted) {}
    virtual void onUserMuteVideo(uid_t uid, bool muted) {}
    virtual void onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) {}
    virtual void onAudioMixingStateChanged(int state, int error) {}
    virtual void onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) {}
    virtual void onLocalVideoStateChanged(int state, int error) {}
    virtual void onRemoteVideoStateChanged(uid_t uid, int state, int reason, int elapsed) {}
    virtual void onConnectionStateChanged(int state, int reason) {}
    virtual void onNetworkTypeChanged(int type) {}
};

class IMetadataObserver
{
public:
    enum METADATA_TYPE
    {
        UNKNOWN_METADATA = -1,
        VIDEO_METADATA = 0
    };
    virtual ~IMetadataObserver() = default;
    virtual int getMaxMetadataSize() = 0;
    virtual bool onReadyToSendMetadata(Metadata &metadata) = 0;
    virtual void onMetadataReceived(const Metadata &metadata) = 0;
};

enum
{
    MAX_DEVICE_ID_LENGTH = 512
};

class IDeviceCollection
{
public:
    virtual int getCount() = 0;
    // Fills both buffers (MAX_DEVICE_ID_LENGTH bytes each) with terminated texts, cut to fit.
    virtual int getDevice(int index, char deviceName[MAX_DEVICE_ID_LENGTH],
                          char deviceId[MAX_DEVICE_ID_LENGTH]) = 0;
    virtual void release() = 0;

protected:
    virtual ~IDeviceCollection() = default;
};

// Both device managers are reference counted: each query returns one that the caller releases.
class IAudioDeviceManager
{
public:
    virtual IDeviceCollection *enumeratePlaybackDevices() = 0;
    virtual IDeviceCollection *enumerateRecordingDevices() = 0;
    virtual int setPlaybackDevice(const char *deviceId) = 0;
    virtual int setRecordingDevice(const char *deviceId) = 0;
    virtual int setPlaybackDeviceVolume(int volume) = 0;
    virtual int getPlaybackDeviceVolume(int *volume) = 0;
    virtual int setRecordingDeviceVolume(int volume) = 0;
    virtual int getRecordingDeviceVolume(int *volume) = 0;
    virtual int setPlaybackDeviceMute(bool mute) = 0;
    virtual int getPlaybackDeviceMute(bool *mute) = 0;
    virtual int setRecordingDeviceMute(bool mute) = 0;
    virtual int getRecordingDeviceMute(bool *mute) = 0;
    virtual int startPlaybackDeviceTest(const char *testAudioFilePath) = 0;
    virtual int stopPlaybackDeviceTest() = 0;
    virtual void release() = 0;

protected:
    virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager
{
public:
    virtual IDeviceCollection *enumerateVideoDevices() = 0;
    virtual int setDevice(const char *deviceId) = 0;
    virtual void release() = 0;

protected:
    virtual ~IVideoDeviceManager() = default;
};

class IRtcEngineParameter
{
public:
    virtual int setParameters(const char *parameters) = 0;
    virtual int setInt(const char *key, int value) = 0;

protected:
    virtual ~IRtcEngineParameter() = default;
};

struct RtcEngineContext
{
    IRtcEngineEventHandler *eventHandler = nullptr;
    const char *appId = nullptr;
};

class IRtcEngine
{
public:
    virtual int initialize(const RtcEngineContext &context) = 0;
    // Synchronous: stops the event thread; when it returns no event arrives and the object is gone.
    // Called from the engine's own event thread it drops the remaining events and returns at once.
    virtual void release() = 0;

    virtual IRtcEngineParameter *parameters() = 0;
    virtual IAudioDeviceManager *queryAudioDeviceManager() = 0;
    virtual IVideoDeviceManager *queryVideoDeviceManager() = 0;

    virtual int setLogFile(const char *filePath) = 0;
    virtual int setLogFileSize(unsigned int fileSizeInKBytes) = 0;
    virtual int setLogFilter(unsigned int filter) = 0;
    virtual int setChannelProfile(int profile) = 0;
    virtual int setCameraCapturerConfiguration(const CameraCapturerConfiguration &config) = 0;
    virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration &config) = 0;
    virtual int enableVideo() = 0;
    virtual int setClientRole(int role) = 0;

    virtual int registerMediaMetadataObserver(IMetadataObserver *observer, int type) = 0;
    virtual int joinChannel(const char *token, const char *channelId, const char *info, uid_t uid) = 0;
    virtual int leaveChannel() = 0;

    virtual int enableLocalVideo(bool enabled) = 0;
    virtual int enableLocalAudio(bool enabled) = 0;
    virtual int setupLocalVideo(const VideoCanvas &canvas) = 0;
    virtual int setupRemoteVideo(const VideoCanvas &canvas) = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;
    virtual int muteLocalVideoStream(bool mute) = 0;
    virtual int muteLocalAudioStream(bool mute) = 0;
    virtual int adjustPlaybackSignalVolume(int volume) = 0;
    virtual int startAudioMixing(const char *filePath, bool loopback, bool replace, int cycle) = 0;
    virtual int enableLastmileTest() = 0;
    virtual int disableLastmileTest() = 0;
    virtual int startEchoTest(int intervalInSeconds) = 0;
    virtual int stopEchoTest() = 0;

protected:
    virtual ~IRtcEngine() = default;
};

// The engine factory; null when the engine cannot be made.
RTCSDK_API IRtcEngine *createRtcEngine();

// Whether a native window id names a window that exists (0 never does).
RTCSDK_API bool isWindow(view_t view);

} // namespace rtcsdk
