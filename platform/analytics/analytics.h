#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The usage-analytics SDK of the program. This one sends nothing: every record (the SDK set-up, each
// tracked event with its properties, the shut-down) is kept in memory until Flush appends it as one
// JSON line to the staging file named at Init. All texts are UTF-8.
namespace analytics {

namespace utils {

// An ordered set of named values; setting a key again replaces its value in place.
class ObjectNode
{
public:
    using Value = std::variant<std::string, bool, std::int64_t>;

    void SetString(const std::string &key, const std::string &value);
    void SetBool(const std::string &key, bool value);
    void SetNumber(const std::string &key, std::int64_t value);

    const std::vector<std::pair<std::string, Value>> &values() const { return m_values; }

private:
    void set(const std::string &key, Value value);
    std::vector<std::pair<std::string, Value>> m_values;
};

} // namespace utils

// The properties of one event, or the super properties added to every event.
class PropertiesNode : public utils::ObjectNode
{
};

class Sdk
{
public:
    // Starts the SDK: records go to stagingFile (relative to the working directory when not absolute)
    // and are tagged with serverUrl and distinctId. isLoginId says whether distinctId is a login
    // identity; once maxStagingRecords records are pending, they are flushed. Returns false when
    // the staging file is not usable; the records are then kept until a Flush succeeds.
    static bool Init(const std::string &stagingFile, const std::string &serverUrl,
                     const std::string &distinctId, bool isLoginId, int maxStagingRecords);
    // Echo every record to standard error as it is made.
    static void EnableLog(bool enable);
    // Properties added to every later event (an event's own properties win on equal keys).
    static void RegisterSuperProperties(const PropertiesNode &properties);
    // Records an event. Returns false when the SDK is not initialised or the name is empty.
    static bool Track(const std::string &eventName, const PropertiesNode &properties);
    // Appends the pending records to the staging file. Returns whether they were all written; on
    // failure they stay pending.
    static bool Flush();
    // Records the shut-down, flushes and forgets the set-up. A later Init starts again.
    static void Shutdown();

    static bool isInitialised();
};

} // namespace analytics
