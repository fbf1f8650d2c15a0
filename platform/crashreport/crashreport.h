#pragma once

#include <cstdint>
#include <string>

// The crash reporter of the program, installed for the run. This one keeps the record it was given
// and, when the environment names a journal file (VANTREL_CRASHREPORT_JOURNAL), appends one line per
// call to it. It collects and uploads nothing.
namespace crashreport {

// Every handler the reporter offers.
constexpr std::uint32_t AllHandlers = 0x1FFF;

// The install record. Zero-filled by the caller, then the fields it needs set; zero selects the
// reporter's default for every other field. `size` must be sizeof(InstallRecord).
struct InstallRecord
{
    std::uint32_t size;
    const wchar_t *applicationName;
    const wchar_t *applicationVersion;
    const wchar_t *uploadUrl;
    std::uint32_t flags;
    const void *reserved[8];
};

enum Result : int
{
    Ok = 0,
    InvalidRecord = 1,
    AlreadyInstalled = 2,
    NotInstalled = 3,
};

// Installs the reporter for this process. 0 on success; otherwise see lastError().
int install(const InstallRecord *record);
// Uninstalls it. 0 on success, NotInstalled when it was not installed.
int uninstall();

bool isInstalled();
// The text of the last failure, empty after a success.
std::string lastError();

// What install() accepted, as UTF-8 (empty while not installed).
struct InstalledInfo
{
    std::string applicationName;
    std::string applicationVersion;
    std::string uploadUrl;
    std::uint32_t flags = 0;
};
InstalledInfo installedInfo();

} // namespace crashreport
