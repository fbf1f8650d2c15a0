/*
 * Computes SHA-1 in a streaming way. reset loads the initial chaining values, update fills
 * m_buffer until 64 bytes are there and passes each full block to transform, and final pads the
 * input, writes the big-endian digest into m_digest and clears the working state. getHash copies
 * the last digest out. After final the state is zero, so reset must come before the next message.
 */
#include "sha1.h"

#include <cstring>

namespace {

inline uint32_t rol(uint32_t value, int bits)
{
    // Only called with 1, 5 and 30 as the shift count.
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

Sha1::Sha1()
{
    // getHash before any final returns 20 zero bytes.
    std::memset(m_digest, 0, sizeof m_digest);
    reset();
}

Sha1::~Sha1()
{
    // Overwrites the buffered input and state before the object goes away.
    reset();
}

void Sha1::reset()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xEFCDAB89u;
    m_state[2] = 0x98BADCFEu;
    m_state[3] = 0x10325476u;
    m_state[4] = 0xC3D2E1F0u;
    m_bitCount = 0;
    m_buffered = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void Sha1::transform(const unsigned char *block)
{
    uint32_t w[80];
    // Each 64-byte block becomes 16 big-endian words; these are expanded to 80 for the rounds.
    for (int i = 0; i < 16; ++i) {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    // Four groups of 20 rounds, each with its own mixing function f and constant k.
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void Sha1::update(const unsigned char *data, unsigned length)
{
    if (length == 0)
        return;
    // The length is counted in bits and modulo 2^64, as the padding needs it.
    m_bitCount += uint64_t(length) * 8;
    if (m_buffered > 0) {
        // Completes a partial block first. With 60 bytes buffered and 10 new ones, 4 bytes are
        // taken, the block is hashed, and 6 bytes go on to the loop.
        const unsigned take = length < BlockSize - m_buffered ? length : BlockSize - m_buffered;
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        length -= take;
        if (m_buffered < BlockSize)
            return;
        transform(m_buffer);
        m_buffered = 0;
    }
    while (length >= unsigned(BlockSize)) {
        transform(data);
        data += BlockSize;
        length -= BlockSize;
    }
    // Fewer than 64 bytes remain, so they are kept for the next update or for final.
    if (length > 0) {
        std::memcpy(m_buffer, data, length);
        m_buffered = length;
    }
}

void Sha1::final()
{
    // Taken before the padding goes through update, which adds to m_bitCount.
    const uint64_t bits = m_bitCount;
    unsigned char tail[2 * BlockSize] = {0x80};
    // Pad to 56 bytes past a block boundary, then the 64-bit big-endian length.
    const unsigned padLength = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i)
        tail[padLength + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(tail, padLength + 8);
    for (int i = 0; i < 5; ++i) {
        m_digest[4 * i] = static_cast<unsigned char>(m_state[i] >> 24);
        m_digest[4 * i + 1] = static_cast<unsigned char>(m_state[i] >> 16);
        m_digest[4 * i + 2] = static_cast<unsigned char>(m_state[i] >> 8);
        m_digest[4 * i + 3] = static_cast<unsigned char>(m_state[i]);
    }
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_bitCount = 0;
    m_buffered = 0;
}

void Sha1::getHash(unsigned char *out) const
{
    std::memcpy(out, m_digest, DigestSize);
}
