/*
 * Wraps the RTC engine and the RTM messaging service for one pupil in one channel. Every SDK call
 * goes through SdkCall, which under m_mutex counts the call and takes a snapshot of the engine,
 * device manager, service and channel pointers. A release path first takes a pointer out of its
 * member under the lock, then calls waitForCalls until the calls still holding the old pointer
 * finish, and only then releases the SDK object outside the lock. Calls made after the detach see
 * null and return an error. A method must never wait for calls while it holds an SdkCall of its
 * own.
 */
#include "agoraaudience.h"

#include "rtcsdkcallback.h"
#include "systemfacts.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

// Tokens never reach a log in clear: a short prefix and the length are enough to tell them apart.
std::string maskSecret(const std::string &secret)
{
    // Shows a quarter of the secret, at most four characters. A 40-character token logs as its
    // first 4 characters then ***(40), and a 6-character one as 1 character then ***(6). Anything
    // under 4 characters, the empty string included, logs as ***(n) alone.
    size_t shown = std::min<size_t>(4, secret.size() / 4);
    return secret.substr(0, shown) + "***(" + std::to_string(secret.size()) + ")";
}

std::string localTimeStamp()
{
    // Has one-second resolution. The stamp names the SDK log files, so two instances created
    // within the same second get the same file names.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return text;
}

// mkdir's result is ignored, so a folder that already exists, or cannot be made, is passed over
// silently.
void makeFolder(const std::string &path)
{
    ::mkdir(path.c_str(), 0755);
}

void logOsVersion()
{
    // No release id on this platform: it is logged as empty text, as an unreadable value would be.
    LOG(INFO) << "系统信息：" << vantrel::sysinfo::osName() << "("
              << ") OS内部版本: " << vantrel::sysinfo::osBuild();
}

void logProcessorName()
{
    std::string name = vantrel::sysinfo::processorName();
    LOG(INFO) << "处理器：" << (name.empty() ? "unkown" : name);
}

void logInstalledMemory()
{
    uint64_t total = vantrel::sysinfo::installedMemoryBytes();
    uint64_t available = vantrel::sysinfo::availableMemoryBytes();
    // A total of 0 is taken as unknown rather than logged as 0.00 GB.
    if (total == 0) {
        LOG(INFO) << "已安装的内存："
                  << "unkown";
        return;
    }
    char text[64] = {};
    const double gib = 1024.0 * 1024.0 * 1024.0;
    std::snprintf(text, sizeof text, "%.2f GB (%.2f GB可用)", total / gib, available / gib);
    LOG(INFO) << "已安装的内存：" << text;
}

void logUptime()
{
    uint64_t seconds = vantrel::sysinfo::uptimeMilliseconds() / 1000;
    // The fields have no zero padding: 90061 seconds log as 1 day and 1:1:1.
    LOG(INFO) << "系统已运行了 " << seconds / 86400 << " 天 " << seconds / 3600 % 24 << ":"
              << seconds / 60 % 60 << ":" << seconds % 60;
}

const char *roleFailureText(int role)
{
    return role == rtcsdk::CLIENT_ROLE_AUDIENCE ? " RTC 设置观众角色失败，错误代码："
                                                : " RTC 设置主播角色失败，错误代码：";
}

void collectDevices(rtcsdk::IDeviceCollection *collection, std::vector<DeviceInfo> &out)
{
    if (!collection)
        return;
    // Entries whose getDevice fails are skipped. The collection is released after the loop, and a
    // null collection is left alone.
    int count = collection->getCount();
    for (int i = 0; i < count; ++i) {
        char name[rtcsdk::MAX_DEVICE_ID_LENGTH] = {};
        char id[rtcsdk::MAX_DEVICE_ID_LENGTH] = {};
        if (collection->getDevice(i, name, id) != 0)
            continue;
        // The SDK may fill a buffer to its end: read no further than the buffer.
        out.push_back(
            {std::string(id, strnlen(id, sizeof id)), std::string(name, strnlen(name, sizeof name))});
    }
    collection->release();
}

// The channel is left and released before the service logs out and is released; either pointer may
// be null.
void releaseRtm(rtmsdk::IRtmService *service, rtmsdk::IChannel *channel)
{
    if (channel) {
        channel->leave();
        channel->release();
    }
    if (service) {
        service->logout();
        service->release();
    }
}

} // namespace

// The SDK objects as they were when the call began, kept alive until it ends.
struct AgoraAudience::SdkCall
{
    // The count and the snapshot are taken in one locked step. A release that detaches a pointer
    // afterwards waits for this call, and a release that detached it before leaves this call
    // holding null.
    explicit SdkCall(AgoraAudience &owner) : m_owner(owner)
    {
        std::lock_guard<std::mutex> lock(owner.m_mutex);
        ++owner.m_calls;
        engine = owner.m_engine;
        recording = owner.m_recordingManager.get();
        playback = owner.m_playbackManager.get();
        video = owner.m_videoManager.get();
        service = owner.m_rtmService;
        channel = owner.m_rtmChannel;
    }
    ~SdkCall()
    {
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        // The last call to finish wakes the release paths blocked in waitForCalls.
        if (--m_owner.m_calls == 0)
            m_owner.m_callsDone.notify_all();
    }
    SdkCall(const SdkCall &) = delete;
    SdkCall &operator=(const SdkCall &) = delete;

