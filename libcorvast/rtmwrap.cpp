/*
 * Turns RTM service events into calls on the host's rtmSdkCallback and logs each one, taking the
 * log text from code tables that return null for unknown codes. Incoming channel and peer messages
 * are capped in length, parsed into an RtmCommand, checked against their sender (the teacher id,
 * or for MICROPHONE_APP_AGREE the sender's own unified id) and then dispatched by their type. For
 * outgoing peer messages, recordAction files an action under the message id and onPeerSendResult
 * takes it back to report success or failure; reportActionFailure reports a failure without any
 * entry. m_selfHangUpPending links the two paths: a successful own disconnect sets it, and the
 * channel handler clears or consumes it.
 */
#include "rtmwrap.h"

#include "rtmsdkcallback.h"

#include <glog/logging.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstring>
#include <vector>

namespace {

// Log texts are UTF-8 on this platform: the code-page conversion keeps its input.
const std::string &utf8ToGbk(const std::string &text)
{
    return text;
}

} // namespace

// Unlike the other tables, this one has external linkage, so other files can use it. An unknown
// code yields null, which logIf skips.
const char *rtmLoginText(int code)
{
    switch (code) {
    case 0:
        return " RTM 登录结果：登录成功";
    case 1:
        return " RTM 登录失败：登录被拒绝";
    case 2:
        return " RTM 登录失败：用户已登录";
    case 3:
        return " RTM 登录失败：无效的登录参数";
    case 4:
        return " RTM 登录失败：无效的 AppID";
    case 5:
        return " RTM 登录失败：无效的 Token";
    case 6:
        return " RTM 登录失败：Token 已过期";
    case 7:
        return " RTM 登录失败：未经授权的登录";
    case 8:
        return " RTM 登录失败：用户已登录";
    case 9:
        return " RTM 登录失败：登录超时";
    case 10:
        return " RTM 登录失败：登录过于频繁";
    case 101:
        return " RTM 登录失败：Agora RTM 服务未完成初始化";
    default:
        return nullptr;
    }
}

