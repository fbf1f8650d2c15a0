/*
 * Turns the RTC engine's events into log lines and forwards most of them to the host callback.
 * Numeric codes become text through fixed tables read by pick, where an out-of-range code gives no
 * text. Local audio and video failures also go to reportLocalDeviceError, which calls a
 * process-wide hook or logs. The handler tracks joined state from join, rejoin and leave events,
 * and uses it to hold back user-joined events until the local join.
 */
#include "agengineeventhandler.h"

#include "rtcsdkcallback.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Guards g_hook, which any thread may replace while an event is reporting a device error.
std::mutex g_hookMutex;
corvast::LocalDeviceErrorHook g_hook;

// Returns table[code] for 0 <= code < N and null otherwise, so a code the table does not cover
// yields no text instead of a read outside it. A null entry in a table gives the same result.
template <size_t N> const char *pick(const char *const (&table)[N], int code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : nullptr;
}

const char *const kLastmile[] = {"当前网络状况：未知", "当前网络状况：极好",     "当前网络状况：良好",
                                 "当前网络状况：一般", "当前网络状况：略差",     "当前网络状况：非常差",
                                 "当前网络状况：极差", "当前网络状况：无法检测", "当前网络状况：检测未完成"};

const char *const kLocalAudioState[] = {" 本地音频默认初始状态", " 本地音频录制设备启动成功",
                                        " 本地音频首帧编码成功"};
const char *const kLocalAudioError[] = {" 本地音频状态正常",
                                        " 本地音频设备出错原因不明确",
                                        " 没有权限启动本地音频录制设备",
                                        " 本地音频录制设备已经在使用中",
                                        " 本地音频录制失败，建议你检查录制设备是否正常工作",
                                        " 本地音频编码失败"};
// Parallel to kLocalAudioError: a non-null entry is the text reported through the device-error
// hook for that error code. Codes 0 and 1 report nothing.
const char *const kLocalAudioBox[] = {nullptr,
                                      nullptr,
                                      "没有权限启动本地音频录制设备！",
                                      "本地音频录制设备已经在使用中！",
                                      "本地音频录制失败，建议你检查设备是否正常工作！",
                                      "本地音频编码失败！"};

const char *const kLocalVideoState[] = {" 本地视频默认初始状态", " 本地视频采集设备启动成功",
                                        " 本地视频首帧编码成功"};
const char *const kLocalVideoError[] = {" 本地视频状态正常",
                                        " 本地视频启动失败：出错原因不明确",
                                        " 本地视频启动失败：没有权限启动本地视频采集设备",
                                        " 本地视频启动失败：正在使用",
                                        " 本地视频启动失败：采集失败，建议检查采集设备是否正常工作",
                                        " 本地视频启动失败：编码失败"};
// Works like the audio table, except that only code 0 reports nothing; code 1 is reported too.
const char *const kLocalVideoBox[] = {nullptr,
                                      "本地视频启动失败！",
                                      "没有权限启动本地视频采集设备！",
                                      "本地视频设备正在使用！",
                                      "本地视频启动失败，建议检查采集设备是否正常工作！",
                                      "本地视频启动编码失败！"};

const char *const kOfflineReason[] = {" 主动离开", " 超时掉线", " 由主播切换为观众"};

const char *const kRemoteAudioState[] = {" 的音频状态：默认初始状态", " 的音频状态：已接收远端音频首包",
                                         " 的音频状态：正在解码，正常播放", " 的音频状态：播放卡顿",
                                         " 的音频状态：播放失败"};
const char *const kRemoteAudioReason[] = {
    " 的音频状态改变原因：内部原因",
    " 的音频状态改变原因：网络阻塞",
    " 的音频状态改变原因：网络恢复正常",
    " 的音频状态改变原因：本地用户停止接收远端音频流或本地用户禁用音频模块",
    " 的音频状态改变原因：本地用户恢复接收远端音频流或本地用户启用音频模块",
    " 的音频状态改变原因：远端用户停止发送音频流或远端用户禁用音频模块",
    " 的音频状态改变原因：远端用户恢复发送音频流或远端用户启用音频模块",
    " 的音频状态改变原因：远端用户离开频道"};

const char *const kRemoteVideoState[] = {" 的视频状态：初始状态", " 的视频状态：已接收远端视频首包",
                                         " 的视频状态：正常播放", " 的视频状态：卡顿",
                                         " 的视频状态：播放失败"};
