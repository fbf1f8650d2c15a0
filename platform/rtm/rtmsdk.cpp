/*
 * Implements the RTM SDK interface over a Transport. ServiceImpl takes each API call, logs it in a
 * process-wide call registry that can script a result in its place, checks the arguments and hands
 * the request to its transport. The transport's reports come back through the Transport::Listener
 * methods. These never call handlers directly: they post closures onto the service's event thread,
 * service events through postService and channel events through forChannels or forJoined.
 * ChannelImpl only forwards to its service, which owns every channel object and its joined flag
 * under its mutex. The test namespace reads the log, sets failure flags and drives Participant
 * endpoints on the loopback hub.
 */
#include "rtmsdk.h"
#include "brokerlog.h"
#include "loopbackhub.h"
#include "rtmsdktest.h"
#include "rtmtransport.h"
#include "sdkeventthread.h"
#include "sdktestregistry.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

namespace rtmsdk {
namespace {

class ServiceImpl;

// The call log keeps the most recent calls, this many bytes of them: a process that sends for hours
// (a classmate flooding a lesson) must not keep every message it ever sent.
constexpr size_t kCallLogBytes = 8 * 1024 * 1024;

// Process-wide state shared by every service. The log, the flags and the service list are used
// only under mutex; the activity counter and the id counter are used without it.
struct Registry
{
    std::mutex mutex;
    sdkcommon::CallRegistry<test::Call> log{kCallLogBytes};
    bool createServiceFails = false;
    bool createChannelFails = false;
    bool createMessageFails = false;
    bool dropSendResults = false;
    std::vector<ServiceImpl *> services;
    sdkcommon::ActivityCounter activity;
    // Created and received messages alike take their ids from this one counter, each
    // pre-incremented, so no two messages in the process share an id.
    std::atomic<long long> nextMessageId{7000000000LL};
};

Registry &registry()
{
    static Registry *r = new Registry; // outlives every service thread at exit
    return *r;
}

// Puts a comma before every argument but the first, even after empty ones, so positions stay
// visible: {"", "x"} gives ",x" and {"a", "b"} gives "a,b".
std::string joinArgs(std::initializer_list<std::string> args)
{
    std::string out;
    for (const std::string &arg : args) {
        if (!out.empty() || &arg != args.begin())
            out += ",";
        out += arg;
    }
    return out;
}

// Null C strings are logged and passed on as empty strings.
std::string text(const char *value)
{
    return value ? value : "";
}

// Records the call and answers its scripted result (0 when none).
int record(const char *name, std::initializer_list<std::string> args = {})
{
    // Callers record before checking their arguments. Invalid calls therefore still appear in the
    // log, and a scripted nonzero result replaces the whole rest of the call.
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.log.record(name, joinArgs(args));
}

// Reads one Registry flag, chosen by member pointer, under the registry mutex.
bool flag(bool Registry::*member)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().*member;
}

class MessageImpl : public IMessage
{
public:
    explicit MessageImpl(long long id, std::string text = {}) : m_id(id), m_text(std::move(text)) {}
    ~MessageImpl() override = default;
    long long getMessageId() const override { return m_id; }
    void setText(const char *text) override { m_text = text ? text : ""; }
    const char *getText() const override { return m_text.c_str(); }
    // Messages from createMessage belong to the caller and are freed here. Messages handed to
    // event handlers live on the event thread's stack instead.
    void release() override { delete this; }
    const std::string &textRef() const { return m_text; }

private:
    long long m_id;
    std::string m_text;
};

class MemberImpl : public IChannelMember
{
public:
    MemberImpl(std::string userId, std::string channel)
        : m_userId(std::move(userId)), m_channel(std::move(channel))
    {
    }
    ~MemberImpl() override = default;
    const char *getUserId() const override { return m_userId.c_str(); }
    const char *getChannelId() const override { return m_channel.c_str(); }

private:
    std::string m_userId;
    std::string m_channel;
};

bool validText(const std::string &text)
{
    // Accepts 1 to MAX_MESSAGE_SIZE bytes: empty text fails, 32768 bytes passes, 32769 fails.
    return !text.empty() && text.size() <= size_t(MAX_MESSAGE_SIZE);
}

class ChannelImpl : public IChannel
{
public:
    ChannelImpl(ServiceImpl *service, std::string id, IChannelEventHandler *handler)
        : m_service(service), m_id(std::move(id)), m_handler(handler)
    {
    }
    int join() override;
    int leave() override;
    int sendMessage(const IMessage *message) override;
    const char *getId() const override { return m_id.c_str(); }
    int getMembers() override;
    void release() override;

