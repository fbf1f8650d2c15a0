#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

// What a stand-in SDK's test endpoints read and script: the log of the calls it was asked, and the
// results scripted for its operations. Shared by the RTC and RTM stand-ins (header only). Not locked
// itself: each stand-in keeps it under its registry's mutex, beside the rest of its test state.
namespace sdkcommon {

// Call: the stand-in's test::Call, with the members name and args.
template <typename Call> class CallRegistry
{
public:
    // byteLimit: the log keeps the most recent calls up to this many bytes of names and arguments
    // (the newest call always stays); 0 keeps every call.
    explicit CallRegistry(size_t byteLimit = 0) : m_byteLimit(byteLimit) {}

    // Logs the call and answers its scripted result (0 when none).
    int record(std::string name, std::string args)
    {
        m_calls.push_back(Call{std::move(name), std::move(args)});
        m_bytes += m_calls.back().name.size() + m_calls.back().args.size();
        while (m_byteLimit && m_bytes > m_byteLimit && m_calls.size() > 1) {
            m_bytes -= m_calls.front().name.size() + m_calls.front().args.size();
            m_calls.pop_front();
        }
        return result(m_calls.back().name);
    }
    int result(const std::string &operation) const
    {
        auto it = m_results.find(operation);
        return it == m_results.end() ? 0 : it->second;
    }
    // 0 removes the operation's result.
    void setResult(const std::string &operation, int code)
    {
        if (code == 0)
            m_results.erase(operation);
        else
            m_results[operation] = code;
    }
    std::vector<Call> calls() const { return std::vector<Call>(m_calls.begin(), m_calls.end()); }
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (const Call &call : m_calls)
            names.push_back(call.name);
        return names;
    }
    void clearCalls()
    {
        m_calls.clear();
        m_bytes = 0;
    }
    // The log and every scripted result.
    void clear()
    {
        clearCalls();
        m_results.clear();
    }

private:
    std::deque<Call> m_calls;
    size_t m_bytes = 0;
    size_t m_byteLimit;
    std::map<std::string, int> m_results;
};

} // namespace sdkcommon
