#pragma once

// A broker per test case on a free loopback port, for the application id "app-1", with the lesson's
// participants admitted to its channel "class-1" (the teacher's users as its teacher), and the
// stand-in SDKs pointed at it through VANTREL_BROKER. Plain, or TLS with the kit's own CA
// (VANTREL_BROKER_CA).

#include "brokerkit.h"
#include "mqttlink.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

struct BrokerFixture
{
    QTemporaryDir dir;
    std::unique_ptr<vantrel::broker::Broker> broker;

    bool start(vantrel::broker::Broker::Transport transport = vantrel::broker::Broker::Transport::Plain)
    {
        broker = std::make_unique<vantrel::broker::Broker>(dir.path().toStdString(), 0, transport);
        if (!broker->setAppId("app-1"))
            return false;
        const char channel[] = "class-1";
        const std::vector<std::tuple<std::string, std::string, bool>> users = {
            {"1001", "pupil-token", false},
            {"2002", "teacher-token", true},
            {"3003", "classmate-token", false},
            {vantrel::broker::rtcUser(1001), "pupil-rtc", false},
            {vantrel::broker::rtcUser(2002), "teacher-rtc", true},
            {vantrel::broker::rtcUser(2003), "courseware-rtc", true},
            {vantrel::broker::rtcUser(3003), "classmate-rtc", false},
        };
        for (const auto &[user, token, teacher] : users) {
            if (!broker->admit(user, token) || !broker->grant(user, channel, teacher))
                return false;
        }
        // A pupil of another lesson.
        if (!broker->admit("4004", "other-lesson-token") || !broker->grant("4004", "class-2"))
            return false;
        broker->admitUnrestricted("intruder", "intruder-token");
        if (!broker->start()) {
            qWarning("%s", broker->lastError().c_str());
            return false;
        }
        qputenv("VANTREL_BROKER", broker->address().c_str());
        if (!broker->caFile().empty())
            qputenv("VANTREL_BROKER_CA", broker->caFile().c_str());
        return true;
    }
    void stop()
    {
        if (broker)
            broker->stop();
        qunsetenv("VANTREL_BROKER");
        qunsetenv("VANTREL_BROKER_CA");
    }
};

// A CA of another key with the same name as the kit's, in dir: what a broker that is not ours
// would be signed by. Empty when openssl could not make it.
inline QString makeForeignCa(const QTemporaryDir &dir)
{
    const QString ca = dir.filePath("foreign.crt");
    const int status = QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                                     dir.filePath("foreign.key"), "-out", ca, "-days", "1",
                                                     "-subj", "/CN=Vantrel classroom test CA"});
    return status == 0 ? ca : QString();
}

// A bare MQTT client (not a stand-in service): forged and hostile publishes, floods.
class RawClient : public vantrel::mqtt::Link::Handler
{
public:
    // clientId empty: a secret one of the link's own.
    RawClient(const std::string &address, const std::string &user, const std::string &token,
              const std::string &clientId = std::string(), unsigned maxPacketSize = 0)
    {
        vantrel::mqtt::Link::Options options;
        options.clientId = clientId;
        if (maxPacketSize)
            options.maxPacketSize = maxPacketSize;
        vantrel::mqtt::parseAddress(address, options.address);
        options.username = user;
        options.password = token;
        link = std::make_unique<vantrel::mqtt::Link>(options, this);
        link->start();
    }
    ~RawClient() override { link->stop(); }

    void onConnected(bool) override
    {
        connected = true;
        ++connects;
    }
    void onRefused(int code) override { refused = code; }
    void onConnectionLost() override
    {
        connected = false;
        ++losses;
    }
    void onMessage(const vantrel::mqtt::Message &message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message.topic);
        payloads.push_back(message.payload);
    }
    bool receivedTopic(const std::string &topic)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(received.begin(), received.end(), topic) != received.end();
    }
    void onPublishResult(long long token, int reasonCode) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        results[token] = reasonCode;
    }
    int result(long long token)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = results.find(token);
        return it == results.end() ? -1000 : it->second;
    }

    std::unique_ptr<vantrel::mqtt::Link> link;
    std::atomic<bool> connected{false};
    std::atomic<int> connects{0}, losses{0}, refused{-1};
    std::mutex mutex;
    std::map<long long, int> results;
    std::vector<std::string> received;
    std::vector<std::string> payloads;
};