    AgoraAudience &m_owner;
    rtcsdk::IRtcEngine *engine;
    rtcsdk::IAudioDeviceManager *recording;
    rtcsdk::IAudioDeviceManager *playback;
    rtcsdk::IVideoDeviceManager *video;
    rtmsdk::IRtmService *service;
    rtmsdk::IChannel *channel;
};

// Must not be called while the caller holds an SdkCall, because the caller's own count would never
// drop to zero.
void AgoraAudience::waitForCalls()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callsDone.wait(lock, [this] { return m_calls == 0; });
}

// Both macros expect a local SdkCall named sdk and return kNoEngine from the calling method.
#define REQUIRE_ENGINE(what)                                                                                 \
    if (!sdk.engine) {                                                                                       \
        LOG(ERROR) << " RTC 未实例化，无法调用 " << what;                                                    \
        return kNoEngine;                                                                                    \
    }

#define REQUIRE_MANAGER(manager, what)                                                                       \
    if (!manager) {                                                                                          \
        LOG(ERROR) << " RTC 设备管理未获取，无法调用 " << what;                                              \
        return kNoEngine;                                                                                    \
    }

// Logs system facts and stores the ids and copies of the strings, turning null strings into empty
// ones. It also creates the SDK log folder under the program folder and the two event handlers. No
// SDK object exists until rtcInit and rtmLogin.
AgoraAudience::AgoraAudience(const char *appId, const char *channel, int studentId, int rtmUserId,
                             int hostUserId, int windowUserId, int videoUserId, const char *rtcToken,
                             const char *rtmToken, rtcSdkCallback *rtcCallback, rtmSdkCallback *rtmCallback)
{
    logOsVersion();
    logProcessorName();
    logInstalledMemory();
    logUptime();

    m_appId = appId ? appId : "";
    m_channel = channel ? channel : "";
    m_rtcToken = rtcToken ? rtcToken : "";
    m_rtmToken = rtmToken ? rtmToken : "";
    LOG(INFO) << " AppId：" << m_appId << " Channel：" << m_channel << " AudienceId：" << studentId
              << " HostUserId：" << hostUserId << " WindowUserId：" << windowUserId << " VideoUserId："
              << videoUserId << " pRtcToken：" << maskSecret(m_rtcToken) << " pRtmToken："
              << maskSecret(m_rtmToken);

    m_studentId = studentId;
    m_rtmUserId = rtmUserId;
    m_hostUserId = hostUserId;
    m_windowUserId = windowUserId;
    m_videoUserId = videoUserId;
    m_peerId = std::to_string(rtmUserId);

    const std::string programDir = vantrel::sysinfo::programDir();
    LOG(INFO) << " 日志目录：" << programDir;
    m_sdkLogDir = programDir + "/log/";
    makeFolder(m_sdkLogDir);
    m_timeStamp = localTimeStamp();

    m_rtcCallback = rtcCallback;
    m_rtcHandler = std::make_unique<CAGEngineEventHandler>(rtcCallback);
    m_rtmHandler = std::make_unique<CRTMCallBack>(rtmCallback, m_channel, studentId, m_peerId);
}

AgoraAudience::~AgoraAudience()
{
    rtmsdk::IRtmService *service;
    rtmsdk::IChannel *channel;
    rtcsdk::IRtcEngine *engine;
    AudioManager recording, playback;
    VideoManager video;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        service = m_rtmService;
        channel = m_rtmChannel;
        engine = m_engine;
        m_rtmService = nullptr;
        m_rtmChannel = nullptr;
        m_engine = nullptr;
        recording = std::move(m_recordingManager);
        playback = std::move(m_playbackManager);
        video = std::move(m_videoManager);
    }
    waitForCalls();
    // Whatever the host left running is stopped here, synchronously, so that no event reaches the
    // handlers deleted below.
    if (service || channel) {
        LOG(INFO) << " RTM 析构时释放未释放的连接";
        releaseRtm(service, channel);
    }
    // The device managers are dropped before the engine they came from is released.
    recording.reset();
    playback.reset();
    video.reset();
    if (engine) {
        LOG(INFO) << " RTC 析构时释放未释放的实例";
        engine->leaveChannel();
        engine->release();
    }
    m_metadataObserver.setCallback(nullptr);
}

