/*
 * Serves the simulated lesson service over HTTP on 127.0.0.1. A cpp-httplib server on its own
 * thread hands each connection to RecordingServer, whose RecordingStream keeps the request head as
 * sent, and routes every method and path to Private::serve. serve passes the request to
 * Service::handle, applies any fault in the reply (drop, hang, delay, cut body), then writes or
 * streams the answer. Thread-locals carry the parsed head and the stream from the connection loop
 * to serve. A shared stopping flag and a hang condition let stop end waiting handlers; broker
 * admission has its own mutex.
 */
#include "lessonsim.h"

#include "simcodec.h"
#include "simservice.h"

#include "brokerkit.h"

#include <httplib.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace lessonsim {

// ---- the HTTP layer ----

namespace {

// Timeouts in milliseconds, polled in kPollSliceMs slices so a stop is noticed within 50 ms; a
// 5000 ms wait is at most 100 polls.
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveTimeoutMs = 5000;
constexpr int kKeepAliveMaxCount = 100;
constexpr int kPollSliceMs = 50;
// Largest request body accepted, 4 MiB. Past the 64 KiB head cap, only the library's own view of
// the request is used.
constexpr size_t kMaxBody = 4 * 1024 * 1024;
constexpr int kMaxRecordedHead = 64 * 1024;

// A socket stream that keeps the bytes of the request head, so that the headers can be recorded
// in the order they were sent (the library's own header map sorts them).
class RecordingStream : public httplib::Stream
{
public:
    // stopping refers to the simulator's flag, which must outlive the stream; every wait ends
    // early once it is set.
    RecordingStream(int fd, const std::atomic<bool> &stopping) : m_fd(fd), m_stopping(stopping) {}

    // Readable at once while escape bytes or received bytes are left over; only an empty buffer
    // waits on the socket.
    bool is_readable() const override
    {
        return !m_pending.empty() || m_pos < m_buffer.size() || wait(POLLIN, kReadTimeoutMs);
    }
    bool is_writable() const override { return !dropped && wait(POLLOUT, kWriteTimeoutMs); }

    // Serves bytes in three stages: first the two characters left over from a replaced "?", then
    // the buffer, refilled by one recv of up to 4096 bytes when used up. Within the request line
    // it goes one byte per call, and in blocks after it. recv's 0 at the peer's close and its
    // errors are passed on.
    ssize_t read(char *ptr, size_t size) override
    {
        if (size == 0)
            return 0;
        if (!m_pending.empty()) {
            *ptr = m_pending.front();
            m_pending.erase(0, 1);
            return 1;
        }
        if (m_pos >= m_buffer.size()) {
            if (!wait(POLLIN, kReadTimeoutMs))
                return -1;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return n;
            m_buffer.assign(chunk, size_t(n));
            m_pos = 0;
        }
        if (m_inRequestLine) {
            // The library refuses a target with a second "?", which the client sends when its URL
            // holds two; it gets "%3F" for it, while the recorded head keeps the target as sent.
            const char c = m_buffer[m_pos++];
            record(&c, 1);
            if (c == '\n')
                m_inRequestLine = false;
            // The post-increment lets the first "?" through. For target "/a?x=1?y=2" the library
            // reads "/a?x=1%3Fy=2" over three calls, while the head records "?".
            if (c == '?' && m_questionMarks++ > 0) {
                m_pending = "3F";
                *ptr = '%';
            } else {
                *ptr = c;
            }
            return 1;
        }
        // Past the request line, as much as is buffered, up to size, is copied and recorded while
        // recording is on.
        const size_t n = std::min(size, m_buffer.size() - m_pos);
        std::memcpy(ptr, m_buffer.data() + m_pos, n);
        record(ptr, n);
        m_pos += n;
        return ssize_t(n);
    }

