#include "brokerlog.h"
#include "mqttlink.h"
#include "rtmtransport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

// The classroom over an MQTT 5 broker. Topics (the last level naming a sender is always the user
// name the broker authenticated, so the access list lets nobody speak for another):
//   vantrel/<app>/session/<user>               retained: the current session's nonce (kick-out)
//   vantrel/<app>/online/<user>                retained: the nonce of the session online, or "gone <nonce>"
//                                              once that session ended (its will says so when it dies)
//   vantrel/<app>/chan/<channel>/member/<user> retained: the nonce of the member's session
//   vantrel/<app>/chan/<channel>/msg/<sender>  channel messages (subscribed with "no local")
//   vantrel/<app>/peer/<to>/<from>             peer messages
//   vantrel/<app>/ping/<user>                  a reconnecting session's own round trip
// Receivers take the sender from the topic, never from the payload. Only the markers are retained
// state: a retained message on a message topic is somebody's junk and is ignored. Each user has one
// online marker, so that a new subscriber, which the broker sends at most its queue limit of
// retained messages, learns of everyone online however many markers somebody publishes.
// A nonce names a session and nothing more: its time part comes from a device's clock, and two
// devices' clocks need not agree, so nonces are only ever compared for equality. Which session of a
// user is the current one follows the order the broker keeps on one topic (a retained marker is the
// latest):
// - A login publishes its session marker once, after subscribing to it: a marker that comes before
//   our own is an older login's, one that comes after it (or, on a reconnect, any other) a later
//   login's, which puts us out for good. A reconnect once the broker had ours publishes nothing
//   until a round trip on its ping topic shows what the broker holds: ours (still current), another
//   (out) or none (the broker lost it: ours again).
// - Observers: an online marker makes its session the user's current one (latest wins); "gone X"
//   ends the user's presence only when X is the session they know (or they know none).
// - The current session publishes its online and member markers again when another session's
//   replaces them after its own came back (an older session reconnecting before it learns it is
//   out, its logout or its will). The older one is out as soon as it sees our session marker, so
//   this never loops. The client id is the link's own secret (the nonce is public).

namespace rtmsdk {

namespace {

using vantrel::mqtt::Link;
using vantrel::mqtt::Message;

constexpr size_t kMaxNonce = 64;
const char kGone[] = "gone ";

std::atomic<size_t> g_onlineMarkers{0};

std::string makeNonce()
{
    static std::mutex mutex;
    static std::mt19937_64 random(std::random_device{}());
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    char text[64];
    std::lock_guard<std::mutex> lock(mutex);
    std::snprintf(text, sizeof text, "%013lld-%016llx", ms, static_cast<unsigned long long>(random()));
    return text;
}

// A session's name: its login time by its own clock, then a random part; false for anything else.
bool validNonce(const std::string &nonce)
{
    if (nonce.size() != 30 || nonce[13] != '-')
        return false;
    for (size_t i = 0; i < nonce.size(); ++i) {
        char c = nonce[i];
        bool ok =
            i < 13 ? (c >= '0' && c <= '9') : i == 13 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok)
            return false;
    }
    return true;
}

int loginCode(int reasonCode)
{
    switch (reasonCode) {
    case vantrel::mqtt::RC_BAD_USERNAME_OR_PASSWORD:
        return LOGIN_ERR_INVALID_TOKEN;
    case vantrel::mqtt::RC_NOT_AUTHORIZED:
        return LOGIN_ERR_NOT_AUTHORIZED;
    default:
        return LOGIN_ERR_REJECTED;
    }
}

class BrokerTransport : public Transport, public Link::Handler
{
public:
    BrokerTransport(Listener *listener, vantrel::mqtt::Address address)
        : m_listener(listener), m_address(std::move(address))
    {
    }
    ~BrokerTransport() override { close(); }

