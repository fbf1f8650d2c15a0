/*
 * Keeps the process's one crash-reporter installation under a single mutex. install() checks the
 * record, stores its wide strings as UTF-8 and marks the reporter installed; uninstall() resets
 * that state. Any failure sets the text lastError() returns, and a success clears it. Each
 * install, uninstall and failure also appends a tab-separated line to the journal file, when one
 * is named.
 */
#include "crashreport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace crashreport {
namespace {

std::mutex g_mutex;
bool g_installed = false;
InstalledInfo g_info;
std::string g_lastError;

// Each wchar_t is taken as one whole code point, so surrogates and values above 0x10FFFF become
// U+FFFD. Example: 0xE9 gives 0xC3 0xA9. A null pointer gives an empty string.
std::string toUtf8(const wchar_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Tab-separated so that a value with blanks stays one field.
void journal(const std::string &line)
{
    // Read on every call, so an unset or empty variable turns journaling off; a file that cannot
    // be opened is skipped silently.
    const char *path = std::getenv("VANTREL_CRASHREPORT_JOURNAL");
    if (!path || !*path)
        return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Runs with g_mutex held, since every caller locks it first.
int fail(int code, const char *text)
{
    g_lastError = text;
    journal(std::string("error\t") + text);
    return code;
}

} // namespace

int install(const InstallRecord *record)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The size is checked before any other field is read.
    if (!record || record->size != sizeof(InstallRecord))
        return fail(InvalidRecord, "install record missing or of the wrong size");
    if (!record->applicationName || !*record->applicationName)
        return fail(InvalidRecord, "install record without an application name");
    // Checked after the record checks, so a malformed record reports InvalidRecord even while
    // installed; the stored record stays untouched.
    if (g_installed)
        return fail(AlreadyInstalled, "crash reporter already installed");
    g_info.applicationName = toUtf8(record->applicationName);
    g_info.applicationVersion = toUtf8(record->applicationVersion);
    g_info.uploadUrl = toUtf8(record->uploadUrl);
    g_info.flags = record->flags;
    g_installed = true;
    g_lastError.clear();
    char flags[16];
    // Sixteen bytes fit "0x", eight hex digits and the terminator.
    std::snprintf(flags, sizeof(flags), "0x%X", static_cast<unsigned>(record->flags));
    journal("install\tsize=" + std::to_string(record->size) + "\tname=" + g_info.applicationName +
            "\tversion=" + g_info.applicationVersion + "\turl=" + g_info.uploadUrl + "\tflags=" + flags);
    return Ok;
}

int uninstall()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_installed)
        return fail(NotInstalled, "crash reporter not installed");
    g_installed = false;
    g_info = InstalledInfo();
    g_lastError.clear();
    journal("uninstall");
    return Ok;
}

bool isInstalled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_installed;
}

std::string lastError()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastError;
}

InstalledInfo installedInfo()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_info;
}

} // namespace crashreport
