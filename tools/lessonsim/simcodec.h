#pragma once

// Text helpers of lessonsim: the request signature, percent-decoding and form parsing. They are
// written independently of the client's code so that a mistake on either side shows as a refusal.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace lessonsim {

using Pair = QPair<QByteArray, QByteArray>;

// HMAC-SHA1 of message under key, as 40 uppercase hexadecimal digits.
QByteArray signatureOf(const QByteArray &message, const QByteArray &key);

// Decodes %XX sequences; a "%" not followed by two hexadecimal digits stays as it is.
// With plusAsSpace, "+" becomes a blank (form bodies).
QByteArray percentDecode(const QByteArray &text, bool plusAsSpace);

// Splits "a=1&b=2" into pairs in order; names and values stay raw (not decoded). A part
// without "=" is a name with an empty value; empty parts are skipped.
QList<Pair> splitPairs(const QByteArray &text);

// splitPairs with names and values decoded.
QList<Pair> decodePairs(const QByteArray &text, bool plusAsSpace);

// The first value named name, or a null array.
QByteArray pairValue(const QList<Pair> &pairs, const QByteArray &name);

// Constant-time comparison of two signatures.
bool sameSignature(const QByteArray &a, const QByteArray &b);

} // namespace lessonsim
