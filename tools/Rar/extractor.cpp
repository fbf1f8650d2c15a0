#include "extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

namespace vantrel::rar {

namespace {

using ReadArchive = std::unique_ptr<archive, int (*)(archive *)>;
using WriteArchive = std::unique_ptr<archive, int (*)(archive *)>;

std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    parts.push_back(part);
    return parts;
}

// The entry's path without empty and "." components, joined by "/".
std::string normalised(const std::string &path)
{
    std::string out;
    for (const std::string &part : components(path)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (!out.empty()) {
            out += '/';
        }
        out += part;
    }
    return out;
}

bool isAbsolute(const std::string &path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        return true;
    }
    // A drive letter ("C:") names a place outside the folder on the platform the packet came from.
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::string archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? text : "unknown error";
}

ReadArchive newReader()
{
    ReadArchive a(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    return a;
}

// One pass over every entry: names, link targets and types are checked, and the data is read
// through so that a damaged packet is refused before anything is written.
int checkOpened(archive *a, std::string *error)
{
    std::set<std::string> links;
    std::string why;
    int entries = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        if (r < ARCHIVE_WARN) {
            *error = "cannot read the packet: " + archiveError(a);
            return Failed;
        }
        ++entries;
        const char *rawName = archive_entry_pathname(entry);
        if (!rawName) {
            *error = "an entry has no readable name";
            return Failed;
        }
        const std::string name = rawName;
        if (!isSafeEntryPath(name, &why)) {
            *error = "entry " + quoted(name) + " " + why;
            return Failed;
        }
        const std::string path = normalised(name);
        // Writing through a link that the packet itself created could land anywhere.
        const std::vector<std::string> parts = components(path);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            if (links.count(prefix)) {
                *error = "entry " + quoted(name) + " passes through the link " + quoted(prefix);
                return Failed;
            }
        }
        if (archive_entry_is_encrypted(entry)) {
            *error = "entry " + quoted(name) + " is encrypted";
            return Failed;
        }
        const char *hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (hardlink) {
            if (!isSafeEntryPath(hardlink, &why)) {
                *error = "entry " + quoted(name) + " links to " + quoted(hardlink) + ", which " + why;
                return Failed;
            }
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (!isSafeLinkTarget(path, target ? target : "", &why)) {
                *error = "entry " + quoted(name) + " " + why;
                return Failed;
            }
            links.insert(path);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            *error = "entry " + quoted(name) + " is a special file";
            return Failed;
        }
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
        }
        if (r != ARCHIVE_EOF && r != ARCHIVE_WARN) {
            *error = "cannot read entry " + quoted(name) + ": " + archiveError(a);
            return Failed;
        }
    }
    if (entries == 0) {
        *error = "the packet holds no entries";
        return Failed;
    }
    return Ok;
}

int copyData(archive *in, archive *out, std::string *error)
{
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) {
            return Ok;
        }
        if (r < ARCHIVE_WARN) {
            *error = archiveError(in);
            return Failed;
        }
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
            *error = archiveError(out);
            return Failed;
        }
    }
}

int unpackOpened(archive *in, std::string *error)
{
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_write_disk_set_standard_lookup(out.get());
    for (;;) {
        archive_entry *entry = nullptr;
        int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) {
            return Ok;
        }
        if (r < ARCHIVE_WARN) {
            *error = "cannot read the packet: " + archiveError(in);
            return Failed;
        }
        const std::string name = archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, normalised(name).c_str());
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            archive_entry_set_hardlink(entry, normalised(hardlink).c_str());
        }
        if (normalised(name).empty()) {
            continue; // the folder itself
        }
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
            *error = "cannot create " + quoted(name) + ": " + archiveError(out.get());
            return Failed;
        }
        if (archive_entry_size(entry) > 0 && copyData(in, out.get(), error) != Ok) {
            *error = "cannot write " + quoted(name) + ": " + *error;
            return Failed;
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
            *error = "cannot finish " + quoted(name) + ": " + archiveError(out.get());
            return Failed;
        }
    }
}

} // namespace

bool isSafeEntryPath(const std::string &path, std::string *why)
{
    if (path.empty()) {
        *why = "has an empty name";
        return false;
    }
    if (isAbsolute(path)) {
        *why = "is an absolute path";
        return false;
    }
    for (const std::string &part : components(path)) {
        if (part == "..") {
            *why = "contains \"..\"";
            return false;
        }
    }
    return true;
}

bool isSafeLinkTarget(const std::string &entryPath, const std::string &target, std::string *why)
{
    if (target.empty()) {
        *why = "is a link without a target";
        return false;
    }
    if (isAbsolute(target)) {
        *why = "is a link to the absolute path " + quoted(target);
        return false;
    }
    std::vector<std::string> place;
    for (const std::string &part : components(entryPath)) {
        if (!part.empty() && part != ".") {
            place.push_back(part);
        }
    }
    if (!place.empty()) {
        place.pop_back(); // the link's own name
    }
    for (const std::string &part : components(target)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (place.empty()) {
                *why = "is a link to " + quoted(target) + " outside the folder";
                return false;
            }
            place.pop_back();
        } else {
            place.push_back(part);
        }
    }
    return true;
}

int checkPacket(const std::string &packet, std::string *error)
{
    ReadArchive a = newReader();
    if (archive_read_open_filename(a.get(), packet.c_str(), 1 << 16) != ARCHIVE_OK) {
        *error = "cannot open the packet " + quoted(packet) + ": " + archiveError(a.get());
        return Failed;
    }
    return checkOpened(a.get(), error);
}

int checkPacketInMemory(const void *data, std::size_t size, std::string *error)
{
    ReadArchive a = newReader();
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) {
        *error = "cannot open the packet: " + archiveError(a.get());
        return Failed;
    }
    return checkOpened(a.get(), error);
}

int extractPacket(const std::string &packet, const std::string &folder, std::string *error)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "the folder " + quoted(folder) + " does not exist";
        return Failed;
    }
    if (checkPacket(packet, error) != Ok) {
        return Failed;
    }
    ReadArchive in = newReader();
    if (archive_read_open_filename(in.get(), packet.c_str(), 1 << 16) != ARCHIVE_OK) {
        *error = "cannot open the packet " + quoted(packet) + ": " + archiveError(in.get());
        return Failed;
    }
    // Entries are written relative to the folder so that libarchive's own guards against absolute
    // paths, ".." and writing through links on disk stay in force.
    int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(folder.c_str()) != 0) {
        *error = "cannot enter the folder " + quoted(folder);
        if (home >= 0) {
            close(home);
        }
        return Failed;
    }
    int result = unpackOpened(in.get(), error);
    if (home >= 0) {
        if (fchdir(home) != 0) {
            // Nothing depends on the working folder after unpacking.
        }
        close(home);
    }
    return result;
}

} // namespace vantrel::rar
