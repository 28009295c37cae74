#pragma once
// The least a client can do: write each block's frame and wait with poll(2) for the whole answer, nothing
// else. The yardstick for the updater's own time per block.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/t_frame.h"

namespace qzn::bench {

// Sends every block of `image` to the device at `path`; false when a write or an answer fails.
bool sendWithBareClient(const std::string& path, const std::vector<std::uint8_t>& image, const ImageHeaderValues& header);

}  // namespace qzn::bench