    int login(const std::string &appId, const std::string &token, const std::string &userId) override
    {
        endSession();
        if (!vantrel::mqtt::validLevel(appId)) {
            m_listener->onLoginResult(4);
            return 0;
        }
        if (!vantrel::mqtt::validLevel(userId)) {
            m_listener->onLoginResult(3);
            return 0;
        }
        std::shared_ptr<Link> link;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_base = "vantrel/" + appId + "/";
            m_userId = userId;
            m_nonce = makeNonce();
            m_state = State::Connecting;
            m_connected = false;
            m_current = false;
            m_sessionConfirmed = false;
            m_channels.clear();
            forgetOnline();
            Link::Options options;
            options.address = m_address;
            options.username = userId;
            options.password = token;
            // The will ends only this session: a newer session of the same user keeps its marker.
            options.willTopic = onlineTopic(userId);
            options.willPayload = kGone + m_nonce;
            options.willRetain = true;
            m_link = std::make_shared<Link>(options, this);
            link = m_link;
        }
        link->start();
        return 0;
    }

    int logout() override
    {
        endSession();
        m_listener->onLoggedOut(0);
        return 0;
    }

    int join(const std::string &channel) override
    {
        std::shared_ptr<Link> link;
        int code = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::LoggedIn) {
                code = 102;
            } else if (!vantrel::mqtt::validLevel(channel)) {
                code = 3;
            } else if (m_channels.count(channel)) {
                code = 6;
            } else {
                Channel &c = m_channels[channel];
                c.valid.insert(m_userId);
                c.count = 1;
                m_leftWhileChecking.erase(channel);
                if (m_connected && m_current)
                    link = m_link;
                // Reported before anything of the channel can arrive, and under the lock that the
                // link thread's member reports are decided under: the service drops member events of
                // a channel not yet joined, and a later count must not be overtaken by this first one.
                m_listener->onChannelJoinResult(channel, 0);
                m_listener->onMemberCount(channel, 1);
            }
        }
        if (code) {
            m_listener->onChannelJoinResult(channel, code);
            return 0;
        }
        if (link)
            subscribeChannel(*link, channel);
        return 0;
    }

    int leave(const std::string &channel) override
    {
        std::shared_ptr<Link> link;
        bool found;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            found = m_channels.erase(channel) > 0;
            // Our marker is cleared only while we know we are current: else it may be a later
            // session's by now.
            if (m_connected && m_current)
                link = m_link;
            else if (found && m_connected)
                m_leftWhileChecking.insert(channel);
        }
        if (found && link) {
            link->unsubscribe(channelTopic(channel, "msg/+"));
            link->unsubscribe(channelTopic(channel, "member/+"));
            link->publish(channelTopic(channel, "member/" + me()), "", 1, true);
        }
        m_listener->onChannelLeft(channel, found ? 0 : 2);
        return 0;
    }

    int sendPeer(long long messageId, const std::string &peerId, const std::string &text) override
    {
        std::shared_ptr<Link> link;
        long long token = 0;
        int code = 0;
        std::string topic;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::LoggedIn)
                code = PEER_MESSAGE_ERR_NOT_LOGGED_IN;
            else if (!m_connected)
                code = PEER_MESSAGE_ERR_TIMEOUT;
            else if (!vantrel::mqtt::validLevel(peerId))
                code = 6;
            else if (!onlineLocked(peerId))
                code = PEER_MESSAGE_ERR_PEER_UNREACHABLE; // nobody would read it: say so now
            if (code == 0) {
                token = ++m_nextToken;
                m_pending[token] = {true, {}, messageId};
                link = m_link;
                topic = m_base + "peer/" + peerId + "/" + m_userId;
            }
        }
        if (code) {
            m_listener->onPeerSendResult(messageId, code);
            return 0;
        }
        if (link->publish(topic, text, 1, false, token) != 0 && takePending(token))
            m_listener->onPeerSendResult(messageId, PEER_MESSAGE_ERR_FAILURE);
        return 0;
    }

    int sendChannel(const std::string &channel, long long messageId, const std::string &text) override
    {
        std::shared_ptr<Link> link;
        long long token = 0;
        int code = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::LoggedIn)
                code = CHANNEL_MESSAGE_ERR_NOT_LOGGED_IN;
            else if (!m_channels.count(channel))
                code = CHANNEL_MESSAGE_ERR_FAILURE;
            else if (!m_connected)
                code = 2;
            if (code == 0) {
                token = ++m_nextToken;
                m_pending[token] = {false, channel, messageId};
                link = m_link;
            }
        }
        if (code) {
            m_listener->onChannelSendResult(channel, messageId, code);
            return 0;
        }
        if (link->publish(channelTopic(channel, "msg/" + me()), text, 1, false, token) != 0 &&
            takePending(token))
            m_listener->onChannelSendResult(channel, messageId, CHANNEL_MESSAGE_ERR_FAILURE);
        return 0;
    }

    int getMembers(const std::string &channel) override
    {
        std::vector<std::string> members;
        int code = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_channels.find(channel);
            if (it == m_channels.end())
                code = 1;
            else
                members.assign(it->second.valid.begin(), it->second.valid.end());
        }
        m_listener->onMembers(channel, members, code);
        return 0;
    }

    // Leaving without a logout still tells the others that we are gone.
    void close() override { endSession(); }