int AgoraAudience::rtcInit()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second rtcInit while an engine exists returns 2 without touching that engine;
        // rtcRelease must come first.
        if (m_engine) {
            LOG(ERROR) << " RTC 实例化重复";
            return 2;
        }
    }
    rtcsdk::IRtcEngine *engine = rtcsdk::createRtcEngine();
    if (!engine) {
        LOG(ERROR) << " RTC 实例化失败";
        return 1;
    }
    // A failed set-up gives back what it made, so that a later rtcInit starts afresh.
    auto fail = [engine](int code) {
        engine->release();
        return code;
    };

    rtcsdk::RtcEngineContext context;
    context.eventHandler = m_rtcHandler.get();
    context.appId = m_appId.c_str();
    // From initialize on, each failing step releases the engine and returns the SDK's code.
    // Nothing is stored in the members until every step has passed.
    if (int code = engine->initialize(context)) {
        LOG(ERROR) << " RTC 初始化失败，错误代码：" << code;
        return fail(code);
    }
    const std::string logPath = m_sdkLogDir + "rtc-" + m_timeStamp + ".log";
    if (int code = engine->setLogFile(logPath.c_str())) {
        LOG(ERROR) << " RTC 设置日志路径失败，错误代码：" << code << " 路径：" << logPath;
        return fail(code);
    }
    LOG(ERROR) << " RTC 设置日志路径成功，路径：" << logPath;
    if (int code = engine->setLogFileSize(2048)) {
        LOG(ERROR) << " RTC 设置日志文件大小失败，错误代码：" << code;
        return fail(code);
    }
    if (int code = engine->setLogFilter(15)) {
        LOG(ERROR) << " RTC 设置日志输出等级失败，错误代码：" << code;
        return fail(code);
    }
    // The results of these parameter calls, setCameraCapturerConfiguration and
    // setVideoEncoderConfiguration are not checked; a failure in any of them does not stop the
    // set-up.
    engine->parameters()->setParameters("{\"che.audio.current.invalidDeviceCheck\" : false}");
    engine->parameters()->setParameters("{\"che.audio.current.noUsingHDMIDevice\" : false}");
    if (int code = engine->setChannelProfile(rtcsdk::CHANNEL_PROFILE_LIVE_BROADCASTING)) {
        LOG(ERROR) << " RTC 设置直播模式失败，错误代码：" << code;
        return fail(code);
    }
    rtcsdk::CameraCapturerConfiguration capturer;
    capturer.preference = 1;
    engine->setCameraCapturerConfiguration(capturer);
    rtcsdk::VideoEncoderConfiguration encoder;
    // The local video is encoded at 160 by 120 pixels and 15 frames per second, with a bitrate
    // field of 200.
    encoder.width = 160;
    encoder.height = 120;
    encoder.frameRate = 15;
    encoder.bitrate = 200;
    engine->setVideoEncoderConfiguration(encoder);
    if (int code = engine->parameters()->setInt("che.video.renderer.type", 9)) {
        LOG(ERROR) << " RTC 设置视频渲染方式失败，错误代码：" << code;
        return fail(code);
    }
    if (int code = engine->enableVideo()) {
        LOG(ERROR) << " RTC 引用视频模块失败，错误代码：" << code;
        return fail(code);
    }
    // A failed role change is only logged: the engine is stored anyway and m_role is set to
    // audience below.
    int roleCode = engine->setClientRole(rtcsdk::CLIENT_ROLE_AUDIENCE);
    LOG(INFO) << " RTC 设置角色：" << rtcsdk::CLIENT_ROLE_AUDIENCE << "，代码：" << roleCode;

    // Recording and playback each get their own manager from queryAudioDeviceManager.
    AudioManager recording(engine->queryAudioDeviceManager());
    AudioManager playback(engine->queryAudioDeviceManager());
    VideoManager video(engine->queryVideoDeviceManager());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine = engine;
        m_recordingManager = std::move(recording);
        m_playbackManager = std::move(playback);
        m_videoManager = std::move(video);
        m_role = rtcsdk::CLIENT_ROLE_AUDIENCE;
        // A new engine starts with local video off and no local view, which testVideo relies on
        // when it restores the lesson's state.
        m_localVideoEnabled = false;
        m_localView = 0;
    }
    LOG(INFO) << " RTC 初始化成功";
    return 0;
}

int AgoraAudience::rtcRelease()
{
    rtcsdk::IRtcEngine *engine;
    AudioManager recording, playback;
    VideoManager video;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        engine = m_engine;
        m_engine = nullptr;
        recording = std::move(m_recordingManager);
        playback = std::move(m_playbackManager);
        video = std::move(m_videoManager);
        // The test flags belong to the released engine, so a later engine starts with no test
        // running.
        m_networkTesting = m_echoTesting = false;
    }
    // Releasing without an engine is not an error and returns 0.
    if (!engine) {
        LOG(INFO) << " RTC 未实例化时释放";
        return 0;
    }
    waitForCalls();
    recording.reset();
    playback.reset();
    video.reset();
    // Synchronous: the event thread has stopped when it returns. Not under m_mutex, because a running
    // event may be waiting for it.
    engine->release();
    LOG(INFO) << " RTC 实例化释放";
    return 0;
}

