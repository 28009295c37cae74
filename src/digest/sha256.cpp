/*
 * Computes SHA-256 incrementally over 64-byte blocks. add compresses each block as soon as it is
 * full and keeps the rest in m_pending; hex pads that rest, compresses it and prints the state.
 * All blocks pass through compressBlocks, which picks the processor's instructions or the portable
 * loop, both working on the same eight-word state.
 */
#include "digest/sha256.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "digest/sha256_blocks.h"

namespace qzn {
namespace {


// n must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void compress(Sha256State& h, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    // Stretches the 16 message words to 64, one per round. The unsigned sums wrap modulo 2^32, as
    // the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eighth working variable is called k because h already names the state.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256Rounds[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

void compressBlocks(Sha256State& h, const std::uint8_t* blocks, std::size_t count) {
    // A false answer means h is untouched, so the portable loop can take over all the blocks
    // without hashing any twice.
    if (!sha256BlocksWithShaInstructions(h, blocks, count)) sha256BlocksPortable(h, blocks, count);
}

}  // namespace

void sha256BlocksPortable(Sha256State& h, const std::uint8_t* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) compress(h, blocks + 64 * i);
}

constexpr Sha256State kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

Sha256Stream::Sha256Stream() : m_state(kInitial) {}

void Sha256Stream::add(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t size = bytes.size();
    m_total += size;
    if (m_pendingSize > 0) {
        // Tops up the partial block first: with 60 bytes pending and 10 added, 4 complete the
        // block and the other 6 become the new remainder.
        const std::size_t take = std::min(size, 64 - m_pendingSize);
        std::copy(data, data + take, m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingSize));
        m_pendingSize += take;
        data += take;
        size -= take;
        // Without this return the code below would reset m_pendingSize and lose the partial block.
        if (m_pendingSize < 64) return;
        compressBlocks(m_state, m_pending.data(), 1);
        m_pendingSize = 0;
    }
    const std::size_t whole = size / 64;
    compressBlocks(m_state, data, whole);
    std::copy(data + whole * 64, data + size, m_pending.begin());
    m_pendingSize = size - whole * 64;
}

std::string Sha256Stream::hex() {
    // Tail: the remaining bytes, 0x80, zeros, and the bit length big-endian in the last 8 bytes.
    std::vector<std::uint8_t> tail(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingSize));
    // The padding may need a second block: 3 pending bytes grow to 64, but 56 grow to 128, since
    // the 0x80 leaves no room for the length.
    tail.push_back(0x80);
    while (tail.size() % 64 != 56) tail.push_back(0);
    const std::uint64_t bits = m_total * 8;
    for (int i = 7; i >= 0; --i) tail.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    compressBlocks(m_state, tail.data(), tail.size() / 64);
    std::string hex;
    char part[9];
    for (std::uint32_t word : m_state) {
        // Eight digits with leading zeros keep the digest at 64 characters; the ninth byte of part
        // holds the NUL.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(word));
        hex += part;
    }
    m_state = kInitial;
    m_pendingSize = 0;
    m_total = 0;
    return hex;
}

std::string sha256Hex(const std::uint8_t* data, std::size_t size) {
    Sha256Stream stream;
    stream.add(std::string_view(reinterpret_cast<const char*>(data), size));
    return stream.hex();
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Stream stream;
    stream.add(bytes);
    return stream.hex();
}

}  // namespace qzn