namespace {

// Used by onPeerSendResult. A state that is not in the table is forwarded without being logged.
const char *peerSendText(int code)
{
    switch (code) {
    case 0:
        return " 发送结果：发送成功";
    case 1:
        return " 发送结果：发送失败";
    case 2:
        return " 发送结果：发送超时";
    case 3:
        return " 发送结果：对方不在线";
    case 4:
        return " 发送结果：对方不在线，待上线后重新发送";
    case 5:
        return " 发送结果：发送频繁";
    case 6:
        return " 发送结果：用户ID无效";
    case 7:
        return " 发送结果：消息长度溢出";
    case 101:
        return " 发送结果：服务未完成初始化";
    case 102:
        return " 发送结果：用户未登录或登录失败";
    default:
        return nullptr;
    }
}

// Keyed on the channel send states, which are a different code set from the peer states above,
// although the first entries look alike.
const char *channelSendText(int code)
{
    switch (code) {
    case 0:
        return " 发送结果：发送成功";
    case 1:
        return " 发送失败：通用错误";
    case 2:
        return " 发送失败：服务器未收到频道消息或者 SDK 未在 5 秒内收到服务器响应";
    case 3:
        return " 发送失败：发送消息频率超过上限";
    case 4:
        return " 发送失败：消息为空或超出 32 KB 的长度限制";
    case 101:
        return " 发送失败：RTM 服务未完成初始化";
    case 102:
        return " 发送失败：发送频道消息前未调用 login 方法或者 login 方法调用未成功";
    default:
        return nullptr;
    }
}

const char *logoutText(int code)
{
    switch (code) {
    case 0:
        return " RTM 登出结果：登出成功";
    case 1:
        return " RTM 登出结果：登出失败，原因可能是 SDK 未初始化或用户未登录";
    case 101:
        return " RTM 登出结果：登出失败，Agora RTM 服务未完成初始化";
    case 102:
        return " RTM 登出结果：登出失败，未调用 login 方法或者 login 方法调用未成功";
    default:
        return nullptr;
    }
}

const char *connectionStateText(int state)
{
    switch (state) {
    case 1:
        return " RTM 连接状态：初始状态";
    case 2:
        return " RTM 连接状态：正在登录";
    case 3:
        return " RTM 连接状态：已登录";
    case 4:
        return " RTM 连接状态：网络中断，正在重连";
    case 5:
        return " RTM 连接状态：停止登录";
    default:
        return nullptr;
    }
}

const char *connectionReasonText(int reason)
{
    switch (reason) {
    case 1:
        return " RTM 连接状态改变原因：正在登录";
    case 2:
        return " RTM 连接状态改变原因：登录成功";
    case 3:
        return " RTM 连接状态改变原因：登录失败";
    case 4:
        return " RTM 连接状态改变原因：无法登录";
    case 5:
        return " RTM 连接状态改变原因：连接中断";
    case 6:
        return " RTM 连接状态改变原因：登出";
    case 7:
        return " RTM 连接状态改变原因：禁止登录";
    case 8:
        return " RTM 连接状态改变原因：已登录";
    default:
        return nullptr;
    }
}

// Code 0 also has an entry, although onJoinSuccess logs its own success text and does not call
// this table.
const char *joinFailureText(int code)
{
    switch (code) {
    case 0:
        return " RTM 加入频道结果：加入成功";
    case 1:
        return " RTM 加入频道失败：通用错误";
    case 2:
        return " RTM 加入频道失败：预留错误码";
    case 3:
        return " RTM 加入频道失败：参数无效";
    case 4:
        return " RTM 加入频道失败：超时";
    case 5:
        return " RTM 加入频道失败：同时加入的频道数超过上限";
    case 6:
        return " RTM 加入频道失败：用户正在加入频道或已成功加入频道";
    case 7:
        return " RTM 加入频道失败：方法调用超过上限";
    case 8:
        return " RTM 加入频道失败：加入相同频道的频率超过上限";
    case 101:
        return " RTM 加入频道失败：RTM 服务未完成初始化";
    case 102:
        return " RTM 加入频道失败：用户加入频道前未调用 login 方法或者 login 方法调用未成功";
    default:
        return nullptr;
    }
}

const char *leaveText(int code)
{
    switch (code) {
    case 0:
        return " RTM  离开频道结果：离开成功";
    case 1:
        return " RTM 离开频道失败：用户无法离开频道";
    case 2:
        return " RTM 离开频道失败：用户已不在频道内";
    case 3:
        return " RTM 离开频道失败：RTM 服务未完成初始化";
    case 101:
        return " RTM 离开频道失败：用户在调用 leave 方法前未调用 login 方法或者 login 方法调用未成功";
    case 102:
        return " RTM 离开频道失败：通用错误";
    default:
        return nullptr;
    }
}

// Every table returns null for codes it does not know, so an unexpected code writes no log line
// instead of a null stream insert.
void logIf(const char *text)
{
    if (text)
        LOG(INFO) << text;
}

using JsonValue = rapidjson::Value;

// Members are read only when present with the expected type; anything else leaves the default.
void readString(const JsonValue &object, const char *key, std::string &out)
{
    auto it = object.FindMember(key);
    if (it != object.MemberEnd() && it->value.IsString())
        out.assign(it->value.GetString(), it->value.GetStringLength());
}

// Returns whether a value was stored, so a caller can tell a missing member from a real 0. IsInt
// rejects doubles such as 1.0 and numbers outside int range, and out keeps its old value in those
// cases.
bool readInt(const JsonValue &object, const char *key, int &out)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsInt())
        return false;
    out = it->value.GetInt();
    return true;
}

// A non-object participant is ignored. Each field is read on its own, so a partial profile fills
// only the fields it carries and the others keep their defaults.
void readParticipant(const JsonValue &participant, RtmCommand &command)
{
    if (!participant.IsObject())
        return;
    readString(participant, "avatar", command.avatar);
    readString(participant, "unifiedId", command.unifiedId);
    readString(participant, "qo_id", command.qoId);
    readString(participant, "name", command.name);
}

} // namespace

