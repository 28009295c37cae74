#pragma once
// The compression of whole 64-byte SHA-256 blocks, in two forms that must agree: portable, and with the
// processor's SHA instructions, which hash a soak's received images several times faster.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qzn::emu {

using Sha256State = std::array<std::uint32_t, 8>;

void sha256BlocksPortable(Sha256State& h, const std::uint8_t* blocks, std::size_t count);

// False, with h untouched, when this processor (or this build's target) has no SHA instructions.
bool sha256BlocksWithShaInstructions(Sha256State& h, const std::uint8_t* blocks, std::size_t count);

}  // namespace qzn::emu