    ServiceImpl *m_service;
    const std::string m_id;
    IChannelEventHandler *const m_handler;
    bool joined = false; // guarded by the service mutex

private:
    // Only ServiceImpl deletes channels, through its release or channelRelease; callers must go
    // through IChannel::release.
    ~ChannelImpl() override = default;
    friend class ServiceImpl;
};

class ServiceImpl : public IRtmService, public Transport::Listener
{
public:
    // The event thread counts into the shared activity counter, so test::waitIdle covers every
    // service. m_events is declared first and so is built before the transport, which gets this
    // service as its listener.
    ServiceImpl() : m_events(registry().activity, MAX_QUEUED_MESSAGES) { m_transport = makeTransport(this); }

    int initialize(const char *appId, IRtmServiceEventHandler *eventHandler) override
    {
        if (int code = record("initialize", {text(appId)}))
            return code;
        // Checked only after recording, so a scripted result wins even over bad arguments.
        if (!appId || !*appId || !eventHandler)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = eventHandler;
        m_appId = appId;
        return 0;
    }

    void release() override
    {
        record("release");
        {
            Registry &r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            // Unregistered first, so liveServices drops as soon as release starts.
            r.services.erase(std::remove(r.services.begin(), r.services.end(), this), r.services.end());
        }
        m_transport->close(); // the hub forgets us: no report arrives after this
        // Stopped only after the transport is closed, so no new report is posted to a stopped
        // thread. The channels are then swapped out under the mutex and deleted outside it.
        m_events.stop();
        std::vector<ChannelImpl *> channels;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            channels.swap(m_channels);
        }
        for (ChannelImpl *channel : channels)
            delete channel;
        delete this;
    }

