/*
 * Runs an httplib server on a loopback port and records the requests it receives. For plain http,
 * clients connect to a tap socket instead. A thread per connection copies bytes both ways to the
 * server and feeds the client's bytes to RequestParser, so the record keeps the request line and
 * header names as sent. For https no tap is started and handle() records httplib's parsed request.
 * handle() picks a reply from the responder, the per-path table or the default, then answers,
 * delays, holds until releaseHeld() or destruction, or cuts the body short.
 */
#include "recordingserver.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Compares byte by byte after tolower; the unsigned char cast keeps tolower defined for bytes
// above 127. Different lengths fail at once.
bool equalsNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Strips spaces and tabs from the start, and spaces, tabs and carriage returns from the end: "
// 12\r" gives "12", and an all-blank string gives "".
std::string trim(const std::string &s)
{
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Splits at the first '?': "/a?x=1?y" gives path "/a" and query "x=1?y". Without '?', substr(0,
// npos) keeps the whole target as the path.
void splitTarget(RecordedRequest &r)
{
    const size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
}

// Binding port 0 lets the kernel pick a free port, read back with getsockname. Returns the
// listening fd, or -1 after closing the socket on any failure.
int listenLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may write only part of the data. MSG_NOSIGNAL makes a write to a closed peer
// fail with an error instead of raising SIGPIPE. Returns false on an error or a zero-byte send.
bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Reads HTTP/1.1 requests from the bytes a client sends and records each one.
class RequestParser
{
public:
    explicit RequestParser(std::function<void(RecordedRequest)> sink) : m_sink(std::move(sink)) {}

    // Bytes may arrive split anywhere: m_pending holds what is not yet a whole head or body, and
    // the loop emits every request that is complete, so two requests in one read are both
    // recorded. A head ends at the first blank line, and the body is exactly Content-Length bytes,
    // 0 when that header is absent.
    void feed(const char *data, size_t length)
    {
        m_pending.append(data, length);
        for (;;) {
            if (!m_inBody) {
                const size_t end = m_pending.find("\r\n\r\n");
                if (end == std::string::npos)
                    return;
                parseHead(m_pending.substr(0, end));
                m_pending.erase(0, end + 4);
                m_inBody = true;
            }
            // m_inBody stays true across calls, so a later feed resumes waiting for the body
            // without parsing the head again.
            if (m_pending.size() < m_bodyLength)
                return;
            m_current.body = m_pending.substr(0, m_bodyLength);
            m_pending.erase(0, m_bodyLength);
            m_inBody = false;
            m_sink(std::move(m_current));
            // Reset after the move so the next request starts from empty fields.
            m_current = RecordedRequest();
        }
    }

private:
    // The request line is split at its first and last spaces: "GET /p?q HTTP/1.1" gives method
    // "GET" and target "/p?q". With one space, b equals a and the target stays empty. Header lines
    // split at their first colon; lines without one are skipped.
    void parseHead(const std::string &head)
    {
        m_current = RecordedRequest();
        m_bodyLength = 0;
        size_t lineStart = 0;
        bool first = true;
        // Uses <= so the last line, which has no trailing CRLF because the blank line was cut off,
        // is still read; lineStart then passes the end and stops the loop.
        while (lineStart <= head.size()) {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            if (first) {
                const size_t a = line.find(' ');
                const size_t b = line.rfind(' ');
                m_current.method = line.substr(0, a);
                if (a != std::string::npos && b > a)
                    m_current.target = line.substr(a + 1, b - a - 1);
                splitTarget(m_current);
                first = false;
            } else {
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    const std::string name = line.substr(0, colon);
                    const std::string value = trim(line.substr(colon + 1));
                    m_current.headers.emplace_back(name, value);
                    // A later Content-Length overrides an earlier one; strtoull gives 0 for a
                    // value that is not a number.
                    if (equalsNoCase(name, "Content-Length"))
                        m_bodyLength = size_t(std::strtoull(value.c_str(), nullptr, 10));
                }
            }
            lineStart = lineEnd + 2;
        }
    }

    std::function<void(RecordedRequest)> m_sink;
    std::string m_pending;
    bool m_inBody = false;
    size_t m_bodyLength = 0;
    RecordedRequest m_current;
};

} // namespace

// Linear search, first match wins. Returns "" both when the header is absent and when its value is
// empty; hasHeader tells these apart.
std::string RecordedRequest::header(const std::string &name) const
{
    for (const auto &h : headers) {
        if (equalsNoCase(h.first, name))
            return h.second;
    }
    return std::string();
}

