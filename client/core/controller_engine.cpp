/*
 * Passes the Controller's engine operations to the engine host, which owns the engine object, its
 * two callback objects and the device lists. Most wrappers return the host's result unchanged. Two
 * calls do more. Creation first releases any leftover engine. Release also moves the lesson
 * generation on, so that events the released engine queued are dropped at dispatch. Local device
 * errors are logged and shown to the pupil.
 */
#include "controller.h"
#include "kit/session.h"

#include "enginehost.h"

#include "kit/messageboxdiallog.h"

#include <QDebug>

// The wrappers return the host's result unchanged, so a call made without an engine reports the
// same NoObject value (-1) through either class.
static_assert(EngineHost::NoObject == Controller::NoObject, "one result for a missing engine");

void Controller::initSdk()
{
    // The library's destructor releases neither the RTC engine nor the RTM service, so a left-over
    // engine object (from the settings) goes through the whole release sequence first.
    releaseSdk();
    m_engineHost->create();
}

int Controller::joinChannel()
{
    return m_engineHost->joinChannel();
}

void Controller::resetAudioDevices()
{
    m_engineHost->resetAudioDevices();
}

void Controller::releaseSdk()
{
    // Without an engine the generation stays as it is, so events already queued for the running
    // lesson are still dispatched.
    if (!m_engineHost->hasEngine())
        return;
    disposeEngine();
}

void Controller::disposeEngine()
{
    // The generation moves on only after the release. Events the engine posts while it is being
    // released still carry the old generation and are dropped; advancing first would let them
    // through.
    m_engineHost->release();
    // Nothing arrives from the released engine any more; what it queued is dropped at dispatch.
    nextLessonGeneration();
}

bool Controller::hasEngine() const
{
    return m_engineHost->hasEngine();
}

RtcHandler *Controller::rtcHandler() const
{
    return m_engineHost->rtcHandler();
}

RtmHander *Controller::rtmHander() const
{
    return m_engineHost->rtmHander();
}

int Controller::enumDevices()
{
    return m_engineHost->enumDevices();
}

int Controller::testNetwork(bool start)
{
    return m_engineHost->testNetwork(start);
}

void Controller::testSpeaker(bool start)
{
    m_engineHost->testSpeaker(start);
}

int Controller::testAudio(bool start)
{
    return m_engineHost->testAudio(start);
}

int Controller::testVideo(bool start)
{
    // Stopping the camera test also withdraws the device check's preview still waiting to start.
    return m_engineHost->testVideo(start);
}

int Controller::setMicrophoneVolume(int value)
{
    return m_engineHost->setMicrophoneVolume(value);
}

int Controller::setSpeakerVolume(int value)
{
    return m_engineHost->setSpeakerVolume(value);
}

int Controller::microphoneVolume()
{
    return m_engineHost->microphoneVolume();
}

int Controller::speakerVolume()
{
    return m_engineHost->speakerVolume();
}

void Controller::setSpeaker(const QString &id)
{
    m_engineHost->setSpeaker(id);
}

void Controller::setMicrophone(const QString &id)
{
    m_engineHost->setMicrophone(id);
}

void Controller::setCamera(const QString &id)
{
    m_engineHost->setCamera(id);
}

void Controller::playAudio(const QString &path)
{
    m_engineHost->playAudio(path);
}

void Controller::allowHand(const QString &json)
{
    m_engineHost->allowHand(json);
}

void Controller::cancelHand(const QString &json)
{
    m_engineHost->cancelHand(json);
}

void Controller::connectChat(const QString &json)
{
    m_engineHost->connectChat(json);
}

void Controller::disconnectChat(const QString &json)
{
    m_engineHost->disconnectChat(json);
}

void Controller::hangUp(const QString &json)
{
    m_engineHost->hangUp(json);
}

void Controller::setPlaybackVolume(int value)
{
    m_engineHost->setPlaybackVolume(value);
}

// The lists are stored in the engine host; the settings dialog and the device check read them
// again when the device-enumeration event is dispatched.
void Controller::setMicrophones(const std::vector<DeviceInfo> &devices)
{
    m_engineHost->setMicrophones(devices);
}

void Controller::setSpeakers(const std::vector<DeviceInfo> &devices)
{
    m_engineHost->setSpeakers(devices);
}

void Controller::setCameras(const std::vector<DeviceInfo> &devices)
{
    m_engineHost->setCameras(devices);
}

// Returned by value, so the caller's list does not change with later setMicrophones calls.
std::vector<DeviceInfo> Controller::microphones() const
{
    return m_engineHost->microphones();
}

std::vector<DeviceInfo> Controller::speakers() const
{
    return m_engineHost->speakers();
}

std::vector<DeviceInfo> Controller::cameras() const
{
    return m_engineHost->cameras();
}

void Controller::showLocalDeviceError(const QString &title, const QString &text)
{
    qWarning().noquote() << title << text;
    // The title goes only to the log; the notice shows the text alone and has no parent window.
    MessageBoxDiallog::showCentredNotice(nullptr, text);
}
