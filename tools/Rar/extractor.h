#pragma once

#include <cstddef>
#include <string>

namespace vantrel::rar {

// Exit codes of the extractor program.
enum ExitCode
{
    Ok = 0,
    Failed = 1,
    Usage = 2
};

// An entry name is safe when it is relative, not empty and no component is "..".
bool isSafeEntryPath(const std::string &path, std::string *why);

// A symbolic link is safe when its target, read from the entry's own folder, stays inside the
// destination folder. Links of the same packet are not known here: checkPacket also refuses a target
// or an entry path that passes through one of them.
bool isSafeLinkTarget(const std::string &entryPath, const std::string &target, std::string *why);

// Reads every entry of the packet (headers and data) and refuses it as a whole when any entry is
// unsafe or unreadable. Returns Ok or Failed; *error says why.
int checkPacket(const std::string &packet, std::string *error);
int checkPacketInMemory(const void *data, std::size_t size, std::string *error);

// Checks the packet, then unpacks it into folder, replacing existing files by unlink-and-create.
int extractPacket(const std::string &packet, const std::string &folder, std::string *error);

} // namespace vantrel::rar
