#pragma once

// A loopback HTTP server for tests that records every request exactly as it reached the wire
// (request line, header names in order and case, body) and answers with whatever the test asks:
// any status and body, after a delay, never, or by closing the connection half-way through the
// body. Optionally an https server with a freshly made self-signed certificate.
//
//     RecordingServer server;
//     server.setReply("/student/user/user/login", {200, R"({"code":0})"});
//     ... client calls server.baseUrl() + "/student/user/user/login" ...
//     QTRY_COMPARE(server.requestCount(), size_t(1));
//     const RecordedRequest r = server.requests().front();
//
// Threads: the server runs on its own threads; every member may be called from any thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct RecordedRequest
{
    std::string method;
    std::string target;                                       // path and query as sent
    std::string path;                                         // target before "?"
    std::string query;                                        // target after the first "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers; // wire order, names as sent
    std::string body;

    // The first header of that name (case-insensitive), or "" when there is none.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
    // The header names in wire order.
    std::vector<std::string> headerNames() const;
};

struct CannedReply
{
    enum class Mode
    {
        Answer,      // status and body after delayMs
        NeverAnswer, // keep the connection open and send nothing until the server stops
        CloseMidBody // announce the whole body, send half of it, close the connection
    };

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    Mode mode = Mode::Answer;
};

class RecordingServer
{
public:
    // tls: serve https with a self-signed certificate made for this server (no request recording).
    explicit RecordingServer(bool tls = false);
    ~RecordingServer();
    RecordingServer(const RecordingServer &) = delete;
    RecordingServer &operator=(const RecordingServer &) = delete;

    bool isRunning() const;
    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>" (or https)

    // The reply for one path (target before "?"); other paths get the default reply.
    void setReply(const std::string &path, const CannedReply &reply);
    void setDefaultReply(const CannedReply &reply);
    // Decides the reply for every request; overrides the tables above.
    void setResponder(std::function<CannedReply(const RecordedRequest &)> responder);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

    // Ends every request held by NeverAnswer; they are closed without an answer.
    void releaseHeld();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Finds a free loopback port with nothing listening on it (connections to it are refused).
int unusedLoopbackPort();