    // Sends until all of size is out, or fails with -1. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE, and an interrupted send is retried.
    ssize_t write(const char *ptr, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            if (dropped || !wait(POLLOUT, kWriteTimeoutMs))
                return -1;
            const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            done += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    socket_t socket() const override { return m_fd; }

    // True when bytes of a pipelined next request are already buffered, so the keep-alive loop
    // does not wait on the socket.
    bool hasBuffered() const { return m_pos < m_buffer.size(); }
    void beginRequest()
    {
        head.clear();
        headTooLong = false;
        recording = true;
        m_inRequestLine = true;
        m_questionMarks = 0;
        m_pending.clear();
    }
    // Returns true when the socket has the event, or has hung up or failed so that the next call
    // reports it. Returns false on timeout, stop or a poll error. An interrupted poll still counts
    // its slice as waited.
    bool wait(short events, int timeoutMs) const
    {
        for (int waited = 0; waited < timeoutMs && !m_stopping; waited += kPollSliceMs) {
            pollfd p{m_fd, events, 0};
            const int r = ::poll(&p, 1, kPollSliceMs);
            if (r > 0)
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
            if (r < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    QByteArray head;
    bool headTooLong = false; // then only the library's (sorted) view of the headers is known
    // Turned off by the head callback once the headers are parsed, so later reads are not
    // recorded.
    bool recording = true;
    // Set by serve to end the connection without a reply: writes fail and the keep-alive loop
    // closes.
    bool dropped = false;

private:
    void record(const char *data, size_t n)
    {
        if (!recording || headTooLong)
            return;
        // Crossing the cap clears the head for the rest of the request, so a partial head is never
        // parsed.
        if (head.size() + qint64(n) > kMaxRecordedHead) {
            headTooLong = true;
            head.clear();
            return;
        }
        head.append(data, int(n));
    }

    void address(bool local, std::string &ip, int &port) const
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int r = local ? ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len)
                            : ::getpeername(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        ip.clear();
        port = -1;
        if (r == 0 && addr.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(in->sin_port);
        }
    }

    int m_fd;
    const std::atomic<bool> &m_stopping;
    std::string m_buffer;
    size_t m_pos = 0;
    bool m_inRequestLine = true;
    int m_questionMarks = 0;
    std::string m_pending;
};

// The request being handled on this worker thread: its head as sent and its stream.
thread_local Incoming t_incoming;
// The handler runs inside process_request on the thread of the connection loop, so these carry the
// parsed head and the stream into serve. t_served tells the loop that serve ran.
thread_local bool t_headParsed = false;
thread_local RecordingStream *t_stream = nullptr;
thread_local bool t_served = false;

class RecordingServer : public httplib::Server
{
public:
    explicit RecordingServer(const std::atomic<bool> &stopping) : m_stopping(stopping) {}

private:
    // Handles one connection as a keep-alive loop of requests over the recording stream. The
    // stream is destroyed when the inner block ends, before the socket is shut down and closed.
    bool process_and_close_socket(socket_t sock) override
    {
        {
            RecordingStream stream(sock, m_stopping);
            for (int count = 1; !m_stopping; ++count) {
                // An idle connection closes after kKeepAliveTimeoutMs without a new request,
                // unless bytes of one are already buffered.
                if (!stream.hasBuffered() && !stream.wait(POLLIN, kKeepAliveTimeoutMs))
                    break;
                stream.beginRequest();
                t_stream = &stream;
                t_headParsed = false;
                t_served = false;
                bool connectionClosed = false;
                // The 100th request is answered and the connection is closed after it.
                const bool closeConnection = count >= kKeepAliveMaxCount;
                const bool ok =
                    process_request(stream, closeConnection, connectionClosed, [&stream](httplib::Request &) {
                        stream.recording = false;
                        // Runs once the head is read: recording stops, and the raw head is parsed
                        // into t_incoming unless it overflowed the cap.
                        t_headParsed = !stream.headTooLong && parseHead(stream.head, &t_incoming);
                    });
                t_stream = nullptr;
                // A request the library refused by itself (malformed, too large) leaves the stream
                // at an unknown place: close instead of reading on.
                if (!ok || !t_served || connectionClosed || closeConnection || stream.dropped)
                    break;
            }
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    const std::atomic<bool> &m_stopping;
};

} // namespace

class LessonSim::Private
{
public:
    Service service;
    std::unique_ptr<RecordingServer> server;
    std::thread thread;
    // Shared by reference with the server and every stream, and set under hangMutex by stop.
    std::atomic<bool> stopping{false};
    // 0 while stopped; isRunning and port read it without the control mutex.
    std::atomic<int> port{0};
    std::mutex controlMutex; // start/stop

    std::mutex brokerMutex; // the broker kit is not thread-safe
    vantrel::broker::Broker *broker = nullptr;
    QHash<QString, QString> admitted; // user -> the token the broker accepts for it now
    bool admit(const std::string &user, const QString &token, const QStringList &channels = {},
               bool teacher = false);

    std::mutex hangMutex;
    std::condition_variable hangCondition;
    // Raised by each release; a pause ends when this differs from the value it started with.
    quint64 releaseGeneration = 0;

    void serve(const httplib::Request &req, httplib::Response &res);
    // Waits until ms pass (ms < 0: forever), a release or stop. Returns false when stopping.
    bool pause(int ms);
};

// Returns false without a broker or when any broker call fails. A teacher is granted each channel
// in turn with the flag set; anyone else gets all channels in one grantChannels call, or none when
// the list is empty.
bool LessonSim::Private::admit(const std::string &user, const QString &token, const QStringList &channels,
                               bool teacher)
{
    std::lock_guard<std::mutex> lock(brokerMutex);
    if (!broker)
        return false;
    // The channels first: a token that replaces the user's earlier one (its next lesson's) never
    // opens the lesson it replaces, not even for the moment between the two reloads.
    if (teacher) {
        for (const QString &channel : channels) {
            if (!broker->grant(user, channel.toStdString(), true))
                return false;
        }
    } else if (!channels.isEmpty()) {
        std::vector<std::string> list;
        for (const QString &channel : channels)
            list.push_back(channel.toStdString());
        if (!broker->grantChannels(user, list))
            return false;
    }
    // One token per user: the lesson it entered last (another's replaces it).
    const QString name = QString::fromStdString(user);
    // The token is admitted only when it differs from the one cached for the user. A refused admit
    // leaves the cache unchanged, so the next call tries again.
    const auto it = admitted.constFind(name);
    if (it == admitted.cend() || *it != token) {
        if (!broker->admit(user, token.toStdString()))
            return false;
        admitted.insert(name, token);
    }
    return true;
}

// The generation is read under the lock, so a release after the call began ends it and one before
// does not. ms 0 returns at once. true means released or timed out, false means stopping.
bool LessonSim::Private::pause(int ms)
{
    std::unique_lock<std::mutex> lock(hangMutex);
    const quint64 generation = releaseGeneration;
    auto released = [&] { return stopping.load() || releaseGeneration != generation; };
    if (ms < 0)
        hangCondition.wait(lock, released);
    else
        hangCondition.wait_for(lock, std::chrono::milliseconds(ms), released);
    return !stopping.load();
}

void LessonSim::Private::serve(const httplib::Request &req, httplib::Response &res)
{
    t_served = true;
    Incoming in;
    // The head as sent is used when it was parsed; otherwise the library's request line and sorted
    // headers stand in. The body always comes from the library.
    if (t_headParsed) {
        in = t_incoming;
    } else {
        in.method = QByteArray::fromStdString(req.method);
        in.target = QByteArray::fromStdString(req.target);
        for (const auto &h : req.headers) {
            // The library adds the connection's addresses as headers of its own.
            if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" ||
                h.first == "LOCAL_PORT")
                continue;
            in.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        }
    }
    in.body = QByteArray::fromStdString(req.body);

    const Outgoing out = service.handle(in);
    if (out.hasFault) {
        switch (out.fault.kind) {
        // Drop leaves the reply unset and marks the stream, so the library's write fails and the
        // connection closes with no answer.
        case Fault::Drop:
            if (t_stream)
                t_stream->dropped = true;
            return;
        // Hang holds this worker thread until releaseHungRequests or stop, then drops the
        // connection either way.
        case Fault::Hang:
            pause(-1);
            if (t_stream)
                t_stream->dropped = true;
            return;
        // These three answer normally after delayMs, and a stop during the wait drops the
        // connection. Stall and Truncate fall to default and are cut below.
        case Fault::Delay:
        case Fault::Status:
        case Fault::Envelope:
            if (!pause(out.fault.delayMs) && t_stream) {
                t_stream->dropped = true;
                return;
            }
            break;
        default:
            break;
        }
    }
    res.status = out.status;
    // The library answers a Range request of a served file with that part only when the status
    // says so; a player seeking in a recording asks for parts.
    if (res.status == 200 && !out.filePath.isEmpty() && !req.ranges.empty())
        res.status = 206;
    for (const Header &h : out.headers)
        res.set_header(h.name.toStdString(), h.value.toStdString());
    const std::string contentType = out.contentType.isEmpty() ? "text/plain" : out.contentType.toStdString();
    // Stall and Truncate announce the full length but stop sending at cutAfterBytes.
    const bool cut = out.hasFault && (out.fault.kind == Fault::Stall || out.fault.kind == Fault::Truncate);
    if (out.filePath.isEmpty() && !cut) {
        res.set_content(out.body.toStdString(), contentType);
        return;
    }

    // Streamed: the packet or a recording, or a body that is cut short on purpose.
    std::shared_ptr<QFile> file;
    // The announced length is the body's, or the file's size when a file is served; an unreadable
    // file gets a 500 instead.
    size_t size = size_t(out.body.size());
    if (!out.filePath.isEmpty()) {
        file = std::make_shared<QFile>(out.filePath);
        if (!file->open(QIODevice::ReadOnly)) {
            res.status = 500;
            res.set_content("{\"code\":50000,\"message\":\"文件无法读取\"}",
                            "application/json;charset=UTF-8");
            return;
        }
        size = size_t(file->size());
    }
    const QByteArray body = out.body;
    // cutAfterBytes is clamped into 0..size: for a 1000-byte file, 5000 sends all of it and -3
    // sends nothing.
    const size_t cutAt = cut ? size_t(qBound<qint64>(0, out.fault.cutAfterBytes, qint64(size))) : size;
    const bool stall = cut && out.fault.kind == Fault::Stall;
    // The provider is called with growing offsets and sends at most 256 KiB a call. The shared
    // QFile stays open in its copies after serve returns.
    res.set_content_provider(
        size, contentType,
        [this, file, body, cutAt, stall](size_t offset, size_t length, httplib::DataSink &sink) {
            // At the cut, Stall first holds the thread until release or stop; returning false then
            // ends the reply.
            if (offset >= cutAt) {
                if (stall)
                    pause(-1);
                return false; // ends the reply: the connection closes short of the announced length
            }
            length = std::min({length, cutAt - offset, size_t(256 * 1024)});
            QByteArray chunk;
            if (file) {
                if (!file->seek(qint64(offset)))
                    return false;
                chunk = file->read(qint64(length));
            } else {
                chunk = body.mid(int(offset), int(length));
            }
            // An empty chunk, as from a file shorter than at open, or a failed write also ends the
            // reply.
            return !chunk.isEmpty() && sink.write(chunk.constData(), size_t(chunk.size()));
        });
}

LessonSim::LessonSim() : d(std::make_unique<Private>())
{
}

// stop joins the server thread before Private, which its handlers use, is destroyed.
LessonSim::~LessonSim()
{
    stop();
}

// Read and JSON errors go to error when given. The file's folder is passed on as the scenario's
// base folder.
bool LessonSim::loadScenarioFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("%1: not JSON at offset %2: %3")
                               .arg(fileName)
                               .arg(parseError.offset)
                               .arg(parseError.errorString())
                         : QStringLiteral("%1: the top level must be an object").arg(fileName);
        }
        return false;
    }
    return loadScenario(doc.object(), error, QFileInfo(fileName).absolutePath());
}

bool LessonSim::loadScenario(const QJsonObject &scenario, QString *error, const QString &baseDir)
{
    return d->service.loadScenario(scenario, baseDir, error);
}

// Returns true at once when already running, keeping the bound port. A failed bind returns false
// and discards the server, leaving the simulator stopped.
bool LessonSim::start(quint16 port)
{
    std::lock_guard<std::mutex> lock(d->controlMutex);
    if (d->server)
        return true;
    d->stopping = false;
    auto server = std::make_unique<RecordingServer>(d->stopping);
    // 24 worker threads; each hung or stalled request holds one until it is released.
    server->new_task_queue = [] { return new httplib::ThreadPool(24); };
    server->set_payload_max_length(kMaxBody);
    server->set_read_timeout(5, 0);
    // The library's default also sets SO_REUSEPORT, which would let a second service bind the same
    // port and take part of the traffic; a taken port must be an error.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A reply goes out as head and body in separate writes; without this every keep-alive
    // request waits for the peer's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    Private *p = d.get();
    auto handler = [p](const httplib::Request &req, httplib::Response &res) { p->serve(req, res); };
    // The pattern .* sends every path of these six methods to serve.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    // An exception thrown while handling becomes a 500 with a JSON body.
    server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"code\":50000,\"message\":\"服务器内部错误\"}", "application/json;charset=UTF-8");
    });
    int bound = 0;
    // Port 0 asks for any free port, whose number bind_to_any_port returns; a failure there gives
    // -1.
    if (port == 0)
        bound = server->bind_to_any_port("127.0.0.1");
    else
        bound = server->bind_to_port("127.0.0.1", port) ? port : -1;
    if (bound <= 0)
        return false;
    d->port = bound;
    d->service.setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(bound));
    RecordingServer *raw = server.get();
    // ended lets the wait below finish when listen_after_bind returns at once instead of running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d->thread = std::thread([raw, ended] {
        raw->listen_after_bind();
        *ended = true;
    });
    // stop() must not come before the accept loop runs, or it would not end it.
    while (!raw->is_running() && !*ended)
        std::this_thread::yield();
    // The server is stored only after its loop runs, so stop finds either nothing or a running
    // server.
    d->server = std::move(server);
    return true;
}

