#pragma once

// A classroom broker on this machine: the tests start one per test case, the local lesson service
// starts one for its lessons. It writes a Mosquitto configuration into a folder of its own (a
// loopback listener, plain or TLS, no anonymous clients, a password file and an access list), runs
// /usr/sbin/mosquitto on it and admits participants with the tokens the lesson service issues.
//
// The access list is standard per-user topic rules, which any MQTT 5 broker can enforce: everyone
// publishes only as itself (the topic level naming a sender is its user name) and keeps its own
// session and online marker (one retained message each) and peer inbox; a user reads and writes a lesson's
// channel (messages, members, RTC presence, who is on air) only once granted that channel; only the lesson's
// teacher marks who is on air.
//
//     vantrel::broker::Broker broker("/tmp/lesson-1");
//     broker.setAppId(appId);                              // the one the lesson's programs use
//     broker.admit("1001", rtmToken);                      // RTM user id and its token
//     broker.grant("1001", "lesson3101");                  // its lesson's channel
//     broker.admit(vantrel::broker::rtcUser(1001), rtcToken);
//     broker.grant(vantrel::broker::rtcUser(1001), "lesson3101");
//     if (!broker.start()) ... broker.lastError() ...
//     setenv("VANTREL_BROKER", broker.address().c_str(), 1);  // what the services connect to
//     setenv("VANTREL_BROKER_CA", broker.caFile().c_str(), 1); // with TLS

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::broker {

// The broker user name an RTC engine connects with for a user id (RTM uses the user id itself).
std::string rtcUser(unsigned int uid);

// The rules every user of a classroom broker has: its own session and online markers (one topic
// each, so that nobody can multiply what the broker keeps for it) and its peer inbox. app is the
// topic level of the classroom's application id ("+": any).
std::string accessList(const std::string &app = "+");
// The rules a user granted a channel gets (a teacher also marks who is on air there).
std::string channelRules(const std::string &user, const std::string &channel, bool teacher,
                         const std::string &app = "+");

// A user name the broker's rules can hold: no topic separator or wildcard, nothing unprintable.
bool validUserName(const std::string &user);

class Broker
{
public:
    enum class Transport
    {
        Plain,
        Tls // a CA and a server certificate for 127.0.0.1 and localhost, made at the first start
    };
    // folder: where configuration, password file, certificates and log go (created when missing).
    // port 0 picks a free loopback port.
    explicit Broker(std::string folder, int port = 0, Transport transport = Transport::Plain);
    ~Broker(); // stops the broker
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Starts the broker and waits until it accepts connections; false (see lastError) when it
    // does not. Starting again after stop() keeps the port.
    bool start(int timeoutMs = 10000);
    // Stops it (SIGTERM) and waits for the process to end.
    void stop();
    bool running() const;

    // Adds a user or replaces its token. With the broker running the password file is reloaded
    // and this returns once the broker has read it; false when that fails or when the user name
    // (see validUserName) or the token cannot be held. A token admits only its own user.
    bool admit(const std::string &user, const std::string &token);
    // Lets an admitted user read and write the channel (teacher: also mark who is on air there);
    // with the broker running, returns once the broker has read the new rules. A pupil is on one
    // lesson at a time, as its token is issued for one: its grant replaces the channels it was
    // granted before (those it teaches stay). A teacher keeps a grant per lesson it teaches.
    bool grant(const std::string &user, const std::string &channel, bool teacher = false);
    // An outside participant let into several lessons at once (a classmate or a benchmark's
    // teacher named on lessonsim's command line): its pupil channels become exactly these.
    bool grantChannels(const std::string &user, const std::vector<std::string> &channels);
    // The application id the classroom's programs log in with: every rule names it, so that nobody
    // keeps retained markers under ids of its own making. Empty (the default): any id. False when
    // the id cannot be a topic level; with the broker running, returns once it has read the rules.
    bool setAppId(const std::string &appId);
    const std::string &appId() const { return m_appId; }
    // Lets the user read and write every topic: a misbehaving or foreign client, for tests.
    void admitUnrestricted(const std::string &user, const std::string &token);

    int port() const { return m_port; }
    std::string address() const; // "127.0.0.1:port", or "mqtts://127.0.0.1:port" with TLS
    std::string caFile() const;  // the CA that signs the TLS certificate; empty when plain
    const std::string &folder() const { return m_folder; }
    const std::string &lastError() const { return m_error; }

private:
    bool writeConfig();
    bool writePasswords();
    bool writeCertificates();
    bool reload();
    bool reloadAndWait();
    bool setGrants(const std::string &user, const std::map<std::string, bool> &channels);
    bool acceptsLogin(const std::string &user, const std::string &token, int timeoutMs);

    std::string m_folder;
    int m_port = 0;
    Transport m_transport = Transport::Plain;
    std::string m_appId;
    pid_t m_pid = -1;
    std::map<std::string, std::string> m_users;
    std::map<std::string, std::map<std::string, bool>> m_grants; // user -> channel -> teacher
    std::vector<std::string> m_unrestricted;
    // A login of the kit's own, with a new token at every reload: when the broker takes it, it has
    // read the files written before.
    std::string m_probeToken;
    std::string m_error;
};

} // namespace vantrel::broker
