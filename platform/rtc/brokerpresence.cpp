#include "brokerpresence.h"
#include "brokerlog.h"
#include "rtcsdk.h"

#include <chrono>
#include <cstdio>

namespace rtcsdk {

namespace {

long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "rtc-<uid>" with a uid below 2^31 (the host reads user ids as signed 32-bit numbers).
bool parseSender(const std::string &level, unsigned &uid)
{
    if (level.size() < 5 || level.size() > 14 || level.compare(0, 4, "rtc-") != 0)
        return false;
    unsigned long long value = 0;
    for (size_t i = 4; i < level.size(); ++i) {
        if (level[i] < '0' || level[i] > '9')
            return false;
        value = value * 10 + unsigned(level[i] - '0');
    }
    if (value == 0 || value > 0x7fffffffULL)
        return false;
    uid = unsigned(value);
    return true;
}

bool parseRecord(const std::string &payload, int &role, bool &ve, bool &vm, bool &ae, bool &am)
{
    // Exactly "v1 r a b c d" with single digits.
    if (payload.size() != 12 || payload.compare(0, 3, "v1 ") != 0)
        return false;
    auto digit = [&](size_t i, int max) {
        char c = payload[i];
        return c >= '0' && c <= char('0' + max) && (i + 1 == payload.size() || payload[i + 1] == ' ');
    };
    if (!digit(3, 2) || payload[3] == '0' || !digit(5, 1) || !digit(7, 1) || !digit(9, 1) || !digit(11, 1))
        return false;
    role = payload[3] - '0';
    ve = payload[5] == '1';
    vm = payload[7] == '1';
    ae = payload[9] == '1';
    am = payload[11] == '1';
    return true;
}

} // namespace

BrokerPresence::BrokerPresence(const std::string &broker, const std::string &appId,
                               const std::string &channel, unsigned uid, const std::string &token, Post post)
    : m_base("vantrel/" + appId + "/"), m_uid(uid), m_post(std::move(post))
{
    vantrel::mqtt::Link::Options options;
    vantrel::mqtt::parseAddress(broker, options.address);
    options.username = "rtc-" + std::to_string(uid);
    options.password = token;
    options.willTopic = m_base + "rtc/" + channel + "/" + options.username;
    options.willPayload = "gone";
    m_channelBase = m_base + "rtc/" + channel + "/";
    m_airBase = m_base + "air/" + channel + "/";
    m_link = std::make_unique<vantrel::mqtt::Link>(options, this);
    m_link->start();
}

BrokerPresence::~BrokerPresence()
{
    m_link->stop();
    std::lock_guard<std::mutex> lock(m_remotes->mutex);
    m_remotes->closed = true;
}

std::string BrokerPresence::recordTopic() const
{
    return m_channelBase + "rtc-" + std::to_string(m_uid);
}

std::string BrokerPresence::airTopic() const
{
    return m_airBase + "rtc-" + std::to_string(m_uid);
}

std::string BrokerPresence::payload() const
{
    char text[16];
    std::snprintf(text, sizeof text, "v1 %d %d %d %d %d", m_local.role, m_local.videoEnabled,
                  m_local.videoMuted, m_local.audioEnabled, m_local.audioMuted);
    return text;
}

void BrokerPresence::update(const LocalPresence &presence)
{
    std::lock_guard<std::mutex> order(m_announceMutex);
    std::string text;
    bool wasBroadcaster;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasBroadcaster = m_local.role == 1;
        m_local = presence;
        text = payload();
    }
    // Refused by the broker unless we hold the teacher's right to mark who is on air.
    if (presence.role == 1 && !wasBroadcaster)
        m_link->publish(airTopic(), "1", 1, true);
    m_link->publish(recordTopic(), text, 1, true);
    if (presence.role != 1 && wasBroadcaster)
        m_link->publish(airTopic(), "", 1, true);
}

void BrokerPresence::leave()
{
    {
        // Nothing announced after this: a reconnection's announcement would bring the record back.
        std::lock_guard<std::mutex> order(m_announceMutex);
        bool broadcaster;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            broadcaster = m_local.role == 1;
            m_leaving = true;
        }
        m_link->publish(recordTopic(), "", 1, true);
        if (broadcaster)
            m_link->publish(airTopic(), "", 1, true);
    }
    m_link->stop();
    std::lock_guard<std::mutex> lock(m_remotes->mutex);
    m_remotes->closed = true;
}

int BrokerPresence::roundTripMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link->connected() ? m_roundTripMs : -1;
}

void BrokerPresence::ping()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pingSentUs = nowUs();
    }
    m_link->publish(m_base + "ping/rtc-" + std::to_string(m_uid), "ping", 0, false);
}

void BrokerPresence::onConnected(bool first)
{
    {
        // The state as it is once an update that runs meanwhile has gone out, never one it replaced.
        std::lock_guard<std::mutex> order(m_announceMutex);
        std::string text;
        bool broadcaster;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_leaving)
                return;
            text = payload();
            broadcaster = m_local.role == 1;
        }
        if (broadcaster)
            m_link->publish(airTopic(), "1", 1, true);
        m_link->publish(recordTopic(), text, 1, true);
    }
    m_link->subscribe(m_airBase + "+", 1, false);
    m_link->subscribe(m_channelBase + "+", 1, false);
    m_link->subscribe(m_base + "ping/rtc-" + std::to_string(m_uid), 0, false);
    if (!first)
        m_post([](IRtcEngineEventHandler &h) { h.onConnectionStateChanged(3, 1); });
}

