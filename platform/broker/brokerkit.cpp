/*
 * Runs a private mosquitto broker on the loopback interface from its own folder. It writes the
 * configuration, a per-user access list, a password file and, for TLS, a throwaway certificate
 * authority, then starts the broker as a child process. The admit, grant and app-id calls change
 * the in-memory users and grants, then rewrite the files, signal the broker to reload and wait
 * until a probe login with a fresh token succeeds, which shows the new files are in force. Changes
 * made before start are only kept in memory and are written when start runs.
 */
#include "brokerkit.h"
#include "mqttlink.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantrel::broker {

namespace {

// Fixed absolute paths, because execv does no PATH search.
const char kMosquitto[] = "/usr/sbin/mosquitto";
const char kPasswd[] = "/usr/bin/mosquitto_passwd";
const char kOpenssl[] = "/usr/bin/openssl";
// Reserved for the reload probe; validUserName refuses this name so no client can take it.
const char kProbeUser[] = "vantrel-kit-probe";

using Clock = std::chrono::steady_clock;

// Binding to port 0 lets the kernel pick a free loopback port. The socket is closed at once, so
// another process may take the port before the broker binds it, which start handles by retrying. 0
// means no port was found.
int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A completed TCP connect shows the broker is listening; the connection is closed without any MQTT
// traffic.
bool portAccepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Starts a program with an argument list (no shell); it ends with us. -1 when fork fails.
pid_t spawn(const std::vector<std::string> &args)
{
    // The argument vector is built before fork so the child needs no allocation; the pointers stay
    // valid because args outlives the exec.
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between fork and prctl, and then no death signal would come;
    // comparing with the pid taken before fork catches that.
    if (::getppid() != parent)
        ::_exit(127);
    // Standard input, output and error go to /dev/null so the child writes nothing to the caller's
    // terminal.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Returns the exit code: 127 when exec failed in the child, and -1 when fork failed or the program
// was ended by a signal.
int runToEnd(const std::vector<std::string> &args)
{
    pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status is read only after the child
    // has really ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeFile(const std::string &path, const std::string &text)
{
    // Writing to a temporary name and renaming it over the target means a reloading broker sees
    // either the whole old file or the whole new one; mode 0600 keeps tokens and keys from other
    // users.
    std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    ::close(fd);
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

// A token is stored as one line of the password file.
bool validToken(const std::string &text)
{
    // Control characters, above all a newline, would split or break the single line the token is
    // stored on; the length is capped at 256 bytes.
    if (text.empty() || text.size() > 256)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

// E.g. uid 42 gives "rtc-42".
std::string rtcUser(unsigned int uid)
{
    return "rtc-" + std::to_string(uid);
}

bool validUserName(const std::string &user)
{
    // One topic level, one word of the rules file, one field of the password file.
    if (!vantrel::mqtt::validLevel(user) || user == kProbeUser)
        return false;
    // Space and control bytes would split a word of the rules file, ':' separates name from token
    // in the password file, and '%' would start a substitution such as %u in pattern rules.
    for (unsigned char c : user) {
        if (c <= 0x20 || c == ':' || c == '%')
            return false;
    }
    return true;
}

std::string accessList(const std::string &app)
{
    // Levels: vantrel/<app>/... ; the last level naming the sender is always the user name (%u).
    // Who is online is known across lessons: a peer message is refused at once when nobody would
    // read it. Peer messages go only to those who share a lesson (channelRules' peer lines).
    // One online marker per user: a new subscriber is sent at most the broker's queue limit of
    // retained messages, so markers a user could multiply would crowd out everybody else's.
    const std::string base = "vantrel/" + app + "/";
    return "pattern readwrite " + base + "session/%u\n" + "pattern read " + base + "online/+\n" +
           "pattern write " + base + "online/%u\n" + "pattern read " + base + "peer/%u/+\n" +
           "pattern readwrite " + base + "ping/%u\n";
}

std::string channelRules(const std::string &user, const std::string &channel, bool teacher,
                         const std::string &app)
{
    const std::string base = "vantrel/" + app + "/";
    const std::string c = base + "chan/" + channel + "/";
    // With user "rtc-7", channel "c1" and app "a", the user may read vantrel/a/chan/c1/msg/+ but
    // write only vantrel/a/chan/c1/msg/rtc-7, so each message topic names its sender.
    std::string rules = "topic read " + c + "msg/+\n" + "topic write " + c + "msg/" + user + "\n" +
                        "topic read " + c + "member/+\n" + "topic write " + c + "member/" + user + "\n" +
                        "topic read " + base + "rtc/" + channel + "/+\n" + "topic write " + base + "rtc/" +
                        channel + "/" + user + "\n" + "topic read " + base + "air/" + channel + "/+\n";
    // Only a teacher may write the air topics, which every member of the channel may read.
    if (teacher)
        rules += "topic write " + base + "air/" + channel + "/+\n";
    return rules;
}

// The result of mkdir is ignored, so an existing folder is reused; 0700 keeps its keys and tokens
// from other users.
Broker::Broker(std::string folder, int port, Transport transport)
    : m_folder(std::move(folder)), m_port(port), m_transport(transport)
{
    ::mkdir(m_folder.c_str(), 0700);
}

Broker::~Broker()
{
    stop();
}

std::string Broker::address() const
{
    return (m_transport == Transport::Tls ? "mqtts://127.0.0.1:" : "127.0.0.1:") + std::to_string(m_port);
}

std::string Broker::caFile() const
{
    return m_transport == Transport::Tls ? m_folder + "/ca.crt" : std::string();
}

bool Broker::writeCertificates()
{
    const std::string ca = m_folder + "/ca.crt";
    const std::string key = m_folder + "/server.key";
    const std::string cert = m_folder + "/server.crt";
    // Readable CA and server certificates already present are reused, so only the first start
    // generates keys.
    if (::access(ca.c_str(), R_OK) == 0 && ::access(cert.c_str(), R_OK) == 0)
        return true;
    const std::string caKey = m_folder + "/ca.key";
    const std::string request = m_folder + "/server.csr";
    const std::string extensions = m_folder + "/server.ext";
    if (!writeFile(extensions, "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                               "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")) {
        m_error = "cannot write " + extensions;
        return false;
    }
    // Three steps in order: a self-signed CA, a server key with its signing request, then the
    // server certificate signed by that CA. Each step reads the files of the one before, so the
    // first failure stops the chain.
    const std::vector<std::vector<std::string>> steps = {
        {kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", caKey, "-out", ca, "-days", "30", "-subj", "/CN=Vantrel classroom test CA"},
        {kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", request, "-subj", "/CN=localhost"},
        {kOpenssl, "x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out",
         cert, "-days", "30", "-extfile", extensions},
    };
    for (const auto &step : steps) {
        if (runToEnd(step) != 0) {
            m_error = "openssl " + step[1] + " failed in " + m_folder;
            return false;
        }
    }
    ::chmod(key.c_str(), 0600);
    ::chmod(caKey.c_str(), 0600);
    return true;
}

bool Broker::running() const
{
    return m_pid > 0;
}

bool Broker::writeConfig()
{
    std::string config;
    // With per-listener settings, the password and access files named after the listener line
    // apply to that listener.
    config += "per_listener_settings true\n";
    // Nothing is saved to disk, so each start begins with no stored sessions or retained messages.
    config += "persistence false\n";
    config += "max_queued_messages 10000\n";
    config += "max_packet_size 66560\n";
    config += "set_tcp_nodelay true\n";
    config += "log_dest file " + m_folder + "/mosquitto.log\n";
    config += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    // As root the broker would switch to the user "mosquitto", which cannot read our files.
    if (::geteuid() == 0)
        config += "user root\n";
    config += "listener " + std::to_string(m_port) + " 127.0.0.1\n";
    if (m_transport == Transport::Tls) {
        config += "cafile " + m_folder + "/ca.crt\n";
        config += "certfile " + m_folder + "/server.crt\n";
        config += "keyfile " + m_folder + "/server.key\n";
    }
    config += "allow_anonymous false\n";
    config += "password_file " + m_folder + "/passwd\n";
    config += "acl_file " + m_folder + "/acl\n";

    // An empty app id becomes the single-level wildcard '+', so the rules hold under any app id.
    const std::string app = m_appId.empty() ? "+" : m_appId;
    std::string acl = accessList(app);
    // Two passes: the first collects the users granted each channel, so the second can let each
    // user write to the peer topics of everyone who shares a channel with them. E.g. a and b both
    // granted c1 give a "topic write vantrel/<app>/peer/b/a" and b the mirror line.
    std::map<std::string, std::set<std::string>> members; // channel -> users granted it
    for (const auto &[user, channels] : m_grants) {
        for (const auto &entry : channels)
            members[entry.first].insert(user);
    }
    for (const auto &[user, channels] : m_grants) {
        acl += "\nuser " + user + "\n";
        std::set<std::string> peers;
        for (const auto &[channel, teacher] : channels) {
            acl += channelRules(user, channel, teacher, app);
            peers.insert(members[channel].begin(), members[channel].end());
        }
        // A user gets no peer rule addressed to itself.
        peers.erase(user);
        for (const std::string &peer : peers)
            acl += "topic write vantrel/" + app + "/peer/" + peer + "/" + user + "\n";
    }
    // Unrestricted users may read and write every topic.
    for (const std::string &user : m_unrestricted)
        acl += "\nuser " + user + "\ntopic readwrite #\n";
    // The rules file is written before the configuration; a failure in either stops here with
    // m_error set.
    if (!writeFile(m_folder + "/acl", acl) || !writeFile(m_folder + "/mosquitto.conf", config)) {
        m_error = "cannot write the configuration in " + m_folder;
        return false;
    }
    return true;
}

bool Broker::writePasswords()
{
    // The probe token is made once here; only reloadAndWait replaces it.
    if (m_probeToken.empty())
        m_probeToken = vantrel::mqtt::randomHex(16);
    // The probe user always comes first, so a reload can be checked even when there are no other
    // users.
    std::string text = std::string(kProbeUser) + ":" + m_probeToken + "\n";
    for (const auto &[user, token] : m_users)
        text += user + ":" + token + "\n";
    const std::string path = m_folder + "/passwd";
    if (!writeFile(path, text)) {
        m_error = "cannot write " + path;
        return false;
    }
    // Turns the clear tokens into the broker's salted hashes, in place.
    if (runToEnd({kPasswd, "-U", path}) != 0) {
        m_error = "mosquitto_passwd -U failed on " + path;
        return false;
    }
    return true;
}

bool Broker::start(int timeoutMs)
{
    // A running broker is left as it is and none of its files are rewritten.
    if (running())
        return true;
    m_error.clear();
    // At most three attempts, and only a freshly picked port is tried again; an explicit port that
    // fails ends the call at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool pickPort = m_port == 0;
        if (pickPort)
            m_port = freeLoopbackPort();
        // The files are rewritten on each attempt because the configuration names the port, which
        // may have changed.
        if ((m_transport == Transport::Tls && !writeCertificates()) || !writeConfig() || !writePasswords())
            return false;
        m_pid = spawn({kMosquitto, "-c", m_folder + "/mosquitto.conf"});
        if (m_pid < 0) {
            m_error = "cannot start " + std::string(kMosquitto);
            return false;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            // A broker that exits before it listens is reaped here, which clears m_pid and ends
            // the polling.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            // The port is polled every 10 ms until the deadline.
            if (portAccepts(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A broker still running after the timeout is stopped rather than left half-started.
        if (m_pid > 0) {
            stop();
            m_error = "the broker did not accept connections on port " + std::to_string(m_port);
            return false;
        }
        m_error = "the broker ended at start; see " + m_folder + "/mosquitto.log";
        // Someone else took the port between our look and the broker's bind.
        if (pickPort)
            m_port = 0;
        else
            return false;
    }
    // Reached after three picked ports failed; m_error still points to the broker's log.
    return false;
}

void Broker::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // SIGTERM gets up to five seconds, polled every 10 ms, before SIGKILL; the final blocking
    // waitpid reaps the child.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

bool Broker::reload()
{
    // SIGHUP makes mosquitto reread its configuration, password and access files; true only means
    // the signal was sent, not that the files were read.
    return m_pid > 0 && ::kill(m_pid, SIGHUP) == 0;
}

bool Broker::reloadAndWait()
{
    // Without a running broker nothing is written; start writes the current users and grants when
    // it runs.
    if (!running())
        return true;
    // A new probe token each time: a login with it can succeed only after the broker has read the
    // new password file.
    m_probeToken = vantrel::mqtt::randomHex(16);
    if (!writeConfig() || !writePasswords() || !reload())
        return false;
    // Password file and rules are read in the same reload.
    if (!acceptsLogin(kProbeUser, m_probeToken, 5000)) {
        m_error = "the broker did not read its new files";
        return false;
    }
    return true;
}

bool Broker::admit(const std::string &user, const std::string &token)
{
    if (!validUserName(user) || !validToken(token)) {
        m_error = "a user name or token the broker's files cannot hold";
        return false;
    }
    // Giving a user its current token again changes nothing and needs no reload.
    auto it = m_users.find(user);
    if (it != m_users.end() && it->second == token)
        return true;
    m_users[user] = token;
    return reloadAndWait();
}

bool Broker::grant(const std::string &user, const std::string &channel, bool teacher)
{
    if (!validUserName(user) || !validUserName(channel)) {
        m_error = "a user or channel name the rules cannot hold";
        return false;
    }
    // Works on a copy so setGrants can compare it with the stored grants. A pupil grant drops
    // every channel the user is only a pupil of and keeps teacher channels: {c1:pupil, c2:teacher}
    // with a pupil grant for c3 becomes {c2:teacher, c3:pupil}, while a pupil grant for c2 leaves
    // c2 a teacher channel.
    std::map<std::string, bool> channels = m_grants[user];
    if (teacher) {
        channels[channel] = true;
    } else {
        auto it = channels.find(channel);
        const bool teaches = it != channels.end() && it->second;
        for (auto i = channels.begin(); i != channels.end();)
            i = i->second ? std::next(i) : channels.erase(i);
        if (!teaches)
            channels[channel] = false;
    }
    return setGrants(user, channels);
}

bool Broker::grantChannels(const std::string &user, const std::vector<std::string> &list)
{
    if (!validUserName(user)) {
        m_error = "a user name the rules cannot hold";
        return false;
    }
    // The pupil channels are replaced by the list while teacher channels stay, and emplace leaves
    // a listed channel the user already teaches as a teacher channel. A bad name in the list
    // returns before any stored grant changes.
    std::map<std::string, bool> channels = m_grants[user];
    for (auto i = channels.begin(); i != channels.end();)
        i = i->second ? std::next(i) : channels.erase(i);
    for (const std::string &channel : list) {
        if (!validUserName(channel)) {
            m_error = "a channel name the rules cannot hold";
            return false;
        }
        channels.emplace(channel, false);
    }
    return setGrants(user, channels);
}

bool Broker::setGrants(const std::string &user, const std::map<std::string, bool> &channels)
{
    // Equal grants need no rewrite and no reload.
    if (m_grants[user] == channels)
        return true;
    m_grants[user] = channels;
    return reloadAndWait();
}

// An empty app id is accepted and makes the rules hold under any app id; an unchanged id needs no
// reload.
bool Broker::setAppId(const std::string &appId)
{
    // The same rules as a user name: one topic level, nothing the access list would misread.
    if (!appId.empty() && !validUserName(appId))
        return false;
    if (m_appId == appId)
        return true;
    m_appId = appId;
    return reloadAndWait();
}

void Broker::admitUnrestricted(const std::string &user, const std::string &token)
{
    // The user is stored for the readwrite # rule of writeConfig and for the password file; the
    // outcome of the reload is not returned to the caller.
    m_unrestricted.push_back(user);
    m_users[user] = token;
    reloadAndWait();
}

// The reload is asynchronous: a test login shows when the broker has read the new file.
bool Broker::acceptsLogin(const std::string &user, const std::string &token, int timeoutMs)
{
    // mosquitto_lib_init runs once per process, even when several threads probe at the same time.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A random client id, so the probe does not take over the session of a real client that uses
    // the same id.
    const std::string clientId = "vantrel-kit-" + vantrel::mqtt::randomHex(16);
    while (Clock::now() < deadline) {
        // A fresh client for each attempt, so nothing from a refused or failed connect is reused
        // on the next try.
        mosquitto *mosq = mosquitto_new(clientId.c_str(), true, nullptr);
        if (!mosq)
            return false;
        int result = -1;
        // The connect callback writes the broker's return code into result through this pointer;
        // result stays -1 until an answer arrives, and it outlives the client, which is destroyed
        // below.
        mosquitto_user_data_set(mosq, &result);
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        if (m_transport == Transport::Tls)
            mosquitto_tls_set(mosq, caFile().c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_username_pw_set(mosq, user.c_str(), token.c_str());
        mosquitto_connect_v5_callback_set(mosq,
                                          [](mosquitto *, void *obj, int rc, int,
                                             const mosquitto_property *) { *static_cast<int *>(obj) = rc; });
        if (mosquitto_connect(mosq, "127.0.0.1", m_port, 10) == MOSQ_ERR_SUCCESS) {
            // The network loop runs in 50 ms slices until the connect answer sets result or the
            // deadline passes; a loop error before any answer ends this attempt.
            while (result < 0 && Clock::now() < deadline) {
                if (mosquitto_loop(mosq, 50, 1) != MOSQ_ERR_SUCCESS && result < 0)
                    break;
            }
            mosquitto_disconnect(mosq);
        }
        mosquitto_destroy(mosq);
        // Return code 0 means the broker accepted this user and token; a refusal means it still
        // uses its old files, so the probe tries again after 50 ms.
        if (result == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace vantrel::broker
