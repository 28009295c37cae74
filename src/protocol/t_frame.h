#pragma once
// The parts of a request: the payload (command name, ":", then key "=" u16 length value for each field)
// in a type "2" frame (frame_layout.h), the image blocks in their EFIRM frames, and the checksums. The
// update link writes type "2" frames only; its requests are listed in update_requests.h.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/frame_layout.h"

namespace qzn {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kImageBlockSize = 4096;
inline constexpr std::size_t kImageBlockHeaderSize = 32;
inline constexpr std::size_t kEfirmDataSize = kImageBlockHeaderSize + kImageBlockSize;  // 4128
inline constexpr std::size_t kEfirmPayloadSize = 4141;
inline constexpr auto kEfirmFrameSize = static_cast<std::size_t>(kUpdateFrameLayout.frameSize(kEfirmPayloadSize));  // 4147

// The checksum of a type "2" frame: the low 16 bits of the sum of the bytes.
std::uint16_t frameChecksum(const std::uint8_t* bytes, std::size_t length);
// CRC-16/XMODEM over exactly 4096 bytes.
std::uint16_t blockCrc16(const std::uint8_t* block);
// The same CRC over any length (check value 0x31C3 for "123456789").
std::uint16_t crc16Xmodem(const std::uint8_t* bytes, std::size_t length);

struct FrameField {
    std::string_view key;
    std::span<const std::uint8_t> value;
};

// A type "2" request: "T" "2" L(u16) name ":" fields... checksum(u16).
Bytes buildRequestFrame(std::string_view commandName, std::span<const FrameField> fields = {});
// Appends a type "2" frame around payload to out.
void appendType2Frame(Bytes& out, std::span<const std::uint8_t> payload);

enum class ImageKind { Firmware, BootLoader };

// The 32-byte header in front of every image block.
struct ImageBlockHeader {
    std::uint16_t kind = 0;         // 1 firmware, 9 boot loader
    std::uint16_t one = 1;
    std::uint16_t blockNumber = 0;  // block index + 16 for firmware, the index for the boot loader
    std::uint16_t blockLength = 4096;
    std::uint16_t crc = 0;
    std::uint16_t position = 0;     // 1 first, 2 last, 0 otherwise
    std::uint32_t code = 0;         // firmwareCode / bootLoaderCode
    std::uint32_t y = 0;            // firmwareY / 0x00100000
    std::uint32_t x = 0;            // firmwareX / 0
    std::uint32_t imageSize = 0;
    std::uint32_t reserved = 0;

    std::array<std::uint8_t, kImageBlockHeaderSize> encode() const;
};

// Values that go into every block header of one image.
struct ImageHeaderValues {
    ImageKind kind = ImageKind::Firmware;
    std::int32_t code = 0;  // firmwareCode or bootLoaderCode
    std::int32_t x = 0;     // firmwareX (firmware only)
    std::int32_t y = 0;     // firmwareY (firmware only)
};

// Number of 4096-byte blocks of an image (0 for an empty one).
std::int32_t imageBlockCount(std::size_t imageSize);

// The header of block index of an image, for its already filled 4096-byte block.
ImageBlockHeader makeImageBlockHeader(const ImageHeaderValues& values, std::int32_t index,
                                      std::int32_t blockCount, std::size_t imageSize,
                                      const std::uint8_t* filledBlock);

// Builds the 4147-byte EFIRM frame of block index into frame (resized), filling a short last block with
// 0xFF. Returns the header that went into it.
ImageBlockHeader buildEfirmFrame(Bytes& frame, std::span<const std::uint8_t> image, std::int32_t index,
                                 const ImageHeaderValues& values);

}  // namespace qzn
