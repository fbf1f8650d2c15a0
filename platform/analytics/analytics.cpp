/*
 * Keeps analytics records as JSON lines in one process-wide state guarded by a single mutex, and
 * appends them to a staging file. Init, Track and Shutdown each build one JSON object with a
 * rapidjson writer and pass it to addRecord, which queues it and flushes once the configured count
 * is reached; Flush and Shutdown write the queue out. Track merges the registered super properties
 * with the event's own before writing them. Properties registered before Init are lost, because
 * Init clears them.
 */
#include "analytics.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace analytics {

namespace utils {

// Searches linearly so keys keep their first insertion order: setting a=1, b=2, then a=3 leaves
// [(a,3),(b,2)], and the JSON output follows that order.
void ObjectNode::set(const std::string &key, Value value)
{
    for (auto &entry : m_values) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_values.emplace_back(key, std::move(value));
}

void ObjectNode::SetString(const std::string &key, const std::string &value)
{
    set(key, value);
}

void ObjectNode::SetBool(const std::string &key, bool value)
{
    set(key, value);
}

void ObjectNode::SetNumber(const std::string &key, std::int64_t value)
{
    set(key, value);
}

} // namespace utils

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Every field is read and written only with mutex held; pending holds finished JSON lines not yet
// appended to the staging file.
struct State
{
    std::mutex mutex;
    bool initialised = false;
    bool log = false;
    std::string stagingFile;
    std::string serverUrl;
    std::string distinctId;
    bool isLoginId = false;
    int maxStagingRecords = 0;
    PropertiesNode superProperties;
    std::vector<std::string> pending;
};

State &state()
{
    // A function-local static is constructed once, on first use and in a thread-safe way, so no
    // call depends on the order of static initialisation.
    static State s;
    return s;
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    // Wall-clock milliseconds since the Unix epoch, not a monotonic clock.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void writeString(Writer &w, const std::string &s)
{
    // Passing the length keeps any embedded NUL bytes instead of cutting the string at the first
    // one.
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void writeValue(Writer &w, const utils::ObjectNode::Value &v)
{
    // The variant holds exactly one of three alternatives, so once string and bool are ruled out
    // the int64 read cannot throw.
    if (const auto *s = std::get_if<std::string>(&v))
        writeString(w, *s);
    else if (const auto *b = std::get_if<bool>(&v))
        w.Bool(*b);
    else
        w.Int64(std::get<std::int64_t>(v));
}

// Called with the mutex held.
bool flushLocked(State &s)
{
    // An empty queue counts as flushed even when no staging file was named.
    if (s.pending.empty())
        return true;
    if (s.stagingFile.empty())
        return false;
    // Append mode keeps the records of earlier runs and flushes; each record becomes one line.
    FILE *f = std::fopen(s.stagingFile.c_str(), "a");
    if (!f)
        return false;
    size_t written = 0;
    for (const std::string &line : s.pending) {
        if (std::fputs(line.c_str(), f) < 0 || std::fputc('\n', f) == EOF)
            break;
        ++written;
    }
    const bool closed = std::fclose(f) == 0;
    if (written == s.pending.size() && closed) {
        s.pending.clear();
        return true;
    }
    // What the stream may have half-written stays pending; a repeated line is better than a lost one.
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(written));
    return false;
}

void addRecord(State &s, std::string line)
{
    if (s.log)
        std::fprintf(stderr, "analytics: %s\n", line.c_str());
    s.pending.push_back(std::move(line));
    // A maxStagingRecords of zero or less turns automatic flushing off, so records wait for Flush
    // or Shutdown. With 3, the third queued record triggers the write. A failed flush here is not
    // reported; the records stay queued and the next record tries again.
    if (s.maxStagingRecords > 0 && static_cast<int>(s.pending.size()) >= s.maxStagingRecords)
        flushLocked(s);
}

} // namespace

bool Sdk::Init(const std::string &stagingFile, const std::string &serverUrl, const std::string &distinctId,
               bool isLoginId, int maxStagingRecords)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialised = true;
    s.stagingFile = stagingFile;
    s.serverUrl = serverUrl;
    s.distinctId = distinctId;
    s.isLoginId = isLoginId;
    s.maxStagingRecords = maxStagingRecords;
    // Super properties registered before Init are cleared here.
    s.superProperties = PropertiesNode();

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("type");
    w.String("init");
    w.Key("time");
    w.Int64(nowMs());
    w.Key("server_url");
    writeString(w, serverUrl);
    w.Key("distinct_id");
    writeString(w, distinctId);
    w.Key("is_login_id");
    w.Bool(isLoginId);
    w.Key("max_staging_records");
    w.Int(maxStagingRecords);
    w.EndObject();
    // The init record is queued even when the probe below fails, so it is written once a later
    // flush finds the file usable.
    addRecord(s, buffer.GetString());

    // Opening in append mode creates the file if needed without truncating earlier records.
    FILE *probe = stagingFile.empty() ? nullptr : std::fopen(stagingFile.c_str(), "a");
    if (!probe)
        return false;
    std::fclose(probe);
    return true;
}

void Sdk::EnableLog(bool enable)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log = enable;
}

void Sdk::RegisterSuperProperties(const PropertiesNode &properties)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto &entry : properties.values()) {
        if (const auto *str = std::get_if<std::string>(&entry.second))
            s.superProperties.SetString(entry.first, *str);
        else if (const auto *b = std::get_if<bool>(&entry.second))
            s.superProperties.SetBool(entry.first, *b);
        else
            s.superProperties.SetNumber(entry.first, std::get<std::int64_t>(entry.second));
    }
}

bool Sdk::Track(const std::string &eventName, const PropertiesNode &properties)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised || eventName.empty())
        return false;

    // Starts from the super properties so their keys come first; the event's own values then
    // replace equal keys in place, e.g. super {os:"x"} plus own {os:"y", n:1} gives {os:"y", n:1}.
    PropertiesNode merged = s.superProperties;
    for (const auto &entry : properties.values()) {
        if (const auto *str = std::get_if<std::string>(&entry.second))
            merged.SetString(entry.first, *str);
        else if (const auto *b = std::get_if<bool>(&entry.second))
            merged.SetBool(entry.first, *b);
        else
            merged.SetNumber(entry.first, std::get<std::int64_t>(entry.second));
    }

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("type");
    w.String("track");
    w.Key("event");
    writeString(w, eventName);
    w.Key("time");
    w.Int64(nowMs());
    w.Key("distinct_id");
    writeString(w, s.distinctId);
    w.Key("server_url");
    writeString(w, s.serverUrl);
    w.Key("properties");
    w.StartObject();
    for (const auto &entry : merged.values()) {
        writeString(w, entry.first);
        writeValue(w, entry.second);
    }
    w.EndObject();
    w.EndObject();
    addRecord(s, buffer.GetString());
    return true;
}

bool Sdk::Flush()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return flushLocked(s);
}

void Sdk::Shutdown()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A second Shutdown does nothing, so records that a failed flush left queued wait for an
    // explicit Flush.
    if (!s.initialised)
        return;
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("type");
    w.String("shutdown");
    w.Key("time");
    w.Int64(nowMs());
    w.EndObject();
    addRecord(s, buffer.GetString());
    flushLocked(s);
    // Track refuses events from here until the next Init.
    s.initialised = false;
    s.superProperties = PropertiesNode();
}

bool Sdk::isInitialised()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initialised;
}

} // namespace analytics
