#pragma once

// A classroom broker on this machine: the tests start one per test case, the local lesson service
// starts one for its lessons. It writes a Mosquitto configuration into a folder of its own (a
// loopback listener, no anonymous clients, a password file and an access list under which every
// participant publishes only as itself), runs /usr/sbin/mosquitto on it and admits participants
// with the tokens the lesson service issues.
//
//     vantrel::broker::Broker broker("/tmp/lesson-1");
//     broker.admit("1001", rtmToken);                      // RTM user id and its token
//     broker.admit(vantrel::broker::rtcUser(1001), rtcToken);
//     if (!broker.start()) ... broker.lastError() ...
//     setenv("VANTREL_BROKER", broker.address().c_str(), 1);  // what the services connect to

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::broker {

// The broker user name an RTC engine connects with for a user id (RTM uses the user id itself).
std::string rtcUser(unsigned int uid);

// The access list every classroom broker uses: each user publishes only under its own topics.
std::string accessList();

class Broker
{
public:
    // folder: where configuration, password file and log go (created when missing).
    // port 0 picks a free loopback port.
    explicit Broker(std::string folder, int port = 0);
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
    // and this returns once the broker accepts the new token; false when that fails.
    bool admit(const std::string &user, const std::string &token);
    // Lets the user read and write every topic: a misbehaving or foreign client, for tests.
    void admitUnrestricted(const std::string &user, const std::string &token);

    int port() const { return m_port; }
    std::string address() const; // "127.0.0.1:port"
    const std::string &folder() const { return m_folder; }
    const std::string &lastError() const { return m_error; }

private:
    bool writeConfig();
    bool writePasswords();
    bool reload();
    bool acceptsLogin(const std::string &user, const std::string &token, int timeoutMs);

    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    std::map<std::string, std::string> m_users;
    std::vector<std::string> m_unrestricted;
    std::string m_error;
};

} // namespace vantrel::broker