// stopping is set under hangMutex so that a pause between testing its predicate and waiting cannot
// miss the wake-up. Hung handlers are woken before the accept loop is stopped and its thread
// joined. Port 0 then marks the simulator stopped.
void LessonSim::stop()
{
    std::lock_guard<std::mutex> lock(d->controlMutex);
    if (!d->server)
        return;
    {
        std::lock_guard<std::mutex> hangLock(d->hangMutex);
        d->stopping = true;
    }
    d->hangCondition.notify_all();
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
    d->port = 0;
}

bool LessonSim::isRunning() const
{
    return d->port != 0;
}

quint16 LessonSim::port() const
{
    return quint16(d->port.load());
}

// Built from the current port, so after stop it names port 0.
QString LessonSim::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LessonSim::setLogger(std::function<void(const QString &)> logger)
{
    d->service.setLogger(std::move(logger));
}

// These record getters and scenario setters forward to Service unchanged.
QList<RecordedRequest> LessonSim::requests(const QString &operation) const
{
    return d->service.requests(operation);
}

int LessonSim::requestCount() const
{
    return d->service.requestCount();
}

QList<LoginRecord> LessonSim::logins() const
{
    return d->service.logins();
}

QList<AnswerRecord> LessonSim::answers() const
{
    return d->service.answers();
}

