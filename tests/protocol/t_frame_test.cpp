// Requests, block headers, checksums and EFIRM frames, byte for byte.
#include "protocol/t_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>

namespace qzn {
namespace {

// Reads two bytes low byte first, so 0x2D, 0x10 gives 0x102D = 4141. There is no bounds check: a
// test must know the frame is long enough before it reads through this.
std::uint16_t u16At(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted
    // by 24 as an int would reach the sign bit.
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A deterministic image with no 0xFF bytes, so that fill bytes stand out.
Bytes testImage(std::size_t size) {
    Bytes image(size);
    // Values run from 0 to 250 and repeat every 251 bytes. As 4096 is no multiple of 251,
    // neighbouring blocks differ: block 0 starts with 3, block 1 with 61, so a frame filled from
    // the wrong block fails the comparison.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    return image;
}

TEST(RequestFrame, CommandChannelReadRequestUsesTheSameBuilder) {
    // The settings read "RCURP" with no fields: name, colon, checksum of the six payload bytes.
    const Bytes expected{0x54, 0x32, 0x06, 0x00, 0x52, 0x43, 0x55, 0x52, 0x50, 0x3A, 0xC6, 0x01};
    EXPECT_EQ(buildRequestFrame("RCURP"), expected);
}

// A value is delimited by the two length bytes after its '=', not by its content, so ':' '=' and
// zero inside it pass unescaped. An empty value still gets its length, 0, 0.
TEST(RequestFrame, FieldValuesMayHoldSeparatorsAndZeros) {
    const std::uint8_t value[] = {':', '=', 0x00, 0xFF};
    const FrameField fields[] = {{"K", value}, {"EMPTY", {}}};
    const Bytes frame = buildRequestFrame("ABCDE", fields);
    const Bytes payload{'A', 'B', 'C', 'D', 'E', ':', 'K', '=', 4, 0, ':', '=', 0x00, 0xFF,
                        'E', 'M', 'P', 'T', 'Y', '=', 0, 0};
    // Four header bytes in front and two checksum bytes behind: 22 + 6 = 28. This has to stop the
    // test on a mismatch, since the lines below index into the frame.
    ASSERT_EQ(frame.size(), payload.size() + 6);
    EXPECT_EQ(u16At(frame, 2), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4));
    EXPECT_EQ(u16At(frame, 4 + payload.size()), frameChecksum(payload.data(), payload.size()));
}

// The counts sit on both sides of the wrap: 257 * 255 is exactly 65535, and one byte more gives
// 65790 - 65536 = 254. The count of 70000 wraps many times over.
TEST(FrameChecksum, SumsBytesModulo65536) {
    const struct {
        std::size_t count;
        std::uint16_t expected;
    } cases[] = {{0, 0x0000}, {1, 0x00FF}, {257, 0xFFFF}, {258, 0x00FE}, {70000, static_cast<std::uint16_t>(70000u * 255u)}};
    for (const auto& c : cases) {
        const Bytes bytes(c.count, 0xFF);
        EXPECT_EQ(frameChecksum(bytes.data(), bytes.size()), c.expected) << c.count << " bytes 0xFF";
    }
}

// The CRC starts from zero with no final inversion, so a block of zeros gives 0 whatever its
// length. That case alone would prove little, hence the digits and the block of 0xFF.
TEST(BlockCrc, CheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc16Xmodem(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x31C3);
    const Bytes ones(kImageBlockSize, 0xFF);
    EXPECT_EQ(blockCrc16(ones.data()), 0xE03E);
    const Bytes zeros(kImageBlockSize, 0x00);
    EXPECT_EQ(blockCrc16(zeros.data()), 0x0000);
}

// Guards the tables against a slip: the plain shift-register form over varied bytes, at a whole block
// and at every length around the eight bytes taken at a time, so every remainder is summed too.
TEST(BlockCrc, MatchesBitwiseDefinition) {
    const auto bitwise = [](const std::uint8_t* bytes, std::size_t length) {
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < length; ++i) {
            // Each byte enters at the top of the register and its bits leave from the high end. A
            // single byte 0x01 becomes 0x8000 after seven shifts, and the eighth drops that bit
            // and leaves 0x1021.
            crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
            for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    const Bytes block = testImage(kImageBlockSize);
    EXPECT_EQ(blockCrc16(block.data()), bitwise(block.data(), block.size()));
    for (std::size_t length = 0; length <= 40; ++length) {
        // Lengths up to 40 give each remainder from 0 to 7 with up to five whole groups of eight
        // before it. Starting at byte 3 also moves the data off the buffer's aligned start.
        EXPECT_EQ(crc16Xmodem(block.data() + 3, length), bitwise(block.data() + 3, length)) << length << " bytes";
    }
}

TEST(ImageBlockCount, RoundsUp) {
    EXPECT_EQ(imageBlockCount(0), 0);
    EXPECT_EQ(imageBlockCount(1), 1);
    EXPECT_EQ(imageBlockCount(4096), 1);
    EXPECT_EQ(imageBlockCount(4097), 2);
    EXPECT_EQ(imageBlockCount(1024 * 1024), 256);
}

// Every byte of the firmware numbers is different, so swapped fields or reversed bytes show. The
// boot loader's last two values must not turn up in its header, which carries fixed numbers there.
const ImageHeaderValues kFirmwareValues{ImageKind::Firmware, 0x01020304, 0x0A0B0C0D, 0x11223344};
const ImageHeaderValues kBootLoaderValues{ImageKind::BootLoader, 0x00000777, 0x5555, 0x6666};

// The sizes nest: 32 header bytes + 4096 block bytes = 4128 for the DATA value, plus 11 bytes of
// "EFIRM:DATA=" and 2 of length = 4141 of payload. After the 4 frame header bytes, the payload
// ends at 4145.
TEST(EfirmFrame, LayoutOfAFirmwareBlock) {
    const Bytes image = testImage(3 * kImageBlockSize);
    Bytes frame;
    buildEfirmFrame(frame, image, 1, kFirmwareValues);

    ASSERT_EQ(frame.size(), kEfirmFrameSize);
    EXPECT_EQ(frame[0], 'T');
    EXPECT_EQ(frame[1], '2');
    EXPECT_EQ(u16At(frame, 2), 4141);
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 15), "EFIRM:DATA=");
    EXPECT_EQ(u16At(frame, 15), 4128);
    // Header at 17.
    EXPECT_EQ(u16At(frame, 17 + 0), 1);
    EXPECT_EQ(u16At(frame, 17 + 2), 1);
    // Firmware blocks are numbered from 16, so index 1 is sent as 17.
    EXPECT_EQ(u16At(frame, 17 + 4), 1 + 16);
    EXPECT_EQ(u16At(frame, 17 + 6), 4096);
    EXPECT_EQ(u16At(frame, 17 + 8), blockCrc16(image.data() + kImageBlockSize));
    EXPECT_EQ(u16At(frame, 17 + 10), 0);  // a middle block
    EXPECT_EQ(u32At(frame, 17 + 12), 0x01020304u);
    EXPECT_EQ(u32At(frame, 17 + 16), 0x11223344u);  // Y before X
    EXPECT_EQ(u32At(frame, 17 + 20), 0x0A0B0C0Du);
    EXPECT_EQ(u32At(frame, 17 + 24), image.size());
    EXPECT_EQ(u32At(frame, 17 + 28), 0u);
    // Block at 49, checksum over the payload at 4145.
    EXPECT_TRUE(std::equal(image.begin() + kImageBlockSize, image.begin() + 2 * kImageBlockSize, frame.begin() + 49));
    EXPECT_EQ(u16At(frame, 4145), frameChecksum(frame.data() + 4, 4141));
}

// The boot loader is told apart by 9 in the first field, where firmware has 1. It keeps the plain
// block index and has constants at offsets 16 and 20.
TEST(EfirmFrame, BootLoaderHeaderDiffersOnlyWhereItShould) {
    const Bytes image = testImage(2 * kImageBlockSize);
    Bytes frame;
    const ImageBlockHeader header = buildEfirmFrame(frame, image, 0, kBootLoaderValues);
    EXPECT_EQ(u16At(frame, 17 + 0), 9);
    EXPECT_EQ(u16At(frame, 17 + 4), 0);  // block index itself, no offset
    EXPECT_EQ(u16At(frame, 17 + 10), 1);
    EXPECT_EQ(u32At(frame, 17 + 12), 0x777u);
    EXPECT_EQ(u32At(frame, 17 + 16), 0x00100000u);
    EXPECT_EQ(u32At(frame, 17 + 20), 0u);
    EXPECT_EQ(header.blockNumber, 0);
    // The returned header must be the one written into the frame, so a caller can rely on it
    // without parsing the frame again.
    const auto encoded = header.encode();
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), frame.begin() + 17));
}

