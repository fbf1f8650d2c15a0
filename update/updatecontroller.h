#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QVariantMap>

class VersionUpdatingWidget;

// The updater's controller: owns the window, answers its version check, runs the download and
// then unpacks the packet over the installation with the extractor "Rar".
class UpdateController : public QObject
{
    Q_OBJECT

public:
    static UpdateController *getInstance();

    bool installMessageHandler();
    VersionUpdatingWidget *widget() const;
    bool isLatestVersion();
    void startDownload();

    // The installation folder: where the packet is stored, unpacked, and where "Rar", "Vantrel"
    // and "Helmora" are found. It is the updater's own folder unless set otherwise.
    static QString installDir();
    static void setInstallDir(const QString &folder);

public slots:
    void onReadyRead(const QVariantMap *report);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void onExtractorError(QProcess::ProcessError error);

private:
    explicit UpdateController(QObject *parent = nullptr);
    void startExtractor();

    QPointer<VersionUpdatingWidget> _widget;
    QElapsedTimer downloadClock;
    QPointer<QProcess> _extractor;
};
