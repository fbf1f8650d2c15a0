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

// Only the packet formats, and only the filters libarchive decodes itself: other formats can name
// local files to copy (mtree), and a filter whose library is missing falls back to starting an outside
// program found on PATH.
ReadArchive newReader()
{
    ReadArchive a(archive_read_new(), archive_read_free);
    archive *r = a.get();
    archive_read_support_format_zip(r);
    archive_read_support_format_tar(r);
    archive_read_support_format_7zip(r);
    archive_read_support_format_rar(r);
    archive_read_support_format_rar5(r);
    archive_read_support_filter_compress(r);
    if (archive_zlib_version()) {
        archive_read_support_filter_gzip(r);
    }
    if (archive_bzlib_version()) {
        archive_read_support_filter_bzip2(r);
    }
    if (archive_liblzma_version()) {
        archive_read_support_filter_xz(r);
        archive_read_support_filter_lzma(r);
        archive_read_support_filter_lzip(r);
    }
    if (archive_libzstd_version()) {
        archive_read_support_filter_zstd(r);
    }
    if (archive_liblz4_version()) {
        archive_read_support_filter_lz4(r);
    }
    return a;
}

// The first link of the packet that path passes through on its way to its last component, or "".
std::string linkOnTheWay(const std::string &path, const std::set<std::string> &links)
{
    const std::vector<std::string> parts = components(normalised(path));
    std::string prefix;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        prefix += (i ? "/" : "") + parts[i];
        if (links.count(prefix)) {
            return prefix;
        }
    }
    return {};
}

// Follows a link's target from the link's own folder the way the file system will, and refuses it
// when it leaves the folder or goes on through another link of the packet (whose own target the
// text does not show: "b" -> "." makes "b/.." the folder's parent).
bool followLinkTarget(const std::string &entryPath, const std::string &target,
                      const std::set<std::string> &links, std::string *why)
{
    if (target.empty()) {
        *why = "is a link without a target";
        return false;
    }
    if (isAbsolute(target)) {
        *why = "is a link to the absolute path " + quoted(target);
        return false;
    }
    std::vector<std::string> place = components(normalised(entryPath));
    if (!place.empty()) {
        place.pop_back(); // the link's own name
    }
    std::vector<std::string> steps;
    for (const std::string &part : components(target)) {
        if (!part.empty() && part != ".") {
            steps.push_back(part);
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "..") {
            if (place.empty()) {
                *why = "is a link to " + quoted(target) + " outside the folder";
                return false;
            }
            place.pop_back();
        } else {
            place.push_back(steps[i]);
        }
        // A link at the end of the target is a chain (lib.so -> lib.so.1), checked as a link of its
        // own; one in the middle is passed through.
        if (i + 1 < steps.size() && !place.empty()) {
            std::string here;
            for (const std::string &part : place) {
                here += (here.empty() ? "" : "/") + part;
            }
            if (links.count(here)) {
                *why = "is a link to " + quoted(target) + ", which passes through the link " + quoted(here);
                return false;
            }
        }
    }
    return true;
}

struct CheckedEntry
{
    std::string name;
    std::string path;
    std::string hardlink;
    std::string symlink;
    bool isSymlink = false;
};

// Checks that need the whole packet: a link made by any entry, before or after, can redirect a path.
int checkLinks(const std::vector<CheckedEntry> &entries, std::string *error)
{
    std::set<std::string> links;
    for (const CheckedEntry &e : entries) {
        if (e.isSymlink) {
            links.insert(e.path);
        }
    }
    if (links.empty()) {
        return Ok;
    }
    std::string why;
    for (const CheckedEntry &e : entries) {
        std::string link = linkOnTheWay(e.path, links);
        if (!link.empty()) {
            *error = "entry " + quoted(e.name) + " passes through the link " + quoted(link);
            return Failed;
        }
        if (!e.hardlink.empty()) {
            link = linkOnTheWay(e.hardlink, links);
            if (!link.empty()) {
                *error = "entry " + quoted(e.name) + " links to " + quoted(e.hardlink) +
                         ", which passes through the link " + quoted(link);
                return Failed;
            }
        }
        if (e.isSymlink && !followLinkTarget(e.path, e.symlink, links, &why)) {
            *error = "entry " + quoted(e.name) + " " + why;
            return Failed;
        }
    }
    return Ok;
}

// One pass over every entry: names, link targets and types are checked, and the data is read
// through so that a damaged packet is refused before anything is written. Then the paths and link
// targets are checked against every link the packet makes.
int checkOpened(archive *a, std::string *error)
{
    std::vector<CheckedEntry> checked;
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
        CheckedEntry record;
        record.name = name;
        record.path = normalised(name);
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
            record.hardlink = hardlink;
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            record.symlink = target ? target : "";
            record.isSymlink = true;
            if (!isSafeLinkTarget(record.path, record.symlink, &why)) {
                *error = "entry " + quoted(name) + " " + why;
                return Failed;
            }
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
        checked.push_back(std::move(record));
    }
    if (entries == 0) {
        *error = "the packet holds no entries";
        return Failed;
    }
    return checkLinks(checked, error);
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
    return followLinkTarget(entryPath, target, {}, why);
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
