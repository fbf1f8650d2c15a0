/*
 * Owns the engine object and the RTC and RTM callback handlers the engine borrows. create reads
 * the lesson's application properties, builds the engine around both handlers, initialises them
 * and then calls rtcInit. release detaches the engine, shuts both services down and clears the
 * joined flag. The facade methods forward to the engine, returning NoObject or doing nothing
 * without one. armPreview defers a camera preview through one reusable single-shot timer whose
 * callback checks again for an engine and a target window when it fires.
 */
#include "enginehost.h"

#include "kit/appproperties.h"
#include "libcorvast.h"
#include "rtchandler.h"
#include "rtmhander.h"
#include "userdatautil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {

// RTC/RTM application identifiers of the production and of the test service.
constexpr char kOnlineAppId[] = "5d2b8e1f0c4a7e39b6d1f8a2c5e07b94";
constexpr char kTestAppId[] = "c81f4a6e2d9b07f35e1a8c4d6b2f90e7";
// The services finish their shut-down on their own threads before the object goes.
constexpr unsigned long kReleaseSettleMs = 1000;

} // namespace

EngineHost::EngineHost()
    : m_rtcHandler(std::make_unique<RtcHandler>()), m_rtmHander(std::make_unique<RtmHander>())
{
}

EngineHost::~EngineHost() = default;

// Logs under the Controller's prefix and the operation name, and returns null so callers can
// branch on it.
ClibCorvast *EngineHost::engineOrWarn(const char *operation) const
{
    if (!m_engine)
        qWarning().noquote()
            << QStringLiteral("Controller::%1: no engine object").arg(QLatin1String(operation));
    return m_engine.get();
}

void EngineHost::create()
{
    // A left-over engine object (from the settings) goes through the whole release sequence first.
    release();

    const bool online = appProperty("online").toBool();
    // The byte arrays live until create returns, which covers the constructor call and the
    // handlers' init below.
    const QByteArray appId = online ? kOnlineAppId : kTestAppId;
    const QByteArray channel = appProperty("channel").toString().toUtf8();
    const QByteArray rtcToken = appProperty("rtcToken").toString().toUtf8();
    const QByteArray rtmToken = appProperty("rtmToken").toString().toUtf8();
    // QVariant::toInt gives 0 for a missing or non-numeric property.
    const int studentId = appProperty("studentId").toInt();
    const int rtmUserId = appProperty("rtmUserId").toInt();
    const int hostUserId = appProperty("hostUserId").toInt();
    const int windowUserId = appProperty("windowUserId").toInt();
    const int videoUserId = appProperty("videoUserId").toInt();

    m_engine = std::make_unique<ClibCorvast>(appId.constData(), channel.constData(), studentId, rtmUserId,
                                             hostUserId, windowUserId, videoUserId, rtcToken.constData(),
                                             rtmToken.constData(), m_rtcHandler.get(), m_rtmHander.get());
    // Negative ids wrap on the cast, for example -1 becomes 4294967295.
    m_rtcHandler->init(m_engine.get(), channel.constData(), static_cast<unsigned int>(hostUserId),
                       static_cast<unsigned int>(windowUserId), static_cast<unsigned int>(videoUserId));
    m_rtmHander->init(m_engine.get());
    // rtcInit runs last, after both handlers have been given the engine.
    m_engine->rtcInit();
}

bool EngineHost::release()
{
    if (!m_engine)
        return false;
    // Gone from the host before the shut-down calls: whoever asks meanwhile finds no engine.
    const std::unique_ptr<ClibCorvast> engine = std::move(m_engine);
    // The callback objects forget the engine first: a callback that still comes in finds none.
    m_rtcHandler->forgetEngine();
    m_rtmHander->forgetEngine();
    // The RTC channel is left and released before the RTM side leaves and logs out.
    engine->rtcLeaveChannel();
    engine->rtcRelease();
    engine->rtmLeaveChannel();
    engine->rtmLogout();
    // Blocks the calling thread for the full 1000 ms on every release that had an engine.
    QThread::msleep(kReleaseSettleMs);
    m_channelJoined = false;
    return true;
}

int EngineHost::joinChannel()
{
    ClibCorvast *engine = engineOrWarn("joinChannel");
    if (!engine)
        return NoObject;
    // Joins in the audience role (setSpeakerRole uses true,false for audience). The first nonzero
    // code is returned, and an early failure leaves m_channelJoined as it was.
    int result = engine->rtcSetClientRole(true, false);
    if (result != 0)
        return result;
    result = engine->rtcJoinChannel();
    if (result != 0)
        return result;
    result = engine->rtmLogin();
    // Set true only when the role, the channel join and the RTM login all returned 0.
    m_channelJoined = result == 0;
    return result;
}

void EngineHost::resetAudioDevices()
{
    if (!m_engine)
        return;
    // Silent without an engine, unlike the logged facade methods.
    m_engine->setMacphoneVolume(255);
    m_engine->setMacphoneMute(false);
    m_engine->setSpeakerMute(false);
}

int EngineHost::enumDevices()
{
    ClibCorvast *engine = engineOrWarn("enumDevices");
    return engine ? engine->enumDevices() : NoObject;
}

int EngineHost::testNetwork(bool start)
{
    ClibCorvast *engine = engineOrWarn("testNetwork");
    return engine ? engine->testNetwork(start) : NoObject;
}

void EngineHost::testSpeaker(bool start)
{
    ClibCorvast *engine = engineOrWarn("testSpeaker");
    if (!engine)
        return;
    if (!start) {
        // A null path is passed to stop the speaker test.
        engine->testSpeaker(nullptr);
        return;
    }
    // The test sound is resources/musics/test.mp3 under the application directory; the byte array
    // outlives the call.
    QByteArray path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/resources/musics/test.mp3")).toUtf8();
    engine->testSpeaker(path.data());
}

