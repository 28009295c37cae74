/*
 * Builds outgoing type "2" frames and computes the CRC that image blocks carry. A command request
 * is gathered as a separate payload and then copied into its frame, while an image block is laid
 * out directly in the final frame buffer. Both paths end in sealFrame, which has to run last
 * because its checksum covers the finished payload. An image block is therefore covered twice: by
 * the CRC in its block header and by the checksum of the whole frame.
 */
#include "protocol/t_frame.h"

#include <algorithm>
#include <cstring>

namespace qzn {
namespace {

// CRC-16/XMODEM by eight tables: table k holds the CRC of a byte followed by k zero bytes, so eight
// bytes cost eight independent lookups instead of a chain of eight. Every image block is summed so.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;
// Runs at compile time. Table 0 is worked out bit by bit and the other seven are derived from it.
// For byte 1 the value 0x0100 shifts up to 0x8000 in seven steps, and the eighth pushes the top
// bit out and leaves 0x1021.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t previous = tables[k - 1][byte];
            // Feeds one more zero byte into the previous table's CRC. For byte 1 in table 1:
            // 0x1021 shifted gives 0x2100, XOR tables[0][0x10] = 0x1231 gives 0x3331.
            tables[k][byte] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}
constexpr CrcTables kCrcTables = makeCrcTables();

void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

constexpr std::string_view kEfirmPrefix = "EFIRM:DATA=";

}  // namespace

std::uint16_t frameChecksum(const std::uint8_t* bytes, std::size_t length) {
    // The cast loses nothing: checksumOf has already cut the sum to this layout's two checksum
    // bytes.
    return static_cast<std::uint16_t>(kUpdateFrameLayout.checksumOf(bytes, length));
}

std::uint16_t crc16Xmodem(const std::uint8_t* bytes, std::size_t length) {
    const auto& t = kCrcTables;
    std::uint16_t crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint8_t* b = bytes + i;
        // The 16-bit CRC so far overlaps only the first two bytes, so it is folded into b[0] and
        // b[1] alone. The table number is the count of bytes that still follow in the group: seven
        // after b[0], none after b[7].
        crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ b[0]] ^ t[6][(crc & 0xFF) ^ b[1]] ^ t[5][b[2]] ^
                                         t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    // Takes the up to seven bytes left over, one at a time; a length of 9 makes one round above
    // and one here. Length 0 skips both loops and returns 0.
    for (; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

std::uint16_t blockCrc16(const std::uint8_t* block) { return crc16Xmodem(block, kImageBlockSize); }

void appendType2Frame(Bytes& out, std::span<const std::uint8_t> payload) {
    // The length field holds 16 bits; callers build payloads well below that.
    const FrameLayout& layout = kUpdateFrameLayout;
    const std::size_t start = out.size();
    // The resize may move the storage, so the frame pointer is taken only afterwards, and payload
    // must not be a view into out.
    out.resize(start + static_cast<std::size_t>(layout.frameSize(payload.size())));
    std::uint8_t* frame = out.data() + start;
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) std::memcpy(frame + layout.headerSize(), payload.data(), payload.size());
    sealFrame(layout, frame, payload.size());
}