QList<SignInRecord> LessonSim::signIns() const
{
    return d->service.signIns();
}

QList<RatingRecord> LessonSim::ratings() const
{
    return d->service.ratings();
}

QList<RedPacketClaim> LessonSim::redPacketClaims() const
{
    return d->service.redPacketClaims();
}

QList<MicrophoneEndRecord> LessonSim::microphoneEnds() const
{
    return d->service.microphoneEnds();
}

QList<PageEvent> LessonSim::pageEvents(const QString &kind) const
{
    return d->service.pageEvents(kind);
}

void LessonSim::clearRecords()
{
    d->service.clearRecords();
}

QList<TeacherRecord> LessonSim::teacherRecords(const QString &type) const
{
    return d->service.teacherRecords(type);
}

void LessonSim::addTeacherRecord(const QString &direction, const QString &type, const QString &peer,
                                 const QString &text)
{
    TeacherRecord record;
    record.direction = direction;
    record.type = type;
    record.peer = peer;
    record.text = text;
    d->service.addTeacherRecord(record);
}

// The admitted cache is cleared along with the broker swap. A null broker removes the callback.
// Otherwise each token pair that Service issues is admitted for its one channel, the RTM user by
// name and the RTC user through rtcUser, with results ignored.
void LessonSim::setBroker(vantrel::broker::Broker *broker)
{
    {
        std::lock_guard<std::mutex> lock(d->brokerMutex);
        d->broker = broker;
        d->admitted.clear();
    }
    if (!broker) {
        d->service.setTokensIssued({});
        return;
    }
    Private *p = d.get();
    d->service.setTokensIssued([p](const QString &rtmUser, const QString &rtmToken, quint32 rtcUid,
                                   const QString &rtcToken, const QString &channel) {
        p->admit(rtmUser.toStdString(), rtmToken, {channel});
        p->admit(vantrel::broker::rtcUser(rtcUid), rtcToken, {channel});
    });
}

