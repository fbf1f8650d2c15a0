/*
 * Reads machine facts by scanning text files line by line for a key, and by calling uname,
 * clock_gettime and readlink; every failure becomes an empty string or 0.
 */
#include "systemfacts.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace vantrel::sysinfo {
namespace {

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string unquote(std::string s)
{
    // Strips one pair of matching quotes, as in PRETTY_NAME="Debian"; a lone or mismatched quote
    // is kept.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

// Value of "key: value" or "key=value" lines.
std::string valueOf(const std::string &path, const std::string &key, char separator)
{
    std::ifstream in(path);
    std::string line;
    // The first line whose trimmed key matches wins; a missing file reads as no lines and gives an
    // empty string.
    while (std::getline(in, line)) {
        const auto pos = line.find(separator);
        if (pos == std::string::npos) {
            continue;
        }
        if (trim(line.substr(0, pos)) == key) {
            return trim(line.substr(pos + 1));
        }
    }
    return {};
}

uint64_t meminfoBytes(const char *key)
{
    const std::string v = valueOf("/proc/meminfo", key, ':'); // "16314004 kB"
    std::istringstream in(v);
    uint64_t kb = 0;
    in >> kb;
    // "16314004 kB" gives 16314004 * 1024 bytes; a value that does not start with a number gives
    // 0.
    return in ? kb * 1024 : 0;
}

} // namespace

std::string osName()
{
    std::string name = unquote(valueOf("/etc/os-release", "PRETTY_NAME", '='));
    if (name.empty()) {
        struct utsname u {};
        if (uname(&u) == 0) {
            // Falls back to the kernel name, such as "Linux", when os-release has no PRETTY_NAME.
            name = u.sysname;
        }
    }
    return name;
}

std::string osBuild()
{
    struct utsname u {};
    if (uname(&u) != 0) {
        return {};
    }
    return std::string(u.release) + " " + u.version;
}

std::string processorName()
{
    return valueOf("/proc/cpuinfo", "model name", ':');
}

uint64_t installedMemoryBytes()
{
    return meminfoBytes("MemTotal");
}

uint64_t availableMemoryBytes()
{
    return meminfoBytes("MemAvailable");
}

uint64_t uptimeMilliseconds()
{
    timespec ts {};
    // CLOCK_BOOTTIME also counts time spent suspended; 12 s and 345678901 ns give 12345 ms.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        return 0;
    }
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::string programPath()
{
    char buf[4096];
    // readlink does not terminate the buffer, so the string is built from its length n.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buf, size_t(n));
}

std::string programDir()
{
    const std::string path = programPath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // "/usr/bin/app" gives "/usr/bin"; an executable at the root, "/app", gives "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace vantrel::sysinfo
