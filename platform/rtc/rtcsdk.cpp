/*
 * Implements the engine, device-manager and device-collection interfaces by logging each call in
 * one process-wide Registry and answering the result scripted for it, while keeping the state each
 * call would change so that the test namespace can read it back. Every call runs through record
 * first, so a call is logged even when its arguments are later rejected. Each Engine delivers its
 * events on its own EventThread, reading the handler only when the event runs. While an engine is
 * in a channel it may run a BrokerPresence, which turns remote records into handler events through
 * Engine::post, and a ticker thread that posts periodic statistics. The test functions act on the
 * newest engine still alive.
 */
#include "rtcsdk.h"
#include "brokerpresence.h"
#include "cpuload.h"
#include "rtcsdktest.h"
#include "sdkeventthread.h"
#include "sdktestregistry.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace rtcsdk {
namespace {

// A null C string is written as nothing, so a null argument and an empty one log the same way.
void appendArg(std::ostringstream &out, const char *value)
{
    out << (value ? value : "");
}
// Without this overload a bool would be streamed as 1 or 0; here it logs as true or false.
void appendArg(std::ostringstream &out, bool value)
{
    out << (value ? "true" : "false");
}
template <typename T> void appendArg(std::ostringstream &out, const T &value)
{
    out << value;
}

// Writes the arguments in order, separated by commas, with no trailing comma; joinArgs("id", true,
// 3) gives "id,true,3" and joinArgs() gives an empty string.
template <typename... Args> std::string joinArgs(const Args &...args)
{
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : ","), appendArg(out, args), first = false), ...);
    return out.str();
}

class Engine;

// Everything the stand-in knows, process-wide. The mutex is never held while a handler runs.
struct Registry
{
    std::mutex mutex;
    sdkcommon::CallRegistry<test::Call> log;
    bool factoryFails = false;
    bool managersMissing = false;
    // Indexed by kindIndex: microphones at 0, speakers at 1, cameras at 2 in the defaults that
    // resetLocked sets.
    std::vector<test::Device> devices[3];
    std::string selected[3];
    // The entry at index 2 starts at 0 and resetLocked never writes it; only the first two entries
    // are reset to 255.
    int volume[3] = {255, 255, 0};
    bool mute[3] = {false, false, false};
    bool playbackTesting = false;
    std::string playbackTestFile;
    int lastmileQuality = 1;
    std::set<view_t> goneWindows;
    std::map<uid_t, view_t> remoteViews;
    std::vector<Engine *> engines;
    sdkcommon::ActivityCounter activity;
    // While this names an operation, every call recorded under that name blocks inside record
    // until the name changes and heldReleased is notified.
    std::string heldOperation;
    int held = 0;
    // The constructor leaves this at 2000 ms, and resetLocked sets it to 0, so the statistics
    // ticker runs only before the first test::reset or after setStatsInterval gives it a positive
    // value.
    int statsIntervalMs = 2000;
    std::condition_variable heldReleased;

    // resetLocked sets statsIntervalMs to 0, and the next line sets it back to 2000, so a fresh
    // registry still has periodic statistics turned on.
    Registry()
    {
        resetLocked();
        statsIntervalMs = 2000;
    }
    // Leaves engines, held and the activity counter alone; the caller must hold mutex. Clearing
    // heldOperation and notifying wakes any caller still blocked in record.
    void resetLocked()
    {
        log.clear();
        factoryFails = false;
        managersMissing = false;
        devices[0] = {{"mic-1", "Built-in Microphone"}, {"mic-2", "USB Headset Microphone"}};
        devices[1] = {{"spk-1", "Built-in Speakers"}, {"spk-2", "USB Headset"}};
        devices[2] = {{"cam-1", "Integrated Camera"}, {"cam-2", "USB Camera"}};
        for (auto &s : selected)
            s.clear();
        volume[0] = volume[1] = 255;
        mute[0] = mute[1] = false;
        playbackTesting = false;
        playbackTestFile.clear();
        lastmileQuality = 1;
        goneWindows.clear();
        remoteViews.clear();
        heldOperation.clear();
        heldReleased.notify_all();
        statsIntervalMs = 0; // tests turn the periodic statistics on where they look at them
    }
};