void BrokerPresence::onRefused(int reasonCode)
{
    m_post([](IRtcEngineEventHandler &h) { h.onConnectionStateChanged(5, 8); });
}

void BrokerPresence::onConnectionLost()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_roundTripMs = -1;
    }
    m_post([](IRtcEngineEventHandler &h) {
        h.onConnectionLost();
        h.onConnectionStateChanged(4, 2);
    });
}

void BrokerPresence::onMessage(const vantrel::mqtt::Message &message)
{
    if (message.topic == m_base + "ping/rtc-" + std::to_string(m_uid)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pingSentUs)
            m_roundTripMs = int((nowUs() - m_pingSentUs + 999) / 1000);
        return;
    }
    unsigned uid = 0;
    if (message.topic.compare(0, m_airBase.size(), m_airBase) == 0 &&
        parseSender(message.topic.substr(m_airBase.size()), uid)) {
        if (message.payload.size() > 1) {
            brokerlog::dropped("RTC", message.topic, message.payload.size());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_remotes->mutex);
            if (message.payload == "1")
                m_remotes->onAir.insert(uid);
            else
                m_remotes->onAir.erase(uid);
        }
        if (uid != m_uid)
            changed(uid);
        else if (message.payload.empty())
            restoreOwn(true);
        return;
    }
    if (message.topic.compare(0, m_channelBase.size(), m_channelBase) != 0 ||
        !parseSender(message.topic.substr(m_channelBase.size()), uid)) {
        brokerlog::dropped("RTC", message.topic, message.payload.size());
        return;
    }
    if (uid == m_uid) {
        if (message.payload.empty() || message.payload == "gone")
            restoreOwn(false);
        return;
    }
    Remote now;
    const bool gone = message.payload.empty() || message.payload == "gone";
    if (!gone) {
        if (!parseRecord(message.payload, now.role, now.videoEnabled, now.videoMuted, now.audioEnabled,
                         now.audioMuted)) {
            brokerlog::dropped("RTC", message.topic, message.payload.size());
            return;
        }
        now.present = true;
    }
    now.dropped = message.payload == "gone";
    {
        std::lock_guard<std::mutex> lock(m_remotes->mutex);
        // A will that the broker sends after the user's own clean leave (its connection closed
        // before the disconnect got through) does not make that leave a drop.
        auto it = m_remotes->latest.find(uid);
        if (now.dropped && it != m_remotes->latest.end() && !it->second.present && !it->second.dropped)
            now.dropped = false;
        m_remotes->latest[uid] = now;
    }
    changed(uid);
}

// Our record (or our on-air mark) cleared while we are in the channel: by the will of an earlier
// engine of ours whose connection the broker only now takes for dead (our own before a reconnect, or
// the one a crashed program left), or by such an engine's leave. We are here: the record is ours
// again. Another engine's record never triggers this, so two engines of one user do not take turns.
void BrokerPresence::restoreOwn(bool air)
{
    std::lock_guard<std::mutex> order(m_announceMutex);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_leaving || (air && m_local.role != 1))
            return;
        text = payload();
    }
    if (air)
        m_link->publish(airTopic(), "1", 1, true);
    else
        m_link->publish(recordTopic(), text, 1, true);
}

// One event per user waits at most; it reports whatever the user's state is when it runs.
void BrokerPresence::changed(unsigned uid)
{
    {
        std::lock_guard<std::mutex> lock(m_remotes->mutex);
        if (!m_remotes->scheduled.insert(uid).second)
            return;
    }
    std::shared_ptr<Remotes> remotes = m_remotes;
    m_post([remotes, uid](IRtcEngineEventHandler &h) { report(*remotes, uid, h); });
}

void BrokerPresence::report(Remotes &remotes, unsigned uid, IRtcEngineEventHandler &h)
{
    Remote before, now;
    {
        std::lock_guard<std::mutex> lock(remotes.mutex);
        remotes.scheduled.erase(uid);
        if (remotes.closed)
            return;
        before = remotes.reported[uid];
        auto it = remotes.latest.find(uid);
        if (it != remotes.latest.end())
            now = it->second;
        // A broadcaster's record counts only while the teacher has it on air.
        if (now.role == 1 && !remotes.onAir.count(uid))
            now.role = 2;
        if (now.present) {
            remotes.reported[uid] = now;
        } else {
            remotes.reported.erase(uid);
            remotes.latest.erase(uid);
        }
    }
    const bool wasOn = before.present && before.role == 1;
    const bool isOn = now.present && now.role == 1;
    if (!wasOn && isOn)
        h.onUserJoined(uid, 0);
    if (isOn && (!wasOn || before.videoMuted != now.videoMuted) && (wasOn || now.videoMuted))
        h.onUserMuteVideo(uid, now.videoMuted);
    if (isOn && (!wasOn || before.audioMuted != now.audioMuted) && (wasOn || now.audioMuted))
        h.onUserMuteAudio(uid, now.audioMuted);
    if (before.video() != now.video()) {
        const bool on = now.video();
        h.onRemoteVideoStateChanged(uid, on ? 2 : 0, on ? 6 : (isOn ? 5 : 7), 0);
    }
    if (before.audio() != now.audio()) {
        const bool on = now.audio();
        h.onRemoteAudioStateChanged(uid, on ? 2 : 0, on ? 6 : (isOn ? 5 : 7), 0);
    }
    if (wasOn && !isOn)
        h.onUserOffline(uid, now.present ? 2 : (now.dropped ? 1 : 0));
}

} // namespace rtcsdk
