/*
 * Test doubles that stand in for a host of the engine library: each callback override turns its
 * arguments into a text such as "onUserJoined(7)" and stores it, together with the calling
 * thread's id, in the CallRecorder base, so a test can compare the whole sequence of events as a
 * QStringList. Some overrides also keep raw data aside (device lists, question texts) or run a
 * hook the test sets, so a test can act on the event thread. LogCapture registers itself with glog
 * for its lifetime and keeps every line the library writes, so tests can assert on log text and
 * severity. startHostLogging must run before any library code logs, so that glog is already
 * initialised when the library starts.
 */
#pragma once

// What a host of the engine library sees: recording callback objects and the library's log lines.

#include "rtcsdkcallback.h"
#include "rtmsdkcallback.h"

#include <glog/logging.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records every call as "name(arg,arg)" with the thread it came on.
class CallRecorder
{
public:
    // Appends the call and its thread id under one lock, so the n-th entry of calls() and the n-th
    // entry of threads() always describe the same event, even when callbacks arrive on several
    // threads.
    void add(const QString &call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls << call;
        m_threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy taken under the lock, so a test can inspect it while events are still being
    // added.
    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Calls whose name starts with prefix.
    QStringList calls(const QString &prefix) const
    {
        QStringList out;
        // calls() takes the lock once and copies the list; the filtering then runs on that copy
        // without holding the lock.
        for (const QString &call : calls()) {
            if (call.startsWith(prefix))
                out << call;
        }
        return out;
    }
    // Same order and length as calls(), for tests that check which thread an event came on.
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    // Empties both lists together so they stay aligned; a test uses this to start a new phase and
    // compare only the events that follow.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_threads.clear();
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    QStringList m_calls;
    std::vector<std::thread::id> m_threads;
};

// A null pointer becomes "<null>", so a recorded call tells a null argument apart from an empty
// string, which prints as nothing between the commas.
inline QString str(const char *text)
{
    return text ? QString::fromUtf8(text) : QStringLiteral("<null>");
}
// Spells booleans as words, so expected strings read "onMicMute(c_1001_0,true)" rather than "1".
inline QString b(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Implements every RTC event so the class can be instantiated; each override only records the
// event, and a few also keep data or call a hook.
class RecordingRtcCallback final : public rtcSdkCallback, public CallRecorder
{
public:
    ~RecordingRtcCallback() = default;
    void onLastmileQuality(int q) override { add(QString("onLastmileQuality(%1)").arg(q)); }
    // The lists are stored under their own mutex before the call is recorded, so a test that has
    // already seen "onEnumDevice(...)" in calls() can read the complete lists.
    void onEnumDevice(std::vector<DeviceInfo> mics, std::vector<DeviceInfo> spks,
                      std::vector<DeviceInfo> cams) override
    {
        {
            std::lock_guard<std::mutex> lock(m_deviceMutex);
            microphones = mics;
            speakers = spks;
            cameras = cams;
        }
        add(QString("onEnumDevice(%1,%2,%3)").arg(mics.size()).arg(spks.size()).arg(cams.size()));
    }
    // Events without an assertion are still recorded by name, without arguments, so any unexpected
    // call appears in calls().
    void unusedEvent2() override { add("unusedEvent2()"); }
    void unusedEvent3() override { add("unusedEvent3()"); }
    void onRequestToken() override { add("onRequestToken()"); }
    void onTokenPrivilegeWillExpire(const char *token) override
    {
        add(QString("onTokenPrivilegeWillExpire(%1)").arg(str(token)));
    }
    void onJoinChannelSuccess(const char *channel, unsigned int uid) override
    {
        add(QString("onJoinChannelSuccess(%1,%2)").arg(str(channel)).arg(uid));
    }
    void unusedEvent7(int, int) override { add("unusedEvent7()"); }
    void onLeaveChannel(unsigned int duration) override { add(QString("onLeaveChannel(%1)").arg(duration)); }
    void unusedEvent9() override { add("unusedEvent9()"); }
    void onFirstLocalVideoFrame(int w, int h) override
    {
        add(QString("onFirstLocalVideoFrame(%1,%2)").arg(w).arg(h));
    }
    void onLocalAudioStateChanged(int s, int e) override
    {
        add(QString("onLocalAudioStateChanged(%1,%2)").arg(s).arg(e));
    }
    void onLocalVideoStateChanged(int s, int e) override
    {
        add(QString("onLocalVideoStateChanged(%1,%2)").arg(s).arg(e));
    }
    void onAudioDeviceStateChanged(const char *id, int t, int s) override
    {
        add(QString("onAudioDeviceStateChanged(%1,%2,%3)").arg(str(id)).arg(t).arg(s));
    }
    void onVideoDeviceStateChanged(const char *id, int t, int s) override
    {
        add(QString("onVideoDeviceStateChanged(%1,%2,%3)").arg(str(id)).arg(t).arg(s));
    }
    void unusedEvent15(int) override { add("unusedEvent15()"); }
    void onConnectionLost() override { add("onConnectionLost()"); }
    void onConnectionStateChanged(int s, int r) override
    {
        add(QString("onConnectionStateChanged(%1,%2)").arg(s).arg(r));
    }
    void onClientRoleChanged(int o, int n) override
    {
        add(QString("onClientRoleChanged(%1,%2)").arg(o).arg(n));
    }
    void onUserJoined(unsigned int uid) override { add(QString("onUserJoined(%1)").arg(uid)); }
    void onUserOffline(unsigned int uid, int r) override
    {
        add(QString("onUserOffline(%1,%2)").arg(uid).arg(r));
    }
    void unusedEvent21() override { add("unusedEvent21()"); }
    void unusedEvent22(int, int, int) override { add("unusedEvent22()"); }
    void onRemoteAudioStateChanged(unsigned int uid, int s, int r) override
    {
        add(QString("onRemoteAudioStateChanged(%1,%2,%3)").arg(uid).arg(s).arg(r));
        // The hook runs after the event is recorded and on the thread that delivered the event; an
        // empty std::function is skipped.
        if (onRemoteAudio)
            onRemoteAudio(uid);
    }
    void onRemoteVideoStateChanged(unsigned int uid, int s, int r) override
    {
        add(QString("onRemoteVideoStateChanged(%1,%2,%3)").arg(uid).arg(s).arg(r));
        if (onRemoteVideo)
            onRemoteVideo(uid, s);
    }
    void onUserMuteAudio(unsigned int uid, bool m) override
    {
        add(QString("onUserMuteAudio(%1,%2)").arg(uid).arg(b(m)));
    }
    void onUserMuteVideo(unsigned int uid, bool m) override
    {
        add(QString("onUserMuteVideo(%1,%2)").arg(uid).arg(b(m)));
    }
    void unusedEvent27(int, int, int, int) override { add("unusedEvent27()"); }
    void onNetworkQuality(unsigned int uid, int tx, int rx) override
    {
        add(QString("onNetworkQuality(%1,%2,%3)").arg(uid).arg(tx).arg(rx));
    }
    void onRtcStats(unsigned int d, double app, double total) override
    {
        add(QString("onRtcStats(%1,%2,%3)").arg(d).arg(app).arg(total));
    }
    void unusedEvent30() override { add("unusedEvent30()"); }
    void unusedEvent31() override { add("unusedEvent31()"); }
    void unusedEvent32() override { add("unusedEvent32()"); }
    void unusedEvent33() override { add("unusedEvent33()"); }
    // The buffer is read with its explicit size as Latin-1, so it does not need a terminating NUL,
    // any embedded NULs are kept, and each byte maps to one character.
    void onMetadataReceived(const unsigned char *buffer, unsigned int size) override
    {
        add(QString("onMetadataReceived(%1)")
                .arg(QString::fromLatin1(reinterpret_cast<const char *>(buffer), int(size))));
    }

    // Guards only the three device lists below; the recorded calls have their own lock in
    // CallRecorder.
    std::mutex m_deviceMutex;
    std::vector<DeviceInfo> microphones, speakers, cameras;
    // Lets a test act on the event thread the way a host does (binding video from the callback).
    std::function<void(unsigned int uid, int state)> onRemoteVideo;
    // Set by a test before events start; the hook is called without holding any lock.
    std::function<void(unsigned int uid)> onRemoteAudio;
};

// Implements every RTM event and records each one; onLoginSuccess runs a hook, and onRecvHomeWork
// also keeps the raw text.
class RecordingRtmCallback final : public rtmSdkCallback, public CallRecorder
{
public:
    ~RecordingRtmCallback() = default;
    // Recording happens first, so the hook can rely on "onLoginSuccess()" already being present in
    // calls().
    void onLoginSuccess() override
    {
        add("onLoginSuccess()");
        if (afterLoginSuccess)
            afterLoginSuccess();
    }
    void onLoginFailure(int c) override { add(QString("onLoginFailure(%1)").arg(c)); }
    void onLogout(int c) override { add(QString("onLogout(%1)").arg(c)); }
    void onConnectionStateChanged(int s, int r) override
    {
        add(QString("onConnectionStateChanged(%1,%2)").arg(s).arg(r));
    }
    void onChannelJoinSuccess() override { add("onChannelJoinSuccess()"); }
    void onChannelJoinFailure(int c) override { add(QString("onChannelJoinFailure(%1)").arg(c)); }
    void onChannelLeave(int c) override { add(QString("onChannelLeave(%1)").arg(c)); }
    void onMemberJoined() override { add("onMemberJoined()"); }
    void onMemberLeft() override { add("onMemberLeft()"); }
    void onMemberCountUpdated(int c) override { add(QString("onMemberCountUpdated(%1)").arg(c)); }
    void onGetMembers() override { add("onGetMembers()"); }
    void onHandsUpSucceed() override { add("onHandsUpSucceed()"); }
    void onHandsUpFailure() override { add("onHandsUpFailure()"); }
    void onCancelHandsUpSucceed() override { add("onCancelHandsUpSucceed()"); }
    void onCancelHandsUpFailure() override { add("onCancelHandsUpFailure()"); }
    void onConnectChatSucceed(bool p) override { add(QString("onConnectChatSucceed(%1)").arg(b(p))); }
    void onConnectChatFailure(bool p) override { add(QString("onConnectChatFailure(%1)").arg(b(p))); }
    void onDisconnectChatSucceed() override { add("onDisconnectChatSucceed()"); }
    void onDisconnectChatFailure() override { add("onDisconnectChatFailure()"); }
    void onRejectChatSucceed() override { add("onRejectChatSucceed()"); }
    void onRejectChatFailure() override { add("onRejectChatFailure()"); }
    void onSingleLinkMicrophone(int v, const char *i) override
    {
        add(QString("onSingleLinkMicrophone(%1,%2)").arg(v).arg(str(i)));
    }
    void onSingleTeacherCancelLink() override { add("onSingleTeacherCancelLink()"); }
    void onTeacherHangUp(const char *u, const char *i) override
    {
        // The multi-argument arg() fills %1 and %2 in one pass, so a '%' inside the first text is
        // not substituted again by the second.
        add(QString("onTeacherHangUp(%1,%2)").arg(str(u), str(i)));
    }
    void onVideoSwitch(bool off) override { add(QString("onVideoSwitch(%1)").arg(b(off))); }
    void onMicMute(const char *u, bool off) override { add(QString("onMicMute(%1,%2)").arg(str(u), b(off))); }
    void onMultipleLinkMicrophone(int v, int t) override
    {
        add(QString("onMultipleLinkMicrophone(%1,%2)").arg(v).arg(t));
    }
    void onMultipleLinkTeacherAgreeOnself(int v, const char *i) override
    {
        add(QString("onMultipleLinkTeacherAgreeOnself(%1,%2)").arg(v).arg(str(i)));
    }
    void onMultipleLinkTeacherAgreeOther(int v, const char *uid, const char *u, const char *a,
                                         const char *n) override
    {
        add(QString("onMultipleLinkTeacherAgreeOther(%1,%2,%3,%4,%5)")
                .arg(v)
                .arg(str(uid), str(u), str(a), str(n)));
    }
    void onMultipleLinkTeacherHangup() override { add("onMultipleLinkTeacherHangup()"); }
    void onSingleTeacherConnectOther(int v, const char *s, const char *u, const char *a,
                                     const char *n) override
    {
        add(QString("onSingleTeacherConnectOther(%1,%2,%3,%4,%5)")
                .arg(v)
                .arg(str(s), str(u), str(a), str(n)));
    }
    void onRecvHomeWork(const char *text) override
    {
        {
            std::lock_guard<std::mutex> lock(m_textMutex);
            // A null text is stored as an empty string here, while the recorded call shows
            // "<null>"; tests that compare raw bytes use this vector.
            homeWorkTexts.push_back(text ? text : "");
        }
        add(QString("onRecvHomeWork(%1)").arg(str(text)));
    }

    std::mutex m_textMutex;
    std::vector<std::string> homeWorkTexts; // byte for byte
    // Optional hook for a test that must act right after login on the event thread.
    std::function<void()> afterLoginSuccess;
};

// Collects the library's log lines.
class LogCapture : public google::LogSink
{
public:
    // One captured log line: its glog severity and the message body, without the prefix glog adds.
    struct Line
    {
        google::LogSeverity severity;
        QString text;
    };

    // Registration lasts as long as the object, so a LogCapture must be created before the action
    // whose lines it should catch and must outlive it.
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    // glog calls this for each message on the logging thread; only the severity and the body,
    // decoded as UTF-8 using the given length, are kept.
    void send(google::LogSeverity severity, const char *, const char *, int, const google::LogMessageTime &,
              const char *message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({severity, QString::fromUtf8(message, int(length))});
    }

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Copies the lines under the lock once, then drops the severities, so tests can compare the
    // exact sequence of line texts.
    QStringList texts() const
    {
        QStringList out;
        for (const Line &line : lines())
            out << line.text;
        return out;
    }
    // Substring match; the default severity of -1 accepts any level, while a value such as
    // GLOG_INFO also requires that exact level.
    bool contains(const QString &text, google::LogSeverity severity = -1) const
    {
        for (const Line &line : lines()) {
            if (line.text.contains(text) && (severity < 0 || line.severity == severity))
                return true;
        }
        return false;
    }
    // Lets a test ignore lines written before the step it is checking.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Starts glog the way a host does, writing no files, so the library leaves it alone.
inline void startHostLogging(const char *name)
{
    // Returns at once if logging is already initialised, so several test cases, or a host that
    // initialised glog first, can call this more than once.
    if (google::IsGoogleLoggingInitialized())
        return;
    google::InitGoogleLogging(name);
    // Setting an empty destination for every severity turns off glog's log files.
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
    // Only FATAL messages reach stderr, which keeps test output quiet; LogSinks such as LogCapture
    // still receive every line.
    FLAGS_stderrthreshold = google::GLOG_FATAL;
}