Registry &registry()
{
    // Allocated once and never deleted, so engine threads still running during static destruction
    // can keep using it.
    static Registry *r = new Registry; // outlives every engine thread at exit
    return *r;
}

// Records the call and answers its scripted result (0 when none).
template <typename... Args> int record(const char *name, const Args &...args)
{
    // The mutex stays locked across logging, the hold check and the result lookup, except while
    // wait releases it. Callers must not already hold it, and each caller takes it again only
    // after record returns.
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.log.record(name, joinArgs(args...));
    if (!r.heldOperation.empty() && r.heldOperation == name) {
        ++r.held;
        // The predicate is checked again on each wakeup, so a notify that leaves this name held
        // does not let the call through.
        r.heldReleased.wait(lock, [&] { return r.heldOperation != name; });
        --r.held;
    }
    return r.log.result(name);
}

int kindIndex(test::DeviceKind kind)
{
    // The audio manager also indexes 0 for recording and 1 for playback directly, so this cast and
    // those indices must agree.
    return static_cast<int>(kind);
}

// Owns a copy of the device list taken when it was enumerated, so a later setDevices does not
// change a collection already handed out.
class DeviceCollection : public IDeviceCollection
{
public:
    explicit DeviceCollection(std::vector<test::Device> devices) : m_devices(std::move(devices)) {}
    int getCount() override { return static_cast<int>(m_devices.size()); }
    int getDevice(int index, char deviceName[MAX_DEVICE_ID_LENGTH],
                  char deviceId[MAX_DEVICE_ID_LENGTH]) override
    {
        // A bad index or a null buffer leaves both buffers untouched.
        if (index < 0 || index >= getCount() || !deviceName || !deviceId)
            return ERR_INVALID_ARGUMENT;
        copyText(deviceName, m_devices[index].name);
        copyText(deviceId, m_devices[index].id);
        return 0;
    }
    // The caller gives up the collection here; it must not be used after release.
    void release() override { delete this; }

private:
    static void copyText(char *out, const std::string &text)
    {
        // Truncates so the terminator always fits: a text of MAX_DEVICE_ID_LENGTH characters or
        // more keeps its first MAX_DEVICE_ID_LENGTH - 1.
        size_t n = std::min(text.size(), size_t(MAX_DEVICE_ID_LENGTH - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    std::vector<test::Device> m_devices;
};

IDeviceCollection *enumerate(const char *op, test::DeviceKind kind)
{
    // A nonzero scripted result makes the enumeration return null without building a collection.
    if (record(op) != 0)
        return nullptr;
    Registry &r = registry();
    // The lock is taken only after record returns, since record takes the same mutex and it is not
    // recursive.
    std::lock_guard<std::mutex> lock(r.mutex);
    return new DeviceCollection(r.devices[kindIndex(kind)]);
}

int setDeviceState(const char *op, test::DeviceKind kind, const char *deviceId)
{
    // The id is logged before it is checked, so rejected ids still show in the call log.
    if (int code = record(op, deviceId))
        return code;
    if (!deviceId)
        return ERR_INVALID_ARGUMENT;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto &list = r.devices[kindIndex(kind)];
    // Only an id in the current list for this kind can be selected; an unknown id leaves the
    // previous selection in place.
    if (std::none_of(list.begin(), list.end(), [&](const test::Device &d) { return d.id == deviceId; }))
        return ERR_INVALID_ARGUMENT;
    r.selected[kindIndex(kind)] = deviceId;
    return 0;
}

class AudioDeviceManager : public IAudioDeviceManager
{
public:
    IDeviceCollection *enumeratePlaybackDevices() override
    {
        return enumerate("enumeratePlaybackDevices", test::DeviceKind::Playback);
    }
    IDeviceCollection *enumerateRecordingDevices() override
    {
        return enumerate("enumerateRecordingDevices", test::DeviceKind::Recording);
    }
    int setPlaybackDevice(const char *id) override
    {
        return setDeviceState("setPlaybackDevice", test::DeviceKind::Playback, id);
    }
    int setRecordingDevice(const char *id) override
    {
        return setDeviceState("setRecordingDevice", test::DeviceKind::Recording, id);
    }
    int setPlaybackDeviceVolume(int volume) override
    {
        return setVolume("setPlaybackDeviceVolume", test::DeviceKind::Playback, volume);
    }
    int setRecordingDeviceVolume(int volume) override
    {
        return setVolume("setRecordingDeviceVolume", test::DeviceKind::Recording, volume);
    }
    int getPlaybackDeviceVolume(int *volume) override
    {
        // The registry field is passed by reference, so getValue copies it only after taking the
        // mutex.
        return getValue("getPlaybackDeviceVolume", volume, registry().volume[1]);
    }
    int getRecordingDeviceVolume(int *volume) override
    {
        return getValue("getRecordingDeviceVolume", volume, registry().volume[0]);
    }
    int setPlaybackDeviceMute(bool mute) override { return setMute("setPlaybackDeviceMute", 1, mute); }
    int setRecordingDeviceMute(bool mute) override { return setMute("setRecordingDeviceMute", 0, mute); }
    int getPlaybackDeviceMute(bool *mute) override
    {
        return getValue("getPlaybackDeviceMute", mute, registry().mute[1]);
    }
    int getRecordingDeviceMute(bool *mute) override
    {
        return getValue("getRecordingDeviceMute", mute, registry().mute[0]);
    }
    int startPlaybackDeviceTest(const char *path) override
    {
        if (int code = record("startPlaybackDeviceTest", path))
            return code;
        // An empty path is rejected as well as a null one, and testing state stays unchanged.
        if (!path || !*path)
            return ERR_INVALID_ARGUMENT;
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.playbackTesting = true;
        r.playbackTestFile = path;
        return 0;
    }
    int stopPlaybackDeviceTest() override
    {
        if (int code = record("stopPlaybackDeviceTest"))
            return code;
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.playbackTesting = false;
        return 0;
    }
    void release() override { delete this; }

private:
    static int setVolume(const char *op, test::DeviceKind kind, int volume)
    {
        if (int code = record(op, volume))
            return code;
        // Accepts 0 to 255; a value outside that range is logged but not stored.
        if (volume < 0 || volume > 255)
            return ERR_INVALID_ARGUMENT;
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.volume[kindIndex(kind)] = volume;
        return 0;
    }
    // index is 0 for recording and 1 for playback, passed straight in rather than through
    // kindIndex.
    static int setMute(const char *op, int index, bool mute)
    {
        if (int code = record(op, mute))
            return code;
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.mute[index] = mute;
        return 0;
    }
    template <typename T> static int getValue(const char *op, T *out, const T &value)
    {
        if (int code = record(op))
            return code;
        if (!out)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        *out = value;
        return 0;
    }
};

class VideoDeviceManager : public IVideoDeviceManager
{
public:
    IDeviceCollection *enumerateVideoDevices() override
    {
        return enumerate("enumerateVideoDevices", test::DeviceKind::Video);
    }
    int setDevice(const char *id) override
    {
        return setDeviceState("setDevice", test::DeviceKind::Video, id);
    }
    void release() override { delete this; }
};

class Engine : public IRtcEngine, public IRtcEngineParameter
{
public:
    // Every engine's event thread reports into the registry's shared activity counter, which
    // waitIdle and longestEventQueue read.
    Engine() : m_events(registry().activity) {}

    // Runs fn on the event thread with the handler as it is when the event runs.
    void post(std::function<void(IRtcEngineEventHandler &)> fn)
    {
        // The lambda captures this, so release stops the event thread before it deletes the
        // engine.
        m_events.post([this, fn = std::move(fn)] {
            IRtcEngineEventHandler *handler;
            {
                std::lock_guard<std::mutex> lock(registry().mutex);
                // The handler is read when the event runs, so events queued before release or
                // before a handler change reach whichever handler is current then, or none.
                handler = m_handler;
            }
            if (handler)
                fn(*handler);
        });
    }
    void postMetadata(uid_t uid, std::vector<unsigned char> data)
    {
        m_events.post([this, uid, data = std::move(data)]() mutable {
            IMetadataObserver *observer;
            {
                std::lock_guard<std::mutex> lock(registry().mutex);
                observer = m_observer;
            }
            if (!observer)
                return;
            Metadata metadata;
            metadata.uid = uid;
            metadata.size = static_cast<unsigned int>(data.size());
            // The buffer points into data owned by this lambda and is valid only during
            // onMetadataReceived.
            metadata.buffer = data.data();
            observer->onMetadataReceived(metadata);
        });
    }

    test::EngineState state() const { return m_state; }
    bool initialized() const { return m_state.initialized; }

    int initialize(const RtcEngineContext &context) override
    {
        // A null appId is logged as an empty string before being rejected.
        if (int code = record("initialize", context.appId ? context.appId : ""))
            return code;
        if (!context.eventHandler || !context.appId || !*context.appId)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        m_handler = context.eventHandler;
        m_appId = context.appId;
        m_state.initialized = true;
        return 0;
    }

    // Clears handler and observer first so queued events that still run find nothing to call.
    // Channel work stops before the event thread because the ticker and the presence post onto it,
    // and nothing may touch the engine after delete.
    void release() override
    {
        record("release");
        {
            Registry &r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            // Once erased, the engine is no longer the target of raise, raiseMetadata or
            // engineState, and liveEngines drops by one.
            r.engines.erase(std::remove(r.engines.begin(), r.engines.end(), this), r.engines.end());
            m_handler = nullptr;
            m_observer = nullptr;
        }
        stopChannelWork();
        m_events.stop();
        delete this;
    }

    IRtcEngineParameter *parameters() override { return this; }
    IAudioDeviceManager *queryAudioDeviceManager() override
    {
        record("queryAudioDeviceManager");
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Each call returns a new manager that the caller must release.
        return registry().managersMissing ? nullptr : new AudioDeviceManager;
    }
    IVideoDeviceManager *queryVideoDeviceManager() override
    {
        record("queryVideoDeviceManager");
        std::lock_guard<std::mutex> lock(registry().mutex);
        return registry().managersMissing ? nullptr : new VideoDeviceManager;
    }

    int setParameters(const char *parameters) override { return record("setParameters", parameters); }
    int setInt(const char *key, int value) override { return record("setInt", key, value); }
    int setLogFile(const char *path) override { return record("setLogFile", path); }
    int setLogFileSize(unsigned int size) override { return record("setLogFileSize", size); }
    int setLogFilter(unsigned int filter) override { return record("setLogFilter", filter); }
    int setChannelProfile(int profile) override { return record("setChannelProfile", profile); }
    int setCameraCapturerConfiguration(const CameraCapturerConfiguration &c) override
    {
        return record("setCameraCapturerConfiguration", c.preference);
    }
    int setVideoEncoderConfiguration(const VideoEncoderConfiguration &c) override
    {
        return record("setVideoEncoderConfiguration", c.width, c.height, c.frameRate, c.bitrate);
    }
    int enableVideo() override { return record("enableVideo"); }

    int setClientRole(int role) override
    {
        if (int code = record("setClientRole", role))
            return code;
        // Only the broadcaster and audience roles are accepted; another value is logged and leaves
        // the role unchanged.
        if (role != CLIENT_ROLE_BROADCASTER && role != CLIENT_ROLE_AUDIENCE)
            return ERR_INVALID_ARGUMENT;
        int old;
        bool inChannel;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            old = m_state.role;
            m_state.role = role;
            inChannel = m_state.inChannel;
        }
        // onClientRoleChanged is raised only inside a channel and only when the role really
        // changes, but the presence record is sent again in every case.
        if (inChannel && old != role)
            post([old, role](IRtcEngineEventHandler &h) { h.onClientRoleChanged(old, role); });
        return announce(0);
    }

    int registerMediaMetadataObserver(IMetadataObserver *observer, int type) override
    {
        if (int code = record("registerMediaMetadataObserver", type))
            return code;
        std::lock_guard<std::mutex> lock(registry().mutex);
        m_observer = observer;
        m_state.metadataObserverRegistered = observer != nullptr;
        return 0;
    }

    int joinChannel(const char *token, const char *channelId, const char *info, uid_t uid) override
    {
        if (int code = record("joinChannel", token, channelId, info, uid))
            return code;
        // The channel is checked before initialization, so an empty channel on an uninitialized
        // engine gives ERR_INVALID_ARGUMENT rather than ERR_NOT_INITIALIZED.
        if (!channelId || !*channelId)
            return ERR_INVALID_ARGUMENT;
        std::string channel = channelId;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            if (!m_state.initialized)
                return ERR_NOT_INITIALIZED;
            m_state.inChannel = true;
            m_state.channel = channel;
            m_state.uid = uid;
            m_joinedAt = std::chrono::steady_clock::now();
        }
        // Queued before the presence is created, so the handler hears of its own join before any
        // remote user's events.
        post([channel, uid](IRtcEngineEventHandler &h) { h.onJoinChannelSuccess(channel.c_str(), uid, 0); });
        // Joining again without leaving first replaces the running channel work, since
        // startChannelWork stops it first.
        startChannelWork(token ? token : "", channel, uid);
        return 0;
    }

    int leaveChannel() override
    {
        if (int code = record("leaveChannel"))
            return code;
        RtcStats stats;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            // Leaving when not in a channel succeeds quietly and raises no onLeaveChannel.
            if (!m_state.inChannel)
                return 0;
            m_state.inChannel = false;
            // Whole seconds, truncated: a stay of 2.9 s reports a duration of 2.
            stats.duration = static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                           std::chrono::steady_clock::now() - m_joinedAt)
                                                           .count());
        }
        // The ticker is joined here, so no statistics event can be queued after onLeaveChannel.
        stopChannelWork();
        post([stats](IRtcEngineEventHandler &h) { h.onLeaveChannel(stats); });
        return 0;
    }

    int enableLocalVideo(bool enabled) override
    {
        // A nonzero result from setFlag passes through announce unchanged, and the presence is not
        // updated.
        return announce(setFlag("enableLocalVideo", enabled, m_state.localVideoEnabled));
    }
    int enableLocalAudio(bool enabled) override
    {
        return announce(setFlag("enableLocalAudio", enabled, m_state.localAudioEnabled));
    }
    int muteLocalVideoStream(bool mute) override
    {
        return announce(setFlag("muteLocalVideoStream", mute, m_state.localVideoMuted));
    }
    int muteLocalAudioStream(bool mute) override
    {
        return announce(setFlag("muteLocalAudioStream", mute, m_state.localAudioMuted));
    }

    int setupLocalVideo(const VideoCanvas &canvas) override
    {
        if (int code = record("setupLocalVideo", canvas.view, canvas.renderMode, canvas.uid))
            return code;
        // A view of 0 is accepted and clears the canvas; any other view must pass isWindow.
        if (canvas.view && !isWindow(canvas.view))
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        m_state.localView = canvas.view;
        return 0;
    }
    int setupRemoteVideo(const VideoCanvas &canvas) override
    {
        if (int code = record("setupRemoteVideo", canvas.view, canvas.renderMode, canvas.uid))
            return code;
        if (canvas.view && !isWindow(canvas.view))
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Remote views are process-wide, keyed by uid, and are shared by every engine.
        registry().remoteViews[canvas.uid] = canvas.view;
        return 0;
    }
    // Logged with no arguments, since logValue is false.
    int startPreview() override { return setFlag("startPreview", true, m_state.previewing, false); }
    int stopPreview() override { return setFlag("stopPreview", false, m_state.previewing, false); }
    int adjustPlaybackSignalVolume(int volume) override
    {
        if (int code = record("adjustPlaybackSignalVolume", volume))
            return code;
        // Accepts 0 to 400.
        if (volume < 0 || volume > 400)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        m_state.playbackSignalVolume = volume;
        return 0;
    }
    int startAudioMixing(const char *path, bool loopback, bool replace, int cycle) override
    {
        if (int code = record("startAudioMixing", path, loopback, replace, cycle))
            return code;
        // Keeps no mixing state; it only checks that the path is not null and not empty.
        return path && *path ? 0 : ERR_INVALID_ARGUMENT;
    }
    int enableLastmileTest() override
    {
        if (int code = setFlag("enableLastmileTest", true, m_state.lastmileTesting, false))
            return code;
        int quality;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            // The quality is read when the test starts, so a later setLastmileQuality does not
            // change the event already queued.
            quality = registry().lastmileQuality;
        }
        post([quality](IRtcEngineEventHandler &h) { h.onLastmileQuality(quality); });
        return 0;
    }
    int disableLastmileTest() override
    {
        return setFlag("disableLastmileTest", false, m_state.lastmileTesting, false);
    }
    int startEchoTest(int interval) override
    {
        if (int code = record("startEchoTest", interval))
            return code;
        // Accepts intervals of 2 to 10; stopping an echo test that was never started gives
        // ERR_NOT_READY.
        if (interval < 2 || interval > 10)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(registry().mutex);
        m_state.echoTesting = true;
        return 0;
    }
    int stopEchoTest() override
    {
        if (int code = record("stopEchoTest"))
            return code;
        std::lock_guard<std::mutex> lock(registry().mutex);
        if (!m_state.echoTesting)
            return ERR_NOT_READY;
        m_state.echoTesting = false;
        return 0;
    }

