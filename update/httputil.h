#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// The updater's download of the upgrade packet. Reports go out through readyRead as a map:
// "type" ("onDownloadProgress" or "onFinishedPackage"), "result" (0 or 1) and, for progress,
// "bytesReceived" and "bytesTotal". The map lives for the duration of the signal only.
class HttpUtil : public QObject
{
    Q_OBJECT

public:
    static HttpUtil *getInstance();

    // Streams the packet into the packet folder under the application property "packetName"; the
    // file appears only when the whole packet has arrived.
    void downloadPackage(const QString &url);

    // Where the packet is stored: the installation folder, which the controller passes in. The
    // program's own folder until set.
    void setPacketFolder(const QString &folder) { _packetFolder = folder; }

    // A download that receives nothing for this long fails.
    void setTransferTimeout(int milliseconds) { _transferTimeout = milliseconds; }

signals:
    void readyRead(const QVariantMap *report);

public slots:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onFinishedPackage();

private slots:
    void onReplyData();

private:
    HttpUtil();
    ~HttpUtil() override;
    void finish(int result);
    void fail(const QString &reason);

    QNetworkAccessManager *_manager = nullptr;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QSaveFile> _file;
    qint64 _written = 0;
    bool _writeFailed = false;
    int _transferTimeout = 30000;
    QString _packetFolder;
};
