/*
 * ClibCorvast is the host-facing facade. Nearly every method hands its call straight to the one
 * AgoraAudience it owns; setLocalDeviceErrorHook instead goes to a free function, and testVideo
 * drops the window when stopping. Around that object, the file runs glog for the process. The
 * first object to be constructed starts logging into a log folder under the current directory,
 * unless the host started glog already. The last object to be destroyed shuts logging down, but
 * only if this library started it. A mutex and a count of live objects keep starting and stopping
 * consistent across several objects and threads.
 */
#include "libcorvast.h"

#include "agengineeventhandler.h"
#include "agoraaudience.h"
#include "systemfacts.h"

#include <glog/logging.h>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// glog keeps a pointer to the program name, so it lives in static storage.
std::string g_programName;
// Guards g_programName, g_startedLogging and g_objects. Both initLogging and shutdownLogging hold
// it throughout, so a construction and a destruction on different threads cannot interleave their
// checks of the count.
std::mutex g_loggingMutex;
// Whether this library started glog (and so may shut it down): a host may have started it already.
bool g_startedLogging = false;
// Objects alive; logging started for the first stays up until the last is gone.
int g_objects = 0;

std::string currentDirectory()
{
    // If getcwd fails, for example on a path longer than 4096 bytes, the directory falls back to
    // "." and logs go to ./log.
    char buffer[4096] = {};
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

void initLogging()
{
    std::lock_guard<std::mutex> lock(g_loggingMutex);
    if (!google::IsGoogleLoggingInitialized()) {
        // The executable's file name up to its first dot.
        std::string path = vantrel::sysinfo::programPath();
        // When there is no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole
        // path is kept. For example, /opt/app/viewer.bin gives viewer.bin and then viewer.
        std::string name = path.substr(path.find_last_of('/') + 1);
        // A name that starts with a dot, such as .tool, is cut to an empty string and falls back
        // to corvast below.
        name = name.substr(0, name.find('.'));
        g_programName = name.empty() ? "corvast" : name;

        // The result of mkdir is ignored: if the folder already exists, mkdir fails and nothing
        // else changes.
        const std::string logDir = currentDirectory() + "/log";
        ::mkdir(logDir.c_str(), 0755);

        google::InitGoogleLogging(g_programName.c_str());
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        FLAGS_colorlogtostderr = true;
        // The destination is relative, so log files land in the folder created above only while
        // the working directory stays the same.
        google::SetLogDestination(google::GLOG_INFO, ("log/" + g_programName).c_str());
        FLAGS_logbufsecs = 1;
        // glog counts this in megabytes, and FLAGS_logbufsecs above flushes buffered lines every
        // second.
        FLAGS_max_log_size = 10;
        FLAGS_stop_logging_if_full_disk = true;
        google::SetLogFilenameExtension("-");
        g_startedLogging = true;
    }
    LOG(INFO) << "接口构造函数。";
    // The count rises for every object, even when the host owns glog, so shutdownLogging can match
    // it one for one.
    if (++g_objects > 1)
        LOG(WARNING) << " 接口对象已存在，同时存在 " << g_objects << " 个对象";
}

void shutdownLogging()
{
    std::lock_guard<std::mutex> lock(g_loggingMutex);
    LOG(INFO) << "接口析构函数。";
    // When the host started glog, g_startedLogging stays false, and only the count is lowered.
    if (--g_objects == 0 && g_startedLogging) {
        google::ShutdownGoogleLogging();
        g_startedLogging = false;
    }
}

} // namespace

ClibCorvast::ClibCorvast(const char *appId, const char *channel, int studentId, int rtmUserId, int hostUserId,
                         int windowUserId, int videoUserId, const char *rtcToken, const char *rtmToken,
                         rtcSdkCallback *rtcCallback, rtmSdkCallback *rtmCallback)
{
    // Logging comes up before the AgoraAudience is built.
    initLogging();
    m_audience =
        std::make_unique<AgoraAudience>(appId, channel, studentId, rtmUserId, hostUserId, windowUserId,
                                        videoUserId, rtcToken, rtmToken, rtcCallback, rtmCallback);
}

ClibCorvast::~ClibCorvast()
{
    // The audience is destroyed first, so its leave and release run while logging is still up,
    // before shutdownLogging may stop it.
    m_audience.reset();
    shutdownLogging();
}

// This bypasses m_audience and sets the hook through the free function of the same name.
void ClibCorvast::setLocalDeviceErrorHook(corvast::LocalDeviceErrorHook hook)
{
    ::setLocalDeviceErrorHook(std::move(hook));
}

