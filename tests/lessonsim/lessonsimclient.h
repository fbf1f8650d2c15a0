#pragma once

// A plain HTTP/1.1 client for lessonsim's tests: it writes the request exactly as given (headers in
// the given order, any bytes), so tests control what reaches the service, and signs requests the
// way Vantrel's client does, with its own HMAC code.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPair>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testclient {

inline const QByteArray kAppKey = "5830917264019375628";
inline const QByteArray kSecret = "9e4a7c2b05f1d83e6a0c4b7f2d19e5a8";

inline QByteArray sign(const QByteArray &message, const QByteArray &key = kSecret)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex().toUpper();
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Reply
{
    bool answered = false; // a status line arrived
    int status = 0;
    QByteArray head;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    int code() const { return json().value(QStringLiteral("code")).toInt(-1); }
};

// Sends raw bytes and reads until the server closes the connection (or timeoutMs passes).
inline Reply sendRaw(quint16 port, const QByteArray &bytes, int timeoutMs = 10000)
{
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return reply;
    }
    for (qint64 sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    // Nothing more comes from this side: a server waiting for a promised body sees the end at once.
    ::shutdown(fd, SHUT_WR);
    QByteArray all;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        all.append(buffer, int(n));
    }
    ::close(fd);
    const int end = all.indexOf("\r\n\r\n");
    if (!all.startsWith("HTTP/1.") || end < 0)
        return reply;
    reply.answered = true;
    reply.head = all.left(end);
    reply.body = all.mid(end + 4);
    reply.status = all.mid(9, 3).toInt();
    return reply;
}

// A request with the given headers in order, then Host, Content-Length (for a body or a POST)
// and Connection: close.
inline QByteArray buildRequest(const QByteArray &method, const QByteArray &target, const Headers &headers,
                               const QByteArray &body = QByteArray())
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\n";
    for (const auto &h : headers)
        r += h.first + ": " + h.second + "\r\n";
    r += "Host: 127.0.0.1\r\n";
    if (!body.isEmpty() || method == "POST")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    return r + body;
}

inline Reply exchange(quint16 port, const QByteArray &method, const QByteArray &target,
                      const Headers &headers, const QByteArray &body = QByteArray())
{
    return sendRaw(port, buildRequest(method, target, headers, body));
}

} // namespace testclient
