#pragma once

#include "sha1.h"

#include <string>

// HMAC-SHA1 (RFC 2104) over the inherited hasher. Any message and key length: the message is
// streamed into the hash, so nothing is copied into a fixed-size buffer.
class HmacSha1 : public Sha1
{
public:
    HmacSha1() = default;

    // Writes the 20-byte HMAC of message under key to out. A negative length counts as 0.
    void digest(const char *message, int messageLength, const char *key, int keyLength, char *out);
};

// 2 x length characters "0"-"9", "A"-"F", high nibble first.
std::string toHexUpper(const unsigned char *bytes, int length);

// The request signature: 40 upper-case hexadecimal digits of HMAC-SHA1(message, key).
std::string makeSignature(const std::string &message, const std::string &key);