// Returns false only for malformed JSON. Valid JSON that is not an object, or that has no object
// "data", returns true with only part of command filled, and absent fields keep their prior
// values. Both handlers ignore the result and rely on an empty type matching nothing.
bool parseRtmCommand(RtmCommand &command, const std::string &text)
{
    // Small messages are parsed without touching the heap; larger ones spill over into it.
    char valueBuffer[8192];
    char stackBuffer[1024];
    // The DOM's values go into valueBuffer first; once it is full the pool takes further chunks
    // from the heap.
    rapidjson::MemoryPoolAllocator<> valueAllocator(valueBuffer, sizeof valueBuffer);
    rapidjson::MemoryPoolAllocator<> stackAllocator(stackBuffer, sizeof stackBuffer);
    // The parser's stack starts with stackBuffer's capacity and draws on stackAllocator, so both
    // allocators must outlive document.
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                               rapidjson::MemoryPoolAllocator<>>
        document(&valueAllocator, sizeof stackBuffer, &stackAllocator);
    // In-situ parsing: strings stay in this copy of the text instead of being copied out one by one.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // The iterative parser keeps nesting on an explicit stack instead of recursing, so deeply
    // nested input cannot exhaust the call stack.
    document.ParseInsitu<rapidjson::kParseIterativeFlag>(buffer.data());
    if (document.HasParseError())
        return false;
    if (!document.IsObject())
        return true;
    readString(document, "type", command.type);
    readInt(document, "videoType", command.videoType);
    auto data = document.FindMember("data");
    if (data == document.MemberEnd() || !data->value.IsObject())
        return true;
    const JsonValue &d = data->value;
    readInt(d, "timeout", command.timeout);
    readString(d, "interactionId", command.interactionId);
    auto selected = d.FindMember("selectedUser");
    // The participant comes from "selectedUser" if present, and only then are camera and mute read
    // from "data"; otherwise it comes from "userprofile". camera 0 gives cameraOff true, camera 1
    // gives false, and a missing camera leaves the field unchanged.
    if (selected != d.MemberEnd()) {
        readParticipant(selected->value, command);
        int value = 0;
        if (readInt(d, "camera", value))
            command.cameraOff = value == 0;
        if (readInt(d, "mute", value))
            command.microphoneOff = value == 0;
    } else {
        auto profile = d.FindMember("userprofile");
        if (profile != d.MemberEnd())
            readParticipant(profile->value, command);
    }
    return true;
}

// Takes the text between the first and the last underscore. For "room_42_0", first is 4 and last
// is 7, which gives substr(5, 2) = "42". With one underscore, as in "room_42", it returns "42".
// With none, it returns the whole text.
std::string uidFromUnifiedId(const std::string &unifiedId)
{
    size_t first = unifiedId.find('_');
    if (first == std::string::npos)
        return unifiedId;
    size_t last = unifiedId.rfind('_');
    if (last == first)
        return unifiedId.substr(first + 1);
    return unifiedId.substr(first + 1, last - first - 1);
}

// These types are honoured on the channel only when the teacher sends them; handleChannelMessage
// drops them from anyone else.
bool isTeacherChannelCommand(const std::string &type)
{
    return type == "MICROPHONE_START" || type == "MICROPHONE_END_ALL" || type == "MICROPHONE_AGREE" ||
           type == "PROBLEM_START" || type == "PROBLEM_END";
}

// stoull cannot throw here: the text is at most ten digits, so it fits in unsigned long long.
// "4294967296" passes the length check but fails the range check. A sender equal to the teacher
// id, or whose expected id is the pupil's own, is rejected.
bool isOwnAcceptance(const std::string &unifiedId, const std::string &sender, const std::string &channel,
                     const std::string &selfUnifiedId, const std::string &teacherId)
{
    // The sender is a user id: decimal, without sign or leading zero, below 2^32.
    if (sender.empty() || sender.size() > 10 || sender[0] == '0')
        return false;
    for (char c : sender) {
        if (c < '0' || c > '9')
            return false;
    }
    if (std::stoull(sender) > 0xFFFFFFFFull)
        return false;
    if (sender == teacherId)
        return false;
    const std::string expected = channel + "_" + sender + "_0";
    return unifiedId == expected && unifiedId != selfUnifiedId;
}

