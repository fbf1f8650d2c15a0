#pragma once

// One MQTT 5 connection to the classroom broker, shared by the stand-in SDKs, the broker kit, tests
// and benchmarks. It connects on its own thread, retries while the broker is away and reconnects
// after a loss, also when the broker ends the connection with a DISCONNECT (its node drained or
// busy, a keep-alive timeout); it gives up only when stopped or disconnected, refused in the CONNACK,
// or told that another connection took its session over. It reports through a Handler on that
// thread. No attempt waits on the network for long: one the broker does not answer is given up and
// tried anew. The pause before a new attempt starts at a second and doubles with every attempt that
// fails, a connection that the broker ends soon after accepting it included, up to a cap; each is
// lengthened at random by up to a fifth, so that the pupils a broker node drops together do not
// come back together. Only a connection that stayed up starts the pauses afresh. Nothing here is
// specific to one broker: plain MQTT 5 (retained messages, will, "no local", QoS 1 reason codes).

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

namespace vantrel::mqtt {

struct Address
{
    std::string host;
    int port = 0;
    bool tls = false;
};

// "host:port", "[v6]:port", each optionally after "mqtt://" (plain) or "mqtts://" (TLS with the
// broker's certificate verified); false for anything else.
bool parseAddress(const std::string &text, Address &out);

// The broker the classroom runs on, from the environment variable VANTREL_BROKER ("host:port" or
// "mqtts://host:port"); empty when unset, which keeps the services on the in-process loopback.
std::string configuredBroker();
// The CA certificate file a TLS link trusts, from VANTREL_BROKER_CA; empty for the system's CAs.
std::string configuredBrokerCa();

// Whether host names this machine (127.0.0.0/8, ::1, localhost): a plain link elsewhere is logged.
bool loopbackHost(const std::string &host);

// bytes random bytes from the system's generator, as lower-case hex: client ids and tokens.
std::string randomHex(size_t bytes);

// A topic level must not be empty, hold a wildcard or a separator, and stays short.
bool validLevel(const std::string &level);
// The topic split at '/'.
std::vector<std::string> splitTopic(const std::string &topic);

// MQTT 5 reason codes the users of a link look at.
enum ReasonCode
{
    RC_SUCCESS = 0,
    RC_NO_MATCHING_SUBSCRIBERS = 16,
    RC_BAD_USERNAME_OR_PASSWORD = 134,
    RC_NOT_AUTHORIZED = 135,
    RC_CONNECTION_LOST = -1, // not MQTT: the connection went before the acknowledgement came
};

struct Message
{
    std::string topic;
    std::string payload;
    bool retained = false; // delivered because it was retained when we subscribed
};

class Link
{
public:
    struct Options
    {
        Address address;
        // Empty: a random one of 128 bits. A client id is never published, so that nobody can
        // connect with it and take the connection over.
        std::string clientId;
        std::string username;
        std::string password;
        std::string willTopic; // empty: no will
        std::string willPayload;
        bool willRetain = true;
        int keepAliveSeconds = 10;
        // Largest packet we accept, announced in the connect: a broker drops bigger ones for us
        // instead of sending them, and one that sends them anyway has them refused uncopied.
        unsigned maxPacketSize = 64 * 1024 + 1024;
        // With address.tls: the CA file that signs the broker's certificate; empty for the system's.
        std::string caFile;
        // The pause before the first new attempt (100 ms at least); it doubles with every attempt in
        // a row that fails (not answered, refused by the network, or a connection ended within
        // stableMs) up to retryMaxMs. A broker that takes connections and ends them at once
        // (connection rate exceeded, busy, not authorized) is thus asked less and less often.
        int retryMs = 1000;
        int retryMaxMs = 16000;
        // A connection that lasted this long was a good one: the pause after its loss is retryMs.
        int stableMs = 30000;
        // Gives the part of a fifth by which the next pause is lengthened, from 0 to 1; called on
        // the link's thread. Empty: a random part, which spreads the returns of the pupils that one
        // broker node dropped.
        std::function<double()> retrySpread;
    };

    // Called on the link's thread, one at a time. A handler may publish, subscribe and call
    // disconnect() but never stop().
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // CONNACK accepted; first is true only for the first connection of this link.
        virtual void onConnected(bool first) = 0;
        // CONNACK refused (reason code); the link stops and does not retry.
        virtual void onRefused(int reasonCode) = 0;
        // The connection failed or went away, also by the broker's DISCONNECT; the link keeps
        // retrying. Reported once per outage; never after our own disconnect(), stop() or a
        // refusal.
        virtual void onConnectionLost() = 0;
        // The broker ended the connection because another one took the session over: the link
        // has ended and does not retry, as the two would take the session from each other for
        // ever. Reported instead of a loss; by default as one.
        virtual void onTakenOver() { onConnectionLost(); }
        virtual void onMessage(const Message &message) = 0;
        // The outcome of a publish that carried a token: an MQTT reason code or RC_CONNECTION_LOST.
        virtual void onPublishResult(long long token, int reasonCode) {}
    };

    Link(Options options, Handler *handler);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    void start();
    // Ends the connection (no will) and the thread; afterwards the handler is never called again.
    // What was published last is acknowledged before the DISCONNECT goes (a second at most).
    // Returns within a few seconds whatever the network does. Not from the handler.
    void stop();
    // Ends the connection without a will and stops retrying; for use inside the handler.
    void disconnect();

    bool connected() const;
    // 0 when the request was queued. With a token the result comes through onPublishResult (QoS 1).
    int publish(const std::string &topic, const std::string &payload, int qos, bool retain,
                long long token = 0);
    // retainAsPublished: a message published retained keeps its flag when it comes live, too.
    int subscribe(const std::string &pattern, int qos, bool noLocal, bool retainAsPublished = false);
    int unsubscribe(const std::string &pattern);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace vantrel::mqtt