int AgoraAudience::rtcJoinChannel()
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcJoinChannel");
    // The observer gets the host callback and is registered before the join is requested.
    m_metadataObserver.setCallback(m_rtcCallback);
    sdk.engine->registerMediaMetadataObserver(&m_metadataObserver, rtcsdk::IMetadataObserver::VIDEO_METADATA);
    // The pupil's id is the RTC uid. The return value is the SDK's code for the join request.
    int code = sdk.engine->joinChannel(m_rtcToken.c_str(), m_channel.c_str(), nullptr,
                                       static_cast<rtcsdk::uid_t>(m_studentId));
    LOG(INFO) << " RTC 加入频道，代码：" << code;
    return code;
}

int AgoraAudience::rtcLeaveChannel()
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcLeaveChannel");
    int code = sdk.engine->leaveChannel();
    if (code)
        LOG(ERROR) << " RTC 离开频道接口调用失败，错误代码：" << code;
    else
        LOG(INFO) << " RTC 离开频道接口调用成功";
    return code;
}

// Does not touch m_role, so testAudio can switch to broadcaster and later return to the role
// recorded there.
int AgoraAudience::setClientRole(rtcsdk::IRtcEngine *engine, int role)
{
    int code = engine->setClientRole(role);
    LOG(INFO) << " RTC 设置角色：" << role << "，代码：" << code;
    return code;
}

int AgoraAudience::rtcSetClientRole(bool audience, bool enableLocalVideo)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcSetClientRole");
    // The local-video flag and m_role each change only when their own SDK call succeeds. A failed
    // enableLocalVideo does not stop the role change, and only the role code is returned.
    if (sdk.engine->enableLocalVideo(enableLocalVideo) == 0)
        m_localVideoEnabled = enableLocalVideo;
    const int role = audience ? rtcsdk::CLIENT_ROLE_AUDIENCE : rtcsdk::CLIENT_ROLE_BROADCASTER;
    int code = setClientRole(sdk.engine, role);
    if (code == 0)
        m_role = role;
    return code;
}

int AgoraAudience::rtcSetupLocalVideo(corvast::WindowHandle window)
{
    // An invalid window is turned away with -1 before any engine check.
    if (!window || !rtcsdk::isWindow(window))
        return -1;
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcSetupLocalVideo");
    rtcsdk::VideoCanvas canvas;
    canvas.view = window;
    canvas.renderMode = rtcsdk::RENDER_MODE_FIT;
    canvas.uid = 0;
    int code = sdk.engine->setupLocalVideo(canvas);
    // Remembered so that testVideo can put the lesson's local view back after a test.
    if (code == 0)
        m_localView = window;
    return code;
}

int AgoraAudience::rtcSetupRemoteVideo(int uid, corvast::WindowHandle window)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcSetupRemoteVideo");
    rtcsdk::VideoCanvas canvas;
    canvas.view = window;
    canvas.renderMode = rtcsdk::RENDER_MODE_FIT;
    canvas.uid = static_cast<rtcsdk::uid_t>(uid);
    int code = sdk.engine->setupRemoteVideo(canvas);
    if (code)
        LOG(ERROR) << " RTC 远端主播 " << uid << " 视频布局设置失败，错误代码：" << code;
    else
        LOG(ERROR) << " RTC 远端主播 " << uid << " 视频设置成功";
    return code;
}

int AgoraAudience::rtcAdjustPlaybackSignalVolume(int volume)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("rtcAdjustPlaybackSignalVolume");
    int code = sdk.engine->adjustPlaybackSignalVolume(volume);
    if (code)
        LOG(ERROR) << " RTC 音量设置失败，错误代码：" << code;
    else
        LOG(INFO) << " RTC 音量设置成功";
    return code;
}

int AgoraAudience::muteVideo(bool mute)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("muteVideo");
    int code = sdk.engine->muteLocalVideoStream(mute);
    if (code)
        LOG(ERROR) << " RTC 设置开关本地视频发送失败，错误代码：" << code;
    else
        LOG(INFO) << " RTC 设置开关本地视频发送成功";
    return code;
}

int AgoraAudience::muteAudio(bool mute)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("muteAudio");
    int code = sdk.engine->muteLocalAudioStream(mute);
    if (code)
        LOG(ERROR) << " RTC 设置开关本地音频发送失败，错误代码：" << code;
    else
        LOG(INFO) << " RTC 设置开关本地音频发送成功";
    return code;
}

int AgoraAudience::playAudio(const char *path)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("playAudio");
    int code = sdk.engine->startAudioMixing(path ? path : "", true, true, 1);
    LOG(INFO) << " RTC 播放音频，代码：" << code << " 路径：" << (path ? path : "");
    return code;
}

