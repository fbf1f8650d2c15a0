#pragma once

// Test controls of the stand-in RTC SDK: the call log, scripted results, device lists, the state the
// engine was left in, and events raised on the engine's event thread. Process-wide; reset() between
// test cases.
//
// After the host's rtcInit:
//     rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onRemoteVideoStateChanged(7, 2, 0, 0);
//     }); rtcsdk::test::waitIdle();                      // the host's callback has returned
//     rtcsdk::test::remoteView(7);                   // the window the host bound

#include "rtcsdk.h"

#include <functional>
#include <string>
#include <vector>

namespace rtcsdk::test {

struct Call
{
    std::string name; // operation, e.g. "joinChannel"
    std::string args; // its arguments as text, comma separated, e.g. "token,class-1,,1001"
    std::string text() const { return name + "(" + args + ")"; }
};

enum class DeviceKind
{
    Recording,
    Playback,
    Video
};

struct Device
{
    std::string id;
    std::string name;
};

// What the newest live engine was told (engineAlive false when none exists).
struct EngineState
{
    bool engineAlive = false;
    bool initialized = false;
    bool inChannel = false;
    std::string channel;
    uid_t uid = 0;
    int role = 0;
    bool localVideoEnabled = true;
    bool localAudioEnabled = true;
    bool localVideoMuted = false;
    bool localAudioMuted = false;
    bool previewing = false;
    bool echoTesting = false;
    bool lastmileTesting = false;
    view_t localView = 0;
    int playbackSignalVolume = 100;
    bool metadataObserverRegistered = false;
};

// Clears the call log, scripted results, faults, windows marked gone and device state; device lists
// return to two of each kind. Live engines are not touched.
RTCSDK_API void reset();

RTCSDK_API std::vector<Call> calls();
RTCSDK_API std::vector<std::string> callNames(); // just the names, in order
RTCSDK_API void clearCalls();

// Every later call of the named operation (engine, parameter or device-manager operation, e.g.
// "setLogFile", "setRecordingDevice") returns code instead of 0 and changes nothing. 0 removes it.
RTCSDK_API void setResult(const std::string &operation, int code);
// The engine factory returns null while set.
RTCSDK_API void setFactoryFails(bool fails);
// A device manager query returns null while set.
RTCSDK_API void setDeviceManagersMissing(bool missing);

RTCSDK_API void setDevices(DeviceKind kind, std::vector<Device> devices);
RTCSDK_API std::string selectedDevice(DeviceKind kind);
RTCSDK_API int deviceVolume(DeviceKind kind); // Recording or Playback
RTCSDK_API bool deviceMute(DeviceKind kind);
RTCSDK_API bool playbackDeviceTesting();
RTCSDK_API std::string playbackDeviceTestFile();

// The quality reported by the onLastmileQuality event that follows enableLastmileTest (default 1).
RTCSDK_API void setLastmileQuality(int quality);
// isWindow() answers false for this id from now on.
RTCSDK_API void markWindowGone(view_t view);
// The window a remote user's video was last bound to (0 when none).
RTCSDK_API view_t remoteView(uid_t uid);

// While in a channel an engine raises onRtcStats (processor load measured on this machine) and, on
// the broker, onNetworkQuality every intervalMs; 0 turns that off. reset() turns it off; a real
// program gets it every 2000 ms.
RTCSDK_API void setStatsInterval(int intervalMs);

// Every later call of the named operation blocks inside the SDK (as a call over a slow network
// would) until releaseHeldCalls(); heldCalls() tells how many are blocked now.
RTCSDK_API void holdCalls(const std::string &operation);
RTCSDK_API void releaseHeldCalls();
RTCSDK_API int heldCalls();

RTCSDK_API int liveEngines();
RTCSDK_API EngineState engineState();

// Runs event(handler) on the newest live engine's event thread, after every event queued so far.
// false when no initialised engine exists.
RTCSDK_API bool raise(std::function<void(IRtcEngineEventHandler &)> event);
// Delivers video metadata to the registered metadata observer on the event thread.
RTCSDK_API bool raiseMetadata(uid_t uid, std::vector<unsigned char> data);
// Waits until no engine event is queued or running; false on timeout.
RTCSDK_API bool waitIdle(int timeoutMs = 5000);
// The longest any engine's event queue has been since reset().
RTCSDK_API size_t longestEventQueue();

} // namespace rtcsdk::test
