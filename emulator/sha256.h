#pragma once
// SHA-256 of a byte buffer, as lower-case hex. The report names received images by it; no crypto
// library is available to every build. A soak hashes the images of thousands of reports, so the blocks
// go through the processor's SHA instructions where it has them (sha256_blocks.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace qzn::emu {

std::string sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace qzn::emu