TEST(EfirmFrame, FirmwareBlockZeroCarriesSixteen) {
    const Bytes image = testImage(10);
    Bytes frame;
    EXPECT_EQ(buildEfirmFrame(frame, image, 0, kFirmwareValues).blockNumber, 16);
}

// Position marks and fill of the last block, by image size and block index.
struct BlockCase {
    std::size_t imageSize;
    std::int32_t index;
    std::uint16_t position;
    std::size_t imageBytes;  // bytes of the image in the block; the rest is 0xFF
};

class EfirmBlockTest : public ::testing::TestWithParam<BlockCase> {};

// For size 4097 and index 1, the block starts at image byte 4096, so one byte is compared with the
// image and the other 4095 must be fill. Each case needs index * 4096 + imageBytes within the
// image, or the comparison itself would read past it.
TEST_P(EfirmBlockTest, PositionAndFill) {
    const BlockCase& c = GetParam();
    const Bytes image = testImage(c.imageSize);
    Bytes frame;
    const ImageBlockHeader header = buildEfirmFrame(frame, image, c.index, kFirmwareValues);
    EXPECT_EQ(header.position, c.position);
    EXPECT_EQ(u16At(frame, 17 + 10), c.position);
    const std::uint8_t* block = frame.data() + 49;
    const std::size_t offset = static_cast<std::size_t>(c.index) * kImageBlockSize;
    EXPECT_EQ(std::memcmp(block, image.data() + offset, c.imageBytes), 0);
    for (std::size_t i = c.imageBytes; i < kImageBlockSize; ++i) ASSERT_EQ(block[i], 0xFF) << "fill byte " << i;
    // The CRC covers the fill too.
    EXPECT_EQ(header.crc, blockCrc16(block));
    EXPECT_EQ(u16At(frame, 4145), frameChecksum(frame.data() + 4, 4141));
}

