// The emulator's own checksum and answer encoding: the oracle must be right before it judges others.
#include <gtest/gtest.h>

#include <string>

#include "emulator/frame_codec.h"
#include "test_frames.h"

namespace qzn::emu::test {
namespace {

// Both expected values belong to the CRC-16 with polynomial 0x1021 and a start value of zero. The
// second input is 4096 bytes, the size of one full image block.
TEST(BlockCrc, XmodemCheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc16Xmodem(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x31C3);
    Bytes ff(4096, 0xFF);
    EXPECT_EQ(crc16Xmodem(ff.data(), ff.size()), 0xE03E);
}

// The emulator takes eight bytes at a time: every length, with every remainder after the last eight,
// must give the bit-by-bit CRC.
TEST(BlockCrc, AgreesBitByBitAtEveryLength) {
    // Lengths 0 to 70 reach eight whole groups of eight and leave remainders from 0 to 7. The step
    // 37 is odd, so the 70 byte values all differ and a misplaced byte changes the data.
    Bytes data(70);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t size = 0; size <= data.size(); ++size) {
        EXPECT_EQ(crc16Xmodem(data.data(), size), crc16(data.data(), size)) << size << " bytes";
    }
}

TEST(AnswerEncoding, EveryFrameTypeCarriesItsLengthAndChecksum) {
    Message m{"RCURP", {}};
    m.set("STATUS", "0002-0000");
    struct Case {
        char type;
        // The header is 'T', the type and a length of 1, 2 or 4 bytes; type 'E' has the 4-byte
        // length but no checksum.
        std::size_t header;
        std::size_t checksumWidth;
    } cases[] = {{'1', 3, 1}, {'2', 4, 2}, {'4', 6, 4}, {'E', 6, 0}};
    const std::size_t payload = 6 + 6 + 2 + 1 + 9;  // "RCURP:" "STATUS" "=" len "0002-0000"
    for (const Case& c : cases) {
        EncodeOptions options;
        options.frameType = c.type;
        Bytes frame = encodeFrame(m, options).value();
        ASSERT_EQ(frame.size(), c.header + payload + c.checksumWidth) << c.type;
        EXPECT_EQ(frame[0], 'T');
        EXPECT_EQ(frame[1], static_cast<std::uint8_t>(c.type));
        // The length is stored low byte first and the payload is 24 bytes, so this one byte holds
        // all of it for each type.
        EXPECT_EQ(frame[2], payload);
        std::uint32_t sum = 0;
        for (std::size_t i = c.header; i < c.header + payload; ++i) sum += frame[i];
        std::uint32_t stored = 0;
        for (std::size_t i = 0; i < c.checksumWidth; ++i)
            stored |= std::uint32_t{frame[c.header + payload + i]} << (8 * i);
        // Width 4 stands apart because shifting a 32-bit value by 32 is undefined. Width 1 gives
        // 0xFF, and width 0 gives 0, so type 'E' compares 0 with 0.
        std::uint32_t mask = c.checksumWidth == 4 ? 0xFFFFFFFF : (1u << (8 * c.checksumWidth)) - 1;
        EXPECT_EQ(stored, sum & mask) << c.type;
        EXPECT_EQ(answerField(frame, "STATUS"), "0002-0000") << c.type;
    }
}

TEST(AnswerEncoding, TypeOneRefusesAPayloadOver255Bytes) {
    Message m{"RNSRV", {}};
    // The payload comes to 6 + 5 + 1 + 2 + 260 = 274 bytes, more than a one-byte length can state
    // but well within two bytes.
    m.set("FTPSV", std::string(260, 'x'));
    EncodeOptions options;
    options.frameType = '1';
    EXPECT_FALSE(encodeFrame(m, options).has_value());
    options.frameType = '2';
    EXPECT_TRUE(encodeFrame(m, options).has_value());
}

}  // namespace
}  // namespace qzn::emu::test
