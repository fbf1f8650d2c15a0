/*
 * Serves upgrade packets to tests over cpp-httplib on a free loopback port, listening on a
 * background thread that the constructor starts and the destructor joins. Each matching GET first
 * stores its request headers, then handle() picks a behaviour from the route segment. One mutex
 * guards packet_, lastHeaders_ and released, because the server's worker threads and the test's
 * thread both touch them. The stall route's provider waits on wake under that mutex, so release()
 * must run before server.stop(), or stopping can hang for up to a minute.
 */
#pragma once

// A loopback HTTP service that offers an upgrade packet, with routes for the ways a download
// can go wrong. The route is the first path segment; the packet name is the rest.

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class PacketServer
{
public:
    PacketServer()
    {
        // The route must be lowercase letters or hyphens and be followed by a slash; other paths
        // reach no handler at all, so the 400 branch answers only well-formed unknown routes such
        // as "/other/x".
        server.Get(R"(/([a-z-]+)/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The headers are copied under the lock because this runs on a server worker
                // thread while the test may read them through lastHeader().
                lastHeaders_ = req.headers;
            }
            handle(req.matches[1], req.matches[2], res);
        });
        // Binding here, before the thread starts, makes port() valid as soon as the constructor
        // returns. A connection made before listening begins waits in the socket's queue instead
        // of being refused.
        port_ = server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until server.stop() is called.
        thread = std::thread([this] { server.listen_after_bind(); });
    }

    ~PacketServer()
    {
        // A stalled provider may be waiting up to 60 s for released; waking it first lets stop()
        // and join() return promptly.
        release();
        server.stop();
        thread.join();
    }

    int port() const { return port_; }
    QString url(const QString &route, const QString &name) const
    {
        return QString("http://127.0.0.1:%1/%2/%3").arg(port_).arg(route, name);
    }

    void setPacket(const QByteArray &packet)
    {
        std::lock_guard<std::mutex> lock(mutex);
        packet_ = packet;
    }

    // A header of the last request, empty when it had none.
    std::string lastHeader(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = lastHeaders_.find(name);
        // A copy is returned, so the caller keeps nothing that the next request overwrites.
        return it == lastHeaders_.end() ? std::string() : it->second;
    }

    // Size of the packet the "generated" route makes up as it sends.
    void setGeneratedSize(qint64 size) { generatedSize = size; }

    // Lets stalled answers end.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        wake.notify_all();
    }

private:
    QByteArray packet()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The value is returned by value under the lock, so a concurrent setPacket cannot change
        // what a request already holds.
        return packet_;
    }

    void handle(const std::string &route, const std::string &name, httplib::Response &res)
    {
        const std::string type = "application/octet-stream";
        if (route == "pkg") {
            // This is a snapshot taken when the request arrives; a later setPacket does not alter
            // a response already in progress.
            const QByteArray body = packet();
            res.set_content_provider(size_t(body.size()), type,
                                     [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                         // The declared size becomes the body length, and at most
                                         // 64 KiB is written per call. httplib calls again with a
                                         // larger offset until the declared size is sent.
                                         const size_t n = std::min<size_t>(length, 1 << 16);
                                         return sink.write(body.constData() + offset, n);
                                     });
        } else if (route == "chunked") {
            const QByteArray body = packet();
            // No length is declared here. For a 100000-byte packet the calls at offsets 0 and
            // 65536 write 65536 and 34464 bytes, and the call at 100000 ends the stream.
            res.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink &sink) {
                if (offset >= size_t(body.size())) {
                    sink.done();
                    return true;
                }
                const size_t n = std::min<size_t>(size_t(body.size()) - offset, 1 << 16);
                return sink.write(body.constData() + offset, n);
            });
        } else if (route == "missing") {
            res.status = 404;
            res.set_content("not here", "text/plain");
        } else if (route == "stall") {
            // This declares 100000 bytes but sends only the first 1000. The next call blocks until
            // release() or 60 s, then returns false, which aborts the connection mid-body.
            res.set_content_provider(100000, type, [this](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0) {
                    return sink.write(std::string(1000, 'x').data(), 1000);
                }
                std::unique_lock<std::mutex> lock(mutex);
                // wait_for unlocks the mutex while it sleeps, so other requests can still record
                // headers meanwhile.
                wake.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
                return false;
            });
        } else if (route == "short") {
            res.set_content_provider(100000, type, [](size_t offset, size_t, httplib::DataSink &sink) {
                // This sends 1000 of the 100000 declared bytes; the second call returns false, so
                // the client gets a truncated body and no wait is involved.
                return offset == 0 && sink.write(std::string(1000, 'x').data(), 1000);
            });
        } else if (route == "empty") {
            // This is a successful response with a zero-length body.
            res.set_content("", type);
        } else if (route == "redirect") {
            // A relative redirect to the pkg route for the same name; one hop leads to a normal
            // download.
            res.set_redirect("/pkg/" + name);
        } else if (route == "redirect-ftp") {
            // This points to the same host and port under a non-HTTP scheme.
            res.set_redirect("ftp://127.0.0.1:" + std::to_string(port_) + "/pkg/" + name);
        } else if (route == "redirect-file") {
            res.set_redirect("file:///etc/hostname");
        } else if (route == "generated") {
            // The size is read once per request, so changing it later affects only new requests.
            const qint64 total = generatedSize;
            res.set_content_provider(size_t(total), type,
                                     [](size_t offset, size_t length, httplib::DataSink &sink) {
                                         // The 64 KiB block is built once, on first use. Each call
                                         // writes from the block's start whatever the offset, so
                                         // only the total length is fixed; the bytes depend on how
                                         // httplib splits the body.
                                         static const std::string block = [] {
                                             std::string b(1 << 16, '\0');
                                             for (size_t i = 0; i < b.size(); ++i) {
                                                 b[i] = char((i * 131) ^ (i >> 7));
                                             }
                                             return b;
                                         }();
                                         const size_t n = std::min(length, block.size());
                                         (void)offset;
                                         return sink.write(block.data(), n);
                                     });
        } else {
            // A well-formed route that is not one of the names above gets 400 with no body.
            res.status = 400;
        }
    }

    httplib::Server server;
    std::thread thread;
    int port_ = 0;
    std::mutex mutex;
    std::condition_variable wake;
    // This is set once and never cleared, so after release() each later stall request ends right
    // after its first 1000 bytes.
    bool released = false;
    QByteArray packet_;
    httplib::Headers lastHeaders_;
    // It is atomic because handle() reads it on a server thread without taking the mutex.
    std::atomic<qint64> generatedSize{0};
};
