#pragma once
// SHA-256 of a byte buffer, as lower-case hex. The report names received images by it; no crypto
// library is available to every build, and this one only has to be correct, not fast.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qzn::emu {

std::string sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace qzn::emu
