/*
 * Computes SHA-1 in streamed form. update gathers input into 64-byte blocks, transform mixes each
 * full block into the five state words, and final pads the message, writes the big-endian digest
 * and zeroes the running state. The constructor already resets. After final, a new hash needs
 * reset, because final leaves the state words at zero.
 */
#include "sha1.h"

#include <cstring>

namespace {

// Rotates a 32-bit word left. bits must be 1 to 31, as the 1, 5 and 30 used here are, because a
// shift by 32 is undefined.
inline uint32_t rol(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

Sha1::Sha1()
{
    std::memset(m_digest, 0, sizeof m_digest);
    reset();
}

Sha1::~Sha1()
{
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

// One round: the five working words rotate roles instead of being moved, five rounds per group.
#define SHA1_ROUND(f, k, v, w, x, y, z, word)                                                                \
    do {                                                                                                     \
        z += (f) + (word) + (k) + rol(v, 5);                                                                 \
        w = rol(w, 30);                                                                                      \
    } while (0)
// Choose: each bit comes from x where w has a one and from y where w has a zero, written with
// three operations instead of the and/or form.
#define SHA1_CH(w, x, y) (((w) & ((x) ^ (y))) ^ (y))
#define SHA1_PARITY(w, x, y) ((w) ^ (x) ^ (y))
#define SHA1_MAJ(w, x, y) ((((w) | (x)) & (y)) | ((w) & (x)))
#define SHA1_GROUP(F, k, i)                                                                                  \
    do {                                                                                                     \
        SHA1_ROUND(F(b, c, d), k, a, b, c, d, e, word(i));                                                   \
        SHA1_ROUND(F(a, b, c), k, e, a, b, c, d, word(i + 1));                                               \
        SHA1_ROUND(F(e, a, b), k, d, e, a, b, c, word(i + 2));                                               \
        SHA1_ROUND(F(d, e, a), k, c, d, e, a, b, word(i + 3));                                               \
        SHA1_ROUND(F(c, d, e), k, b, c, d, e, a, word(i + 4));                                               \
    } while (0)

void Sha1::transform(const unsigned char *block)
{
    // The message schedule is kept as a 16-word ring.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    // Rounds 16 to 79 compute their word from the ring on demand, so the calls must come in
    // increasing i. For i = 16 the indexes are 13, 8, 2 and 0, that is words i-3, i-8, i-14 and
    // i-16. The result overwrites slot 0, the i-16 word, which no later round needs.
    const auto word = [&w](int i) {
        if (i < 16)
            return w[i];
        const uint32_t v = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        w[i & 15] = v;
        return v;
    };
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];

    // Each group runs five rounds, after which the rotated roles of a to e are back in place, so
    // every 20-round stage is four groups.
    for (int i = 0; i < 20; i += 5)
        SHA1_GROUP(SHA1_CH, 0x5A827999u, i);
    for (int i = 20; i < 40; i += 5)
        SHA1_GROUP(SHA1_PARITY, 0x6ED9EBA1u, i);
    for (int i = 40; i < 60; i += 5)
        SHA1_GROUP(SHA1_MAJ, 0x8F1BBCDCu, i);
    for (int i = 60; i < 80; i += 5)
        SHA1_GROUP(SHA1_PARITY, 0xCA62C1D6u, i);

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

#undef SHA1_GROUP
#undef SHA1_MAJ
#undef SHA1_PARITY
#undef SHA1_CH
#undef SHA1_ROUND

void Sha1::update(const unsigned char *data, unsigned length)
{
    if (length == 0)
        return;
    // The length is kept in bits, as the padding needs it, and wraps modulo 2 to the 64.
    m_bitCount += uint64_t(length) * 8;
    if (m_buffered > 0) {
        // A partial block is topped up first. With 60 bytes buffered and 10 given, 4 bytes
        // complete the block, it is transformed, and the other 6 go on below.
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
    // Whole blocks are hashed straight from the caller's data without copying; only a remainder
    // under 64 bytes is buffered.
    while (length >= unsigned(BlockSize)) {
        transform(data);
        data += BlockSize;
        length -= BlockSize;
    }
    if (length > 0) {
        std::memcpy(m_buffer, data, length);
        m_buffered = length;
    }
}

void Sha1::final()
{
    // The bit count is read before the padding goes through update, which would add the padding's
    // own bits to it.
    const uint64_t bits = m_bitCount;
    unsigned char tail[2 * BlockSize] = {0x80};
    // Pad to 56 bytes past a block boundary, then the 64-bit big-endian length.
    const unsigned padLength = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i)
        tail[padLength + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // With 20 bytes buffered, padLength is 36 and the 44 tail bytes end exactly one block. With 60
    // buffered, padLength is 60 and 68 bytes fill two blocks. Either way the buffer ends empty.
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

// out must have room for DigestSize bytes.
void Sha1::getHash(unsigned char *out) const
{
    std::memcpy(out, m_digest, DigestSize);
}