// Lists microphones, speakers and cameras from whichever managers exist, stores copies under the
// lock and hands the lists to the host. A missing manager gives an empty list, and the result is
// always 0.
int AgoraAudience::enumDevices()
{
    std::vector<DeviceInfo> microphones, speakers, cameras;
    {
        // The SdkCall ends with this block, before the host is called back, so the callback may
        // release the engine without waiting on this call.
        SdkCall sdk(*this);
        if (sdk.recording)
            collectDevices(sdk.recording->enumerateRecordingDevices(), microphones);
        if (sdk.playback)
            collectDevices(sdk.playback->enumeratePlaybackDevices(), speakers);
        if (sdk.video)
            collectDevices(sdk.video->enumerateVideoDevices(), cameras);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_microphones = microphones;
        m_speakers = speakers;
        m_cameras = cameras;
    }
    if (m_rtcCallback)
        m_rtcCallback->onEnumDevice(std::move(microphones), std::move(speakers), std::move(cameras));
    return 0;
}

int AgoraAudience::setMacphone(const char *deviceId)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.recording, "setMacphone");
    int code = sdk.recording->setRecordingDevice(deviceId ? deviceId : "");
    LOG(INFO) << " RTC 设置麦克风设备 " << (deviceId ? deviceId : "") << " ，代码：" << code;
    return code;
}

int AgoraAudience::setSpeaker(const char *deviceId)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "setSpeaker");
    int code = sdk.playback->setPlaybackDevice(deviceId ? deviceId : "");
    LOG(INFO) << " RTC 设置扬声器设备 " << (deviceId ? deviceId : "") << " ，代码：" << code;
    return code;
}

int AgoraAudience::setCamera(const char *deviceId)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.video, "setCamera");
    int code = sdk.video->setDevice(deviceId ? deviceId : "");
    LOG(INFO) << " RTC 设置摄像头设备 " << (deviceId ? deviceId : "") << " ，代码：" << code;
    return code;
}

int AgoraAudience::setMacphoneVolume(int volume)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.recording, "setMacphoneVolume");
    int code = sdk.recording->setRecordingDeviceVolume(volume);
    LOG(INFO) << " RTC 设置麦克风音量大小 " << volume << " ，代码：" << code;
    return code;
}

int AgoraAudience::setSpeakerVolume(int volume)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "setSpeakerVolume");
    int code = sdk.playback->setPlaybackDeviceVolume(volume);
    LOG(INFO) << " RTC 设置扬声器音量大小 " << volume << " ，代码：" << code;
    return code;
}

int AgoraAudience::getMacphoneVolume(int &volume)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.recording, "getMacphoneVolume");
    int code = sdk.recording->getRecordingDeviceVolume(&volume);
    LOG(INFO) << " RTC 获取麦克风音量，代码：" << code << " 音量大小：" << volume;
    return code;
}

int AgoraAudience::getSpeakerVolume(int &volume)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "getSpeakerVolume");
    int code = sdk.playback->getPlaybackDeviceVolume(&volume);
    LOG(INFO) << " RTC 获取扬声器音量，代码：" << code << " 音量大小：" << volume;
    return code;
}

int AgoraAudience::getMacphoneMute(bool &mute)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.recording, "getMacphoneMute");
    return sdk.recording->getRecordingDeviceMute(&mute);
}

int AgoraAudience::getSpeakerMute(bool &mute)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "getSpeakerMute");
    return sdk.playback->getPlaybackDeviceMute(&mute);
}

int AgoraAudience::setMacphoneMute(bool mute)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.recording, "setMacphoneMute");
    return sdk.recording->setRecordingDeviceMute(mute);
}

int AgoraAudience::setSpeakerMute(bool mute)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "setSpeakerMute");
    return sdk.playback->setPlaybackDeviceMute(mute);
}

int AgoraAudience::testNetwork(bool start)
{
    SdkCall sdk(*this);
    if (start) {
        // Start and stop must alternate. Starting twice gives -1 and stopping when not started
        // gives -2, both before the engine is checked.
        if (m_networkTesting) {
            LOG(ERROR) << " RTC 未停止网络检测";
            return -1;
        }
        REQUIRE_ENGINE("testNetwork");
        int code = sdk.engine->enableLastmileTest();
        if (code) {
            LOG(ERROR) << " RTC 开始网络检测失败，错误代码：" << code;
            return code;
        }
        // The flag changes only once the SDK call has succeeded.
        m_networkTesting = true;
        LOG(INFO) << " RTC 开始网络检测";
        return 0;
    }
    if (!m_networkTesting) {
        LOG(ERROR) << " RTC 未开始网络检测";
        return -2;
    }
    REQUIRE_ENGINE("testNetwork");
    int code = sdk.engine->disableLastmileTest();
    if (code) {
        LOG(ERROR) << " RTC 停止网络检测失败，错误代码：" << code;
        return code;
    }
    m_networkTesting = false;
    LOG(INFO) << " RTC 停止网络检测";
    return 0;
}

