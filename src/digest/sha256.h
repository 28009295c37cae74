#pragma once
// SHA-256 of a byte buffer, as lower-case hex: the digest a package's checksum file lists, an update
// record keeps, and the emulated unit's report gives for each image received. No crypto library is
// at hand in every build. A soak hashes the images of thousands of reports, so the blocks go through the
// processor's SHA instructions where it has them (sha256_blocks.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace qzn {

std::string sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace qzn
