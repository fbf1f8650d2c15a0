/*
 * Connects one service object to the in-process hub. Each request goes to the hub at once, and its
 * outcome is reported through the listener before the call returns, so every request method
 * returns 0 and the real result arrives as a listener report. What the hub pushes (messages,
 * member changes, kick-outs) comes in through the private HubEndpoint side and goes on to the same
 * listener. Those calls run on the thread that called the hub, with the hub's mutex held.
 */
#include "loopbackhub.h"
#include "rtmtransport.h"

namespace rtmsdk {
namespace {

// A service object's seat on the in-process hub.
class LoopbackTransport : public Transport, private HubEndpoint
{
public:
    explicit LoopbackTransport(Listener *listener) : m_listener(listener) {}
    // Logging out on destruction removes the hub's pointer to this endpoint before the object is
    // gone.
    ~LoopbackTransport() override { close(); }

    int login(const std::string &appId, const std::string &token, const std::string &userId) override
    {
        // Only the user id reaches the hub. A failure code scripted by the test comes back here
        // and is reported through onLoginResult, not returned.
        int code = LoopbackHub::instance().login(this, userId);
        m_listener->onLoginResult(code);
        return 0;
    }
    int logout() override
    {
        LoopbackHub::instance().logout(this);
        m_listener->onLoggedOut(0);
        return 0;
    }
    int join(const std::string &channel) override
    {
        int count = 0;
        int code = LoopbackHub::instance().join(this, channel, count);
        // The join result goes out before the member count. The service forwards counts only to
        // channel objects already marked joined, and the join result is what marks them.
        m_listener->onChannelJoinResult(channel, code);
        if (code == 0)
            m_listener->onMemberCount(channel, count);
        return 0;
    }
    int leave(const std::string &channel) override
    {
        m_listener->onChannelLeft(channel, LoopbackHub::instance().leave(this, channel));
        return 0;
    }
    int sendPeer(long long messageId, const std::string &peerId, const std::string &text) override
    {
        m_listener->onPeerSendResult(messageId, LoopbackHub::instance().sendPeer(this, peerId, text));
        return 0;
    }
    int sendChannel(const std::string &channel, long long messageId, const std::string &text) override
    {
        m_listener->onChannelSendResult(channel, messageId,
                                        LoopbackHub::instance().sendChannel(this, channel, text));
        return 0;
    }
    int getMembers(const std::string &channel) override
    {
        // The hub's member list is always reported with code 0.
        m_listener->onMembers(channel, LoopbackHub::instance().members(channel), 0);
        return 0;
    }
    void close() override { LoopbackHub::instance().logout(this); }

private:
    void deliverPeer(const std::string &from, const std::string &text) override
    {
        m_listener->onPeerMessage(from, text);
    }
    void deliverChannel(const std::string &channel, const std::string &from, const std::string &text) override
    {
        m_listener->onChannelMessage(channel, from, text);
    }
    void memberJoined(const std::string &channel, const std::string &userId) override
    {
        m_listener->onMemberJoined(channel, userId);
    }
    void memberLeft(const std::string &channel, const std::string &userId) override
    {
        m_listener->onMemberLeft(channel, userId);
    }
    void memberCount(const std::string &channel, int count) override
    {
        m_listener->onMemberCount(channel, count);
    }
    void kickedOut() override { m_listener->onKickedOut(); }

    Listener *m_listener;
};

} // namespace

std::unique_ptr<Transport> makeLoopbackTransport(Transport::Listener *listener)
{
    return std::make_unique<LoopbackTransport>(listener);
}

} // namespace rtmsdk