// Fields follow each other without a separator; the length in front of each value tells where it
// ends. EWAIT with SEC = "120" has a payload of 6 + 4 + 2 + 3 = 15 bytes and a frame of 4 + 15 + 2
// = 21.
Bytes buildRequestFrame(std::string_view commandName, std::span<const FrameField> fields) {
    Bytes payload;
    appendText(payload, commandName);
    payload.push_back(':');
    for (const FrameField& field : fields) {
        appendText(payload, field.key);
        payload.push_back('=');
        const auto length = static_cast<std::uint16_t>(field.value.size());
        payload.push_back(static_cast<std::uint8_t>(length & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(length >> 8));
        payload.insert(payload.end(), field.value.begin(), field.value.end());
    }
    Bytes frame;
    appendType2Frame(frame, payload);
    return frame;
}

// Writes field by field at fixed offsets, so the bytes depend neither on the struct's padding nor
// on the host's byte order. Six 16-bit fields fill bytes 0 to 11, five 32-bit fields bytes 12 to
// 31.
std::array<std::uint8_t, kImageBlockHeaderSize> ImageBlockHeader::encode() const {
    std::array<std::uint8_t, kImageBlockHeaderSize> out{};
    putU16(out.data() + 0, kind);
    putU16(out.data() + 2, one);
    putU16(out.data() + 4, blockNumber);
    putU16(out.data() + 6, blockLength);
    putU16(out.data() + 8, crc);
    putU16(out.data() + 10, position);
    putU32(out.data() + 12, code);
    putU32(out.data() + 16, y);
    putU32(out.data() + 20, x);
    putU32(out.data() + 24, imageSize);
    putU32(out.data() + 28, reserved);
    return out;
}

std::int32_t imageBlockCount(std::size_t imageSize) {
    // Rounds up: 4096 bytes give 1 block, 4097 give 8192 / 4096 = 2.
    return static_cast<std::int32_t>((imageSize + kImageBlockSize - 1) / kImageBlockSize);
}

ImageBlockHeader makeImageBlockHeader(const ImageHeaderValues& values, std::int32_t index, std::int32_t blockCount,
                                      std::size_t imageSize, const std::uint8_t* filledBlock) {
    const bool firmware = values.kind == ImageKind::Firmware;
    ImageBlockHeader header;
    header.kind = firmware ? 1 : 9;
    header.one = 1;
    // Carried in 16 bits, as the unit expects.
    header.blockNumber = static_cast<std::uint16_t>(firmware ? index + 16 : index);
    header.blockLength = static_cast<std::uint16_t>(kImageBlockSize);
    // Covers all 4096 bytes, fill included, so the block must be complete before this call.
    header.crc = blockCrc16(filledBlock);
    // A block that is both first and last is marked first.
    header.position = index == 0 ? 1 : (index == blockCount - 1 ? 2 : 0);
    header.code = static_cast<std::uint32_t>(values.code);
    header.y = firmware ? static_cast<std::uint32_t>(values.y) : 0x00100000u;
    header.x = firmware ? static_cast<std::uint32_t>(values.x) : 0u;
    // The size of the image itself, without the fill of its last block.
    header.imageSize = static_cast<std::uint32_t>(imageSize);
    header.reserved = 0;
    return header;
}

ImageBlockHeader buildEfirmFrame(Bytes& frame, std::span<const std::uint8_t> image, std::int32_t index,
                                 const ImageHeaderValues& values) {
    constexpr std::size_t kPrefixAt = kUpdateFrameLayout.headerSize();
    constexpr std::size_t kDataLengthAt = kPrefixAt + kEfirmPrefix.size();  // 15
    constexpr std::size_t kHeaderAt = kDataLengthAt + 2;                    // 17
    constexpr std::size_t kBlockAt = kHeaderAt + kImageBlockHeaderSize;     // 49
    // A caller may reuse one vector for many blocks: every byte of the frame is written again
    // below, so nothing of the previous block remains.
    frame.resize(kEfirmFrameSize);
    std::uint8_t* out = frame.data();
    std::memcpy(out + kPrefixAt, kEfirmPrefix.data(), kEfirmPrefix.size());
    putU16(out + kDataLengthAt, static_cast<std::uint16_t>(kEfirmDataSize));

    // The block in place: image bytes, then 0xFF up to 4096. An index past the image gives only fill.
    std::uint8_t* block = out + kBlockAt;
    const std::size_t offset = static_cast<std::size_t>(index < 0 ? 0 : index) * kImageBlockSize;
    // The offset is compared first because the unsigned subtraction would wrap for an index past
    // the end. With a 5000-byte image, index 1 starts at 4096, copies 904 bytes and leaves 3192 to
    // fill.
    const std::size_t available = (index >= 0 && offset < image.size()) ? image.size() - offset : 0;
    const std::size_t copied = std::min(kImageBlockSize, available);
    if (copied > 0) std::memcpy(block, image.data() + offset, copied);
    std::memset(block + copied, 0xFF, kImageBlockSize - copied);

    const ImageBlockHeader header =
        makeImageBlockHeader(values, index, imageBlockCount(image.size()), image.size(), block);
    const auto encoded = header.encode();
    std::memcpy(out + kHeaderAt, encoded.data(), encoded.size());
    // Comes after the block header is in place, since the frame checksum sums its bytes too.
    sealFrame(kUpdateFrameLayout, out, kEfirmPayloadSize);
    return header;
}

}  // namespace qzn