// A UTF-8 continuation byte has the form 10xxxxxx. If the byte at the limit is one of them, cut
// steps back to the lead byte, so the kept prefix ends on a character boundary. The suffix reports
// the full byte count.
std::string loggedMessageText(const std::string &text)
{
    if (text.size() <= kLoggedMessageBytes)
        return text;
    // Cut before a byte that continues a UTF-8 sequence, so that no character is split.
    size_t cut = kLoggedMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "……（共 " + std::to_string(text.size()) + " 字节）";
}

// A null user id or text is logged as empty.
void logReceivedMessage(const char *userId, const char *text)
{
    LOG(INFO) << " 收到源自 " << (userId ? userId : "") << " 的消息："
              << utf8ToGbk(loggedMessageText(text ? text : ""));
}

// studentId is cast to unsigned before formatting, so a negative id appears as its unsigned value.
// This gives the same "channel_id_0" shape that isOwnAcceptance builds for other pupils.
CRTMCallBack::CRTMCallBack(rtmSdkCallback *callback, const std::string &channel, int studentId,
                           const std::string &teacherId)
    : m_callback(callback), m_channel(channel),
      m_selfUnifiedId(channel + "_" + std::to_string(static_cast<unsigned int>(studentId)) + "_0"),
      m_teacherId(teacherId)
{
}

CRTMCallBack::~CRTMCallBack() = default;

// Records and takes can come from different threads, so the map is locked. A second record under
// the same id replaces the first.
void CRTMCallBack::recordAction(long long messageId, int action)
{
    std::lock_guard<std::mutex> lock(m_peerActionsMutex);
    m_peerActions[messageId] = action;
}

// Erasing the entry means each send is reported at most once. Unknown ids give PeerActionNone,
// which forwardResult ignores.
int CRTMCallBack::takeAction(long long messageId)
{
    std::lock_guard<std::mutex> lock(m_peerActionsMutex);
    auto it = m_peerActions.find(messageId);
    if (it == m_peerActions.end())
        return PeerActionNone;
    int action = it->second;
    m_peerActions.erase(it);
    return action;
}

// For sends that fail before any result event arrives. It does not touch the map, so a caller that
// already recorded the id leaves that entry behind.
void CRTMCallBack::reportActionFailure(int action)
{
    forwardResult(action, false);
}

// A connect-chat result reached through this path is always reported as sent via a peer.
void CRTMCallBack::forwardResult(int action, bool success)
{
    if (!m_callback)
        return;
    switch (action) {
    case PeerActionHandsUp:
        success ? m_callback->onHandsUpSucceed() : m_callback->onHandsUpFailure();
        break;
    case PeerActionCancelHandsUp:
        success ? m_callback->onCancelHandsUpSucceed() : m_callback->onCancelHandsUpFailure();
        break;
    case PeerActionConnectChat:
        success ? m_callback->onConnectChatSucceed(true) : m_callback->onConnectChatFailure(true);
        break;
    case PeerActionDisconnectChat:
        success ? m_callback->onDisconnectChatSucceed() : m_callback->onDisconnectChatFailure();
        break;
    case PeerActionRejectChat:
        success ? m_callback->onRejectChatSucceed() : m_callback->onRejectChatFailure();
        break;
    default:
        break;
    }
}

// The host hears the disconnect result before the flag is set, and only a successful disconnect
// sets it. A later MICROPHONE_END_ALL is then taken as the echo of that disconnect.
void CRTMCallBack::onPeerSendResult(long long messageId, int state)
{
    if (const char *text = peerSendText(state))
        LOG(INFO) << " RTM Peer MSGID " << messageId << text;
    int action = takeAction(messageId);
    forwardResult(action, state == 0);
    // The own hang-up counts only once the host has heard of it.
    if (action == PeerActionDisconnectChat && state == 0)
        m_selfHangUpPending = 1;
}

void CRTMCallBack::onChannelSendResult(long long messageId, int state)
{
    // A broadcast's result is only logged: the host answers a link-mic success with a broadcast.
    if (const char *text = channelSendText(state))
        LOG(INFO) << " RTM MSGID " << messageId << text;
}

void CRTMCallBack::onLoginSuccess()
{
    LOG(INFO) << " RTM 登录结果：登录成功";
    if (m_callback)
        m_callback->onLoginSuccess();
}