const char *const kRemoteVideoReason[] = {
    " 的视频状态改变原因： 内部原因",
    " 的视频状态改变原因： 网络阻塞",
    " 的视频状态改变原因：网络恢复正常",
    " 的视频状态改变原因：本地用户停止接收远端视频流或本地用户禁用视频模块",
    " 的视频状态改变原因：本地用户恢复接收远端视频流或本地用户启动视频模块",
    " 的视频状态改变原因：远端用户停止发送视频流或远端用户禁用视频模块",
    " 的视频状态改变原因：远端用户恢复发送视频流或远端用户启用视频模块",
    " 的视频状态改变原因：远端用户离开频道",
    " 的视频状态改变原因：远端视频流已回退为视频流",
    " 的视频状态改变原因：回退的远端视频流恢复为视频流"};

// Index 0 is null, so a connection state of 0 is not logged.
const char *const kConnectionState[] = {nullptr,
                                        " 网络连接状态：网络连接断开",
                                        " 网络连接状态：建立网络连接中",
                                        " 网络连接状态：网络已连接",
                                        " 网络连接状态：重新建立网络连接中",
                                        " 网络连接状态：网络连接失败"};
const char *const kConnectionReason[] = {" 网络连接状态变化原因：建立网络连接中",
                                         " 网络连接状态变化原因：成功加入频道",
                                         " 网络连接状态变化原因：网络连接中断",
                                         " 网络连接状态变化原因：网络连接被服务器禁止",
                                         " 网络连接状态变化原因：加入频道失败",
                                         " 网络连接状态变化原因：离开频道",
                                         " 网络连接状态变化原因：不是有效的 app id",
                                         " 网络连接状态变化原因：不是有效的频道名",
                                         " 网络连接状态变化原因：Token 无效",
                                         " 网络连接状态变化原因：Token 过期",
                                         " 网络连接状态变化原因：此用户被服务器禁止",
                                         " 网络连接状态变化原因：SDK 尝试重连",
                                         " 网络连接状态：更新 Token 引起网络连接状态改变",
                                         " 网络连接状态：客户端 IP 地址变更",
                                         " 网络连接状态：SDK 和服务器连接保活超时，进入自动重连状态"};

const char *const kNetworkType[] = {" 网络连接类型：未知", " 网络连接类型：网络连接已断开",
                                    " 网络连接类型：LAN",  " 网络连接类型：Wi-Fi（包含热点）",
                                    " 网络连接类型：2G",   " 网络连接类型：3G",
                                    " 网络连接类型：4G"};

const char *const kDeviceType[] = {"音频播放设备", "音频录制设备", "视频渲染设备", "视频采集设备",
                                   "音频应用播放设备"};

// Only the single values 1, 2, 4 and 8 have their own text. Any other value, a combination of them
// included, is logged as unknown.
const char *deviceStateText(int state)
{
    switch (state) {
    case 1:
        return "设备正在使用";
    case 2:
        return "设备被禁用";
    case 4:
        return "没有此设备";
    case 8:
        return "设备被拔出";
    default:
        return "未知";
    }
}

// Builds one log line for audio and video device events. An out-of-range type is logged as unknown
// and a null id as empty text.
void logDeviceLine(const char *deviceId, int deviceType, int deviceState)
{
    const char *type = pick(kDeviceType, deviceType);
    std::string line = std::string("设备类型：") + (type ? type : "未知") + " 设备状态：" +
                       deviceStateText(deviceState) + " 设备ID：" + (deviceId ? deviceId : "");
    LOG(INFO) << line;
}

constexpr const char *kErrorTitle = "错误";

} // namespace

