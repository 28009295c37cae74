#pragma once
// SHA-256 of a byte buffer, as lower-case hex: the digest a package's checksum file lists, an update
// record keeps, and the emulated unit's report gives for each image received. No crypto library is
// at hand in every build. A soak hashes the images of thousands of reports, so the blocks go through the
// processor's SHA instructions where it has them (sha256_blocks.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qzn {

std::string sha256Hex(const std::uint8_t* data, std::size_t size);
std::string sha256Hex(std::string_view bytes);

// The same of bytes that arrive piece by piece (a journal line longer than any buffer that reads it).
class Sha256Stream {
public:
    Sha256Stream();
    void add(std::string_view bytes);
    // The digest of everything added; the stream then starts again, empty.
    std::string hex();

private:
    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_pending{};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_total = 0;
};

}  // namespace qzn