INSTANTIATE_TEST_SUITE_P(Blocks, EfirmBlockTest,
                         ::testing::Values(BlockCase{4096, 0, 1, 4096},   // only block: first wins over last
                                           BlockCase{4097, 0, 1, 4096},
                                           BlockCase{4097, 1, 2, 1},      // one image byte, 4095 fill
                                           BlockCase{3 * 4096, 1, 0, 4096},
                                           BlockCase{3 * 4096, 2, 2, 4096},
                                           BlockCase{100, 0, 1, 100}),
                         [](const auto& info) {
                             // Test names must be unique, and size with index is what differs
                             // between the cases, as in "Size4097Block1".
                             return "Size" + std::to_string(info.param.imageSize) + "Block" +
                                    std::to_string(info.param.index);
                         });

// Index 5 would start at byte 20480 of a 4096-byte image. An unsigned size minus offset would wrap
// to a huge count there, so the whole block has to come out as fill.
TEST(EfirmFrame, IndexPastTheImageReadsNothingOutside) {
    const Bytes image = testImage(4096);
    Bytes frame;
    buildEfirmFrame(frame, image, 5, kFirmwareValues);
    for (std::size_t i = 49; i < 49 + kImageBlockSize; ++i) ASSERT_EQ(frame[i], 0xFF);
}

TEST(EfirmFrame, BlockNumberWrapsInSixteenBits) {
    const ImageHeaderValues values = kFirmwareValues;
    const Bytes block(kImageBlockSize, 0);
    // Index 0xFFF0 plus the firmware offset of 16 is 0x10000, which leaves 0 in sixteen bits.
    // Calling the header function directly takes one real block instead of an image of 0x10000000
    // bytes.
    EXPECT_EQ(makeImageBlockHeader(values, 0xFFF0, 0x10000, 0x10000000, block.data()).blockNumber, 0);
}

}  // namespace
}  // namespace qzn
