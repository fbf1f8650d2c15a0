#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "rtcsdkcallback.h"

class ClibCorvast;
class QTimer;
class RtcHandler;
class RtmHander;

// The engine object of the lesson or of the settings, the two objects that receive its callbacks
// (they live as long as the host; the engine borrows them), whether the engine has joined the
// lesson's channel, the camera preview waiting to start, and the device lists the engine reports.
//
// Operations that need an engine do nothing without one and return NoObject where they return a
// result; the wrappers of the Controller's engine facade log the missing object under its name.
// Everything runs on the user-interface thread (the device lists are written by RtcHandler on the
// thread that asked for them, which is that thread too).
class EngineHost
{
public:
    static constexpr int NoObject = -1;

    EngineHost();
    ~EngineHost();

    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // A new engine object from the application properties; an earlier one is released first (the
    // library's destructor releases neither service, so an object is never just deleted).
    void create();
    // Leaves, releases, logs out, waits for the services to settle and deletes the engine. Whether
    // there was one: the caller drops what it queued.
    bool release();
    bool hasEngine() const { return m_engine != nullptr; }
    // Client role, RTC channel and RTM login, each only after the previous one succeeded.
    int joinChannel();
    bool channelJoined() const { return m_channelJoined; }

    RtcHandler *rtcHandler() const { return m_rtcHandler.get(); }
    RtmHander *rtmHander() const { return m_rtmHander.get(); }

    // The engine facade (the operation names the Controller logs when there is no engine).
    void resetAudioDevices();
    int enumDevices();
    int testNetwork(bool start);
    void testSpeaker(bool start);
    int testAudio(bool start);
    // Stopping the camera test also withdraws the preview still waiting to start.
    int testVideo(bool start);
    int setMicrophoneVolume(int value);
    int setSpeakerVolume(int value);
    int microphoneVolume();
    int speakerVolume();
    void setSpeaker(const QString &id);
    void setMicrophone(const QString &id);
    void setCamera(const QString &id);
    void playAudio(const QString &path);
    void allowHand(const QString &json);
    void cancelHand(const QString &json);
    void connectChat(const QString &json);
    void disconnectChat(const QString &json);
    void hangUp(const QString &json);
    void setPlaybackVolume(int value);

    // Link mic: speaker (with the camera when withVideo) or back to audience.
    void setSpeakerRole(bool speaker, bool withVideo);
    // json to the whole channel rather than to the teacher.
    void sendChannelMessage(const QString &json);
    void setupLocalVideo(WId window);
    // uid as the service reports it; the engine takes the same bits as int.
    void setupRemoteVideo(quint32 uid, WId window);
    void leaveChannel();

    // The camera preview into window() once delayMs have passed, unless withdrawn meanwhile (the
    // camera test stopped) or window() is 0 then (the window is gone or hidden).
    void armPreview(int delayMs, std::function<WId()> window);
    // The camera preview into window now.
    void startPreview(WId window);

    void setMicrophones(const std::vector<DeviceInfo> &devices) { m_microphones = devices; }
    void setSpeakers(const std::vector<DeviceInfo> &devices) { m_speakers = devices; }
    void setCameras(const std::vector<DeviceInfo> &devices) { m_cameras = devices; }
    const std::vector<DeviceInfo> &microphones() const { return m_microphones; }
    const std::vector<DeviceInfo> &speakers() const { return m_speakers; }
    const std::vector<DeviceInfo> &cameras() const { return m_cameras; }

private:
    ClibCorvast *engineOrWarn(const char *operation) const;

    std::unique_ptr<RtcHandler> m_rtcHandler;
    std::unique_ptr<RtmHander> m_rtmHander;
    std::unique_ptr<ClibCorvast> m_engine;
    // The lesson's channel was joined; a failed join signs nobody in.
    bool m_channelJoined = false;
    std::unique_ptr<QTimer> m_previewTimer;
    std::function<WId()> m_previewWindow;
    std::vector<DeviceInfo> m_microphones;
    std::vector<DeviceInfo> m_speakers;
    std::vector<DeviceInfo> m_cameras;
};