int EngineHost::testAudio(bool start)
{
    ClibCorvast *engine = engineOrWarn("testAudio");
    return engine ? engine->testAudio(start) : NoObject;
}

int EngineHost::testVideo(bool start)
{
    // The pending preview is withdrawn even when there is no engine to stop.
    if (!start && m_previewTimer)
        m_previewTimer->stop();
    ClibCorvast *engine = engineOrWarn("testVideo");
    // A window handle of 0 here; previews into a window go through armPreview or startPreview.
    return engine ? engine->testVideo(start, 0) : NoObject;
}

int EngineHost::setMicrophoneVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setMicrophoneVolume");
    return engine ? engine->setMacphoneVolume(value) : NoObject;
}

int EngineHost::setSpeakerVolume(int value)
{
    ClibCorvast *engine = engineOrWarn("setSpeakerVolume");
    return engine ? engine->setSpeakerVolume(value) : NoObject;
}

int EngineHost::microphoneVolume()
{
    ClibCorvast *engine = engineOrWarn("microphoneVolume");
    int volume = 0;
    // 0 is returned both without an engine and when the getter fails, so 0 is ambiguous to
    // callers.
    if (engine && engine->getMacphoneVolume(volume) != 0)
        volume = 0;
    return volume;
}

int EngineHost::speakerVolume()
{
    ClibCorvast *engine = engineOrWarn("speakerVolume");
    int volume = 0;
    if (engine && engine->getSpeakerVolume(volume) != 0)
        volume = 0;
    return volume;
}

void EngineHost::setSpeaker(const QString &id)
{
    // The choice is stored in user data even with no engine, so it persists for a later one.
    UserDataUtil::getInstance()->setValue(QStringLiteral("loudspeakerId"), id);
    if (ClibCorvast *engine = engineOrWarn("setSpeaker"))
        engine->setSpeaker(id.toUtf8().constData());
}

void EngineHost::setMicrophone(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("microphoneId"), id);
    if (ClibCorvast *engine = engineOrWarn("setMicrophone"))
        engine->setMacphone(id.toUtf8().constData());
}

void EngineHost::setCamera(const QString &id)
{
    UserDataUtil::getInstance()->setValue(QStringLiteral("cameraId"), id);
    if (ClibCorvast *engine = engineOrWarn("setCamera"))
        engine->setCamera(id.toUtf8().constData());
}

void EngineHost::playAudio(const QString &path)
{
    if (!m_engine)
        return;
    QByteArray bytes = path.toUtf8();
    m_engine->playAudio(bytes.data());
}

void EngineHost::allowHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("allowHand"))
        engine->allowHand(json.toUtf8().constData());
}

void EngineHost::cancelHand(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("cancelHand"))
        engine->cancelHand(json.toUtf8().constData());
}

void EngineHost::connectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("connectChat"))
        engine->connectChat(json.toUtf8().constData(), true);
}

void EngineHost::disconnectChat(const QString &json)
{
    if (ClibCorvast *engine = engineOrWarn("disconnectChat"))
        engine->disconnectChat(json.toUtf8().constData());
}

void EngineHost::hangUp(const QString &json)
{
    if (!m_engine)
        return;
    // Always returns to the audience role; a chat disconnect is sent only for a non-empty json.
    m_engine->rtcSetClientRole(true, false);
    if (!json.isEmpty())
        m_engine->disconnectChat(json.toUtf8().constData());
}

void EngineHost::setPlaybackVolume(int value)
{
    if (!m_engine)
        return;
    m_engine->rtcAdjustPlaybackSignalVolume(value);
}

void EngineHost::setSpeakerRole(bool speaker, bool withVideo)
{
    if (!m_engine)
        return;
    if (speaker)
        m_engine->rtcSetClientRole(false, withVideo);
    else
        m_engine->rtcSetClientRole(true, false);
}

void EngineHost::sendChannelMessage(const QString &json)
{
    // The same engine call as connectChat, with false instead of true.
    if (m_engine)
        m_engine->connectChat(json.toUtf8().constData(), false);
}

void EngineHost::setupLocalVideo(WId window)
{
    if (m_engine)
        m_engine->rtcSetupLocalVideo(static_cast<corvast::WindowHandle>(window));
}

void EngineHost::setupRemoteVideo(quint32 uid, WId window)
{
    if (m_engine)
        m_engine->rtcSetupRemoteVideo(static_cast<int>(uid), static_cast<corvast::WindowHandle>(window));
}

void EngineHost::leaveChannel()
{
    if (m_engine)
        m_engine->rtcLeaveChannel();
}

void EngineHost::armPreview(int delayMs, std::function<WId()> window)
{
    m_previewWindow = std::move(window);
    // One timer serves all calls. A second armPreview within the delay replaces the window
    // callback and restarts the countdown.
    if (!m_previewTimer) {
        m_previewTimer = std::make_unique<QTimer>();
        m_previewTimer->setSingleShot(true);
        // The timer is the connection context, so the lambda cannot run after the host destroys
        // its timer.
        QObject::connect(m_previewTimer.get(), &QTimer::timeout, m_previewTimer.get(), [this]() {
            // Checked at firing time because the engine may have been released during the delay.
            if (!m_engine || !m_previewWindow)
                return;
            // A zero handle skips the preview.
            if (const WId target = m_previewWindow())
                m_engine->testVideo(true, static_cast<corvast::WindowHandle>(target));
        });
    }
    m_previewTimer->start(delayMs);
}

void EngineHost::startPreview(WId window)
{
    if (m_engine)
        m_engine->testVideo(true, static_cast<corvast::WindowHandle>(window));
}