private:
    enum class State
    {
        Idle,
        Connecting,
        LoggedIn,
        Ended // logged out, kicked out or refused: never reconnects
    };
    struct Channel
    {
        std::map<std::string, std::string> markers; // member -> nonce of its session
        std::set<std::string> valid;
        int count = 0;
        bool ownMarkerBack = false; // our member marker came back on this connection
    };
    // What we last heard of a user's online marker: its current session's nonce, and whether
    // that session is online.
    struct Online
    {
        std::string nonce;
        bool online = false;
    };
    struct Pending
    {
        bool peer;
        std::string channel;
        long long messageId;
    };
    // What the link thread decided under the lock, done after it.
    struct Reports
    {
        std::vector<std::function<void()>> calls;
        void add(std::function<void()> fn) { calls.push_back(std::move(fn)); }
        void run()
        {
            for (auto &fn : calls)
                fn();
        }
    };

    std::string me() const { return m_userId; }
    std::string onlineTopic(const std::string &user) const { return m_base + "online/" + user; }
    std::string pingTopic() const { return m_base + "ping/" + m_userId; }
    std::string channelTopic(const std::string &channel, const std::string &rest) const
    {
        return m_base + "chan/" + channel + "/" + rest;
    }
    bool onlineLocked(const std::string &user) const
    {
        auto it = m_online.find(user);
        return it != m_online.end() && it->second.online;
    }
    void forgetOnline()
    {
        g_onlineMarkers -= m_online.size();
        m_online.clear();
    }
    bool takePending(long long token)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending.erase(token) > 0;
    }

    // Subscribed before our marker is published, so that what comes after ours replaced it.
    void subscribeChannel(Link &link, const std::string &channel)
    {
        link.subscribe(channelTopic(channel, "member/+"), 1, false);
        link.subscribe(channelTopic(channel, "msg/+"), 1, true, true);
        link.publish(channelTopic(channel, "member/" + me()), m_nonce, 1, true);
    }

    // Called under the lock, on the link's thread, once we know our session is the current one:
    // our presence, then the channels.
    void becomeCurrent(Link &link)
    {
        m_current = true;
        m_onlineBack = false;
        link.subscribe(m_base + "online/+", 1, false);
        link.subscribe(m_base + "peer/" + me() + "/+", 1, false, true);
        link.publish(onlineTopic(me()), m_nonce, 1, true);
        for (auto &entry : m_channels) {
            entry.second.ownMarkerBack = false;
            subscribeChannel(link, entry.first);
        }
        for (const std::string &channel : m_leftWhileChecking)
            link.publish(channelTopic(channel, "member/" + me()), "", 1, true);
        m_leftWhileChecking.clear();
    }

    // Our session marker, once per login (again only when the broker never had it or lost it).
    void publishSession(Link &link)
    {
        m_sessionSent = true;
        link.publish(m_base + "session/" + me(), m_nonce, 1, true);
    }

    // Ends the current session: clears our markers while the link is up, then stops the link.
    void endSession()
    {
        std::shared_ptr<Link> link;
        std::vector<std::string> channels;
        bool wasActive;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            link.swap(m_link);
            wasActive = m_state == State::LoggedIn && m_connected && m_current;
            for (const auto &entry : m_channels)
                channels.push_back(entry.first);
            m_channels.clear();
            forgetOnline();
            m_pending.clear();
            m_state = State::Idle;
            m_connected = false;
            m_current = false;
            m_leftWhileChecking.clear();
        }
        if (!link)
            return;
        if (wasActive) {
            // Offline first: whoever sees us leave a channel already takes us for unreachable, and a
            // peer message sent then is refused at once instead of reaching a session about to close.
            link->publish(onlineTopic(me()), kGone + m_nonce, 1, true);
            for (const std::string &channel : channels)
                link->publish(channelTopic(channel, "member/" + me()), "", 1, true);
        }
        link->stop();
    }

    // Link events, on the link's thread.
    void onConnected(bool first) override
    {
        bool checking;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::Connecting && m_state != State::LoggedIn)
                return;
            std::shared_ptr<Link> link = m_link;
            if (!link)
                return;
            m_state = State::LoggedIn;
            m_connected = true;
            m_current = false;
            m_sessionSent = false;
            m_sessionSeen = false;
            m_check.clear();
            link->subscribe(m_base + "session/" + me(), 1, false);
            // Once the broker had our marker, a later login may have replaced it while we were
            // away: we learn what it holds before we show ourselves again.
            checking = m_sessionConfirmed;
            if (checking) {
                m_check = m_nonce + " " + std::to_string(++m_checks);
                link->subscribe(pingTopic(), 1, false);
                link->publish(pingTopic(), m_check, 1, false);
            } else {
                publishSession(*link);
                becomeCurrent(*link);
            }
        }
        if (first)
            m_listener->onLoginResult(0);
        else if (!checking)
            m_listener->onConnectionRestored();
    }

    void onRefused(int reasonCode) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = State::Ended;
            m_connected = false;
        }
        m_listener->onLoginResult(loginCode(reasonCode));
    }

    void onConnectionLost() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::Connecting && m_state != State::LoggedIn)
                return;
            m_connected = false;
        }
        m_listener->onConnectionInterrupted();
    }

    // The broker put our connection out for another that took the session over: the link has
    // ended, and the pupil is told as by a later login's marker, since for the pupil it is the
    // same (signed in elsewhere, and not coming back by itself).
    void onTakenOver() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::Connecting && m_state != State::LoggedIn)
                return;
            m_state = State::Ended;
            m_connected = false;
            m_current = false;
            m_channels.clear();
        }
        m_listener->onKickedOut();
    }

    void onPublishResult(long long token, int reasonCode) override
    {
        Pending pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_pending.find(token);
            if (it == m_pending.end())
                return;
            pending = it->second;
            m_pending.erase(it);
        }
        const bool lost = reasonCode == vantrel::mqtt::RC_CONNECTION_LOST;
        if (pending.peer) {
            int code = reasonCode == 0 ? PEER_MESSAGE_ERR_OK
                       : reasonCode == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS
                           ? PEER_MESSAGE_ERR_PEER_UNREACHABLE
                       : lost ? PEER_MESSAGE_ERR_TIMEOUT
                              : PEER_MESSAGE_ERR_FAILURE;
            m_listener->onPeerSendResult(pending.messageId, code);
        } else {
            int code = (reasonCode == 0 || reasonCode == vantrel::mqtt::RC_NO_MATCHING_SUBSCRIBERS)
                           ? CHANNEL_MESSAGE_ERR_OK
                       : lost ? 2
                              : CHANNEL_MESSAGE_ERR_FAILURE;
            m_listener->onChannelSendResult(pending.channel, pending.messageId, code);
        }
    }

    void onMessage(const Message &message) override
    {
        // Everything here comes from the network: topics and payloads are checked before use.
        const std::vector<std::string> levels = vantrel::mqtt::splitTopic(message.topic);
        Reports reports;
        bool handled = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::LoggedIn || levels.size() < 4 || levels[0] != "vantrel" ||
                m_base != "vantrel/" + levels[1] + "/") {
                handled = false;
            } else if (message.retained &&
                       (levels[2] == "peer" ||
                        (levels[2] == "chan" && levels.size() == 6 && levels[4] == "msg"))) {
                handled = true;
                if (!m_retainedJunkLogged) {
                    m_retainedJunkLogged = true;
                    brokerlog::line("RTM retained message on a message topic ignored", levels[2]);
                }
            } else if (levels[2] == "session" && levels.size() == 4 && levels[3] == m_userId) {
                handled = sessionMarker(message.payload, reports);
            } else if (levels[2] == "online" && levels.size() == 4) {
                handled = onlineMarker(levels[3], message, reports);
            } else if (levels[2] == "chan" && levels.size() == 6 && levels[4] == "member") {
                handled = memberMarker(levels[3], levels[5], message, reports);
            } else if (levels[2] == "chan" && levels.size() == 6 && levels[4] == "msg") {
                handled = channelMessage(levels[3], levels[5], message, reports);
            } else if (levels[2] == "peer" && levels.size() == 5 && levels[3] == m_userId) {
                handled = peerMessage(levels[4], message, reports);
            } else if (levels[2] == "ping" && levels.size() == 4 && levels[3] == m_userId) {
                handled = checkReturned(message.payload, reports);
            }
        }
        if (!handled)
            brokerlog::dropped("RTM", message.topic, message.payload.size());
        reports.run();
    }

    bool sessionMarker(const std::string &nonce, Reports &reports)
    {
        if (nonce == m_nonce) {
            m_sessionSent = false;
            m_sessionSeen = true;
            m_sessionConfirmed = true;
            return true;
        }
        std::shared_ptr<Link> link = m_link;
        if (!link || nonce.empty())
            return true;
        if (!validNonce(nonce))
            return false;
        // Before our own comes back: an older login's, which ours replaces.
        if (m_sessionSent)
            return true;
        // A later login of this user: we are out, and must not come back by reconnecting. Our
        // markers are the later session's now (or will be): nothing of ours to clear.
        m_state = State::Ended;
        m_connected = false;
        m_current = false;
        link->disconnect();
        m_channels.clear();
        reports.add([this] { m_listener->onKickedOut(); });
        return true;
    }

    // A reconnect's round trip is back: every retained session marker came before it.
    bool checkReturned(const std::string &payload, Reports &reports)
    {
        std::shared_ptr<Link> link = m_link;
        if (m_check.empty() || payload != m_check || !link)
            return true; // an earlier connection's, or another session's of this user
        m_check.clear();
        link->unsubscribe(pingTopic());
        if (!m_sessionSeen)
            publishSession(*link);
        becomeCurrent(*link);
        reports.add([this] { m_listener->onConnectionRestored(); });
        return true;
    }

    bool onlineMarker(const std::string &user, const Message &message, Reports &reports)
    {
        const std::string &payload = message.payload;
        const size_t goneSize = sizeof kGone - 1;
        const bool gone = payload.compare(0, goneSize, kGone) == 0;
        const std::string nonce = gone ? payload.substr(goneSize) : payload;
        if (!vantrel::mqtt::validLevel(user) || !validNonce(nonce))
            return false;
        if (user == m_userId && !message.retained) {
            // Ours replaced after it came back, while we are current: by an older session
            // (reconnecting before it learns it is out), its logout or its will. A later session's
            // marker comes after its session marker, which has put us out by then.
            std::shared_ptr<Link> link = m_link;
            if (payload == m_nonce)
                m_onlineBack = true;
            else if (m_onlineBack && m_current && link)
                link->publish(onlineTopic(me()), m_nonce, 1, true);
        }
        auto it = m_online.find(user);
        const bool known = it != m_online.end();
        // The latest online marker names the user's current session; the end of another session
        // changes nothing.
        if (known && gone && nonce != it->second.nonce)
            return true;
        if (known && nonce == it->second.nonce && it->second.online == !gone)
            return true;
        if (!known)
            ++g_onlineMarkers;
        m_online[user] = Online{nonce, !gone};
        for (auto &entry : m_channels)
            recompute(entry.first, entry.second, !message.retained, reports);
        return true;
    }

    bool memberMarker(const std::string &channel, const std::string &user, const Message &message,
                      Reports &reports)
    {
        auto it = m_channels.find(channel);
        if (it == m_channels.end() || !vantrel::mqtt::validLevel(user) || message.payload.size() > kMaxNonce)
            return false;
        if (user == m_userId) {
            // As with the online marker: ours again when another session's replaced it.
            std::shared_ptr<Link> link = m_link;
            if (!message.retained && message.payload == m_nonce)
                it->second.ownMarkerBack = true;
            else if (!message.retained && it->second.ownMarkerBack && m_current && link)
                link->publish(channelTopic(channel, "member/" + me()), m_nonce, 1, true);
            return true;
        }
        if (message.payload.empty())
            it->second.markers.erase(user);
        else
            it->second.markers[user] = message.payload;
        recompute(channel, it->second, !message.retained, reports);
        return true;
    }

    bool acceptablePayload(const std::string &payload) const
    {
        return !payload.empty() && payload.size() <= size_t(MAX_MESSAGE_SIZE);
    }

    bool channelMessage(const std::string &channel, const std::string &sender, const Message &message,
                        Reports &reports)
    {
        if (!m_channels.count(channel) || !vantrel::mqtt::validLevel(sender) || sender == m_userId ||
            !acceptablePayload(message.payload))
            return false;
        reports.add([this, channel, sender, text = message.payload] {
            m_listener->onChannelMessage(channel, sender, text);
        });
        return true;
    }

    bool peerMessage(const std::string &sender, const Message &message, Reports &reports)
    {
        if (!vantrel::mqtt::validLevel(sender) || !acceptablePayload(message.payload))
            return false;
        reports.add([this, sender, text = message.payload] { m_listener->onPeerMessage(sender, text); });
        return true;
    }

    // Members are those whose marker names a session that is online; we are one while joined.
    void recompute(const std::string &name, Channel &channel, bool live, Reports &reports)
    {
        std::set<std::string> valid{m_userId};
        for (const auto &[user, nonce] : channel.markers) {
            auto it = m_online.find(user);
            if (it != m_online.end() && it->second.online && it->second.nonce == nonce)
                valid.insert(user);
        }
        for (const std::string &user : valid) {
            if (!channel.valid.count(user) && live)
                reports.add([this, name, user] { m_listener->onMemberJoined(name, user); });
        }
        for (const std::string &user : channel.valid) {
            if (!valid.count(user))
                reports.add([this, name, user] { m_listener->onMemberLeft(name, user); });
        }
        channel.valid = valid;
        int count = static_cast<int>(valid.size());
        if (count != channel.count) {
            channel.count = count;
            reports.add([this, name, count] { m_listener->onMemberCount(name, count); });
        }
    }

    Listener *const m_listener;
    const vantrel::mqtt::Address m_address;

    std::mutex m_mutex;
    std::shared_ptr<Link> m_link;
    State m_state = State::Idle;
    bool m_connected = false;
    // This connection showed that our session is the current one: our markers may go out.
    bool m_current = false;
    bool m_sessionSent = false;      // our session marker is on its way back on this connection
    bool m_sessionSeen = false;      // it came back (or was retained) on this connection
    bool m_sessionConfirmed = false; // the broker had it once in this login
    bool m_onlineBack = false;       // our online marker came back on this connection
    std::string m_check;             // the reconnect's round trip awaited, empty for none
    long long m_checks = 0;
    std::set<std::string> m_leftWhileChecking;
    std::string m_base;
    std::string m_userId;
    std::string m_nonce;
    std::map<std::string, Channel> m_channels;
    std::map<std::string, Online> m_online; // user -> its current session's marker (bounded: one per user)
    bool m_retainedJunkLogged = false;
    std::map<long long, Pending> m_pending;
    long long m_nextToken = 0;
};

} // namespace

std::unique_ptr<Transport> makeBrokerTransport(Transport::Listener *listener,
                                               const std::string &brokerAddress)
{
    vantrel::mqtt::Address address;
    vantrel::mqtt::parseAddress(brokerAddress, address);
    return std::make_unique<BrokerTransport>(listener, address);
}

size_t brokerOnlineMarkers()
{
    return g_onlineMarkers.load();
}

bool brokerConfigured()
{
    vantrel::mqtt::Address address;
    return vantrel::mqtt::parseAddress(vantrel::mqtt::configuredBroker(), address);
}

std::unique_ptr<Transport> makeTransport(Transport::Listener *listener)
{
    const std::string broker = vantrel::mqtt::configuredBroker();
    if (broker.empty())
        return makeLoopbackTransport(listener);
    vantrel::mqtt::Address address;
    if (!vantrel::mqtt::parseAddress(broker, address)) {
        std::fprintf(stderr, "rtmsdk: VANTREL_BROKER \"%s\" is not host:port; using the loopback\n",
                     broker.c_str());
        return makeLoopbackTransport(listener);
    }
    return makeBrokerTransport(listener, broker);
}

} // namespace rtmsdk