bool LessonSim::admit(const QString &user, const QString &token, const QStringList &channels, bool teacher)
{
    return d->admit(user.toStdString(), token, channels, teacher);
}

bool LessonSim::admitRtc(quint32 uid, const QString &token, const QStringList &channels, bool teacher)
{
    return d->admit(vantrel::broker::rtcUser(uid), token, channels, teacher);
}

QStringList LessonSim::channels() const
{
    return d->service.channels();
}

// fn runs under brokerMutex and may receive null; calling admit from inside it would lock the same
// mutex again.
void LessonSim::withBroker(const std::function<void(vantrel::broker::Broker *)> &fn)
{
    std::lock_guard<std::mutex> lock(d->brokerMutex);
    fn(d->broker);
}

void LessonSim::setRoomStatusCheck(std::function<int(qint64, int)> check)
{
    d->service.setRoomStatusCheck(std::move(check));
}

void LessonSim::setRequestObserver(std::function<void(const RecordedRequest &)> observer)
{
    d->service.setRequestObserver(std::move(observer));
}

void LessonSim::queuePageMessage(const QString &page, const QString &text)
{
    d->service.queuePageMessage(page, text);
}

QString LessonSim::smsCode(const QString &mobile) const
{
    return d->service.smsCode(mobile);
}