int AgoraAudience::testAudio(bool start)
{
    SdkCall sdk(*this);
    if (start) {
        // The return codes tell the failing step apart: -1 already running, -2 local audio, -3
        // role, -4 not running, -5 role restore. An echo-test failure returns the SDK's own code.
        if (m_echoTesting) {
            LOG(ERROR) << " RTC 未停止音频回路检测";
            return -1;
        }
        REQUIRE_ENGINE("testAudio");
        int code = sdk.engine->enableLocalAudio(true);
        if (code) {
            LOG(ERROR) << " RTC 获取本地音频设备权限失败，错误代码：" << code;
            return -2;
        }
        // The echo test runs as broadcaster. m_role is not changed here, so stopping can restore
        // it.
        code = setClientRole(sdk.engine, rtcsdk::CLIENT_ROLE_BROADCASTER);
        if (code) {
            LOG(ERROR) << " RTC 设置主播角色失败，错误代码：" << code;
            return -3;
        }
        code = sdk.engine->startEchoTest(3);
        if (code) {
            LOG(ERROR) << " RTC 开始音频回路检测失败，错误代码：" << code;
            return code;
        }
        m_echoTesting = true;
        LOG(INFO) << " RTC 开始音频回路检测";
        return 0;
    }
    if (!m_echoTesting) {
        LOG(ERROR) << " RTC 未开始音频回路检测";
        return -4;
    }
    REQUIRE_ENGINE("testAudio");
    int code = sdk.engine->stopEchoTest();
    if (code) {
        LOG(ERROR) << " RTC 停止音频回路检测失败，错误代码：" << code;
        return code;
    }
    // Give back the role the pupil had: a broadcaster on the link mic stays one.
    const int role = m_role == rtcsdk::CLIENT_ROLE_BROADCASTER ? rtcsdk::CLIENT_ROLE_BROADCASTER
                                                               : rtcsdk::CLIENT_ROLE_AUDIENCE;
    code = setClientRole(sdk.engine, role);
    if (code) {
        LOG(ERROR) << roleFailureText(role) << code;
        return -5;
    }
    m_echoTesting = false;
    LOG(INFO) << " RTC 停止音频回路检测";
    return 0;
}

int AgoraAudience::testVideo(bool start, corvast::WindowHandle window)
{
    SdkCall sdk(*this);
    REQUIRE_ENGINE("testVideo");
    // Stopping gives back the local video the pupil has in the lesson: on camera it stays on, in its
    // own window; otherwise it is switched off and the preview stopped.
    const bool enable = start || m_localVideoEnabled;
    int code = sdk.engine->enableLocalVideo(enable);
    if (code) {
        LOG(ERROR) << " RTC 获取/禁用本地视频设备权限失败，错误代码：" << code;
        return -1;
    }
    rtcsdk::VideoCanvas canvas;
    canvas.renderMode = rtcsdk::RENDER_MODE_FIT;
    canvas.uid = 0;
    if (start) {
        canvas.view = window;
        // Starting needs a valid window. An invalid one gives -1 from this step, and so -2
        // overall.
        code = window && rtcsdk::isWindow(window) ? sdk.engine->setupLocalVideo(canvas) : -1;
    } else {
        canvas.view = enable ? m_localView.load() : 0;
        code = sdk.engine->setupLocalVideo(canvas);
    }
    if (code) {
        LOG(ERROR) << " RTC 开始/停止本地视频图像渲染失败，错误代码：" << code;
        return -2;
    }
    // Start enables video, renders in window and starts the preview. Stop with lesson video on
    // keeps video enabled in m_localView and returns 0 without stopping the preview. Stop with
    // lesson video off disables it, clears the view and stops the preview.
    code = start ? sdk.engine->startPreview() : (enable ? 0 : sdk.engine->stopPreview());
    LOG(INFO) << " RTC 测试本地视频设备";
    return code;
}

int AgoraAudience::testSpeaker(const char *path)
{
    SdkCall sdk(*this);
    REQUIRE_MANAGER(sdk.playback, "testSpeaker");
    // A non-null path starts the playback test with that file; a null path stops the test.
    if (path) {
        int code = sdk.playback->startPlaybackDeviceTest(path);
        LOG(INFO) << " RTC 开始扬声器测试，代码：" << code;
        return code;
    }
    int code = sdk.playback->stopPlaybackDeviceTest();
    LOG(INFO) << " RTC 停止扬声器测试，代码：" << code;
    return code;
}

