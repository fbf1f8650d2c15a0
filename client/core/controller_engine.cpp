#include "controller.h"
#include "kit/session.h"

#include "kit/appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "portal/loginprogressdialog.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "kit/messageboxdiallog.h"
#include "playback/recordvideowidget.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "kit/toastmanger.h"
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


namespace {

// RTC/RTM application identifiers of the production and of the test service.
constexpr char kOnlineAppId[] = "5d2b8e1f0c4a7e39b6d1f8a2c5e07b94";
constexpr char kTestAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";

} // namespace


ClibCorvast *Controller::engineOrWarn(const char *operation) const
{
    if (!m_engine)
        qWarning().noquote()
            << QStringLiteral("Controller::%1: no engine object").arg(QLatin1String(operation));
    return m_engine;
}

void Controller::initSdk()
{
    // The library's destructor releases neither the RTC engine nor the RTM service, so a left-over
    // engine object (from the settings) goes through the whole release sequence first.
    if (m_engine)
        releaseSdk();

    const bool online = AppProperties::online();
    const QByteArray appId = online ? kOnlineAppId : kTestAppId;
    const QByteArray channel = Session::channel().toUtf8();
    const QByteArray rtcToken = Session::rtcToken().toUtf8();
    const QByteArray rtmToken = Session::rtmToken().toUtf8();
    const int studentId = Session::studentId().toInt();
    const int rtmUserId = Session::rtmUserId();
    const int hostUserId = Session::hostUserId();
    const int windowUserId = Session::windowUserId();
    const int videoUserId = Session::videoUserId();

    m_engine = new ClibCorvast(appId.constData(), channel.constData(), studentId, rtmUserId, hostUserId,
                               windowUserId, videoUserId, rtcToken.constData(), rtmToken.constData(),
                               m_rtcHandler.get(), m_rtmHander.get());
    m_rtcHandler->init(m_engine, channel.constData(), static_cast<unsigned int>(hostUserId),
                       static_cast<unsigned int>(windowUserId), static_cast<unsigned int>(videoUserId));
    m_rtmHander->init(m_engine);
    m_engine->rtcInit();
}

int Controller::joinChannel()
{
    ClibCorvast *engine = engineOrWarn("joinChannel");
    if (!engine)
        return NoObject;
    int result = engine->rtcSetClientRole(true, false);
    if (result != 0)
        return result;
    result = engine->rtcJoinChannel();
    if (result != 0)
        return result;
    result = engine->rtmLogin();
    m_channelJoined = result == 0;
    return result;
}

void Controller::resetAudioDevices()
{
    if (!m_engine)
        return;
    m_engine->setMacphoneVolume(255);
    m_engine->setMacphoneMute(false);
    m_engine->setSpeakerMute(false);
}

void Controller::disposeEngine()
{
    ClibCorvast *engine = m_engine;
    m_engine = nullptr;
    // The callback objects forget the engine first: a callback that still comes in finds none.
    m_rtcHandler->forgetEngine();
    m_rtmHander->forgetEngine();
    engine->rtcLeaveChannel();
    engine->rtcRelease();
    engine->rtmLeaveChannel();
    engine->rtmLogout();
    QThread::msleep(1000);
    delete engine;
    m_channelJoined = false;
    // Nothing arrives from the released engine any more; what it queued is dropped at dispatch.
    nextLessonGeneration();
}

void Controller::nextLessonGeneration()
{
    ++m_lessonGeneration;
    QCoreApplication::removePostedEvents(this, UserEvent::Type);
}

void Controller::releaseSdk()
{
    if (!m_engine)
        return;
    disposeEngine();
}

int Controller::enumDevices()
{
    ClibCorvast *engine = engineOrWarn("enumDevices");
    return engine ? engine->enumDevices() : NoObject;
}

int Controller::testNetwork(bool start)
{
    ClibCorvast *engine = engineOrWarn("testNetwork");
    return engine ? engine->testNetwork(start) : NoObject;
}

void Controller::testSpeaker(bool start)
{
    ClibCorvast *engine = engineOrWarn("testSpeaker");
    if (!engine)
        return;
    if (!start) {
        engine->testSpeaker(nullptr);
        return;
    }
    QByteArray path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/resources/musics/test.mp3")).toUtf8();
    engine->testSpeaker(path.data());
}

int Controller::testAudio(bool start)
{
    ClibCorvast *engine = engineOrWarn("testAudio");
    return engine ? engine->testAudio(start) : NoObject;
}

int Controller::testVideo(bool start)
{
    // Stopping the camera test also withdraws the device check's preview still waiting to start.
    if (!start && m_deviceCheckPreviewTimer)
        m_deviceCheckPreviewTimer->stop();
    ClibCorvast *engine = engineOrWarn("testVideo");
    return engine ? engine->testVideo(start, 0) : NoObject;
}

int Controller::setMicrophoneVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setMicrophoneVolume");
    return engine ? engine->setMacphoneVolume(value) : NoObject;
}

int Controller::setSpeakerVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setSpeakerVolume");
    return engine ? engine->setSpeakerVolume(value) : NoObject;
}

int Controller::microphoneVolume()
{
    ClibCorvast *engine = engineOrWarn("microphoneVolume");
    int volume = 0;
    if (engine && engine->getMacphoneVolume(volume) != 0)
        volume = 0;
    return volume;
}

int Controller::speakerVolume()
{
    ClibCorvast *engine = engineOrWarn("speakerVolume");
    int volume = 0;
    if (engine && engine->getSpeakerVolume(volume) != 0)
        volume = 0;
    return volume;
}

void Controller::setSpeaker(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("loudspeakerId"), id);
    if (ClibCorvast *engine = engineOrWarn("setSpeaker"))
        engine->setSpeaker(id.toUtf8().constData());
}

void Controller::setMicrophone(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("microphoneId"), id);
    if (ClibCorvast *engine = engineOrWarn("setMicrophone"))
        engine->setMacphone(id.toUtf8().constData());
}

void Controller::setCamera(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("cameraId"), id);
    if (ClibCorvast *engine = engineOrWarn("setCamera"))
        engine->setCamera(id.toUtf8().constData());
}

void Controller::playAudio(const QString &path)
{
    if (!m_engine)
        return;
    QByteArray bytes = path.toUtf8();
    m_engine->playAudio(bytes.data());
}

void Controller::allowHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("allowHand"))
        engine->allowHand(json.toUtf8().constData());
}

void Controller::cancelHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("cancelHand"))
        engine->cancelHand(json.toUtf8().constData());
}

void Controller::connectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("connectChat"))
        engine->connectChat(json.toUtf8().constData(), true);
}

void Controller::disconnectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("disconnectChat"))
        engine->disconnectChat(json.toUtf8().constData());
}

void Controller::hangUp(const QString &json)
{
    if (!m_engine)
        return;
    m_engine->rtcSetClientRole(true, false);
    if (!json.isEmpty())
        m_engine->disconnectChat(json.toUtf8().constData());
}

void Controller::setPlaybackVolume(int value)
{
    if (!m_engine)
        return;
    m_engine->rtcAdjustPlaybackSignalVolume(value);
}
