// The one table of frame layouts, against frames written out by hand: the header, the length and the
// checksum widths of each type, and a checksum that catches a changed payload byte where the type has one.
#include "protocol/frame_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qzn {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FrameLayout, EachTypeSealsAndChecksItsFramesAsWrittenOut) {
    struct Case {
        char type;
        Bytes expected;  // the frame around the payload "AB:" (0x41 + 0x42 + 0x3A = 0xBD)
    };
    const Case cases[] = {
        {'1', {'T', '1', 3, 'A', 'B', ':', 0xBD}},
        {'2', {'T', '2', 3, 0, 'A', 'B', ':', 0xBD, 0}},
        {'4', {'T', '4', 3, 0, 0, 0, 'A', 'B', ':', 0xBD, 0, 0, 0}},
        {'E', {'T', 'E', 3, 0, 0, 0, 'A', 'B', ':'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        const FrameLayout* layout = findFrameLayout(static_cast<std::uint8_t>(c.type));
        ASSERT_NE(layout, nullptr);
        Bytes frame(static_cast<std::size_t>(layout->frameSize(3)), 0xEE);
        ASSERT_EQ(frame.size(), c.expected.size());
        const std::uint8_t* payload = frame.data() + layout->headerSize();
        std::copy_n(c.expected.begin() + static_cast<std::ptrdiff_t>(layout->headerSize()), 3, frame.data() + layout->headerSize());
        sealFrame(*layout, frame.data(), 3);
        EXPECT_EQ(frame, c.expected);
        EXPECT_EQ(layout->payloadLength(frame.data()), 3u);
        EXPECT_TRUE(layout->checksumMatches(payload, 3));
        frame[layout->headerSize()] = 'C';
        EXPECT_EQ(layout->checksumMatches(payload, 3), layout->checksumSize == 0);
    }
    EXPECT_EQ(findFrameLayout('3'), nullptr);
    EXPECT_EQ(findFrameLayout('T'), nullptr);
}

TEST(FrameLayout, SumsWrapAtTheirWidthAndSizesDoNot) {
    const Bytes payload(300, 0xFF);  // sum 0x12AD4
    EXPECT_EQ(findFrameLayout('1')->checksumOf(payload.data(), payload.size()), 0xD4u);
    EXPECT_EQ(findFrameLayout('2')->checksumOf(payload.data(), payload.size()), 0x2AD4u);
    EXPECT_EQ(findFrameLayout('4')->checksumOf(payload.data(), payload.size()), 0x12AD4u);
    // A length field of 0xFFFFFFFF declares a frame no buffer holds, never a small one.
    const std::uint8_t header[] = {'T', '4', 0xFF, 0xFF, 0xFF, 0xFF};
    const FrameLayout& type4 = *findFrameLayout('4');
    EXPECT_EQ(type4.frameSize(type4.payloadLength(header)), 0xFFFFFFFFull + 10);
    EXPECT_EQ(&kUpdateFrameLayout, findFrameLayout('2'));
}

}  // namespace
}  // namespace qzn
