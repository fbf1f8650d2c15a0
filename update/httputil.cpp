/*
 * Downloads the upgrade packet over HTTP or HTTPS into a QSaveFile and reports progress and the
 * outcome as maps through readyRead. downloadPackage checks the URL and the packet name, opens the
 * file and starts the request. onReplyData streams each chunk to disk, and onFinishedPackage
 * checks the write state, status and size before committing. _written, _writeFailed and _file are
 * the per-download state these steps share, and every path ends in one finish report with result 0
 * or 1.
 */
#include "httputil.h"

#include "common/replybody.h"
#include "updatelogic.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// At most 1 MiB (1 << 20 = 1048576 bytes) of unread data is buffered.
constexpr qint64 kReadBufferBytes = 1 << 20;

} // namespace

HttpUtil::HttpUtil() : _manager(new QNetworkAccessManager)
{
}

HttpUtil::~HttpUtil() = default;

HttpUtil *HttpUtil::getInstance()
{
    static HttpUtil instance;
    return &instance;
}

void HttpUtil::downloadPackage(const QString &url)
{
    qDebug() << QStringLiteral("开始下载安装包");
    qDebug() << QStringLiteral("下载地址为：") << url;
    // The per-download state is reset first, so a byte count or write failure from an earlier
    // download does not carry over into this one.
    _written = 0;
    _writeFailed = false;
    _file.reset();

    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https")) {
        fail("the packet address is not an http or https URL");
        return;
    }
    QString why;
    const QString name = QCoreApplication::instance()->property("packetName").toString();
    if (!updatelogic::isAcceptablePacketName(name, &why)) {
        fail(QString("the packet name \"%1\" is refused: %2").arg(name, why));
        return;
    }
    // The name was checked above to hold no separator, so the packet cannot land outside this
    // folder.
    const QString folder = _packetFolder.isEmpty() ? QCoreApplication::applicationDirPath() : _packetFolder;
    const QString path = folder + "/" + name;
    _file = std::make_unique<QSaveFile>(path);
    if (!_file->open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(path),
                     qPrintable(_file->errorString()));
        _file.reset();
        finish(1);
        return;
    }

    // Default TLS configuration: the peer is verified with the secure protocol set. Redirects
    // are followed only when they are no less safe (never from https to http or to another scheme).
    QNetworkRequest request(parsed);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(_transferTimeout);
    // The packet is compressed already; asking for it as is keeps the announced length exact.
    request.setRawHeader("Accept-Encoding", "identity");
    // A newer reply replaces _reply; onFinishedPackage then ignores the finished signal of any
    // older reply because its sender no longer matches.
    _reply = _manager->get(request);
    // The socket is read no further ahead than this of what reached the file, so memory does not
    // grow with the packet when the network is faster than the disk.
    _reply->setReadBufferSize(kReadBufferBytes);
    connect(_reply, &QNetworkReply::downloadProgress, this, &HttpUtil::onDownloadProgress);
    connect(_reply, &QNetworkReply::readyRead, this, &HttpUtil::onReplyData);
    connect(_reply, &QNetworkReply::finished, this, &HttpUtil::onFinishedPackage);
}

void HttpUtil::onReplyData()
{
    // Nothing more is written after a write failure, or once fail or commit has dropped the file.
    if (!_reply || !_file || _writeFailed) {
        return;
    }
    // Only a 200 answer is the packet; the body of anything else is never stored.
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        // The unwanted body is still read and thrown away, so the capped read buffer keeps
        // draining until the reply finishes.
        _reply->readAll();
        return;
    }
    const QByteArray chunk = _reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    // A short write marks the download failed and aborts the reply. The abort ends in finished,
    // where _writeFailed is checked before the network error, so the write failure is the one
    // reported.
    if (_file->write(chunk) != chunk.size()) {
        _writeFailed = true;
        qDebug() << "packet write failed:" << _file->errorString();
        _reply->abort();
        return;
    }
    _written += chunk.size();
}

void HttpUtil::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // bytesTotal is -1 when the size is unknown; progressView then leaves the bar alone.
    const QVariantMap report{{"type", "onDownloadProgress"},
                             {"result", 0},
                             {"bytesReceived", bytesReceived},
                             {"bytesTotal", bytesTotal}};
    emit readyRead(&report);
}

void HttpUtil::onFinishedPackage()
{
    QNetworkReply *reply = _reply;
    if (!reply || sender() != reply) {
        return;
    }
    if (reply->error() == QNetworkReply::NoError) {
        // Bytes that arrived after the last readyRead are still buffered in the reply. Reading
        // them here before the checks keeps _written complete.
        onReplyData();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (_writeFailed) {
        fail("the packet could not be written");
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "network error:" << reply->errorString();
        fail(QString());
        return;
    }
    if (status != 200) {
        fail(QString("the server answered %1").arg(status));
        return;
    }
    // A 200 answer with no body is refused rather than committed as an empty packet.
    if (_written == 0) {
        fail("the server sent an empty packet");
        return;
    }
    // announced is used only for this message; without a Content-Length header it prints as 0.
    if (!vantrel::common::bodyComplete(reply, _written)) {
        fail(QString("the packet is incomplete: %1 of %2 bytes").arg(_written).arg(announced.toLongLong()));
        return;
    }
    const QString path = _file->fileName();
    qDebug() << QStringLiteral("安装包存储路径:") << path;
    // commit moves the finished temporary file onto the packet path, so the packet appears under
    // its name only now.
    if (!_file->commit()) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(path),
                     qPrintable(_file->errorString()));
        _file.reset();
        finish(1);
        return;
    }
    _file.reset();
    finish(0);
}

void HttpUtil::fail(const QString &reason)
{
    // An empty reason means the cause was logged already, as it is for network errors.
    if (!reason.isEmpty()) {
        qDebug() << "download refused:" << reason;
    }
    qDebug() << QStringLiteral("网络错误");
    qDebug() << QStringLiteral("下载安装包失败");
    _file.reset(); // an uncommitted QSaveFile leaves nothing behind
    finish(1);
}

void HttpUtil::finish(int result)
{
    // The map lives on this stack frame and receivers get only its address, so they must read it
    // during the emit, which holds for a direct connection in this thread.
    const QVariantMap report{{"type", "onFinishedPackage"}, {"result", result}};
    emit readyRead(&report);
}