void setLocalDeviceErrorHook(corvast::LocalDeviceErrorHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

// The hook is copied under the lock and called outside it, so a slow hook does not block
// setLocalDeviceErrorHook, and a hook may install another hook without deadlocking.
void reportLocalDeviceError(const char *title, const char *text)
{
    corvast::LocalDeviceErrorHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(title, text);
    else
        LOG(ERROR) << " 本地设备错误：" << title << " " << text;
}

// The callback is not owned and may be null; every forward checks it first.
CAGEngineEventHandler::CAGEngineEventHandler(rtcSdkCallback *callback) : m_callback(callback)
{
}

// Warnings and errors are only logged, never forwarded; msg may be null.
void CAGEngineEventHandler::onWarning(int warn, const char *msg)
{
    LOG(WARNING) << " 警告代码：" << warn;
    if (msg)
        LOG(WARNING) << "错误内容：" << msg;
}

void CAGEngineEventHandler::onError(int err, const char *msg)
{
    LOG(ERROR) << " 错误代码：" << err;
    if (msg)
        LOG(ERROR) << "错误内容：" << msg;
}

void CAGEngineEventHandler::onJoinChannelSuccess(const char *channel, rtcsdk::uid_t uid, int)
{
    // A uid with all 32 bits set is ignored: nothing is recorded, logged or forwarded.
    if (uid == 4294967295u)
        return;
    m_joined = true;
    LOG(INFO) << " 本地用户 " << uid << " 加入 RTC 频道成功";
    if (m_callback)
        m_callback->onJoinChannelSuccess(channel ? channel : "", uid);
}

void CAGEngineEventHandler::onRejoinChannelSuccess(const char *, rtcsdk::uid_t uid, int)
{
    // A rejoin restores the joined state but is only logged, not forwarded.
    m_joined = true;
    LOG(INFO) << " 本地用户 " << uid << " 重新加入 RTC 频道成功";
}

void CAGEngineEventHandler::onLeaveChannel(const rtcsdk::RtcStats &stats)
{
    // Cleared before forwarding, so user-joined events that follow are dropped until the next
    // join.
    m_joined = false;
    if (m_callback)
        m_callback->onLeaveChannel(stats.duration);
}

void CAGEngineEventHandler::onClientRoleChanged(int oldRole, int newRole)
{
    LOG(INFO) << " 设置角色：" << oldRole << " 转换为 " << newRole;
    if (m_callback)
        m_callback->onClientRoleChanged(oldRole, newRole);
}

void CAGEngineEventHandler::onUserJoined(rtcsdk::uid_t uid, int)
{
    LOG(INFO) << " 远端用户 " << uid << " 加入 RTC 频道";
    // Held back while the local user is not in the channel, so the host never hears of remote
    // users before its own join.
    if (m_callback && m_joined)
        m_callback->onUserJoined(uid);
}

void CAGEngineEventHandler::onUserOffline(rtcsdk::uid_t uid, int reason)
{
    // Only reasons 0 to 2 have text; the event is forwarded whatever the reason.
    const char *text = pick(kOfflineReason, reason);
    if (text)
        LOG(INFO) << " 远端用户 " << uid << text;
    if (m_callback)
        m_callback->onUserOffline(uid, reason);
}

void CAGEngineEventHandler::onLastmileQuality(int quality)
{
    const char *text = pick(kLastmile, quality);
    // An out-of-range quality is logged with a fixed error text but still forwarded as received.
    LOG(INFO) << (text ? text : "当前网络状况：错误");
    if (m_callback)
        m_callback->onLastmileQuality(quality);
}

void CAGEngineEventHandler::onConnectionLost()
{
    LOG(INFO) << " 网络连接断开";
    if (m_callback)
        m_callback->onConnectionLost();
}

void CAGEngineEventHandler::onRequestToken()
{
    LOG(ERROR) << " RTC Token 过期";
    if (m_callback)
        m_callback->onRequestToken();
}

void CAGEngineEventHandler::onTokenPrivilegeWillExpire(const char *token)
{
    LOG(WARNING) << " RTC Token 即将失效";
    if (m_callback)
        m_callback->onTokenPrivilegeWillExpire(token ? token : "");
}

void CAGEngineEventHandler::onRtcStats(const rtcsdk::RtcStats &stats)
{
    if (m_callback)
        m_callback->onRtcStats(stats.duration, stats.cpuAppUsage, stats.cpuTotalUsage);
}

void CAGEngineEventHandler::onNetworkQuality(rtcsdk::uid_t uid, int txQuality, int rxQuality)
{
    if (m_callback)
        m_callback->onNetworkQuality(uid, txQuality, rxQuality);
}

void CAGEngineEventHandler::onLocalAudioStateChanged(int state, int error)
{
    // State 3 is handled as a failure: the error code picks the log line and, where its box entry
    // is set, the message for the device-error hook. Any other state logs its own text and ignores
    // error. Both paths forward the event to the host.
    if (state == 3) {
        if (const char *text = pick(kLocalAudioError, error))
            LOG(INFO) << text;
        if (const char *box = pick(kLocalAudioBox, error))
            reportLocalDeviceError(kErrorTitle, box);
    } else if (const char *text = pick(kLocalAudioState, state)) {
        LOG(INFO) << text;
    }
    if (m_callback)
        m_callback->onLocalAudioStateChanged(state, error);
}

void CAGEngineEventHandler::onRemoteAudioStateChanged(rtcsdk::uid_t uid, int state, int reason, int)
{
    const char *stateText = pick(kRemoteAudioState, state);
    const char *reasonText = pick(kRemoteAudioReason, reason);
    if (stateText)
        LOG(INFO) << "远端用户 " << uid << stateText;
    if (reasonText)
        LOG(INFO) << "远端用户 " << uid << reasonText;
    if (m_callback)
        m_callback->onRemoteAudioStateChanged(uid, state, reason);
}

void CAGEngineEventHandler::onFirstLocalVideoFrame(int width, int height, int)
{
    LOG(INFO) << "本地用户视频宽高：" << width << "*" << height;
    if (m_callback)
        m_callback->onFirstLocalVideoFrame(width, height);
}

void CAGEngineEventHandler::onFirstRemoteVideoFrame(rtcsdk::uid_t uid, int width, int height, int)
{
    // Only logged; the host gets no first-remote-frame event.
    LOG(INFO) << "主播 " << uid << " 视频宽高：" << width << "*" << height;
}

void CAGEngineEventHandler::onUserMuteAudio(rtcsdk::uid_t uid, bool muted)
{
    LOG(INFO) << "主播 " << uid << (muted ? " 暂停发送音频" : " 恢复发送音频");
    if (m_callback)
        m_callback->onUserMuteAudio(uid, muted);
}

void CAGEngineEventHandler::onUserMuteVideo(rtcsdk::uid_t uid, bool muted)
{
    LOG(INFO) << "主播 " << uid << (muted ? " 暂停发送视频" : " 恢复发送视频");
    if (m_callback)
        m_callback->onUserMuteVideo(uid, muted);
}

void CAGEngineEventHandler::onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    logDeviceLine(deviceId, deviceType, deviceState);
    if (m_callback)
        m_callback->onAudioDeviceStateChanged(deviceId ? deviceId : "", deviceType, deviceState);
}

