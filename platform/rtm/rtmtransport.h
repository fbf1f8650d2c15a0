#pragma once

// How a service object reaches the classroom: the loopback hub in this process, or an MQTT 5 broker
// when one is configured (VANTREL_BROKER=host:port). A transport reports back through its Listener, from any
// thread and possibly inside the call that caused it; the service turns every report into an event on its own
// event thread. A listener must not call into its transport while reporting.

#include "rtmsdk.h"

#include <memory>
#include <string>
#include <vector>

namespace rtmsdk {

class Transport
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onLoginResult(int code) = 0; // 0 logged in
        virtual void onLoggedOut(int code) = 0;
        virtual void onKickedOut() = 0; // the same user id logged in elsewhere
        virtual void onPeerMessage(const std::string &fromUserId, const std::string &text) = 0;
        virtual void onPeerSendResult(long long messageId, int code) = 0;
        virtual void onChannelJoinResult(const std::string &channel, int code) = 0;
        virtual void onChannelLeft(const std::string &channel, int code) = 0;
        virtual void onChannelMessage(const std::string &channel, const std::string &fromUserId,
                                      const std::string &text) = 0;
        virtual void onChannelSendResult(const std::string &channel, long long messageId, int code) = 0;
        virtual void onMemberJoined(const std::string &channel, const std::string &userId) = 0;
        virtual void onMemberLeft(const std::string &channel, const std::string &userId) = 0;
        virtual void onMemberCount(const std::string &channel, int count) = 0;
        virtual void onMembers(const std::string &channel, const std::vector<std::string> &userIds,
                               int code) = 0;
        // The connection to the classroom went away while logged in (or could not be made at
        // login); the transport keeps trying. Restored: it is back, channels and presence renewed.
        virtual void onConnectionInterrupted() {}
        virtual void onConnectionRestored() {}
    };

    virtual ~Transport() = default;
    // Each returns the code of the request; the outcome comes through the listener.
    virtual int login(const std::string &appId, const std::string &token, const std::string &userId) = 0;
    virtual int logout() = 0;
    virtual int join(const std::string &channel) = 0;
    virtual int leave(const std::string &channel) = 0;
    virtual int sendPeer(long long messageId, const std::string &peerId, const std::string &text) = 0;
    virtual int sendChannel(const std::string &channel, long long messageId, const std::string &text) = 0;
    virtual int getMembers(const std::string &channel) = 0;
    // Detaches the listener; after it returns the listener is never called again.
    virtual void close() = 0;
};

// The transport a new service uses: the broker named by VANTREL_BROKER, else the loopback hub.
std::unique_ptr<Transport> makeTransport(Transport::Listener *listener);
std::unique_ptr<Transport> makeLoopbackTransport(Transport::Listener *listener);
// brokerAddress: "host:port".
std::unique_ptr<Transport> makeBrokerTransport(Transport::Listener *listener,
                                               const std::string &brokerAddress);
// Whether a service made now would use the broker.
bool brokerConfigured();
// The online markers all broker transports hold now.
size_t brokerOnlineMarkers();

} // namespace rtmsdk
