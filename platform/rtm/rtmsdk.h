#pragma once

// Stand-in RTM SDK: login, a channel, channel and peer messages, with the service's and the channel's
// events delivered on one event thread per service object. Messages travel through a transport
// (rtmtransport.h); the default is the in-process loopback hub, which tests drive through
// rtmsdktest.h. Results: 0 is success, anything else an error code.

#define RTMSDK_API __attribute__((visibility("default")))

namespace rtmsdk {

// Codes of the events (the names say what the engine library logs for them).
enum LoginErrCode
{
    LOGIN_ERR_OK = 0,
    LOGIN_ERR_REJECTED = 1,
    LOGIN_ERR_INVALID_TOKEN = 5,
    LOGIN_ERR_NOT_AUTHORIZED = 7,
    LOGIN_ERR_TIMEOUT = 9
};
enum PeerMessageErrCode
{
    PEER_MESSAGE_ERR_OK = 0,
    PEER_MESSAGE_ERR_FAILURE = 1,
    PEER_MESSAGE_ERR_TIMEOUT = 2,
    PEER_MESSAGE_ERR_PEER_UNREACHABLE = 3,
    PEER_MESSAGE_ERR_NOT_LOGGED_IN = 102
};
enum ChannelMessageErrCode
{
    CHANNEL_MESSAGE_ERR_OK = 0,
    CHANNEL_MESSAGE_ERR_FAILURE = 1,
    CHANNEL_MESSAGE_ERR_NOT_LOGGED_IN = 102
};
enum ConnectionState
{
    CONNECTION_STATE_DISCONNECTED = 1,
    CONNECTION_STATE_CONNECTING = 2,
    CONNECTION_STATE_CONNECTED = 3,
    CONNECTION_STATE_RECONNECTING = 4,
    CONNECTION_STATE_ABORTED = 5
};
enum ConnectionChangeReason
{
    CONNECTION_CHANGE_REASON_LOGIN = 1,
    CONNECTION_CHANGE_REASON_LOGIN_SUCCESS = 2,
    CONNECTION_CHANGE_REASON_LOGIN_FAILURE = 3,
    CONNECTION_CHANGE_REASON_INTERRUPTED = 5,
    CONNECTION_CHANGE_REASON_LOGOUT = 6,
    CONNECTION_CHANGE_REASON_REMOTE_LOGIN = 8
};
// Codes the API calls themselves return.
enum ApiErrCode
{
    ERR_OK = 0,
    ERR_FAILED = 1,
    ERR_INVALID_ARGUMENT = 2,
    ERR_NOT_LOGGED_IN = 102,
    ERR_TOO_LONG = 4
};

// Longest message text accepted, in bytes.
constexpr int MAX_MESSAGE_SIZE = 32 * 1024;
// How many received messages may wait for a service's event thread; more are dropped (and logged).
constexpr int MAX_QUEUED_MESSAGES = 1000;

class IMessage
{
public:
    virtual long long getMessageId() const = 0;
    virtual void setText(const char *text) = 0;
    virtual const char *getText() const = 0;
    virtual void release() = 0;

protected:
    virtual ~IMessage() = default;
};

class IChannelMember
{
public:
    virtual const char *getUserId() const = 0;
    virtual const char *getChannelId() const = 0;

protected:
    virtual ~IChannelMember() = default;
};

struct SendMessageOptions
{
    bool enableOfflineMessaging = false;
    bool enableHistoricalMessaging = false;
};

// The channel's events; every one has an empty default. Called on the service's event thread; the
// message and member objects are valid only during the call.
class IChannelEventHandler
{
public:
    virtual ~IChannelEventHandler() = default;
    virtual void onJoinSuccess() {}
    virtual void onJoinFailure(int errorCode) {}
    virtual void onLeave(int errorCode) {}
    virtual void onMessageReceived(const char *userId, const IMessage *message) {}
    virtual void onSendMessageResult(long long messageId, int state) {}
    virtual void onMemberJoined(IChannelMember *member) {}
    virtual void onMemberLeft(IChannelMember *member) {}
    virtual void onGetMembers(IChannelMember **members, int userNumber, int errorCode) {}
    virtual void onMemberCountUpdated(int memberCount) {}
};

class IChannel
{
public:
    virtual int join() = 0;
    virtual int leave() = 0;
    virtual int sendMessage(const IMessage *message) = 0;
    virtual const char *getId() const = 0;
    virtual int getMembers() = 0;
    // Synchronous: after it returns no event of this channel arrives and the object is gone.
    virtual void release() = 0;

protected:
    virtual ~IChannel() = default;
};

class IRtmServiceEventHandler
{
public:
    virtual ~IRtmServiceEventHandler() = default;
    virtual void onLoginSuccess() {}
    virtual void onLoginFailure(int errorCode) {}
    virtual void onLogout(int errorCode) {}
    virtual void onConnectionStateChanged(int state, int reason) {}
    virtual void onSendMessageResult(long long messageId, int state) {}
    virtual void onMessageReceivedFromPeer(const char *peerId, const IMessage *message) {}
};

class IRtmService
{
public:
    virtual int initialize(const char *appId, IRtmServiceEventHandler *eventHandler) = 0;
    // Synchronous: releases the channels still held, stops the event thread; afterwards no event
    // arrives and the object is gone. From its own event thread it returns at once.
    virtual void release() = 0;
    virtual int login(const char *token, const char *userId) = 0;
    virtual int logout() = 0;
    virtual int setLogFile(const char *logFile) = 0;
    virtual int setLogFileSize(int fileSizeInKBytes) = 0;
    virtual int setLogFilter(int filter) = 0;
    // Null when the channel cannot be made.
    virtual IChannel *createChannel(const char *channelId, IChannelEventHandler *eventHandler) = 0;
    virtual IMessage *createMessage() = 0;
    virtual int sendMessageToPeer(const char *peerId, const IMessage *message,
                                  const SendMessageOptions &options) = 0;

protected:
    virtual ~IRtmService() = default;
};

// Null when the service cannot be made.
RTMSDK_API IRtmService *createRtmService();

} // namespace rtmsdk
