/*
 * An in-process hub that routes logins, channel membership and messages between HubEndpoint
 * objects, with all state guarded by one mutex. m_logins maps each user id to the endpoint logged
 * in under it, and m_channels maps a channel name to its ordered member ids. Each public call
 * takes the lock, finds the caller's id by scanning m_logins, changes state, then calls the other
 * endpoints synchronously while the lock is still held. The Locked helpers expect m_mutex to be
 * held already, and a nonzero int return is an error code.
 */
#include "loopbackhub.h"

#include <algorithm>

namespace rtmsdk {

LoopbackHub &LoopbackHub::instance()
{
    static LoopbackHub *hub = new LoopbackHub; // outlives every service thread at exit
    return *hub;
}

// Linear scan by endpoint pointer; returns an empty id when the endpoint has no login, which
// callers treat as not logged in.
std::string LoopbackHub::userIdLocked(HubEndpoint *endpoint) const
{
    for (const auto &[userId, ep] : m_logins) {
        if (ep == endpoint)
            return userId;
    }
    return {};
}

// Takes the endpoint off the hub and out of its channels, telling the other members.
void LoopbackHub::dropLocked(HubEndpoint *endpoint)
{
    std::string userId = userIdLocked(endpoint);
    if (userId.empty())
        return;
    m_logins.erase(userId);
    for (auto &[channel, members] : m_channels) {
        auto it = std::find(members.begin(), members.end(), userId);
        if (it == members.end())
            continue;
        members.erase(it);
        for (const std::string &member : members) {
            // Checking count first keeps operator[] from inserting a null entry for a member id
            // with no login.
            HubEndpoint *other = m_logins.count(member) ? m_logins[member] : nullptr;
            if (other) {
                other->memberLeft(channel, userId);
                other->memberCount(channel, static_cast<int>(members.size()));
            }
        }
    }
}

int LoopbackHub::login(HubEndpoint *endpoint, const std::string &userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loginFailure)
        return m_loginFailure;
    // Drops the endpoint's own earlier login and channel memberships first. Then, if another
    // endpoint holds userId, it is dropped and told kickedOut. For example, if A is logged in as
    // "u" and B logs in as "u", A leaves its channels, gets kickedOut, and "u" maps to B.
    dropLocked(endpoint);
    auto it = m_logins.find(userId);
    if (it != m_logins.end() && it->second != endpoint) {
        HubEndpoint *previous = it->second;
        dropLocked(previous);
        previous->kickedOut();
    }
    m_logins[userId] = endpoint;
    return 0;
}

void LoopbackHub::logout(HubEndpoint *endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropLocked(endpoint);
}

bool LoopbackHub::kickOut(const std::string &userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_logins.find(userId);
    if (it == m_logins.end())
        return false;
    HubEndpoint *endpoint = it->second;
    dropLocked(endpoint);
    // The endpoint is already off the hub and its channels when kickedOut runs.
    endpoint->kickedOut();
    return true;
}

int LoopbackHub::join(HubEndpoint *endpoint, const std::string &channel, int &memberCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string userId = userIdLocked(endpoint);
    if (userId.empty())
        return 102;
    // operator[] creates the channel on its first join. For example, a channel holding ["a"] that
    // "b" joins becomes ["a","b"], memberCount is 2, and "a" gets memberJoined("b") and
    // memberCount 2.
    auto &members = m_channels[channel];
    if (std::find(members.begin(), members.end(), userId) != members.end())
        return 6;
    members.push_back(userId);
    memberCount = static_cast<int>(members.size());
    for (const std::string &member : members) {
        if (member == userId)
            continue;
        HubEndpoint *other = m_logins[member];
        other->memberJoined(channel, userId);
        other->memberCount(channel, memberCount);
    }
    return 0;
}

int LoopbackHub::leave(HubEndpoint *endpoint, const std::string &channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string userId = userIdLocked(endpoint);
    // operator[] leaves an empty channel entry even when this returns 2 for a caller that is not
    // logged in or not a member.
    auto &members = m_channels[channel];
    auto it = std::find(members.begin(), members.end(), userId);
    if (userId.empty() || it == members.end())
        return 2;
    members.erase(it);
    for (const std::string &member : members) {
        m_logins[member]->memberLeft(channel, userId);
        m_logins[member]->memberCount(channel, static_cast<int>(members.size()));
    }
    return 0;
}

int LoopbackHub::sendPeer(HubEndpoint *from, const std::string &peerId, const std::string &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string userId = userIdLocked(from);
    if (userId.empty())
        return 102;
    auto it = m_logins.find(peerId);
    if (it == m_logins.end())
        return 3;
    // A nonzero peerResult from the recipient is returned in place of delivery.
    if (int code = it->second->peerResult())
        return code;
    it->second->deliverPeer(userId, text);
    return 0;
}

int LoopbackHub::sendChannel(HubEndpoint *from, const std::string &channel, const std::string &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string userId = userIdLocked(from);
    if (userId.empty())
        return 102;
    auto &members = m_channels[channel];
    // The sender must be a member; the message goes to every other member, not back to the sender.
    if (std::find(members.begin(), members.end(), userId) == members.end())
        return 1;
    for (const std::string &member : members) {
        if (member != userId)
            m_logins[member]->deliverChannel(channel, userId, text);
    }
    return 0;
}

std::vector<std::string> LoopbackHub::members(const std::string &channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_channels.find(channel);
    // Returns a copy, so the caller can use it after the lock is released; an unknown channel
    // gives an empty list without creating an entry.
    return it == m_channels.end() ? std::vector<std::string>{} : it->second;
}

void LoopbackHub::setLoginFailure(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While nonzero, every login returns this code at once; setting 0 lets logins through again.
    m_loginFailure = code;
}

} // namespace rtmsdk
