#pragma once

#include "rtmsdk.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

class rtmSdkCallback;

// One classroom message, parsed. Members of the wrong JSON type read as their defaults.
struct RtmCommand
{
    std::string type;
    int videoType = 0;
    std::string avatar;
    std::string unifiedId;
    std::string qoId;
    std::string name;
    std::string interactionId;
    bool cameraOff = false;
    bool microphoneOff = false;
    int timeout = 0;
};

// false when text is not JSON; true otherwise (a root that is not an object leaves the defaults).
// Parsing is iterative, so deeply nested input cannot exhaust the stack.
bool parseRtmCommand(RtmCommand &command, const std::string &text);

// The user identifier inside a unifiedId ("<channel>_<uid>_0").
std::string uidFromUnifiedId(const std::string &unifiedId);

// The channel message types only the teacher may send (hands-up call, hang-up, pick, questions).
bool isTeacherChannelCommand(const std::string &type);

// A classroom message longer than this is refused before it is copied or parsed: the service's own
// limit is 32 KB, and a classmate's oversized junk must cost nothing.
constexpr size_t kMaxMessageBytes = 64 * 1024;

// Whether a "MICROPHONE_APP_AGREE" may put its sender on screen: the profile's unifiedId must be
// the one of the sender the service authenticated (a decimal user id in this channel), never the
// pupil's own and never the teacher's.
bool isOwnAcceptance(const std::string &unifiedId, const std::string &sender, const std::string &channel,
                     const std::string &selfUnifiedId, const std::string &teacherId);

// A received channel message is logged up to this many bytes, then its length: a classmate flooding
// the channel with large messages must not fill the disk.
constexpr size_t kLoggedMessageBytes = 1024;
std::string loggedMessageText(const std::string &text);
void logReceivedMessage(const char *userId, const char *text);

// The log text for a login code (the login request's result or a login failure); null when none.
const char *rtmLoginText(int code);

// The action a sent peer message answers, matched to its send result by message id.
enum PeerAction
{
    PeerActionNone = 0,
    PeerActionHandsUp = 100,
    PeerActionCancelHandsUp = 101,
    PeerActionConnectChat = 102,
    PeerActionDisconnectChat = 103,
    PeerActionRejectChat = 104,
};

// Both handler interfaces name their send result onSendMessageResult; these split the two apart.
class RtmServiceHandlerBase : public rtmsdk::IRtmServiceEventHandler
{
public:
    void onSendMessageResult(long long messageId, int state) final { onPeerSendResult(messageId, state); }

protected:
    virtual void onPeerSendResult(long long messageId, int state) = 0;
};

class RtmChannelHandlerBase : public rtmsdk::IChannelEventHandler
{
public:
    void onSendMessageResult(long long messageId, int state) final { onChannelSendResult(messageId, state); }

protected:
    virtual void onChannelSendResult(long long messageId, int state) = 0;
};

// The library's RTM event handler: logs the service's and the channel's events, forwards them to the
// host, reports the outcome of the pupil's peer messages and dispatches classroom messages. Runs on
// the RTM service's event thread.
class CRTMCallBack : public RtmServiceHandlerBase, public RtmChannelHandlerBase
{
public:
    // teacherId: the teacher's RTM user id; peer commands, and the teacher's commands on the channel,
    // from anyone else are refused.
    CRTMCallBack(rtmSdkCallback *callback, const std::string &channel, int studentId,
                 const std::string &teacherId);
    ~CRTMCallBack() override;

    // Records the action of a peer message before it is handed to the service.
    void recordAction(long long messageId, int action);
    // Takes (and forgets) the action recorded for a message; PeerActionNone when there is none.
    int takeAction(long long messageId);
    // Tells the host that an action failed without a send result (the send failed at once).
    void reportActionFailure(int action);

    // The message handlers, callable with the message text.
    void handleChannelMessage(const char *userId, const char *text);
    void handlePeerMessage(const char *userId, const char *text);

    const std::string &selfUnifiedId() const { return m_selfUnifiedId; }
    int selfHangUpPending() const { return m_selfHangUpPending; }

    // Service side
    void onLoginSuccess() override;
    void onLoginFailure(int errorCode) override;
    void onLogout(int errorCode) override;
    void onConnectionStateChanged(int state, int reason) override;
    void onMessageReceivedFromPeer(const char *peerId, const rtmsdk::IMessage *message) override;

    // Channel side
    void onJoinSuccess() override;
    void onJoinFailure(int errorCode) override;
    void onLeave(int errorCode) override;
    void onMessageReceived(const char *userId, const rtmsdk::IMessage *message) override;
    void onMemberJoined(rtmsdk::IChannelMember *member) override;
    void onMemberLeft(rtmsdk::IChannelMember *member) override;
    void onGetMembers(rtmsdk::IChannelMember **members, int userNumber, int errorCode) override;
    void onMemberCountUpdated(int memberCount) override;

protected:
    void onPeerSendResult(long long messageId, int state) override;
    void onChannelSendResult(long long messageId, int state) override;

private:
    void forwardResult(int action, bool success);

    rtmSdkCallback *const m_callback;
    std::map<long long, int> m_peerActions;
    std::mutex m_peerActionsMutex;
    std::atomic<int> m_selfHangUpPending{0};
    const std::string m_channel;
    const std::string m_selfUnifiedId;
    const std::string m_teacherId;
};
