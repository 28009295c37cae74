#pragma once
// Requests as the product would send them and a tiny reader for answers, written here from the frame
// layout so that the emulator's own codec is not used to check itself.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qzn::emu::test {

using Bytes = std::vector<std::uint8_t>;

// A type "2" request: name, ":", then key "=" u16 length value for each field.
Bytes request(const std::string& command, const std::vector<std::pair<std::string, Bytes>>& fields = {});
Bytes textBytes(const std::string& text);

struct BlockPlan {
    bool bootLoader = false;
    int block = 0;  // 0-based index within the image
    std::uint32_t imageSize = 4096;
    std::uint32_t code = 900;  // firmware code or boot-loader code
    std::uint32_t x = 0x1A2B;  // firmware only
    std::uint32_t y = 0x3C4D;  // firmware only
    std::uint8_t fill = 0;     // image byte value: fill + block index
};

// The 32-byte header and the 4096 block bytes of one EFIRM request.
Bytes blockData(const BlockPlan& plan);
Bytes efirm(const Bytes& data);
Bytes efirm(const BlockPlan& plan);
// The image the blocks of blockData carry, trimmed to imageSize.
Bytes imageOf(const BlockPlan& plan);

void putU16(Bytes& b, std::size_t at, std::uint16_t v);
void putU32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// A field of an answer (any frame type), or nothing.
std::optional<std::string> answerField(const Bytes& answer, const std::string& key);
// The command word of an answer, or "".
std::string answerCommand(const Bytes& answer);

}  // namespace qzn::emu::test
