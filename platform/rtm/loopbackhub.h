#pragma once

// The in-process classroom hub behind the loopback transport: who is logged in, who is in which
// channel, and message delivery between service objects and test participants.

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rtmsdk {

// Someone on the hub. The hub calls these with its mutex held: implementations only record or queue.
class HubEndpoint
{
public:
    virtual ~HubEndpoint() = default;
    virtual void deliverPeer(const std::string &from, const std::string &text) = 0;
    virtual void deliverChannel(const std::string &channel, const std::string &from,
                                const std::string &text) = 0;
    virtual void memberJoined(const std::string &channel, const std::string &userId) {}
    virtual void memberLeft(const std::string &channel, const std::string &userId) {}
    virtual void memberCount(const std::string &channel, int count) {}
    virtual void kickedOut() {}
    // A send result other than 0 answers every peer message to this endpoint instead of delivery.
    virtual int peerResult() const { return 0; }
};

class LoopbackHub
{
public:
    static LoopbackHub &instance();

    // 0, or the login failure code set by the test (the endpoint is then not logged in).
    int login(HubEndpoint *endpoint, const std::string &userId);
    void logout(HubEndpoint *endpoint);
    bool kickOut(const std::string &userId);
    // 0 joined (memberCount then holds the channel's size); 6 already in the channel; 102 not logged in.
    // The other members hear of it; the joiner learns the count from memberCount.
    int join(HubEndpoint *endpoint, const std::string &channel, int &memberCount);
    // 0 left; 2 not in the channel.
    int leave(HubEndpoint *endpoint, const std::string &channel);
    // Send results: 0 delivered, 3 peer offline, 102 sender not logged in, or the peer's scripted result.
    int sendPeer(HubEndpoint *from, const std::string &peerId, const std::string &text);
    // 0 sent to every other member; 102 sender not logged in; 1 sender not in the channel.
    int sendChannel(HubEndpoint *from, const std::string &channel, const std::string &text);
    std::vector<std::string> members(const std::string &channel);

    void setLoginFailure(int code);

private:
    void dropLocked(HubEndpoint *endpoint);
    std::string userIdLocked(HubEndpoint *endpoint) const;

    std::mutex m_mutex;
    std::map<std::string, HubEndpoint *> m_logins;
    std::map<std::string, std::vector<std::string>> m_channels;
    int m_loginFailure = 0;
};

} // namespace rtmsdk