int AgoraAudience::rtmLogin()
{
    rtmsdk::IRtmService *oldService;
    rtmsdk::IChannel *oldChannel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        oldService = m_rtmService;
        oldChannel = m_rtmChannel;
        m_rtmService = nullptr;
        m_rtmChannel = nullptr;
    }
    // The old service and channel are detached first and waited for, so calls in flight finish
    // before the objects are released.
    if (oldService || oldChannel) {
        // A second login replaces the first; the old service would otherwise deliver twice.
        LOG(INFO) << " RTM 重复登录，释放上一次的连接";
        waitForCalls();
        releaseRtm(oldService, oldChannel);
    }

    rtmsdk::IRtmService *service = rtmsdk::createRtmService();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored straight away, even when null, so a logout during the set-up below finds the
        // service and releases it.
        m_rtmService = service;
    }
    if (!service) {
        LOG(ERROR) << " RTM 初始化实例失败";
        return 1;
    }
    SdkCall sdk(*this);
    // If another logout or login has replaced the stored service since then, this login gives up
    // with 1.
    if (sdk.service != service)
        return 1; // logged out meanwhile
    // A failure from here on returns the SDK's code and leaves the service stored; rtmLogout
    // releases it.
    if (int code = service->initialize(m_appId.c_str(), m_rtmHandler.get())) {
        LOG(ERROR) << " RTM 初始化失败，错误代码：" << code;
        return code;
    }
    const std::string logPath = m_sdkLogDir + "rtm-" + m_timeStamp + ".log";
    if (int code = service->setLogFile(logPath.c_str())) {
        LOG(ERROR) << " RTM 日志路径设置失败，错误代码：" << code << " 路径：" << logPath;
        return code;
    }
    LOG(ERROR) << " RTM 设置日志路径成功，路径：" << logPath;
    if (int code = service->setLogFileSize(2048)) {
        LOG(ERROR) << " RTM 设置日志文件大小失败，错误代码：" << code;
        return code;
    }
    if (int code = service->setLogFilter(15)) {
        LOG(ERROR) << " RTM 设置日志输出等级失败，错误代码：" << code;
        return code;
    }
    const std::string userId = std::to_string(m_studentId);
    // The pupil's id is the RTM user id. The return value is the login request's code.
    int code = service->login(m_rtmToken.c_str(), userId.c_str());
    if (const char *text = rtmLoginText(code))
        LOG(INFO) << text;
    return code;
}

int AgoraAudience::rtmLogout()
{
    rtmsdk::IRtmService *service;
    rtmsdk::IChannel *channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        service = m_rtmService;
        channel = m_rtmChannel;
        m_rtmService = nullptr;
        m_rtmChannel = nullptr;
    }
    // A channel still held goes with the service it belongs to.
    if (service || channel)
        waitForCalls();
    releaseRtm(service, channel);
    if (service)
        LOG(INFO) << " RTM 登出接口调用成功";
    else
        LOG(INFO) << " RTM 登录未成功却调用了退出";
    // Always 0, whether or not a service existed.
    return 0;
}

int AgoraAudience::rtmJoinChannel()
{
    rtmsdk::IChannel *oldChannel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The service check and the detach of any previous channel happen under one lock.
        if (!m_rtmService) {
            LOG(ERROR) << " RTM 对象未创建或创建失败";
            return -1;
        }
        oldChannel = m_rtmChannel;
        m_rtmChannel = nullptr;
    }
    if (oldChannel) {
        // Joining again replaces the channel; the old one would otherwise deliver every message twice.
        waitForCalls();
        oldChannel->leave();
        oldChannel->release();
    }
    SdkCall sdk(*this);
    if (!sdk.service) {
        LOG(ERROR) << " RTM 对象未创建或创建失败";
        return -1;
    }
    rtmsdk::IChannel *channel = sdk.service->createChannel(m_channel.c_str(), m_rtmHandler.get());
    if (!channel) {
        LOG(ERROR) << " RTM 创建频道失败";
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored only if the service that made the channel is still current. It is stored before
        // the join, so after a failed join rtmLeaveChannel or rtmLogout can still release it.
        if (m_rtmService == sdk.service)
            m_rtmChannel = channel;
    }
    if (int code = channel->join()) {
        LOG(ERROR) << " RTM 加入频道失败，错误代码：" << code;
        return code;
    }
    LOG(INFO) << " RTM 加入频道接口调用成功";
    return 0;
}

int AgoraAudience::rtmLeaveChannel()
{
    {
        // The leave goes through an SdkCall scoped to this block, which must end before
        // waitForCalls below, or the wait would never finish.
        SdkCall sdk(*this);
        if (!sdk.channel) {
            LOG(INFO) << " RTM 频道未创建";
            return -1;
        }
        // When leave fails, the channel stays stored and the SDK's code is returned.
        if (int code = sdk.channel->leave()) {
            LOG(ERROR) << " RTM 离开频道接口调用失败，错误代码：" << code;
            return code;
        }
    }
    rtmsdk::IChannel *channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_rtmChannel;
        m_rtmChannel = nullptr;
    }
    if (channel) {
        waitForCalls();
        channel->release();
    }
    return 0;
}

