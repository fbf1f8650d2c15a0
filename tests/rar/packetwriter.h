/*
 * Writes a packet file for the tests with libarchive. The format string picks zip, 7z, or a pax
 * tar with an optional compression filter. Each PacketEntry then becomes one header in list order,
 * and a file entry with bytes also gets its data. Names and link targets are passed as UTF-8
 * unchanged, so tests can build packets with absolute, "..", backslash or escaping-link entries.
 * The first failing libarchive call stops the loop, and the result is true only when opening,
 * every header, every data write and the close all succeed.
 */
#pragma once

// Builds upgrade packets for tests with libarchive's writer, hostile ones included.

#include <QByteArray>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

// One packet member. data is written only for File, target is used only by Symlink and Hardlink,
// and mode applies only to File, since the other kinds get fixed permissions below.
struct PacketEntry
{
    enum Kind
    {
        File,
        Dir,
        Symlink,
        Hardlink
    };
    PacketEntry() = default;
    // The defaults let a test write a plain 0644 file as just {name, data}.
    PacketEntry(const QString &name, const QByteArray &data, Kind kind = File, const QString &target = {},
                int mode = 0644)
        : name(name), data(data), kind(kind), target(target), mode(mode)
    {
    }
    QString name;
    QByteArray data;
    Kind kind = File;
    QString target;
    int mode = 0644;
};

// format: "zip", "7z", "tar", or a compressed tar: "tgz", "tbz2", "txz", "tzst", "tlz4", "tZ".
inline bool writePacket(const QString &path, const QString &format, const QList<PacketEntry> &entries)
{
    archive *a = archive_write_new();
    if (format == "zip") {
        archive_write_set_format_zip(a);
    } else if (format == "7z") {
        archive_write_set_format_7zip(a);
    } else {
        // Every other format string, "tar" and unknown ones alike, gives a pax tar; only the six
        // tar names below add a filter.
        archive_write_set_format_pax_restricted(a);
        if (format == "tgz") {
            archive_write_add_filter_gzip(a);
        } else if (format == "tbz2") {
            archive_write_add_filter_bzip2(a);
        } else if (format == "txz") {
            archive_write_add_filter_xz(a);
        } else if (format == "tzst") {
            archive_write_add_filter_zstd(a);
        } else if (format == "tlz4") {
            archive_write_add_filter_lz4(a);
        } else if (format == "tZ") {
            archive_write_add_filter_compress(a);
        }
    }
    // From here ok chains every step, so the loop stops writing once any libarchive call has
    // failed.
    bool ok = archive_write_open_filename(a, path.toLocal8Bit().constData()) == ARCHIVE_OK;
    for (const PacketEntry &e : entries) {
        if (!ok) {
            break;
        }
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        // Every entry gets the same fixed modification time instead of the current time.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case PacketEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            archive_entry_set_size(entry, e.data.size());
            break;
        case PacketEntry::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case PacketEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.target.toUtf8().constData());
            break;
        // A hard link is a regular entry of size 0 that names its target through the hardlink
        // field; no data follows its header.
        case PacketEntry::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, e.target.toUtf8().constData());
            archive_entry_set_size(entry, 0);
            break;
        }
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.kind == PacketEntry::File && !e.data.isEmpty()) {
            // archive_write_data returns the number of bytes taken, so anything short of the whole
            // array counts as a failure.
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        }
        archive_entry_free(entry);
    }
    // Close runs even after a failure so the writer is finished and freed; its result is combined
    // with the earlier outcome, not allowed to replace it.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}
