#include "controller.h"

#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "live/devicedetectionwidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "settings/setttingdialog.h"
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



// The handlings below act on the device check, the settings dialog and the live windows; each
// gains its work as the window it drives is built.

void Controller::handleKickOut(const QVariantMap &)
{
    if (!canShowWindows()) {
        runKickedPath();
        return;
    }
    MessageBoxDiallog::showCentredNotice(mainWindowParent(),
                                         QStringLiteral("您的账号已在其他设备登录。如非本人操作，建议检查账号安全"));
    // The login is gone elsewhere: whether the pupil acknowledged or dismissed the notice, the
    // client returns to the login window.
    runKickedPath();
}

void Controller::handleEnumDevice(const QVariantMap &)
{
    // The lists are stored already; only the windows on screen read them now.
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->refreshDevices();
    if (m_deviceDetectionWidget && m_deviceDetectionWidget->isVisible())
        m_deviceDetectionWidget->refreshDevices();
}
void Controller::handleCpuOccupy(const QVariantMap &params)
{
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->setCpuOccupy(qRound(params.value(QStringLiteral("cpuOccupy")).toDouble()));
}
void Controller::handleNetworkDetection(const QVariantMap &params)
{
    const int quality = params.value(QStringLiteral("networkQuality")).toInt();
    if (m_deviceDetectionWidget && m_deviceDetectionWidget->isVisible())
        m_deviceDetectionWidget->setNetworkQuality(quality);
    if (m_setttingDialog && m_setttingDialog->isVisible())
        m_setttingDialog->setNetworkQuality(quality);
}
void Controller::handleNetworkQuality(const QVariantMap &params)
{
    if (m_setttingDialog && m_setttingDialog->isVisible()) {
        // One value from both directions: the smaller of two known values, else the known one.
        const int tx = params.value(QStringLiteral("txQuality")).toInt();
        const int rx = params.value(QStringLiteral("rxQuality")).toInt();
        m_setttingDialog->setNetworkQuality(tx != 0 && rx != 0 ? qMin(tx, rx) : qMax(tx, rx));
    }
}
void Controller::handleUserJoined(const QVariantMap &)
{
}
void Controller::handleCameraVideo(const QVariantMap &)
{
}
void Controller::handlePptVideo(const QVariantMap &)
{
}
void Controller::handleLinkVideo(const QVariantMap &)
{
}
void Controller::handleMute(const QVariantMap &)
{
}
void Controller::handleNetworkDisconnected(const QVariantMap &)
{
}
void Controller::handleHomeWork(const QVariantMap &)
{
}

void Controller::handleTeacherLeaveLiveRoom(const QVariantMap &)
{
    qDebug() << "================teacherLeaveLiveRoom==================";
    qDebug() << "================老师已经离开直播间==================";
}
