/*
 * Builds the two binary files lessonsim serves besides JSON: a zip packet written through
 * libarchive, and a PNG avatar assembled byte by byte without any image or compression library.
 * buildZip checks every entry name before anything is written, then streams the archive into a
 * QByteArray through appendToArray. avatarPng draws the pixel rows, wraps them with zlibStored in
 * uncompressed deflate blocks plus their checksum, and appendChunk frames each PNG chunk with be32
 * lengths and a crc32Of trailer.
 */
#include "simfiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <QtEndian>

#include <array>
#include <ctime>

namespace lessonsim {

// libarchive write callback: client is the QByteArray handed to archive_write_open, and returning
// the full length tells libarchive every byte was taken.
static la_ssize_t appendToArray(struct archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), int(length));
    return la_ssize_t(length);
}

// Rejects a leading slash, any backslash, and any empty, "." or ".." segment; so "a//b" and "dir/"
// (its last segment is empty) both fail, while "a/b.txt" passes.
static bool safeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// All names are checked first, so an unsafe one yields an empty array before any archive is
// started.
QByteArray buildZip(const QMap<QString, QByteArray> &entries, QString *error)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!safeEntryName(it.key())) {
            if (error)
                *error = QStringLiteral("unsafe packet entry name: \"%1\"").arg(it.key());
            return QByteArray();
        }
    }
    QByteArray out;
    struct archive *a = archive_write_new();
    // Stored, not deflated: the packet is tiny and its content stays readable in tests.
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
              archive_write_add_filter_none(a) == ARCHIVE_OK &&
              archive_write_zip_set_compression_store(a) == ARCHIVE_OK &&
              archive_write_open(a, &out, nullptr, appendToArray, nullptr) == ARCHIVE_OK;
    // Every entry gets the same modification time; entries go out in the QMap's key order.
    const time_t now = std::time(nullptr);
    for (auto it = entries.begin(); ok && it != entries.end(); ++it) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, it.key().toUtf8().constData());
        archive_entry_set_size(entry, it.value().size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, now, 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        // An empty entry writes only its header; a short write of the data counts as failure.
        if (ok && !it.value().isEmpty())
            ok =
                archive_write_data(a, it.value().constData(), size_t(it.value().size())) == it.value().size();
        archive_entry_free(entry);
    }
    // Close runs even after a failure, and its own failure is also reported.
    if (archive_write_close(a) != ARCHIVE_OK)
        ok = false;
    if (!ok && error)
        *error =
            QStringLiteral("cannot build the packet: %1")
                .arg(QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "unknown"));
    archive_write_free(a);
    return ok ? out : QByteArray();
}

// Table-driven CRC-32 as PNG chunk trailers require; the table is built once, on first use, and
// the crc argument lets a computation continue over more data.
static quint32 crc32Of(const QByteArray &data, quint32 crc = 0)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores lengths, sizes and checksums as four big-endian bytes.
static QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// The length field counts only the data, while the CRC covers the four type bytes plus the data.
static void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    png += be32(quint32(data.size()));
    png += typed;
    png += be32(crc32Of(typed));
}

// zlib stream made of stored (uncompressed) deflate blocks.
static QByteArray zlibStored(const QByteArray &raw)
{
    QByteArray z("\x78\x01", 2);
    int pos = 0;
    do {
        // Each stored deflate block holds at most 65535 bytes, followed by its length in
        // little-endian and then that length's one's complement; a 512-pixel picture's 786944 raw
        // bytes take 13 blocks, the last with 524 bytes. The do-while writes at least one block,
        // so an empty input still ends with a final block.
        const int len = qMin(65535, raw.size() - pos);
        const bool last = pos + len >= raw.size();
        z.append(char(last ? 1 : 0));
        z.append(char(len & 0xFF));
        z.append(char(len >> 8));
        z.append(char(~len & 0xFF));
        z.append(char((~len >> 8) & 0xFF));
        z.append(raw.mid(pos, len));
        pos += len;
    } while (pos < raw.size());
    // The Adler-32 sum that zlib expects after the data, big-endian, high half b and low half a.
    quint32 a = 1, b = 0;
    for (char ch : raw) {
        a = (a + quint8(ch)) % 65521;
        b = (b + a) % 65521;
    }
    z += be32((b << 16) | a);
    return z;
}

QByteArray avatarPng(quint32 seed, int size)
{
    // Size is clamped to 1..512, so 0 gives a 1x1 picture.
    size = qBound(1, size, 512);
    // Each channel falls in 64..223; seed 1 gives (161, 121, 95).
    const quint8 r = quint8(64 + (seed * 97) % 160), g = quint8(64 + (seed * 57) % 160),
                 b = quint8(64 + (seed * 31) % 160);
    QByteArray raw;
    // Each row is one filter byte plus three bytes per pixel: 64 x 193 = 12352 bytes for the
    // default size.
    raw.reserve(size * (size * 3 + 1));
    // For size 64, centre 31.5 and radius 32: pixels within the radius take the seed colour, the
    // rest the light background.
    const double c = (size - 1) / 2.0, radius2 = (size / 2.0) * (size / 2.0);
    for (int y = 0; y < size; ++y) {
        raw.append('\0'); // filter: none
        for (int x = 0; x < size; ++x) {
            const bool inside = (x - c) * (x - c) + (y - c) * (y - c) <= radius2;
            raw.append(char(inside ? r : 0xF0));
            raw.append(char(inside ? g : 0xF0));
            raw.append(char(inside ? b : 0xF0));
        }
    }
    QByteArray header = be32(quint32(size)) + be32(quint32(size));
    header.append(char(8)); // bit depth
    header.append(char(2)); // colour type: RGB
    // Compression, filter and interlace methods, all zero.
    header.append(QByteArray(3, '\0'));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibStored(raw));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace lessonsim