// errorCode is forwarded unchanged even when the table has no text for it.
void CRTMCallBack::onLoginFailure(int errorCode)
{
    logIf(rtmLoginText(errorCode));
    if (m_callback)
        m_callback->onLoginFailure(errorCode);
}

void CRTMCallBack::onLogout(int errorCode)
{
    logIf(logoutText(errorCode));
    if (m_callback)
        m_callback->onLogout(errorCode);
}

void CRTMCallBack::onConnectionStateChanged(int state, int reason)
{
    logIf(connectionStateText(state));
    logIf(connectionReasonText(reason));
    if (m_callback)
        m_callback->onConnectionStateChanged(state, reason);
}

void CRTMCallBack::onJoinSuccess()
{
    LOG(INFO) << " RTM 加入频道成功";
    if (m_callback)
        m_callback->onChannelJoinSuccess();
}

void CRTMCallBack::onJoinFailure(int errorCode)
{
    logIf(joinFailureText(errorCode));
    if (m_callback)
        m_callback->onChannelJoinFailure(errorCode);
}

void CRTMCallBack::onLeave(int errorCode)
{
    logIf(leaveText(errorCode));
    if (m_callback)
        m_callback->onChannelLeave(errorCode);
}

// member may be null. Its id is only logged, and the host receives no identity.
void CRTMCallBack::onMemberJoined(rtmsdk::IChannelMember *member)
{
    const char *userId = member ? member->getUserId() : nullptr;
    LOG(INFO) << " 远端 RTM 用户 " << (userId ? userId : "") << " 加入频道";
    if (m_callback)
        m_callback->onMemberJoined();
}

void CRTMCallBack::onMemberLeft(rtmsdk::IChannelMember *member)
{
    const char *userId = member ? member->getUserId() : nullptr;
    LOG(INFO) << " 远端 RTM 用户 " << (userId ? userId : "") << " 离开频道";
    if (m_callback)
        m_callback->onMemberLeft();
}

// The member list and its counts are dropped; the host gets only the notification.
void CRTMCallBack::onGetMembers(rtmsdk::IChannelMember **, int, int)
{
    if (m_callback)
        m_callback->onGetMembers();
}

void CRTMCallBack::onMemberCountUpdated(int memberCount)
{
    LOG(INFO) << " 当前 RTM 频道内用户数： " << memberCount;
    if (m_callback)
        m_callback->onMemberCountUpdated(memberCount);
}

// A null message passes null text, which the handler treats as empty.
void CRTMCallBack::onMessageReceived(const char *userId, const rtmsdk::IMessage *message)
{
    handleChannelMessage(userId, message ? message->getText() : nullptr);
}

void CRTMCallBack::onMessageReceivedFromPeer(const char *peerId, const rtmsdk::IMessage *message)
{
    handlePeerMessage(peerId, message ? message->getText() : nullptr);
}

