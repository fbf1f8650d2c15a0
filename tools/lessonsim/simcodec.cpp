/*
 * Implements the request-checking text helpers: form text is split into pairs and optionally
 * percent-decoded, pairValue looks names up among them, and a signatureOf result is compared with
 * sameSignature.
 */
#include "simcodec.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace lessonsim {

QByteArray signatureOf(const QByteArray &message, const QByteArray &key)
{
    // The hex is uppercased, so a lowercase signature never equals it under sameSignature.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex().toUpper();
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray percentDecode(const QByteArray &text, bool plusAsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // Two characters must follow the "%": for a trailing "%4", i + 2 is not below the size,
        // and the "%" is copied as it is.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text.at(i + 1));
            const int lo = hexValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(plusAsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

QList<Pair> splitPairs(const QByteArray &text)
{
    QList<Pair> pairs;
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        if (eq < 0)
            pairs.append({part, QByteArray("")});
        else
            pairs.append({part.left(eq), part.mid(eq + 1)});
    }
    return pairs;
}

QList<Pair> decodePairs(const QByteArray &text, bool plusAsSpace)
{
    QList<Pair> pairs = splitPairs(text);
    for (Pair &p : pairs) {
        p.first = percentDecode(p.first, plusAsSpace);
        p.second = percentDecode(p.second, plusAsSpace);
    }
    return pairs;
}

QByteArray pairValue(const QList<Pair> &pairs, const QByteArray &name)
{
    for (const Pair &p : pairs) {
        // Only the first match counts, so "a=1&a=2" gives "1".
        if (p.first == name)
            return p.second;
    }
    return QByteArray();
}

bool sameSignature(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte is visited and differences are ORed together; only a length mismatch returns
    // early.
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace lessonsim
