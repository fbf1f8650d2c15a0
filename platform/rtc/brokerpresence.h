#pragma once

// RTC presence over the classroom broker (no media): each engine in a channel keeps a retained
// record of its role and camera and microphone state on
//   vantrel/<app>/rtc/<channel>/rtc-<uid>     "v1 <role> <videoEnabled> <videoMuted> <audioEnabled>
//   <audioMuted>"
// cleared when it leaves and replaced by "gone" by its will when its process dies. An engine that
// finds its record (or its on-air mark) cleared while it is in the channel, by an earlier engine of
// the same user ending late, publishes it again. The others turn changes of that record into the
// engine events a remote user's join, leave, streams and mutes raise. The sender is the topic's last level,
// which the broker's access list ties to the user name.
//
// Publishing as a broadcaster is a right the lesson's teacher gives, as a real RTC service's tokens
// do: a remote user counts as a broadcaster only while
//   vantrel/<app>/air/<channel>/rtc-<uid>     retained "1"
// says it is on air, which only the teacher's users may write (an engine granted that right marks
// itself while it broadcasts; the teacher marks the pupils it puts on air and clears them at hang-up).
// Changes are coalesced per user: however fast a record flaps, one event at most waits per user.

#include "mqttlink.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace rtcsdk {

class IRtcEngineEventHandler;

struct LocalPresence
{
    int role = 2;
    bool videoEnabled = true;
    bool videoMuted = false;
    bool audioEnabled = true;
    bool audioMuted = false;
};

class BrokerPresence : public vantrel::mqtt::Link::Handler
{
public:
    using Post = std::function<void(std::function<void(IRtcEngineEventHandler &)>)>;
    BrokerPresence(const std::string &broker, const std::string &appId, const std::string &channel,
                   unsigned uid, const std::string &token, Post post);
    ~BrokerPresence() override;
    void update(const LocalPresence &presence);
    // Clears our record and ends the connection.
    void leave();
    // The last measured round trip to the broker in ms, -1 when none (or disconnected).
    int roundTripMs() const;
    void ping();

    void onConnected(bool first) override;
    void onRefused(int reasonCode) override;
    void onConnectionLost() override;
    void onMessage(const vantrel::mqtt::Message &message) override;

private:
    struct Remote
    {
        bool present = false;
        int role = 2;
        bool videoEnabled = false, videoMuted = false, audioEnabled = false, audioMuted = false;
        bool dropped = false; // its will said "gone"
        bool video() const { return present && role == 1 && videoEnabled && !videoMuted; }
        bool audio() const { return present && role == 1 && audioEnabled && !audioMuted; }
    };
    // Shared with the events waiting on the engine's thread, which may outlive this object.
    struct Remotes
    {
        std::mutex mutex;
        bool closed = false;
        std::map<unsigned, Remote> latest;   // the records as published
        std::set<unsigned> onAir;            // users the teacher has on air
        std::map<unsigned, Remote> reported; // what the engine's handler was told
        std::set<unsigned> scheduled;        // users with an event waiting
    };
    std::string recordTopic() const;
    std::string airTopic() const;
    std::string payload() const;
    void changed(unsigned uid);
    void restoreOwn(bool air);
    static void report(Remotes &remotes, unsigned uid, IRtcEngineEventHandler &h);

    const std::string m_base;
    std::string m_channelBase;
    const unsigned m_uid;
    Post m_post;
    std::unique_ptr<vantrel::mqtt::Link> m_link;
    // Held from reading the state we announce until its messages are queued, by every announcer
    // (an update, a reconnection, a restore, the leave): the broker keeps the last record it got,
    // so one taken before a change must not go out after it.
    std::mutex m_announceMutex;
    mutable std::mutex m_mutex;
    LocalPresence m_local;
    bool m_leaving = false;
    std::shared_ptr<Remotes> m_remotes = std::make_shared<Remotes>();
    std::string m_airBase;
    long long m_pingSentUs = 0;
    int m_roundTripMs = -1;
};

} // namespace rtcsdk
