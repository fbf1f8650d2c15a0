#include "mqttlink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <openssl/x509.h>
#include <random>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace vantrel::mqtt {

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

bool parseAddress(const std::string &input, Address &out)
{
    static const std::string plainScheme = "mqtt://";
    static const std::string tlsScheme = "mqtts://";
    std::string text = input;
    bool tls = false;
    if (text.compare(0, tlsScheme.size(), tlsScheme) == 0) {
        tls = true;
        text = text.substr(tlsScheme.size());
    } else if (text.compare(0, plainScheme.size(), plainScheme) == 0) {
        text = text.substr(plainScheme.size());
    }
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    int number = std::atoi(port.c_str());
    if (number < 1 || number > 65535)
        return false;
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '@')
            return false;
    }
    out.host = host;
    out.port = number;
    out.tls = tls;
    return true;
}

std::string configuredBroker()
{
    const char *value = std::getenv("VANTREL_BROKER");
    return value ? value : "";
}

std::string configuredBrokerCa()
{
    const char *value = std::getenv("VANTREL_BROKER_CA");
    return value ? value : "";
}

bool loopbackHost(const std::string &host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::getrandom(&raw[done], bytes - done, 0);
        if (n > 0)
            done += size_t(n);
        else if (errno != EINTR)
            std::abort(); // no secure randomness: nothing safe can be made
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : raw) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