int ClibCorvast::rtcInit()
{
    return m_audience->rtcInit();
}
int ClibCorvast::rtcRelease()
{
    return m_audience->rtcRelease();
}
int ClibCorvast::rtcJoinChannel()
{
    return m_audience->rtcJoinChannel();
}
int ClibCorvast::rtcLeaveChannel()
{
    return m_audience->rtcLeaveChannel();
}
int ClibCorvast::rtcSetClientRole(bool audience, bool enableLocalVideo)
{
    return m_audience->rtcSetClientRole(audience, enableLocalVideo);
}
int ClibCorvast::rtcSetupLocalVideo(corvast::WindowHandle window)
{
    return m_audience->rtcSetupLocalVideo(window);
}
int ClibCorvast::rtcSetupRemoteVideo(int uid, corvast::WindowHandle window)
{
    return m_audience->rtcSetupRemoteVideo(uid, window);
}
int ClibCorvast::rtcAdjustPlaybackSignalVolume(int volume)
{
    return m_audience->rtcAdjustPlaybackSignalVolume(volume);
}
int ClibCorvast::muteVideo(bool mute)
{
    return m_audience->muteVideo(mute);
}
int ClibCorvast::muteAudio(bool mute)
{
    return m_audience->muteAudio(mute);
}
int ClibCorvast::playAudio(const char *path)
{
    return m_audience->playAudio(path);
}

int ClibCorvast::enumDevices()
{
    return m_audience->enumDevices();
}
int ClibCorvast::setMacphone(const char *deviceId)
{
    return m_audience->setMacphone(deviceId);
}
int ClibCorvast::setSpeaker(const char *deviceId)
{
    return m_audience->setSpeaker(deviceId);
}
int ClibCorvast::setCamera(const char *deviceId)
{
    return m_audience->setCamera(deviceId);
}
int ClibCorvast::setMacphoneVolume(int volume)
{
    return m_audience->setMacphoneVolume(volume);
}
int ClibCorvast::setSpeakerVolume(int volume)
{
    return m_audience->setSpeakerVolume(volume);
}
int ClibCorvast::getMacphoneVolume(int &volume)
{
    return m_audience->getMacphoneVolume(volume);
}
int ClibCorvast::getSpeakerVolume(int &volume)
{
    return m_audience->getSpeakerVolume(volume);
}
int ClibCorvast::getMacphoneMute(bool &mute)
{
    return m_audience->getMacphoneMute(mute);
}
int ClibCorvast::getSpeakerMute(bool &mute)
{
    return m_audience->getSpeakerMute(mute);
}
int ClibCorvast::setMacphoneMute(bool mute)
{
    return m_audience->setMacphoneMute(mute);
}
int ClibCorvast::setSpeakerMute(bool mute)
{
    return m_audience->setSpeakerMute(mute);
}
int ClibCorvast::testNetwork(bool start)
{
    return m_audience->testNetwork(start);
}
int ClibCorvast::testAudio(bool start)
{
    return m_audience->testAudio(start);
}
int ClibCorvast::testVideo(bool start, corvast::WindowHandle window)
{
    // The window matters only for starting the preview.
    return m_audience->testVideo(start, start ? window : 0);
}
int ClibCorvast::testSpeaker(const char *path)
{
    return m_audience->testSpeaker(path);
}

int ClibCorvast::rtmLogin()
{
    return m_audience->rtmLogin();
}
int ClibCorvast::rtmLogout()
{
    return m_audience->rtmLogout();
}
int ClibCorvast::rtmJoinChannel()
{
    return m_audience->rtmJoinChannel();
}
int ClibCorvast::rtmLeaveChannel()
{
    return m_audience->rtmLeaveChannel();
}
int ClibCorvast::rtmGetMembers()
{
    return m_audience->rtmGetMembers();
}
int ClibCorvast::rtmSendMessage(long long &messageId, const char *text)
{
    return m_audience->rtmSendMessage(messageId, text);
}
int ClibCorvast::rtmSendMessageToPeer(long long &messageId, const char *peerId, const char *text)
{
    return m_audience->rtmSendMessageToPeer(messageId, peerId, text);
}
int ClibCorvast::allowHand(const char *json)
{
    return m_audience->allowHand(json);
}
int ClibCorvast::cancelHand(const char *json)
{
    return m_audience->cancelHand(json);
}
int ClibCorvast::connectChat(const char *json, bool toPeer)
{
    return m_audience->connectChat(json, toPeer);
}
int ClibCorvast::disconnectChat(const char *json)
{
    return m_audience->disconnectChat(json);
}
int ClibCorvast::rejectChat(const char *json)
{
    return m_audience->rejectChat(json);
}
