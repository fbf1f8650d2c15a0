#include "controller.h"

#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "toastmanger.h"
#include "userdatautil.h"
#include "userevent.h"
#include "versionutil.h"
#include "vlcplayer.h"

#include "processstart.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QVariant>




void Controller::onVersion(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "onVersion:" << static_cast<void *>(bytes);
    QVariantMap map;
    JsonUtil::getVersionInfo(*reply, map);
    storeVersionReply(map);
    if (!VersionUtil::isLatestVersion())
        missingWindow("onVersion", "settings dialog");
}

void Controller::onLoginStatus(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "Controller::onLoginStatus";
    const QJsonDocument document = QJsonDocument::fromJson(reply ? *reply : QByteArray());
    if (!document.isObject())
        return;
    const QJsonValue value = document.object().value(QLatin1String("value"));
    // Only the number 1 means the login is no longer valid; a text "1" is not that number.
    if (value.isDouble() && value.toInt() == 1) {
        qDebug() << "被踢出了直播间";
        runKickedPath();
    }
}
// The handlings arrive with the windows they feed; until then the reply is only released.

void Controller::onUserInfo(QString &unifiedId, QByteArray *bytes)
{
    Q_UNUSED(unifiedId)
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onDownloadPhoto(QString &unifiedId, QByteArray *bytes)
{
    Q_UNUSED(unifiedId)
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onSignIn(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onMicrophoneEnd(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onDrawRedPacket(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onCanAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}

void Controller::onCurriculumAssessment(QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
}
