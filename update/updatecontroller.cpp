/*
 * Drives the updater's flow. The window's requests arrive as signals, the controller starts
 * HttpUtil's download, and HttpUtil's reports move the window between pages. A successful download
 * notifies the main program and starts "Rar" to unpack the packet into the installation folder;
 * the extractor's end or its failed start picks the final page. The installation folder is kept in
 * a static shared with HttpUtil and the window, so it can be set before or after the controller
 * exists.
 */
#include "updatecontroller.h"

#include "filelog.h"
#include "httputil.h"
#include "singleapplication.h"
#include "updatelogic.h"
#include "versionupdatingwidget.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
QString &installDirOverride()
{
    // Empty until setInstallDir is called; until then installDir falls back to the program's own
    // folder.
    static QString folder;
    return folder;
}
// Set by the constructor so that the static setInstallDir can reach the window; it is null before
// the first getInstance.
UpdateController *g_instance = nullptr;
} // namespace

UpdateController::UpdateController(QObject *parent) : QObject(parent)
{
    g_instance = this;
    // The window has no parent and deletes itself when closed. _widget is a QPointer, which is why
    // every use checks it for null.
    _widget = new VersionUpdatingWidget(nullptr);
    _widget->setInstallDir(installDir());
    // The window asks; the controller answers. Neither the window nor HttpUtil knows the controller.
    connect(_widget, &VersionUpdatingWidget::versionCheckRequested, this,
            [this] { _widget->showVersionCheck(isLatestVersion()); });
    connect(_widget, &VersionUpdatingWidget::downloadRequested, this, &UpdateController::startDownload);
    HttpUtil::getInstance()->setPacketFolder(installDir());
    connect(HttpUtil::getInstance(), &HttpUtil::readyRead, this, &UpdateController::onReadyRead);
}

UpdateController *UpdateController::getInstance()
{
    // Created on the first call and never deleted, so it outlives both the window and the
    // download.
    static UpdateController *instance = new UpdateController;
    return instance;
}

bool UpdateController::installMessageHandler()
{
    qInstallMessageHandler(fileLogHandler);
    return true;
}

VersionUpdatingWidget *UpdateController::widget() const
{
    return _widget;
}

QString UpdateController::installDir()
{
    return installDirOverride().isEmpty() ? QCoreApplication::applicationDirPath() : installDirOverride();
}

void UpdateController::setInstallDir(const QString &folder)
{
    installDirOverride() = folder;
    HttpUtil::getInstance()->setPacketFolder(installDir());
    // Before the controller exists, only HttpUtil is updated; the constructor later hands
    // installDir() to the window.
    if (g_instance && g_instance->_widget) {
        g_instance->_widget->setInstallDir(installDir());
    }
}

bool UpdateController::isLatestVersion()
{
    // Compares the two versions passed on the command line, not applicationVersion as VersionUtil
    // does.
    const QString installed = QCoreApplication::instance()->property("nativeVersion").toString();
    const QString offered = QCoreApplication::instance()->property("versionCode").toString();
    const bool latest = updatelogic::isLatestVersion(installed, offered);
    if (!latest) {
        qDebug() << QStringLiteral("不是最新版本");
    }
    return latest;
}

void UpdateController::startDownload()
{
    // The clock starts with the download, so updateProgress receives the milliseconds since the
    // request and uses them to compute the speed.
    downloadClock.start();
    if (_widget) {
        _widget->setVisible(true);
        // Page 2 is the download page; its close button minimises the window instead of ending the
        // program.
        _widget->setPage(2);
        _widget->refreshTexts();
    }
    HttpUtil::getInstance()->downloadPackage(QCoreApplication::instance()->property("packetUrl").toString());
}

void UpdateController::onReadyRead(const QVariantMap *report)
{
    const QString type = report->value("type").toString();
    if (type == "onDownloadProgress") {
        if (_widget) {
            _widget->updateProgress(int(downloadClock.elapsed()), report->value("bytesReceived").toLongLong(),
                                    report->value("bytesTotal").toLongLong());
            // A scheduled repaint: a synchronous one for every network chunk slows the download.
            _widget->update();
        }
    } else if (type == "onFinishedPackage") {
        // Any failure reported by HttpUtil, from a refused name to an empty body, shows page 6.
        if (report->value("result").toInt() != 0) {
            if (_widget) {
                _widget->setPage(6);
            }
            return;
        }
        qDebug() << QStringLiteral("安装包下载完成");
        // The main program is told through its local server before the unpacking starts. When the
        // application object is not a SingleApplication, the message is skipped.
        if (auto *app = qobject_cast<SingleApplication *>(QCoreApplication::instance())) {
            app->sendMessage("onFinishedPackage");
        }
        startExtractor();
    }
}

void UpdateController::startExtractor()
{
    const QString folder = installDir();
    const QString packet = folder + "/" + QCoreApplication::instance()->property("packetName").toString();
    const QString program = folder + "/Rar";
    // For folder /opt/app and packet pkt.rar this runs /opt/app/Rar x /opt/app/pkt.rar /opt/app
    // -o+. The command string is built only for the log.
    const QStringList arguments{"x", packet, folder, "-o+"};
    const QString command = QString("\"%1\" x \"%2\" \"%3\" -o+").arg(program, packet, folder);
    qDebug() << QStringLiteral("解压命令为：") << command;
    // The argument list is passed as is: no splitting of a command line at blanks.
    _extractor = new QProcess(this);
    connect(_extractor, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &UpdateController::onFinished);
    connect(_extractor, &QProcess::errorOccurred, this, &UpdateController::onExtractorError);
    _extractor->start(program, arguments);
    qDebug() << QStringLiteral("开始解压") << command;
}

void UpdateController::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << QStringLiteral("解压结束:") << exitCode << exitStatus;
    const QByteArray complaint = _extractor ? _extractor->readAllStandardError().trimmed() : QByteArray();
    if (!complaint.isEmpty()) {
        qDebug() << complaint;
    }
    if (_widget) {
        // Only a normal exit with code 0 shows page 3. A non-zero code, or a crash (which Qt
        // reports here with CrashExit), shows page 6.
        _widget->setPage(exitStatus == QProcess::NormalExit && exitCode == 0 ? 3 : 6);
    }
}

void UpdateController::onExtractorError(QProcess::ProcessError error)
{
    // A failed start never sends finished: without this the window would stay on page 2.
    if (error == QProcess::FailedToStart) {
        qDebug() << QStringLiteral("解压程序无法启动:") << _extractor->errorString();
        if (_widget) {
            _widget->setPage(6);
        }
    }
}