    int login(const char *token, const char *userId) override
    {
        if (int code = record("login", {text(token), text(userId)}))
            return code;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Returns 101 when initialize has not stored a handler.
            if (!m_handler)
                return 101;
            if (!userId || !*userId)
                return ERR_INVALID_ARGUMENT;
            m_userId = userId;
        }
        // CONNECTING is queued before the transport call because the loopback transport reports
        // the login outcome before returning, and that outcome must come after it on the event
        // thread.
        postService([](IRtmServiceEventHandler &h) {
            h.onConnectionStateChanged(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGE_REASON_LOGIN);
        });
        // Returns the transport's own result; a failure from the hub arrives as onLoginFailure,
        // not here.
        return m_transport->login(m_appId, text(token), text(userId));
    }

    int logout() override
    {
        if (int code = record("logout"))
            return code;
        return m_transport->logout();
    }

    // The log settings are only recorded: each returns the scripted result or 0.
    int setLogFile(const char *path) override { return record("setLogFile", {text(path)}); }
    int setLogFileSize(int size) override { return record("setLogFileSize", {std::to_string(size)}); }
    int setLogFilter(int filter) override { return record("setLogFilter", {std::to_string(filter)}); }

    IChannel *createChannel(const char *channelId, IChannelEventHandler *eventHandler) override
    {
        // Recorded even when it then fails. Several channel objects may share one name, and
        // reports by name reach each of them.
        record("createChannel", {text(channelId)});
        if (flag(&Registry::createChannelFails) || !channelId || !*channelId || !eventHandler)
            return nullptr;
        // Listed in m_channels so that transport reports, which name only the channel, can find
        // it.
        auto *channel = new ChannelImpl(this, channelId, eventHandler);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(channel);
        return channel;
    }

    IMessage *createMessage() override
    {
        record("createMessage");
        if (flag(&Registry::createMessageFails))
            return nullptr;
        return new MessageImpl(++registry().nextMessageId);
    }

    int sendMessageToPeer(const char *peerId, const IMessage *message,
                          const SendMessageOptions &options) override
    {
        // The text is read before recording so the log shows it. A null message logs an empty body
        // and is refused just after.
        std::string body = message ? message->getText() : "";
        if (int code = record("sendMessageToPeer", {text(peerId), body}))
            return code;
        if (!message || !peerId || !*peerId)
            return ERR_INVALID_ARGUMENT;
        // Bad text does not fail the call: it returns 0, and code 7 arrives later as
        // onSendMessageResult unless send results are being dropped.
        if (!validText(body)) {
            onPeerSendResult(message->getMessageId(), 7);
            return 0;
        }
        return m_transport->sendPeer(message->getMessageId(), peerId, body);
    }

    // Transport reports: each becomes an event on our thread.
    void onLoginResult(int code) override
    {
        if (code == 0) {
            postService([](IRtmServiceEventHandler &h) {
                // Both events run in one closure, so no other event can come between the state
                // change and onLoginSuccess.
                h.onConnectionStateChanged(CONNECTION_STATE_CONNECTED,
                                           CONNECTION_CHANGE_REASON_LOGIN_SUCCESS);
                h.onLoginSuccess();
            });
        } else {
            postService([code](IRtmServiceEventHandler &h) {
                h.onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED,
                                           CONNECTION_CHANGE_REASON_LOGIN_FAILURE);
                h.onLoginFailure(code);
            });
        }
    }
    void onLoggedOut(int code) override
    {
        // Channels are marked left first, so channel events after this, which forJoined sends only
        // to joined channels, stop at once. No onLeave is posted for them.
        markChannelsLeft();
        postService([code](IRtmServiceEventHandler &h) {
            h.onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGOUT);
            h.onLogout(code);
        });
    }
    void onKickedOut() override
    {
        markChannelsLeft();
        // A kick-out reports only the ABORTED state change, with no onLogout.
        postService([](IRtmServiceEventHandler &h) {
            h.onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN);
        });
    }
    void onPeerMessage(const std::string &from, const std::string &body) override
    {
        // Droppable, in a lane named after the sender. The message object lives on the event
        // thread's stack only for the handler call.
        postService(
            [from, body](IRtmServiceEventHandler &h) {
                MessageImpl message(++registry().nextMessageId, body);
                h.onMessageReceivedFromPeer(from.c_str(), &message);
            },
            true, from);
    }
    void onConnectionInterrupted() override
    {
        postService([](IRtmServiceEventHandler &h) {
            h.onConnectionStateChanged(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGE_REASON_INTERRUPTED);
        });
    }
    void onConnectionRestored() override
    {
        postService([](IRtmServiceEventHandler &h) {
            h.onConnectionStateChanged(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS);
        });
    }
    void onPeerSendResult(long long messageId, int code) override
    {
        // With dropSendResults set, no send result reaches the handler whatever the code.
        if (flag(&Registry::dropSendResults))
            return;
        postService(
            [messageId, code](IRtmServiceEventHandler &h) { h.onSendMessageResult(messageId, code); });
    }
    void onChannelJoinResult(const std::string &channel, int code) override
    {
        // Goes to every channel object with this name, joined or not, since the joining one is not
        // yet marked joined. Each object's flag follows the code, so a failure clears it.
        forChannels(channel, [code](ChannelImpl &c) {
            c.joined = code == 0;
            return std::function<void(IChannelEventHandler &)>([code](IChannelEventHandler &h) {
                if (code == 0)
                    h.onJoinSuccess();
                else
                    h.onJoinFailure(code);
            });
        });
    }
    void onChannelLeft(const std::string &channel, int code) override
    {
        // Also posted to objects that are not joined, and every matching object is marked left.
        forChannels(channel, [code](ChannelImpl &c) {
            c.joined = false;
            return std::function<void(IChannelEventHandler &)>(
                [code](IChannelEventHandler &h) { h.onLeave(code); });
        });
    }
    void onChannelMessage(const std::string &channel, const std::string &from,
                          const std::string &body) override
    {
        // Only joined channel objects hear channel messages. Each delivery builds its own message
        // with a fresh id from the shared counter.
        forJoined(
            channel,
            [from, body](IChannelEventHandler &h) {
                MessageImpl message(++registry().nextMessageId, body);
                h.onMessageReceived(from.c_str(), &message);
            },
            true, from);
    }
    void onChannelSendResult(const std::string &channel, long long messageId, int code) override
    {
        if (flag(&Registry::dropSendResults))
            return;
        forJoined(channel,
                  [messageId, code](IChannelEventHandler &h) { h.onSendMessageResult(messageId, code); });
    }
    // A member's comings and goings wait in its own lane: one that flaps them drops its own.
    void onMemberJoined(const std::string &channel, const std::string &userId) override
    {
        forJoined(
            channel,
            [channel, userId](IChannelEventHandler &h) {
                MemberImpl member(userId, channel);
                h.onMemberJoined(&member);
            },
            true, userId);
    }
    void onMemberLeft(const std::string &channel, const std::string &userId) override
    {
        forJoined(
            channel,
            [channel, userId](IChannelEventHandler &h) {
                MemberImpl member(userId, channel);
                h.onMemberLeft(&member);
            },
            true, userId);
    }
    void onMemberCount(const std::string &channel, int count) override
    {
        // The lane name starts with a NUL byte, which no user id taken from a C string can
        // contain, so counts never share a lane with a member's joins and leaves.
        forJoined(
            channel, [count](IChannelEventHandler &h) { h.onMemberCountUpdated(count); }, true,
            std::string(1, '\0') + "count");
    }
    void onMembers(const std::string &channel, const std::vector<std::string> &userIds, int code) override
    {
        // The member objects and the pointer array live on the event thread's stack for the
        // handler call. The pointers are taken only after the vector is filled, so no growth can
        // move them.
        forJoined(channel, [channel, userIds, code](IChannelEventHandler &h) {
            std::vector<MemberImpl> members;
            members.reserve(userIds.size());
            for (const std::string &id : userIds)
                members.emplace_back(id, channel);
            std::vector<IChannelMember *> pointers;
            for (MemberImpl &m : members)
                pointers.push_back(&m);
            h.onGetMembers(pointers.data(), static_cast<int>(pointers.size()), code);
        });
    }

    // Channel operations, called by ChannelImpl.
    int channelJoin(ChannelImpl *channel)
    {
        if (int code = record("join", {channel->m_id}))
            return code;
        // Returns what the transport returns; the outcome arrives as onJoinSuccess or
        // onJoinFailure.
        return m_transport->join(channel->m_id);
    }
    int channelLeave(ChannelImpl *channel)
    {
        if (int code = record("leave", {channel->m_id}))
            return code;
        return m_transport->leave(channel->m_id);
    }
    int channelSend(ChannelImpl *channel, const IMessage *message)
    {
        std::string body = message ? message->getText() : "";
        if (int code = record("sendMessage", {channel->m_id, body}))
            return code;
        if (!message)
            return ERR_INVALID_ARGUMENT;
        // Empty or too long text returns 0 and reports code 4 through onChannelSendResult. That
        // report goes only to joined channels, so a channel that is not joined hears nothing.
        if (!validText(body)) {
            onChannelSendResult(channel->m_id, message->getMessageId(), 4);
            return 0;
        }
        return m_transport->sendChannel(channel->m_id, message->getMessageId(), body);
    }
    int channelGetMembers(ChannelImpl *channel)
    {
        if (int code = record("getMembers", {channel->m_id}))
            return code;
        return m_transport->getMembers(channel->m_id);
    }
    void channelRelease(ChannelImpl *channel)
    {
        record("releaseChannel", {channel->m_id});
        // The joined flag is read under the mutex. The transport is called only after the lock is
        // released, because the loopback transport reports back at once into methods that take
        // m_mutex.
        bool wasJoined;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A channel not in the list is left alone and not deleted.
            auto it = std::find(m_channels.begin(), m_channels.end(), channel);
            if (it == m_channels.end())
                return;
            m_channels.erase(it);
            wasJoined = channel->joined;
        }
        if (wasJoined)
            m_transport->leave(channel->m_id); // no object of ours hears of it any more
        // Queued events keyed to this channel are cancelled before it is deleted, which keeps
        // release synchronous.
        m_events.cancel(channel);
        delete channel;
    }