void CRTMCallBack::handleChannelMessage(const char *userId, const char *text)
{
    const char *sender = userId ? userId : "";
    // strnlen stops at the limit plus one, so long or unterminated text is never scanned past it,
    // and a length of exactly the limit plus one means the text is too long. Null or empty text
    // gives an empty body, which parses to no type and is not dispatched.
    const size_t length = text ? strnlen(text, kMaxMessageBytes + 1) : 0;
    if (length > kMaxMessageBytes) {
        LOG(WARNING) << " 忽略超长频道消息，来源：" << sender << " 长度超过 " << kMaxMessageBytes << " 字节";
        return;
    }
    const std::string body(text ? text : "", length);
    logReceivedMessage(sender, body.c_str());
    RtmCommand command;
    parseRtmCommand(command, body);
    const std::string &type = command.type;
    // Any member may write to the channel: the teacher's commands count only from the teacher, or
    // a classmate could end the pupil's question or link mic, or put up one of its own.
    if (isTeacherChannelCommand(type) && m_teacherId != sender) {
        LOG(WARNING) << " 忽略非老师发送的频道指令，来源：" << sender << " 类型：" << type;
        return;
    }
    // Clearing the flag here means a leftover own-hang-up mark cannot swallow the END_ALL of a new
    // round.
    if (type == "MICROPHONE_START") {
        m_selfHangUpPending = 0;
        if (m_callback)
            m_callback->onMultipleLinkMicrophone(command.videoType, command.timeout);
    } else if (type == "MICROPHONE_END_ALL") {
        // The teacher's broadcast that follows the pupil's own hang-up is the echo of it.
        if (m_selfHangUpPending.exchange(0) == 1)
            return;
        // An END_ALL that names the pupil itself is also not forwarded as the teacher's hang-up.
        if (command.unifiedId == m_selfUnifiedId)
            return;
        if (m_callback)
            m_callback->onTeacherHangUp(command.unifiedId.c_str(), command.interactionId.c_str());
    } else if (type == "MICROPHONE_APP_AGREE") {
        // A pupil announces only itself: a profile naming anyone else would put the forger's name
        // and photo on another participant's video.
        if (!isOwnAcceptance(command.unifiedId, sender, m_channel, m_selfUnifiedId, m_teacherId)) {
            LOG(WARNING) << " 忽略身份不符的连麦广播，来源：" << sender;
            return;
        }
        if (m_callback)
            m_callback->onSingleTeacherConnectOther(command.videoType, sender, command.unifiedId.c_str(),
                                                    command.avatar.c_str(), command.name.c_str());
    } else if (type == "MICROPHONE_AGREE") {
        // The pupil's own agreement is skipped here; it arrives as a peer MICROPHONE_AGREE and
        // goes to onMultipleLinkTeacherAgreeOnself.
        if (command.unifiedId == m_selfUnifiedId)
            return;
        // For example, "room_42_0" gives uid "42", which the host receives together with the full
        // unified id.
        const std::string uid = uidFromUnifiedId(command.unifiedId);
        if (m_callback)
            m_callback->onMultipleLinkTeacherAgreeOther(command.videoType, uid.c_str(),
                                                        command.unifiedId.c_str(), command.avatar.c_str(),
                                                        command.name.c_str());
    } else if (type == "MICROPHONE_SINGLE_AGREE") {
        // Only meaningful as a peer message.
    } else if (type == "PROBLEM_START" || type == "PROBLEM_END") {
        // The host receives the whole message text, not the parsed fields.
        if (m_callback)
            m_callback->onRecvHomeWork(body.c_str());
    }
}

void CRTMCallBack::handlePeerMessage(const char *userId, const char *text)
{
    const size_t length = text ? strnlen(text, kMaxMessageBytes + 1) : 0;
    if (length > kMaxMessageBytes) {
        LOG(WARNING) << " 忽略超长P2P消息，来源：" << (userId ? userId : "");
        return;
    }
    const std::string body(text ? text : "", length);
    RtmCommand command;
    parseRtmCommand(command, body);
    // Messages with no type, whether malformed, empty or untyped, are dropped before the sender
    // check and are not logged.
    if (command.type.empty())
        return;
    // Peer commands switch the pupil's camera and microphone: only the teacher may give them.
    const char *sender = userId ? userId : "";
    if (m_teacherId != sender) {
        LOG(WARNING) << " 忽略非老师发送的P2P消息，来源：" << sender << " 类型：" << command.type;
        return;
    }
    // Without a host callback, a teacher's valid command goes nowhere.
    if (!m_callback)
        return;
    const std::string &type = command.type;
    // Types not listed here fall through without a log line.
    if (type == "MICROPHONE_SINGLE_AGREE")
        m_callback->onSingleLinkMicrophone(command.videoType, command.interactionId.c_str());
    else if (type == "MICROPHONE_SINGLE_CANCEL")
        m_callback->onSingleTeacherCancelLink();
    else if (type == "MICROPHONE_END_ALL")
        m_callback->onTeacherHangUp(command.unifiedId.c_str(), command.interactionId.c_str());
    else if (type == "SETTING_VIDEO_SWITCH")
        m_callback->onVideoSwitch(command.cameraOff);
    else if (type == "MICROPHONE_AGREE")
        m_callback->onMultipleLinkTeacherAgreeOnself(command.videoType, command.interactionId.c_str());
    else if (type == "MICROPHONE_END")
        m_callback->onMultipleLinkTeacherHangup();
    else if (type == "MIC_MUTE")
        m_callback->onMicMute(command.unifiedId.c_str(), command.microphoneOff);
}