bool validLevel(const std::string &level)
{
    if (level.empty() || level.size() > 128)
        return false;
    for (unsigned char c : level) {
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::vector<std::string> splitTopic(const std::string &topic)
{
    std::vector<std::string> levels;
    size_t start = 0;
    for (;;) {
        size_t slash = topic.find('/', start);
        if (slash == std::string::npos) {
            levels.push_back(topic.substr(start));
            return levels;
        }
        levels.push_back(topic.substr(start, slash - start));
        start = slash + 1;
    }
}

struct Link::Shared
{
    ~Shared()
    {
        if (mosq)
            mosquitto_destroy(mosq);
        mosquitto_property_free_all(&connectProperties);
    }

    Options options;
    mosquitto *mosq = nullptr;
    mosquitto_property *connectProperties = nullptr;
    bool usable = false; // TLS set up as asked
    std::string trust;   // with TLS: what the broker's certificate is checked against

    // Held while the handler runs; stop() takes it to detach the handler.
    std::mutex reportMutex;
    Handler *handler = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool stopped = false;
    bool threadDone = false;
    bool connected = false;
    bool everConnected = false;
    bool lossReported = false;
    bool ended = false;               // disconnected on purpose or refused: no more retries
    bool disconnectQueued = false;    // stop()'s DISCONNECT is on its way
    // Our QoS 1 publishes the broker has not acknowledged: message id -> token (0: none asked for).
    std::map<int, long long> pending;
    std::string libraryError;         // the library's last error line (OpenSSL's reason for a refusal)
    bool tlsRefusalLogged = false;    // once per outage: a retry every second must not flood the log
    // Only the link's thread touches these.
    bool answered = false;     // the broker answered the current attempt (CONNACK)
    bool accepted = false;     // ... and accepted it, at upSince
    bool attemptEnded = false; // the current attempt's end has been dealt with
    bool takenOver = false;    // the broker said another connection took our session: not retried
    std::chrono::steady_clock::time_point upSince;
    std::mt19937_64 random{std::random_device{}()}; // spreads the pauses between attempts

    void report(const std::function<void(Handler &)> &fn)
    {
        std::lock_guard<std::mutex> lock(reportMutex);
        if (handler)
            fn(*handler);
    }

    // Once per outage, and never once the link was ended on our side (disconnect(), stop(), a
    // refusal): the handler is not told of a loss it caused or has heard of otherwise.
    void reportLoss()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (lossReported || ended)
                return;
            lossReported = true;
        }
        if (takenOver)
            report([](Handler &h) { h.onTakenOver(); });
        else
            report([](Handler &h) { h.onConnectionLost(); });
    }

    // The handshake failed: most often a certificate that the trust in use does not vouch for or
    // that names another host. Said once per outage, with OpenSSL's reason.
    void reportTlsRefusal()
    {
        std::string reason;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (tlsRefusalLogged)
                return;
            tlsRefusalLogged = true;
            reason = libraryError.empty() ? std::string("no reason given") : libraryError;
        }
        std::fprintf(stderr,
                     "mqtt: the broker %s:%d refused: TLS failed (its certificate checked against %s "
                     "and its name against the host): %s\n",
                     options.address.host.c_str(), options.address.port, trust.c_str(), reason.c_str());
    }

    static void onLog(mosquitto *, void *obj, int level, const char *text)
    {
        if (level != MOSQ_LOG_ERR || !text)
            return;
        Shared *s = from(obj);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->libraryError = text;
    }

    static Shared *from(void *obj) { return static_cast<Shared *>(obj); }

    static void onConnect(mosquitto *mosq, void *obj, int rc, int, const mosquitto_property *)
    {
        Shared *s = from(obj);
        s->answered = true;
        if (rc != 0) {
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->ended = true;
            }
            mosquitto_disconnect(mosq);
            s->report([rc](Handler &h) { h.onRefused(rc); });
            return;
        }
        s->accepted = true;
        s->upSince = std::chrono::steady_clock::now();
        bool first;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            first = !s->everConnected;
            s->everConnected = true;
            s->connected = true;
            s->lossReported = false;
            s->tlsRefusalLogged = false;
        }
        s->report([first](Handler &h) { h.onConnected(first); });
    }

    // The end of an attempt or of a connection, told by the library or found by the link's thread
    // (the library closes a failed handshake without telling). error: errno when it ended.
    void connectionEnded(int rc, int error)
    {
        if (attemptEnded)
            return;
        attemptEnded = true;
        std::map<int, long long> lost;
        {
            std::lock_guard<std::mutex> lock(mutex);
            connected = false;
            lost.swap(pending);
        }
        // A TLS failure is reported as a system error EPROTO. Only one before the broker answered
        // is a refusal of its certificate: a connection that was up ends so, too, when the broker
        // goes away.
        if (options.address.tls && !answered &&
            (rc == MOSQ_ERR_TLS || (rc == MOSQ_ERR_ERRNO && error == EPROTO)))
            reportTlsRefusal();
        for (const auto &entry : lost) {
            const long long token = entry.second;
            if (token != 0)
                report([token](Handler &h) { h.onPublishResult(token, RC_CONNECTION_LOST); });
        }
        // Also with no error: a broker's DISCONNECT may say "normal disconnection" (0), and the
        // link tries anew after it as after any other end. Our own disconnect has ended the link,
        // which reportLoss() keeps quiet; a takeover is reported as the end it is.
        reportLoss();
    }

    static void onDisconnect(mosquitto *, void *obj, int rc, const mosquitto_property *)
    {
        const int error = errno;
        Shared *s = from(obj);
        // The library's own errors are small numbers; a DISCONNECT from the broker carries its MQTT
        // reason code. Whatever it says (its node drained, busy, a keep-alive timeout), the broker
        // is tried again as after any loss: the pupil must get back into the classroom by itself,
        // and a broker that will not have us back says so in the CONNACK, which ends the link
        // (onRefused). Only a session taken over stays ended: the connection that took it would
        // be put out by ours in turn, and the two would take it from each other for ever.
        if (rc == MQTT_RC_SESSION_TAKEN_OVER)
            s->takenOver = true;
        s->connectionEnded(rc, error);
    }

    static void onPublish(mosquitto *, void *obj, int mid, int rc, const mosquitto_property *)
    {
        Shared *s = from(obj);
        long long token = 0;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            auto it = s->pending.find(mid);
            if (it == s->pending.end())
                return;
            token = it->second;
            s->pending.erase(it);
        }
        if (token != 0)
            s->report([token, rc](Handler &h) { h.onPublishResult(token, rc); });
    }

    static void onMessage(mosquitto *, void *obj, const mosquitto_message *msg, const mosquitto_property *)
    {
        Shared *s = from(obj);
        // A broker that ignores the size we announced: refused before anything is copied.
        if (msg->payloadlen < 0 || unsigned(msg->payloadlen) > s->options.maxPacketSize) {
            std::fprintf(stderr, "mqtt: a message of %d bytes, above the %u we accept, refused\n",
                         msg->payloadlen, s->options.maxPacketSize);
            return;
        }
        Message message;
        message.topic = msg->topic ? msg->topic : "";
        if (msg->payload && msg->payloadlen > 0)
            message.payload.assign(static_cast<const char *>(msg->payload), size_t(msg->payloadlen));
        message.retained = msg->retain;
        s->report([&message](Handler &h) { h.onMessage(message); });
    }

    bool stopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopped;
    }

    // One connection attempt, without waiting on the network: the socket connects, the TLS
    // handshake runs and the CONNECT goes out from run()'s loop. Only the name lookup blocks.
    int beginAttempt(bool first)
    {
        answered = false;
        accepted = false;
        attemptEnded = false;
        const Address &a = options.address;
        // The library sets OpenSSL up at the first TLS connect of the process without a lock: the
        // first ones are made one at a time.
        static std::mutex tlsSetup;
        static std::atomic<bool> tlsReady{false};
        std::unique_lock<std::mutex> setup(tlsSetup, std::defer_lock);
        if (a.tls && !tlsReady)
            setup.lock();
        const int rc = first ? connectFirst() : mosquitto_reconnect_async(mosq);
        if (setup.owns_lock() && rc == MOSQ_ERR_SUCCESS)
            tlsReady = true;
        return rc;
    }

    int connectFirst()
    {
        const Address &a = options.address;
        // The asynchronous connect takes no properties: it and the reconnects send those the
        // library holds from a connect_v5 call, which a port of -1 stops before the network.
        const int rc = mosquitto_connect_bind_v5(mosq, a.host.c_str(), -1, options.keepAliveSeconds, nullptr,
                                                 connectProperties);
        if (rc != MOSQ_ERR_INVAL)
            return rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_INVAL : rc;
        return mosquitto_connect_bind_async(mosq, a.host.c_str(), a.port, options.keepAliveSeconds, nullptr);
    }

    // The pause before the next attempt after failures attempts in a row that failed (from 1):
    // retryMs doubled with each one after the first, at most retryMaxMs, and a spread part of a
    // fifth on top.
    std::chrono::milliseconds retryPause(int failures)
    {
        // A pause of nothing would hammer the broker.
        const long long least = std::max(options.retryMs, 100);
        const long long most = std::max<long long>(options.retryMaxMs, least);
        long long pause = least;
        for (int i = 1; i < failures && pause < most; ++i)
            pause *= 2;
        pause = std::min(pause, most);
        double part = options.retrySpread ? options.retrySpread()
                                          : std::uniform_real_distribution<double>(0.0, 1.0)(random);
        if (!(part >= 0.0)) // also NaN
            part = 0.0;
        part = std::min(part, 1.0);
        return std::chrono::milliseconds(pause +
                                         static_cast<long long>(static_cast<double>(pause) * part / 5));
    }

    // The link's thread: connects, serves the connection, and after a loss or a failed attempt
    // (a DISCONNECT from the broker included) tries anew after retryPause(), until the link is
    // ended or its session was taken over. An attempt counts as failed unless its connection
    // stayed up stableMs: a broker that accepts and at once ends every connection (rate limits,
    // permissions, a node being drained) would else get a CONNECT a second from every pupil on it,
    // all in step. An attempt that the broker has not answered within 1.5 keep-alive periods (the
    // time in which MQTT takes a silent connection for dead) is given up, whatever it waits on:
    // the TCP connect, the TLS handshake or the CONNACK.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto answerWithin = std::chrono::milliseconds(options.keepAliveSeconds * 1500);
        const auto stable = std::chrono::milliseconds(std::max(options.stableMs, 0));
        bool first = true;
        bool live = false; // an attempt or a connection is under way
        int failures = 0;  // attempts in a row that failed
        Clock::time_point attemptStart;
        Clock::time_point nextAttempt = Clock::now();
        auto giveUp = [&](bool stayedUp) {
            live = false;
            failures = stayedUp ? 1 : std::min(failures + 1, 64);
            nextAttempt = Clock::now() + retryPause(failures);
        };
        for (;;) {
            if (!live) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    wake.wait_until(lock, nextAttempt, [&] { return stopped; });
                    if (stopped)
                        return;
                    if (ended || takenOver) {
                        wake.wait(lock, [&] { return stopped; });
                        return;
                    }
                }
                if (Clock::now() < nextAttempt)
                    continue;
                attemptStart = Clock::now();
                const int rc = usable ? beginAttempt(first) : MOSQ_ERR_INVAL;
                first = false;
                if (rc != MOSQ_ERR_SUCCESS) {
                    connectionEnded(rc, errno);
                    giveUp(false);
                    continue;
                }
                live = true;
            }
            if (stopping()) {
                finish();
                return;
            }
            // Once connected, whatever must go out wakes the loop at once (a publish or stop()'s
            // DISCONNECT); until then the attempt's deadline and stop() are looked at ten times a
            // second.
            const int rc = mosquitto_loop(mosq, answered ? 1000 : 100, 1);
            const int error = errno;
            if (mosquitto_socket(mosq) < 0) {
                connectionEnded(rc, error);
                giveUp(accepted && Clock::now() - upSince >= stable);
            } else if (!answered && Clock::now() - attemptStart > answerWithin) {
                if (options.address.tls)
                    reportTlsRefusal();
                connectionEnded(MOSQ_ERR_KEEPALIVE, 0);
                giveUp(false); // the next attempt closes this one's socket
            }
        }
    }

    // Stopped while a connection is up: the DISCONNECT goes out after what was queued before it,
    // so that the broker drops the will; a broker that takes nothing more is not waited for long.
    // What we published last (a record cleared, a marker ended) is acknowledged first. The library
    // closes the socket as soon as the DISCONNECT is written, and a socket closed while the broker
    // still sends to it (the acknowledgement, a message of the others) is reset; a broker that
    // meets the reset while it writes takes the connection for lost before it has read what came
    // with it: our last messages are dropped and our will goes out, and the others see us vanish
    // where we left.
    void finish()
    {
        bool up, queued;
        {
            std::lock_guard<std::mutex> lock(mutex);
            up = connected;
            queued = disconnectQueued;
        }
        if (!up)
            return;
        using Clock = std::chrono::steady_clock;
        if (!queued) {
            const auto acknowledgedBy = Clock::now() + std::chrono::seconds(1);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (pending.empty() || !connected)
                        break;
                }
                if (Clock::now() >= acknowledgedBy || mosquitto_loop(mosq, 100, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
            mosquitto_disconnect(mosq);
        }
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        while (mosquitto_socket(mosq) >= 0 && Clock::now() < until) {
            if (mosquitto_loop(mosq, 100, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
};
namespace {

// The folders of a colon-separated list (as OpenSSL reads SSL_CERT_DIR) that can be searched,
// joined the same way: OpenSSL's folder lookup takes the list as it is.
std::string searchableFolders(const std::string &list)
{
    std::string kept;
    size_t start = 0;
    for (;;) {
        const size_t colon = list.find(':', start);
        const std::string folder = list.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!folder.empty() && ::access(folder.c_str(), X_OK) == 0)
            kept += (kept.empty() ? "" : ":") + folder;
        if (colon == std::string::npos)
            return kept;
        start = colon + 1;
    }
}

} // namespace

Link::Link(Options options, Handler *handler) : m_shared(std::make_shared<Shared>())
{
    initLibrary();
    m_shared->options = std::move(options);
    m_shared->handler = handler;
    Options &o = m_shared->options;
    if (o.clientId.empty())
        o.clientId = "v-" + randomHex(16);
    mosquitto *mosq = mosquitto_new(o.clientId.c_str(), true, m_shared.get());
    m_shared->mosq = mosq;
    if (!mosq)
        return;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    // Publishing from other threads only queues; the link's thread writes.
    mosquitto_threaded_set(mosq, true);
    mosquitto_property_add_int32(&m_shared->connectProperties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 o.maxPacketSize);
    m_shared->usable = true;
    if (o.address.tls) {
        const std::string ca = o.caFile.empty() ? configuredBrokerCa() : o.caFile;
        // Without a CA file the system's trust store: OpenSSL's default file and folders, which
        // SSL_CERT_FILE and SSL_CERT_DIR replace (the library refuses two null CA arguments).
        std::string file = ca, folders;
        if (ca.empty()) {
            const char *fileEnv = std::getenv(X509_get_default_cert_file_env());
            const char *folderEnv = std::getenv(X509_get_default_cert_dir_env());
            file = fileEnv ? fileEnv : X509_get_default_cert_file();
            folders = searchableFolders(folderEnv ? folderEnv : X509_get_default_cert_dir());
            if (::access(file.c_str(), R_OK) != 0)
                file.clear();
        }
        int rc = mosquitto_tls_set(mosq, file.empty() ? nullptr : file.c_str(),
                                   folders.empty() ? nullptr : folders.c_str(), nullptr, nullptr, nullptr);
        // Peer verification and the host name check are on; the library's default protocols.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        m_shared->trust = ca.empty() ? "the system's trust store" : "the CA " + ca;
        if (rc != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "mqtt: cannot set up TLS with %s: %s\n", m_shared->trust.c_str(),
                         mosquitto_strerror(rc));
            m_shared->usable = false;
        }
    } else if (!loopbackHost(o.address.host)) {
        std::fprintf(stderr,
                     "mqtt: warning: the link to %s is not encrypted; use mqtts://%s:%d for a broker "
                     "on another machine\n",
                     o.address.host.c_str(), o.address.host.c_str(), o.address.port);
    }
    if (!o.username.empty())
        mosquitto_username_pw_set(mosq, o.username.c_str(), o.password.c_str());
    if (!o.willTopic.empty())
        mosquitto_will_set_v5(mosq, o.willTopic.c_str(), int(o.willPayload.size()),
                              o.willPayload.empty() ? nullptr : o.willPayload.data(), 1, o.willRetain,
                              nullptr);
    mosquitto_connect_v5_callback_set(mosq, &Shared::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq, &Shared::onDisconnect);
    mosquitto_publish_v5_callback_set(mosq, &Shared::onPublish);
    mosquitto_message_v5_callback_set(mosq, &Shared::onMessage);
    mosquitto_log_callback_set(mosq, &Shared::onLog);
}

Link::~Link()
{
    stop();
}

void Link::start()
{
    Shared &s = *m_shared;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.started || s.stopped)
            return;
        s.started = true;
    }
    if (!s.mosq) {
        s.reportLoss();
        return;
    }
    // The thread owns the state with the link: should it still be in a name lookup when stop()
    // gives up waiting, it ends on its own and the last owner frees the connection.
    std::shared_ptr<Shared> shared = m_shared;
    std::thread([shared] {
        shared->run();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->threadDone = true;
        }
        shared->wake.notify_all();
    }).detach();
}