private:
    ~ServiceImpl() override = default;

    // Service events are skipped before initialize has set a handler. They are posted with a null
    // key, so channel cancels never remove them. A refused post is logged with the user id, read
    // after the lock is released.
    void postService(std::function<void(IRtmServiceEventHandler &)> fn, bool droppable = false,
                     const std::string &lane = std::string())
    {
        IRtmServiceEventHandler *handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handler = m_handler;
        }
        if (!handler)
            return;
        if (!m_events.post([handler, fn = std::move(fn)] { fn(*handler); }, nullptr, droppable, lane))
            brokerlog::line("RTM event queue full, message dropped", m_userIdCopy());
    }
    std::string m_userIdCopy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_userId;
    }

    // Posts an event to every channel object of that name; make() may update its state (under our mutex).
    template <typename Make> void forChannels(const std::string &name, Make make)
    {
        // The lock is held while make runs and while posting, so a channel's joined flag and its
        // event change together, with no release in between.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ChannelImpl *channel : m_channels) {
            if (channel->m_id != name)
                continue;
            auto fn = make(*channel);
            IChannelEventHandler *handler = channel->m_handler;
            m_events.post([handler, fn] { fn(*handler); }, channel);
        }
    }
    void forJoined(const std::string &name, std::function<void(IChannelEventHandler &)> fn,
                   bool droppable = false, const std::string &lane = std::string())
    {
        // Drops across several channel objects give one log line, written after the lock is
        // released.
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (ChannelImpl *channel : m_channels) {
                if (channel->m_id != name || !channel->joined)
                    continue;
                IChannelEventHandler *handler = channel->m_handler;
                if (!m_events.post([handler, fn] { fn(*handler); }, channel, droppable, lane))
                    dropped = true;
            }
        }
        if (dropped)
            brokerlog::line("RTM event queue full, channel message dropped", name);
    }
    void markChannelsLeft()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ChannelImpl *channel : m_channels)
            channel->joined = false;
    }

    sdkcommon::EventThread m_events;
    std::unique_ptr<Transport> m_transport;
    std::mutex m_mutex; // never held while calling the transport
    IRtmServiceEventHandler *m_handler = nullptr;
    std::string m_appId;
    std::string m_userId;
    std::vector<ChannelImpl *> m_channels;
};

