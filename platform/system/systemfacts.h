#pragma once

#include <cstdint>
#include <string>

// Facts about the machine, read from /proc, /etc/os-release and uname. Every function returns an
// empty string or 0 when the fact cannot be read; none throws.
namespace vantrel::sysinfo {

std::string osName();        // "Debian GNU/Linux 12 (bookworm)"
std::string osBuild();       // kernel release and version, "6.1.0-18-amd64 #1 SMP ..."
std::string processorName(); // "model name" of the first processor
uint64_t installedMemoryBytes();
uint64_t availableMemoryBytes();
uint64_t uptimeMilliseconds(); // 64-bit: never wraps
std::string programPath();     // absolute path of the running executable
std::string programDir();      // its folder, without a trailing slash

} // namespace vantrel::sysinfo