bool RecordedRequest::hasHeader(const std::string &name) const
{
    for (const auto &h : headers) {
        if (equalsNoCase(h.first, name))
            return true;
    }
    return false;
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    for (const auto &h : headers)
        names.push_back(h.first);
    return names;
}

// Binds and closes at once, so the port is free but unheld afterwards; returns 0 when the bind
// fails, because port is never set.
int unusedLoopbackPort()
{
    int port = 0;
    const int fd = listenLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

struct RecordingServer::Impl
{
    bool tls = false;
    std::unique_ptr<httplib::Server> server;
    std::thread serverThread;
    // Set when listen_after_bind returns, including when it fails, so the constructor's wait loop
    // also ends in that case.
    std::atomic<bool> listenReturned{false};
    // The real server's port; for plain http, clients are given the tap's port instead.
    int serverPort = 0;

    // The tap: clients connect here; bytes are recorded on their way to the server.
    int tapFd = -1;
    int tapPort = 0;
    std::thread tapThread;
    std::mutex connectionsMutex;
    std::vector<std::thread> connections;

    // Set under the mutex in the destructor, so a waiter cannot check it and then miss the notify.
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::condition_variable released;
    // NeverAnswer waiters wait for this to change. Because it is a count, one releaseHeld() ends
    // only the requests already held, not ones that arrive later.
    unsigned releaseGeneration = 0;
    std::vector<RecordedRequest> recorded;
    std::map<std::string, CannedReply> replies;
    CannedReply defaultReply{200, "{\"code\":0,\"message\":\"ok\"}"};
    std::function<CannedReply(const RecordedRequest &)> responder;
    std::string certDir;

    void record(RecordedRequest r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(std::move(r));
    }

    void handle(const httplib::Request &req, httplib::Response &res);
    void runTap();
    void pump(int client);
    bool makeCertificate(std::string *cert, std::string *key);
};

bool RecordingServer::Impl::makeCertificate(std::string *cert, std::string *key)
{
    char pattern[] = "/tmp/recsrv-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    certDir = pattern;
    *cert = certDir + "/cert.pem";
    *key = certDir + "/key.pem";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                *key + " -out " + *cert + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void RecordingServer::Impl::handle(const httplib::Request &req, httplib::Response &res)
{
    RecordedRequest seen;
    seen.method = req.method;
    seen.target = req.target;
    splitTarget(seen);
    for (const auto &h : req.headers)
        seen.headers.emplace_back(h.first, h.second);
    seen.body = req.body;
    // For plain http the tap has already recorded the raw bytes, so recording here too would count
    // each request twice.
    if (tls)
        record(seen);

    CannedReply reply;
    std::function<CannedReply(const RecordedRequest &)> decide;
    {
        // The responder and reply are copied under the lock, so setReply or setResponder from the
        // test thread cannot change them mid-request.
        std::lock_guard<std::mutex> lock(mutex);
        decide = responder;
        const auto it = replies.find(seen.path);
        // Looked up by path only, so "/a?x=1" uses the reply set for "/a".
        reply = it != replies.end() ? it->second : defaultReply;
    }
    if (decide)
        reply = decide(seen); // outside the lock: it may call back into the server

    if (reply.mode == CannedReply::Mode::NeverAnswer) {
        std::unique_lock<std::mutex> lock(mutex);
        const unsigned generation = releaseGeneration;
        // Waits until releaseHeld() changes the generation or the server is stopping; the 503 is
        // set only after that wake-up.
        released.wait(lock, [&] { return stopping || releaseGeneration != generation; });
        res.status = 503;
        return;
    }
    if (reply.delayMs > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate checks only stopping, so destruction cuts a delay short, but
        // releaseHeld()'s notify wakes the wait into waiting again.
        released.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [&] { return bool(stopping); });
    }
    res.status = reply.status;
    if (reply.mode == CannedReply::Mode::CloseMidBody) {
        // Bodies shorter than 2 bytes become 64 'x' so that half is at least one byte: 64 are
        // announced and 32 sent.
        const std::string body = reply.body.size() >= 2 ? reply.body : std::string(64, 'x');
        res.set_content_provider(body.size(), reply.contentType,
                                 [body](size_t, size_t, httplib::DataSink &sink) {
                                     sink.write(body.data(), body.size() / 2);
                                     return false; // drops the connection
                                 });
        return;
    }
    res.set_content(reply.body, reply.contentType.c_str());
}

void RecordingServer::Impl::runTap()
{
    // The 50 ms poll lets the loop notice stopping. Each accepted client gets its own pump thread,
    // kept so the destructor can join it.
    while (!stopping) {
        pollfd p{tapFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept4(tapFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(connectionsMutex);
        connections.emplace_back([this, client] { pump(client); });
    }
}

void RecordingServer::Impl::pump(int client)
{
    // One upstream connection per client; if it cannot be made, the client is closed at once.
    const int upstream = connectLoopback(serverPort);
    if (upstream < 0) {
        ::close(client);
        return;
    }
    RequestParser parser([this](RecordedRequest r) { record(std::move(r)); });
    char buffer[16384];
    bool open = true;
    while (open && !stopping) {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0)
            continue;
        // POLLHUP and POLLERR are included so that a closed peer is read, returns 0 or -1, and
        // ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
            } else {
                // Recorded before it is passed on, so the record exists before any reply.
                parser.feed(buffer, size_t(n));
                open = writeAll(upstream, buffer, size_t(n));
            }
        }
        // Server bytes go back to the client unparsed; only requests are recorded.
        if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            open = n > 0 && writeAll(client, buffer, size_t(n));
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    ::close(upstream);
}

// Each failure returns early, leaving isRunning() false.
RecordingServer::RecordingServer(bool tls) : d(std::make_unique<Impl>())
{
    d->tls = tls;
    if (tls) {
        std::string cert, key;
        if (!d->makeCertificate(&cert, &key))
            return;
        d->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    // The pattern ".*" routes every path for these five methods to handle().
    d->server->Get(".*", handler);
    d->server->Post(".*", handler);
    d->server->Put(".*", handler);
    d->server->Delete(".*", handler);
    d->server->Patch(".*", handler);
    d->server->set_keep_alive_timeout(30);
    // Binds to a free port chosen by httplib; 0 or less means failure, and no server thread is
    // started.
    d->serverPort = d->server->bind_to_any_port("127.0.0.1");
    if (d->serverPort <= 0)
        return;
    d->serverThread = std::thread([this] {
        d->server->listen_after_bind();
        d->listenReturned = true;
    });
    // stop() does nothing to a server whose thread has not begun to listen yet, and that thread
    // would then accept forever: the destructor may only come once it listens.
    while (!d->server->is_running() && !d->listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only plain http gets the tap, whose port port() and baseUrl() then report.
    if (!tls) {
        d->tapFd = listenLoopback(&d->tapPort);
        if (d->tapFd >= 0)
            d->tapThread = std::thread([this] { d->runTap(); });
    }
}

// Order matters. Setting stopping and notifying first frees held and delayed handlers. The tap and
// pump threads are then joined, each leaving within a poll interval. The server is stopped and
// joined only after that, and the certificate directory is removed last.
RecordingServer::~RecordingServer()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->released.notify_all();
    if (d->tapThread.joinable())
        d->tapThread.join();
    {
        std::lock_guard<std::mutex> lock(d->connectionsMutex);
        for (std::thread &t : d->connections)
            t.join();
    }
    if (d->tapFd >= 0)
        ::close(d->tapFd);
    if (d->server)
        d->server->stop();
    if (d->serverThread.joinable())
        d->serverThread.join();
    if (!d->certDir.empty())
        std::system(("rm -rf " + d->certDir).c_str());
}

bool RecordingServer::isRunning() const
{
    // Plain http also needs the tap, since clients connect only through it.
    return d->serverPort > 0 && (d->tls || d->tapFd >= 0);
}

int RecordingServer::port() const
{
    return d->tls ? d->serverPort : d->tapPort;
}

std::string RecordingServer::baseUrl() const
{
    return std::string(d->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

void RecordingServer::setReply(const std::string &path, const CannedReply &reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->replies[path] = reply;
}

void RecordingServer::setDefaultReply(const CannedReply &reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->defaultReply = reply;
}

void RecordingServer::setResponder(std::function<CannedReply(const RecordedRequest &)> responder)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->responder = std::move(responder);
}

std::vector<RecordedRequest> RecordingServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded;
}

size_t RecordingServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded.size();
}

void RecordingServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recorded.clear();
}

void RecordingServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Incremented under the lock, so a waiter sees the change whether it is already waiting or
        // just checking its predicate.
        ++d->releaseGeneration;
    }
    d->released.notify_all();
}