int ChannelImpl::join()
{
    return m_service->channelJoin(this);
}
int ChannelImpl::leave()
{
    return m_service->channelLeave(this);
}
int ChannelImpl::sendMessage(const IMessage *message)
{
    return m_service->channelSend(this, message);
}
int ChannelImpl::getMembers()
{
    return m_service->channelGetMembers(this);
}
void ChannelImpl::release()
{
    m_service->channelRelease(this);
}

} // namespace

IRtmService *createRtmService()
{
    // Recorded even when creation then fails. A created service stays in the registry list until
    // its release.
    record("createRtmService");
    if (flag(&Registry::createServiceFails))
        return nullptr;
    auto *service = new ServiceImpl;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().services.push_back(service);
    return service;
}

namespace test {

void reset()
{
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.log.clear();
        // Resets the log, the flags, the activity statistics and the hub's login failure; live
        // services and participants are left as they are.
        r.createServiceFails = r.createChannelFails = r.createMessageFails = false;
        r.dropSendResults = false;
    }
    r.activity.resetStatistics();
    LoopbackHub::instance().setLoginFailure(0);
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

// Scripts what record returns for calls logged under this operation name, such as "join" or
// "sendMessage".
void setResult(const std::string &operation, int code)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().log.setResult(operation, code);
}