int AgoraAudience::rtmGetMembers()
{
    SdkCall sdk(*this);
    if (!sdk.channel) {
        LOG(ERROR) << " RTM 频道未创建，无法调用 rtmGetMembers";
        return -1;
    }
    // Returns the SDK's code from getMembers.
    return sdk.channel->getMembers();
}

// The message id parameter is never set. The message goes to the channel as a broadcast and is
// released after the send, whatever the result.
int AgoraAudience::rtmSendMessage(long long &, const char *text)
{
    const char *body = text ? text : "";
    SdkCall sdk(*this);
    if (!sdk.service) {
        LOG(ERROR) << " RTM 对象未创建或创建失败，无法发送广播消息，消息内容：" << body;
        return -1;
    }
    if (!sdk.channel) {
        LOG(ERROR) << " RTM 频道未创建，无法发送广播消息，消息内容：" << body;
        return -1;
    }
    rtmsdk::IMessage *message = sdk.service->createMessage();
    if (!message) {
        LOG(ERROR) << " RTM 创建消息失败，无法发送广播消息，消息内容：" << body;
        return -1;
    }
    message->setText(body);
    int code = sdk.channel->sendMessage(message);
    if (code)
        LOG(ERROR) << " RTM 发送广播消息失败，错误代码：" << code << " 消息内容：" << body;
    else
        LOG(INFO) << " RTM 发送广播消息成功，消息内容：" << body;
    message->release();
    return code;
}

// Sends without an action, so nothing is recorded and the host gets only the SDK's code.
int AgoraAudience::rtmSendMessageToPeer(long long &messageId, const char *peerId, const char *text)
{
    bool recorded = false;
    return sendPeer(messageId, peerId, text, PeerActionNone, recorded);
}

int AgoraAudience::sendPeer(long long &messageId, const char *peerId, const char *text, int action,
                            bool &recorded)
{
    const char *body = text ? text : "";
    SdkCall sdk(*this);
    if (!sdk.service) {
        LOG(ERROR) << " RTM 对象未创建或创建失败，无法发送P2P消息，消息内容：" << body;
        return -1;
    }
    rtmsdk::IMessage *message = sdk.service->createMessage();
    if (!message) {
        LOG(ERROR) << " RTM 创建消息失败，无法发送P2P消息，消息内容：" << body;
        return -1;
    }
    // messageId is set as soon as the message exists, even if the send then fails.
    messageId = message->getMessageId();
    message->setText(body);
    // Recorded before the send: its result may arrive before sendMessageToPeer returns.
    if (action != PeerActionNone) {
        m_rtmHandler->recordAction(messageId, action);
        recorded = true;
    }
    rtmsdk::SendMessageOptions options;
    // Both offline and historical messaging are switched off for peer messages.
    options.enableOfflineMessaging = false;
    options.enableHistoricalMessaging = false;
    int code = sdk.service->sendMessageToPeer(peerId ? peerId : "", message, options);
    if (code)
        LOG(ERROR) << " RTM 发送P2P消息失败，错误代码：" << code << " 消息内容：" << body;
    else
        LOG(INFO) << " RTM 发送P2P消息成功，消息内容：" << body;
    message->release();
    return code;
}

int AgoraAudience::sendPeerAction(const char *json, int action)
{
    long long messageId = 0;
    bool recorded = false;
    // Every action goes to m_peerId, the id built from rtmUserId in the constructor.
    int code = sendPeer(messageId, m_peerId.c_str(), json, action, recorded);
    if (code == 0)
        return 0;
    // No send result will come for a send that failed at once: drop the record and tell the host,
    // unless a result has already answered it.
    bool pending = !recorded || m_rtmHandler->takeAction(messageId) == action;
    // A failed connect-chat is never reported here; its caller gets the code instead.
    if (pending && action != PeerActionConnectChat)
        m_rtmHandler->reportActionFailure(action);
    return code;
}

int AgoraAudience::allowHand(const char *json)
{
    // The hand, disconnect and reject actions return 0 whatever sendPeerAction returned; their
    // failures reach the host only through reportActionFailure.
    sendPeerAction(json, PeerActionHandsUp);
    return 0;
}

int AgoraAudience::cancelHand(const char *json)
{
    sendPeerAction(json, PeerActionCancelHandsUp);
    return 0;
}

int AgoraAudience::connectChat(const char *json, bool toPeer)
{
    // toPeer picks between a recorded peer action and a plain channel broadcast of the same JSON.
    if (toPeer)
        return sendPeerAction(json, PeerActionConnectChat);
    long long messageId = 0;
    return rtmSendMessage(messageId, json);
}

int AgoraAudience::disconnectChat(const char *json)
{
    sendPeerAction(json, PeerActionDisconnectChat);
    return 0;
}

int AgoraAudience::rejectChat(const char *json)
{
    sendPeerAction(json, PeerActionRejectChat);
    return 0;
}