QString LessonSim::token(const QString &mobile) const
{
    return d->service.token(mobile);
}

bool LessonSim::logInElsewhere(const QString &mobile)
{
    return d->service.logInElsewhere(mobile);
}

bool LessonSim::setVersionOffer(const VersionOffer &offer, QString *error)
{
    return d->service.setVersionOffer(offer, error);
}

VersionOffer LessonSim::versionOffer() const
{
    return d->service.versionOffer();
}

bool LessonSim::setRedPacketRemaining(const QString &redPacketId, int remaining)
{
    return d->service.setRedPacketRemaining(redPacketId, remaining);
}

bool LessonSim::setRoomStatus(qint64 lessonId, int status)
{
    return d->service.setRoomStatus(lessonId, status);
}

bool LessonSim::setRecording(qint64 lessonId, const QString &fileName)
{
    return d->service.setRecording(lessonId, fileName);
}

void LessonSim::setFault(const QString &operation, const Fault &fault)
{
    d->service.setFault(operation, fault);
}

void LessonSim::clearFaults()
{
    d->service.clearFaults();
}

// Raising the generation ends every pause begun before it: hung requests then drop, and stalled
// bodies end. Later pauses wait for the next release.
void LessonSim::releaseHungRequests()
{
    {
        std::lock_guard<std::mutex> lock(d->hangMutex);
        ++d->releaseGeneration;
    }
    d->hangCondition.notify_all();
}

} // namespace lessonsim
