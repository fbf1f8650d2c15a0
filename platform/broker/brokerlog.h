#pragma once

// Log lines of the stand-ins about what they refused from the broker. Rate limited: a flood of bad
// messages must not become a flood of log lines.

#include <atomic>
#include <cstdio>
#include <string>

namespace brokerlog {

inline void line(const char *what, const std::string &detail)
{
    static std::atomic<unsigned long> count{0};
    unsigned long n = ++count;
    if (n <= 20 || n % 1000 == 0)
        std::fprintf(stderr, "%s (%lu so far): %s\n", what, n, detail.c_str());
}

inline void dropped(const char *service, const std::string &topic, size_t size)
{
    // The topic is untrusted: only a short, printable part of it reaches the log.
    std::string shown;
    for (char c : topic.substr(0, 120))
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    line("broker message refused",
         std::string(service) + " topic " + shown + ", " + std::to_string(size) + " bytes");
}

} // namespace brokerlog