private:
    // Private, so the engine can end only through release, which does delete this.
    ~Engine() override = default;

    // Tells the others in the channel (over the broker) what we send now.
    int announce(int code)
    {
        if (code)
            return code;
        LocalPresence local;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            // A broadcaster maps to presence role 1 and any other role to 2.
            local.role = m_state.role == CLIENT_ROLE_BROADCASTER ? 1 : 2;
            local.videoEnabled = m_state.localVideoEnabled;
            local.videoMuted = m_state.localVideoMuted;
            local.audioEnabled = m_state.localAudioEnabled;
            local.audioMuted = m_state.localAudioMuted;
        }
        // The registry mutex is released before m_workMutex is taken, so the two are never held
        // together here.
        std::lock_guard<std::mutex> lock(m_workMutex);
        // With no presence running, for example outside a channel, the call still succeeds and
        // nothing is sent.
        if (m_presence)
            m_presence->update(local);
        return 0;
    }

    // In a channel: presence on the broker when one is configured, and the periodic statistics
    // (processor load measured on this machine, network quality from the round trip to the broker).
    void startChannelWork(const std::string &token, const std::string &channel, uid_t uid)
    {
        stopChannelWork();
        const std::string broker = vantrel::mqtt::configuredBroker();
        vantrel::mqtt::Address address;
        int interval;
        std::string appId;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            interval = registry().statsIntervalMs;
            appId = m_appId;
        }
        {
            std::lock_guard<std::mutex> lock(m_workMutex);
            // Presence runs only when the configured broker address parses and both the app id and
            // the channel are valid topic levels; otherwise the statistics still run without it.
            if (vantrel::mqtt::parseAddress(broker, address) && vantrel::mqtt::validLevel(appId) &&
                vantrel::mqtt::validLevel(channel))
                m_presence = std::make_unique<BrokerPresence>(broker, appId, channel, uid, token,
                                                              [this](auto fn) { post(std::move(fn)); });
            // Cleared under the same mutex the ticker waits on, so a new ticker never sees the
            // stop left by the previous stopChannelWork.
            m_tickerStop = false;
        }
        // Sends the initial record once the presence exists.
        announce(0);
        // After test::reset the interval is 0, so no ticker runs until a test sets an interval.
        if (interval > 0)
            m_ticker = std::thread([this, interval] { tick(interval); });
    }
    void stopChannelWork()
    {
        std::unique_ptr<BrokerPresence> presence;
        {
            std::lock_guard<std::mutex> lock(m_workMutex);
            // Swapped out under the lock, so the ticker sees a null presence from here on and does
            // not ping one that is leaving.
            presence.swap(m_presence);
            m_tickerStop = true;
        }
        m_tickerWake.notify_all();
        if (m_ticker.joinable())
            m_ticker.join();
        // leave runs only after the ticker is joined and outside m_workMutex, so the ticker cannot
        // touch the presence during or after it.
        if (presence)
            presence->leave();
    }
    void tick(int intervalMs)
    {
        CpuLoad cpu;
        double app = 0, total = 0;
        // This first sample covers the time since start, so it only sets the baseline, and the
        // first reported load covers one interval.
        cpu.sample(app, total);
        // The duration counts from the ticker's start, not from m_joinedAt.
        const auto joined = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_workMutex);
        // wait_for releases m_workMutex while waiting and returns true once m_tickerStop is set,
        // which ends the loop; each pass runs with the mutex held.
        while (!m_tickerWake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                      [this] { return m_tickerStop; })) {
            cpu.sample(app, total);
            RtcStats stats;
            stats.duration = unsigned(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - joined)
                    .count());
            stats.cpuAppUsage = app;
            stats.cpuTotalUsage = total;
            post([stats](IRtcEngineEventHandler &h) { h.onRtcStats(stats); });
            if (m_presence) {
                // The quality reflects the ping sent on the previous tick; on the first tick no
                // round trip has been measured yet, so it reports 0.
                int quality = qualityOf(m_presence->roundTripMs());
                post([quality](IRtcEngineEventHandler &h) { h.onNetworkQuality(0, quality, quality); });
                m_presence->ping();
            }
        }
    }
    // A round trip of 50 ms gives 1, 120 ms gives 3, 1000 ms gives 5 and 1500 ms gives 6; -1 (no
    // measurement) gives 0.
    static int qualityOf(int roundTripMs)
    {
        if (roundTripMs < 0)
            return 0;
        const int limits[] = {50, 100, 200, 400, 1000};
        for (int i = 0; i < 5; ++i) {
            if (roundTripMs <= limits[i])
                return i + 1;
        }
        return 6;
    }

    int setFlag(const char *op, bool value, bool &flag, bool logValue = true)
    {
        // With logValue false the call is logged with no arguments, as for startPreview.
        int code = logValue ? record(op, value) : record(op);
        if (code)
            return code;
        std::lock_guard<std::mutex> lock(registry().mutex);
        flag = value;
        return 0;
    }

    sdkcommon::EventThread m_events;
    std::mutex m_workMutex;
    std::condition_variable m_tickerWake;
    bool m_tickerStop = false;                  // guarded by m_workMutex
    std::unique_ptr<BrokerPresence> m_presence; // guarded by m_workMutex
    std::thread m_ticker;
    std::string m_appId;                         // guarded by the registry mutex
    IRtcEngineEventHandler *m_handler = nullptr; // guarded by the registry mutex
    IMetadataObserver *m_observer = nullptr;     // guarded by the registry mutex
    test::EngineState m_state;                   // guarded by the registry mutex
    std::chrono::steady_clock::time_point m_joinedAt;
};