void Link::stop()
{
    Shared &s = *m_shared;
    bool wasStarted;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopped)
            return;
        s.stopped = true;
        s.ended = true;
        wasStarted = s.started && s.mosq;
    }
    s.wake.notify_all();
    {
        std::lock_guard<std::mutex> lock(s.reportMutex);
        s.handler = nullptr;
    }
    if (!wasStarted)
        return;
    {
        // A connection up is ended without its will. With nothing of ours unacknowledged the
        // DISCONNECT is queued here, which wakes the link's thread; else the thread sends it once
        // the broker has taken what we published last (finish()). Under the lock that publish()
        // holds, as the connection is up only until the thread takes it for lost.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.connected && s.pending.empty()) {
            s.disconnectQueued = true;
            mosquitto_disconnect(s.mosq);
        }
    }
    // The thread sends it and ends, or ends its attempt within 100 ms (bounded); only a name lookup
    // that hangs can keep it longer, and then it is not waited for.
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.wake.wait_for(lock, std::chrono::seconds(3), [&] { return s.threadDone; }))
        std::fprintf(stderr, "mqtt: the link to %s:%d is left to end on its own\n",
                     s.options.address.host.c_str(), s.options.address.port);
}

void Link::disconnect()
{
    Shared &s = *m_shared;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
    }
    if (s.mosq)
        mosquitto_disconnect(s.mosq);
}

