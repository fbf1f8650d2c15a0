#pragma once

#include <cstdint>

// SHA-1 (FIPS 180-1). Streamed: reset, any number of updates, final, getHash.
class Sha1
{
public:
    Sha1();
    ~Sha1();

    void reset();
    void update(const unsigned char *data, unsigned length);
    // Pads and finishes the hash; the running state is wiped, so the next hash starts with reset().
    void final();
    // Copies the 20-byte digest of the last final().
    void getHash(unsigned char *out) const;

    static constexpr int DigestSize = 20;
    static constexpr int BlockSize = 64;

private:
    void transform(const unsigned char *block);

    uint32_t m_state[5];
    uint64_t m_bitCount;
    unsigned char m_buffer[BlockSize];
    unsigned m_buffered;
    unsigned char m_digest[DigestSize];
};