// The caller must hold the registry mutex; answers the last created engine that has not been
// released.
Engine *newestEngineLocked()
{
    auto &engines = registry().engines;
    return engines.empty() ? nullptr : engines.back();
}

} // namespace

IRtcEngine *createRtcEngine()
{
    // Logged even when the factory is scripted to fail.
    record("createRtcEngine");
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.factoryFails)
            return nullptr;
    }
    // Built outside the lock and registered afterwards.
    auto *engine = new Engine;
    std::lock_guard<std::mutex> lock(r.mutex);
    r.engines.push_back(engine);
    return engine;
}

bool isWindow(view_t view)
{
    // 0 is never a window; any other value counts as one until markWindowGone names it.
    if (view == 0)
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().goneWindows.count(view) == 0;
}

namespace test {

// Wakes held calls and restores defaults, but leaves the engines that are alive and their state
// untouched.
void reset()
{
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().resetLocked();
    }
    registry().activity.resetStatistics();
}

size_t longestEventQueue()
{
    return registry().activity.longestQueue();
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().log.calls();
}

std::vector<std::string> callNames()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().log.callNames();
}

void clearCalls()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().log.clearCalls();
}

void setResult(const std::string &operation, int code)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().log.setResult(operation, code);
}

void setFactoryFails(bool fails)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().factoryFails = fails;
}

void setDeviceManagersMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().managersMissing = missing;
}

void setDevices(DeviceKind kind, std::vector<Device> devices)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().devices[kindIndex(kind)] = std::move(devices);
}

std::string selectedDevice(DeviceKind kind)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().selected[kindIndex(kind)];
}

int deviceVolume(DeviceKind kind)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().volume[kindIndex(kind)];
}

bool deviceMute(DeviceKind kind)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().mute[kindIndex(kind)];
}

bool playbackDeviceTesting()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().playbackTesting;
}

std::string playbackDeviceTestFile()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().playbackTestFile;
}

void setLastmileQuality(int quality)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().lastmileQuality = quality;
}

void markWindowGone(view_t view)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().goneWindows.insert(view);
}

view_t remoteView(uid_t uid)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().remoteViews.find(uid);
    return it == registry().remoteViews.end() ? 0 : it->second;
}

void setStatsInterval(int intervalMs)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().statsIntervalMs = intervalMs;
}

void holdCalls(const std::string &operation)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().heldOperation = operation;
}

void releaseHeldCalls()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().heldOperation.clear();
    registry().heldReleased.notify_all();
}

int heldCalls()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().held;
}

int liveEngines()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return static_cast<int>(registry().engines.size());
}

EngineState engineState()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Engine *engine = newestEngineLocked();
    // Without a live engine the state is default-constructed, with engineAlive left at its
    // default.
    if (!engine)
        return EngineState{};
    EngineState state = engine->state();
    state.engineAlive = true;
    return state;
}

bool raise(std::function<void(IRtcEngineEventHandler &)> event)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Engine *engine = newestEngineLocked();
    // Events go only to the newest engine, and only once it has been initialized; otherwise
    // nothing is queued and false is returned.
    if (!engine || !engine->initialized())
        return false;
    engine->post(std::move(event)); // the event thread takes the registry mutex only when it runs
    return true;
}

bool raiseMetadata(uid_t uid, std::vector<unsigned char> data)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Engine *engine = newestEngineLocked();
    // Returns false without an initialized newest engine; with one, delivery still depends on an
    // observer being registered when the event runs.
    if (!engine || !engine->initialized())
        return false;
    engine->postMetadata(uid, std::move(data));
    return true;
}

bool waitIdle(int timeoutMs)
{
    // Waits on the activity counter shared by all engines' event threads, up to timeoutMs.
    return registry().activity.waitIdle(timeoutMs);
}

} // namespace test
} // namespace rtcsdk
