#pragma once

// A classroom member for broker tests: one stand-in RTM service with its channel, recording every
// event as a short line ("login", "state 4 5", "channel 2002 text", "peerResult 0", ...).

#include "rtmsdk.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RtmMember : public rtmsdk::IRtmServiceEventHandler, public rtmsdk::IChannelEventHandler
{
public:
    // The default app id is the one BrokerFixture registers its users under.
    explicit RtmMember(std::string appId = "app-1") : m_appId(std::move(appId)) {}
    ~RtmMember() override { release(); }

    int login(const std::string &user, const std::string &token)
    {
        // Releasing first lets the same member log in again, even as another user, without keeping
        // the earlier service and channel alive.
        release();
        m_service = rtmsdk::createRtmService();
        m_service->initialize(m_appId.c_str(), this);
        // Returns only the immediate call result. Whether the login succeeded arrives later as a
        // "login" or "loginFailure …" event.
        return m_service->login(token.c_str(), user.c_str());
    }
    int join(const std::string &channel)
    {
        m_channel = m_service->createChannel(channel.c_str(), this);
        return m_channel->join();
    }
    long long sendPeer(const std::string &peer, const std::string &text)
    {
        rtmsdk::IMessage *message = m_service->createMessage();
        message->setText(text.c_str());
        // The id is read before sending because the message is released straight after.
        // onSendMessageResult does not record ids, so the returned id is for the caller's own use.
        long long id = message->getMessageId();
        m_service->sendMessageToPeer(peer.c_str(), message, {});
        message->release();
        return id;
    }
    void sendChannel(const std::string &text)
    {
        rtmsdk::IMessage *message = m_service->createMessage();
        message->setText(text.c_str());
        m_channel->sendMessage(message);
        message->release();
    }
    void logout() { m_service->logout(); }
    void release()
    {
        // The channel was created by the service, so it is released first, then the service.
        if (m_channel)
            m_channel->release();
        m_channel = nullptr;
        if (m_service)
            m_service->release();
        m_service = nullptr;
    }

    // Returns a copy, so callers can iterate without holding the lock while the event thread keeps
    // appending.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool has(const std::string &event) const
    {
        // has(), count() and last() each work on a single snapshot from events(), so one call sees
        // a consistent list.
        for (const std::string &e : events()) {
            if (e == event)
                return true;
        }
        return false;
    }
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &e : events())
            n += e.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Returns the most recent line that begins with prefix, or an empty string when no line does.
    std::string last(const std::string &prefix) const
    {
        std::string found;
        for (const std::string &e : events()) {
            if (e.compare(0, prefix.size(), prefix) == 0)
                found = e;
        }
        return found;
    }
    // Texts of received channel or peer messages, whole.
    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

    // Runs on the event thread before a channel message is recorded (to hold the thread).
    std::function<void()> beforeChannelMessage;

    void onLoginSuccess() override { add("login"); }
    void onLoginFailure(int code) override { add("loginFailure " + std::to_string(code)); }
    void onLogout(int code) override { add("logout " + std::to_string(code)); }
    void onConnectionStateChanged(int state, int reason) override
    {
        add("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    // Peer and channel send results share this one override (both bases declare it).
    void onSendMessageResult(long long id, int code) override { add("sendResult " + std::to_string(code)); }
    void onMessageReceivedFromPeer(const char *peerId, const rtmsdk::IMessage *message) override
    {
        addText(std::string("peer ") + peerId, message->getText());
    }
    void onJoinSuccess() override { add("joined"); }
    void onJoinFailure(int code) override { add("joinFailure " + std::to_string(code)); }
    void onLeave(int code) override { add("left " + std::to_string(code)); }
    void onMessageReceived(const char *userId, const rtmsdk::IMessage *message) override
    {
        // The hook runs before addText takes the lock, so a hook that blocks holds up only the
        // event thread, and tests can still read events while it waits.
        if (beforeChannelMessage)
            beforeChannelMessage();
        addText(std::string("channel ") + userId, message->getText());
    }
    void onMemberJoined(rtmsdk::IChannelMember *member) override
    {
        add(std::string("memberJoined ") + member->getUserId());
    }
    void onMemberLeft(rtmsdk::IChannelMember *member) override
    {
        add(std::string("memberLeft ") + member->getUserId());
    }
    void onMemberCountUpdated(int count) override { add("count " + std::to_string(count)); }
    void onGetMembers(rtmsdk::IChannelMember **members, int n, int code) override
    {
        std::string line = "members";
        for (int i = 0; i < n; ++i)
            line += std::string(" ") + members[i]->getUserId();
        add(line);
    }

private:
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    void addText(const std::string &head, const char *text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(text);
        // The event line keeps at most the first 60 characters of the text, while m_texts keeps it
        // whole for texts().
        m_events.push_back(head + " " + std::string(text).substr(0, 60));
    }

    std::string m_appId;
    rtmsdk::IRtmService *m_service = nullptr;
    rtmsdk::IChannel *m_channel = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::string> m_texts;
};