bool Link::connected() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->connected;
}

int Link::publish(const std::string &topic, const std::string &payload, int qos, bool retain, long long token)
{
    Shared &s = *m_shared;
    if (!s.mosq)
        return MOSQ_ERR_NO_CONN;
    // The acknowledgement may come before mosquitto_publish_v5 returns: the id is recorded under the
    // lock that the acknowledgement takes.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.connected || s.ended)
        return MOSQ_ERR_NO_CONN;
    int mid = 0;
    int rc = mosquitto_publish_v5(s.mosq, &mid, topic.c_str(), int(payload.size()),
                                  payload.empty() ? nullptr : payload.data(), qos, retain, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && qos > 0)
        s.pending[mid] = token;
    return rc;
}

int Link::subscribe(const std::string &pattern, int qos, bool noLocal, bool retainAsPublished)
{
    if (!m_shared->mosq)
        return MOSQ_ERR_NO_CONN;
    return mosquitto_subscribe_v5(m_shared->mosq, nullptr, pattern.c_str(), qos,
                                  (noLocal ? MQTT_SUB_OPT_NO_LOCAL : 0) |
                                      (retainAsPublished ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0),
                                  nullptr);
}

int Link::unsubscribe(const std::string &pattern)
{
    if (!m_shared->mosq)
        return MOSQ_ERR_NO_CONN;
    return mosquitto_unsubscribe_v5(m_shared->mosq, nullptr, pattern.c_str(), nullptr);
}

} // namespace vantrel::mqtt