void setCreateServiceFails(bool fails)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().createServiceFails = fails;
}

void setCreateChannelFails(bool fails)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().createChannelFails = fails;
}

void setCreateMessageFails(bool fails)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().createMessageFails = fails;
}

void setLoginFailure(int code)
{
    LoopbackHub::instance().setLoginFailure(code);
}

void setDropSendResults(bool drop)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().dropSendResults = drop;
}

bool kickOut(const std::string &userId)
{
    return LoopbackHub::instance().kickOut(userId);
}

int liveServices()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return static_cast<int>(registry().services.size());
}

bool waitIdle(int timeoutMs)
{
    return registry().activity.waitIdle(timeoutMs);
}

long droppedMessages()
{
    return registry().activity.dropped();
}

size_t longestEventQueue()
{
    return registry().activity.longestQueue();
}

size_t heldOnlineMarkers()
{
    return brokerOnlineMarkers();
}

// A test participant's seat on the hub. It does not override the member events, so it keeps only
// peer and channel messages.
struct Participant::Impl : HubEndpoint
{
    explicit Impl(std::string id) : userId(std::move(id)) {}

    // A peer message is stored with an empty channel.
    void deliverPeer(const std::string &from, const std::string &body) override { add({from, {}, body}); }
    void deliverChannel(const std::string &channel, const std::string &from, const std::string &body) override
    {
        add({from, channel, body});
    }
    // loggedIn is atomic, since kick-outs arrive on whatever thread called the hub.
    void kickedOut() override { loggedIn = false; }
    int peerResult() const override { return scriptedPeerResult.load(); }

    void add(Received message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
        // Wakes every waitForMessages caller to recheck its count.
        arrived.notify_all();
    }

    const std::string userId;
    std::atomic<bool> loggedIn{false};
    std::atomic<int> scriptedPeerResult{0};
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Received> messages;
};

Participant::Participant(std::string userId) : d(std::make_shared<Impl>(std::move(userId)))
{
}

Participant::~Participant()
{
    // Logging out on destruction removes the hub's pointer to Impl before Impl is freed.
    LoopbackHub::instance().logout(d.get());
}

const std::string &Participant::userId() const
{
    return d->userId;
}

int Participant::login()
{
    int code = LoopbackHub::instance().login(d.get(), d->userId);
    // loggedIn follows the hub's answer, so a scripted login failure leaves it false.
    d->loggedIn = code == 0;
    return code;
}

void Participant::logout()
{
    LoopbackHub::instance().logout(d.get());
    d->loggedIn = false;
}

bool Participant::loggedIn() const
{
    return d->loggedIn;
}

int Participant::join(const std::string &channel)
{
    int count = 0;
    // The member count the hub fills in is discarded.
    return LoopbackHub::instance().join(d.get(), channel, count);
}

void Participant::leave(const std::string &channel)
{
    LoopbackHub::instance().leave(d.get(), channel);
}

int Participant::sendChannel(const std::string &channel, const std::string &body)
{
    return LoopbackHub::instance().sendChannel(d.get(), channel, body);
}

int Participant::sendPeer(const std::string &peerId, const std::string &body)
{
    return LoopbackHub::instance().sendPeer(d.get(), peerId, body);
}

void Participant::setPeerResult(int code)
{
    // A nonzero code makes the hub answer every peer message to this participant with it instead
    // of delivering the message.
    d->scriptedPeerResult = code;
}

std::vector<Received> Participant::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->messages;
}

std::vector<Received> Participant::takeReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<Received> out;
    // Swapping empties the store, so later waitForMessages counts start again from zero.
    out.swap(d->messages);
    return out;
}

bool Participant::waitForMessages(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // Counts every message kept since the last takeReceived: with 2 already held, waiting for 3
    // needs one more to arrive. Returns false on timeout.
    return d->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return d->messages.size() >= count; });
}

} // namespace test
} // namespace rtmsdk
