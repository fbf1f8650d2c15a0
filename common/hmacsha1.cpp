/*
 * Computes HMAC-SHA1 on the inherited hasher: an inner hash of the key block XOR 0x36 followed by
 * the message, then an outer hash of the key block XOR 0x5c followed by the inner digest.
 * makeSignature renders the result as upper-case hex.
 */
#include "hmacsha1.h"

#include <cstring>
#include <limits>

void HmacSha1::digest(const char *message, int messageLength, const char *key, int keyLength, char *out)
{
    // A null pointer counts as an empty input, just like a negative length.
    if (messageLength < 0 || !message)
        messageLength = 0;
    if (keyLength < 0 || !key)
        keyLength = 0;

    unsigned char keyBlock[BlockSize] = {};
    // A key of up to 64 bytes is used as it is, zero-padded. A 65-byte key is first hashed down to
    // 20 bytes, and the rest of the block stays zero.
    if (keyLength > BlockSize) {
        reset();
        update(reinterpret_cast<const unsigned char *>(key), unsigned(keyLength));
        final();
        getHash(keyBlock);
    } else if (keyLength > 0) {
        std::memcpy(keyBlock, key, size_t(keyLength));
    }

    unsigned char pad[BlockSize];
    for (int i = 0; i < BlockSize; ++i)
        pad[i] = keyBlock[i] ^ 0x36;
    unsigned char innerDigest[DigestSize];
    reset();
    update(pad, BlockSize);
    update(reinterpret_cast<const unsigned char *>(message), unsigned(messageLength));
    final();
    getHash(innerDigest);

    for (int i = 0; i < BlockSize; ++i)
        pad[i] = keyBlock[i] ^ 0x5c;
    reset();
    update(pad, BlockSize);
    update(innerDigest, DigestSize);
    final();
    getHash(reinterpret_cast<unsigned char *>(out));

    // Clears the key-derived buffers before returning.
    std::memset(keyBlock, 0, sizeof keyBlock);
    std::memset(pad, 0, sizeof pad);
}

std::string toHexUpper(const unsigned char *bytes, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    if (length <= 0)
        return text;
    text.resize(size_t(length) * 2);
    for (int i = 0; i < length; ++i) {
        // The byte 0xA5 becomes 'A' then '5'.
        text[2 * size_t(i)] = digits[bytes[i] >> 4];
        text[2 * size_t(i) + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string makeSignature(const std::string &message, const std::string &key)
{
    // The digest interface counts in int; anything beyond that (2 GiB) is not a request body.
    if (message.size() > size_t(std::numeric_limits<int>::max()) ||
        key.size() > size_t(std::numeric_limits<int>::max()))
        return std::string();
    // Each call uses a fresh hasher, so one signature's state never carries over into the next.
    HmacSha1 hmac;
    char out[Sha1::DigestSize];
    hmac.digest(message.data(), int(message.size()), key.data(), int(key.size()), out);
    return toHexUpper(reinterpret_cast<const unsigned char *>(out), Sha1::DigestSize);
}
