#pragma once

// A broker per test case on a free loopback port, with the lesson's participants admitted, and the
// stand-in SDKs pointed at it through VANTREL_BROKER.

#include "brokerkit.h"
#include "mqttlink.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

struct BrokerFixture
{
    QTemporaryDir dir;
    std::unique_ptr<vantrel::broker::Broker> broker;

    bool start()
    {
        broker = std::make_unique<vantrel::broker::Broker>(dir.path().toStdString());
        broker->admit("1001", "pupil-token");
        broker->admit("2002", "teacher-token");
        broker->admit("3003", "classmate-token");
        broker->admit(vantrel::broker::rtcUser(1001), "pupil-rtc");
        broker->admit(vantrel::broker::rtcUser(2002), "teacher-rtc");
        broker->admit(vantrel::broker::rtcUser(2003), "courseware-rtc");
        broker->admit(vantrel::broker::rtcUser(3003), "classmate-rtc");
        broker->admitUnrestricted("intruder", "intruder-token");
        if (!broker->start()) {
            qWarning("%s", broker->lastError().c_str());
            return false;
        }
        qputenv("VANTREL_BROKER", broker->address().c_str());
        return true;
    }
    void stop()
    {
        if (broker)
            broker->stop();
        qunsetenv("VANTREL_BROKER");
    }
};

// A bare MQTT client (not a stand-in service): forged and hostile publishes, floods.
class RawClient : public vantrel::mqtt::Link::Handler
{
public:
    RawClient(const std::string &address, const std::string &user, const std::string &token)
    {
        vantrel::mqtt::Link::Options options;
        vantrel::mqtt::parseAddress(address, options.address);
        options.clientId = "raw-" + user;
        options.username = user;
        options.password = token;
        link = std::make_unique<vantrel::mqtt::Link>(options, this);
        link->start();
    }
    ~RawClient() override { link->stop(); }

    void onConnected(bool) override { connected = true; }
    void onRefused(int) override {}
    void onConnectionLost() override {}
    void onMessage(const vantrel::mqtt::Message &message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message.topic);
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
    std::mutex mutex;
    std::map<long long, int> results;
    std::vector<std::string> received;
};
