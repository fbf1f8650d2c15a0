#pragma once

// Test controls of the stand-in RTM SDK: the call log, scripted results and faults of the service
// objects, and test participants on the in-process loopback hub (a teacher or a classmate that logs
// in, joins, sends and sees what was sent to it). Process-wide; reset() between test cases.
//
// A lesson in a host test:
//     rtmsdk::test::Participant teacher("2002");    // the teacher's RTM user id
//     teacher.login();
//     teacher.join("class-1");                       // the lesson's channel
//     ... the host logs in (rtmLogin) and joins from onLoginSuccess ...
//     rtmsdk::test::waitIdle();
//     teacher.sendChannel("class-1", R"({"type":"PROBLEM_START",...})");
//     rtmsdk::test::waitIdle();                      // the host's callback has returned
//     teacher.received();                            // what the pupil sent to the teacher

#include "rtmsdk.h"

#include <memory>
#include <string>
#include <vector>

namespace rtmsdk::test {

struct Call
{
    std::string name; // e.g. "sendMessageToPeer"
    std::string args; // e.g. "2002,{\"type\":\"...\"}"
    std::string text() const { return name + "(" + args + ")"; }
};

// Clears the call log, the scripted results and every fault. Participants and services stay.
RTMSDK_API void reset();

// The most recent calls, in order (the log keeps 8 MB of them; older ones go).
RTMSDK_API std::vector<Call> calls();
RTMSDK_API std::vector<std::string> callNames();
RTMSDK_API void clearCalls();

// Every later call of the named service, channel or message operation ("initialize", "setLogFile",
// "setLogFileSize", "setLogFilter", "login", "logout", "join", "leave", "sendMessage",
// "sendMessageToPeer", "getMembers") returns code at once and does nothing: no event follows.
// 0 removes it.
RTMSDK_API void setResult(const std::string &operation, int code);
RTMSDK_API void setCreateServiceFails(bool fails);
RTMSDK_API void setCreateChannelFails(bool fails);
RTMSDK_API void setCreateMessageFails(bool fails);
// The next logins are refused with onLoginFailure(code); 0 lets them through again.
RTMSDK_API void setLoginFailure(int code);
// Sends are accepted and delivered but their send result never comes.
RTMSDK_API void setDropSendResults(bool drop);
// A second login of the same user id: the service logged in as userId gets connection state 5
// (aborted) reason 8 (remote login) and is logged out. false when nobody is logged in as userId.
RTMSDK_API bool kickOut(const std::string &userId);

RTMSDK_API int liveServices();
// Received messages dropped because a service's event queue was full (MAX_QUEUED_MESSAGES), and
// the longest any event queue has been; reset() zeroes both.
RTMSDK_API long droppedMessages();
RTMSDK_API size_t longestEventQueue();
// How many online markers the broker transports of this process hold now (one per user heard of).
RTMSDK_API size_t heldOnlineMarkers();
// Waits until no event of any service is queued or running; false on timeout.
RTMSDK_API bool waitIdle(int timeoutMs = 5000);

// What a participant saw: a channel message (channel set) or a peer message (channel empty).
struct Received
{
    std::string from;
    std::string channel;
    std::string text;
    bool isPeer() const { return channel.empty(); }
};

// A classroom member driven by the test. Messages to it are recorded synchronously on the hub, so
// after waitIdle() everything sent to it so far is in received().
class RTMSDK_API Participant
{
public:
    explicit Participant(std::string userId);
    ~Participant(); // logs out
    Participant(const Participant &) = delete;
    Participant &operator=(const Participant &) = delete;

    const std::string &userId() const;
    // Logging in with a user id that is logged in already kicks the other login out.
    int login();
    void logout();
    bool loggedIn() const;
    int join(const std::string &channel);
    void leave(const std::string &channel);
    // Broadcasts to every other member of the channel; the code the sender would get (0 sent).
    int sendChannel(const std::string &channel, const std::string &text);
    // The send result the sender would get: 0 delivered, 3 peer offline.
    int sendPeer(const std::string &peerId, const std::string &text);

    // Peer messages to this participant are answered with this send result instead of being
    // delivered (for example 1 failure, 2 timeout); 0 delivers them again.
    void setPeerResult(int code);

    std::vector<Received> received() const;
    std::vector<Received> takeReceived();
    // Waits until at least count messages were received; false on timeout.
    bool waitForMessages(size_t count, int timeoutMs = 5000) const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace rtmsdk::test