// Mixing state changes are ignored.
void CAGEngineEventHandler::onAudioMixingStateChanged(int, int)
{
}

void CAGEngineEventHandler::onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    logDeviceLine(deviceId, deviceType, deviceState);
    if (m_callback)
        m_callback->onVideoDeviceStateChanged(deviceId ? deviceId : "", deviceType, deviceState);
}

void CAGEngineEventHandler::onLocalVideoStateChanged(int state, int error)
{
    if (state == 3) {
        if (const char *text = pick(kLocalVideoError, error)) {
            // Error 0 with state 3 is logged as information, every other error as an error.
            if (error == 0)
                LOG(INFO) << text;
            else
                LOG(ERROR) << text;
        }
        if (const char *box = pick(kLocalVideoBox, error))
            reportLocalDeviceError(kErrorTitle, box);
    } else if (const char *text = pick(kLocalVideoState, state)) {
        LOG(INFO) << text;
    }
    if (m_callback)
        m_callback->onLocalVideoStateChanged(state, error);
}

void CAGEngineEventHandler::onRemoteVideoStateChanged(rtcsdk::uid_t uid, int state, int reason, int)
{
    const char *stateText = pick(kRemoteVideoState, state);
    const char *reasonText = pick(kRemoteVideoReason, reason);
    if (stateText)
        LOG(INFO) << "远端用户 " << uid << stateText;
    if (reasonText)
        LOG(INFO) << "远端用户 " << uid << reasonText;
    if (m_callback)
        m_callback->onRemoteVideoStateChanged(uid, state, reason);
}

void CAGEngineEventHandler::onConnectionStateChanged(int state, int reason)
{
    if (const char *text = pick(kConnectionState, state))
        LOG(INFO) << text;
    if (const char *text = pick(kConnectionReason, reason))
        LOG(INFO) << text;
    if (m_callback)
        m_callback->onConnectionStateChanged(state, reason);
}

void CAGEngineEventHandler::onNetworkTypeChanged(int type)
{
    // Shifted by one so that type -1 lands on the first entry. Types -1 to 5 have text, and this
    // event is never forwarded.
    if (const char *text = pick(kNetworkType, type + 1))
        LOG(INFO) << text;
}

void CMetadataObserver::setCallback(rtcSdkCallback *callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
}

void CMetadataObserver::onMetadataReceived(const rtcsdk::Metadata &metadata)
{
    // Copied under the lock and called outside it, so setCallback can run meanwhile and the host's
    // callback never runs with m_mutex held.
    rtcSdkCallback *callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_callback;
    }
    if (callback)
        callback->onMetadataReceived(metadata.buffer, metadata.buffer ? metadata.size : 0);
    if (metadata.size == 0 || !metadata.buffer)
        return;
    // The debug copy keeps at most 638 bytes; longer metadata is cut.
    char debugCopy[640] = {};
    size_t n = std::min<size_t>(metadata.size, 638);
    std::memcpy(debugCopy, metadata.buffer, n);
    // debugCopy stays zero past the copied bytes, so the text always has an end; a zero byte
    // inside the metadata ends it earlier. VLOG(1) writes only at verbosity 1 or above.
    VLOG(1) << debugCopy;
}
