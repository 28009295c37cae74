// Image blocks: a sound image is kept byte for byte; a faulty block is refused and not stored.
#include "digest/sha256.h"
#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

// Each test starts with one default unit and an open link. The two send overloads differ in what
// can be broken: a BlockPlan is encoded as a consistent block, while Bytes carry a block whose
// header or data the test has already edited.
class ImageTransfer : public EmulatorTest {
protected:
    void SetUp() override {
        start("{}");
        handle = open();
    }
    std::string send(const BlockPlan& plan) { return status(handle, efirm(plan)); }
    std::string send(const Bytes& data) { return status(handle, efirm(data)); }
    // Sets just the index and the image size; the other fields keep the defaults of BlockPlan,
    // which the unit accepts as a firmware block.
    static BlockPlan block(int index, std::uint32_t imageSize) {
        BlockPlan plan;
        plan.block = index;
        plan.imageSize = imageSize;
        return plan;
    }
    LinkHandle handle = nullptr;
};

// 2 * 4096 + 100 is 8292 bytes, so the third block holds 100 image bytes and 3996 fill bytes. The
// kept image must end at 8292 and not at 12288.
TEST_F(ImageTransfer, ASoundFirmwareImageIsKeptTrimmedToItsSize) {
    const std::uint32_t size = 2 * 4096 + 100;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(send(block(i, size)), "0-0") << "block " << i;
    ImageReport fw = report().units[0].firmware;
    Bytes expected = imageOf(block(0, size));
    EXPECT_TRUE(fw.complete);
    EXPECT_EQ(fw.size, size);
    EXPECT_EQ(fw.bytes, expected);
    EXPECT_EQ(fw.sha256, sha256Hex(expected.data(), expected.size()));
    EXPECT_EQ(fw.blocksAccepted, 3);
    EXPECT_EQ(report().units[0].bootLoader.blocksAccepted, 0);
    EXPECT_TRUE(report().protocolErrors.empty());
}

// The boundary case: the only block is first and last at once, and the image is complete without a
// further, empty block.
TEST_F(ImageTransfer, OneBlockImageOfExactly4096Bytes) {
    EXPECT_EQ(send(block(0, 4096)), "0-0");
    EXPECT_TRUE(report().units[0].firmware.complete);
    EXPECT_EQ(report().units[0].firmware.bytes.size(), 4096u);
}

// Each case spoils one thing in an otherwise sound block 1, so a refusal can be put down to that
// one check.
TEST_F(ImageTransfer, FaultyBlocksAreRefusedAndNotStored) {
    const std::uint32_t size = 4096 + 100;  // block 1 is the last one, with fill bytes
    // Builds a fresh copy on each call, so an edit in one case does not leak into the next.
    auto good = [&] { return blockData(block(1, size)); };
    // Puts a matching CRC back after the data was changed. It covers the 4096 bytes behind the
    // 32-byte header and is stored at offset 8, so edits to the header alone do not need it.
    auto withCrc = [](Bytes data) {
        putU16(data, 8, crc16(data.data() + 32, 4096));
        return data;
    };
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"bad CRC",
         [&] {
             Bytes d = good();
             // Index 40 is byte 8 of the data. The CRC is left as it was and no longer fits.
             d[40] ^= 1;
             return d;
         }()},
        {"wrong firmware code",
         [&] {
             BlockPlan s = block(1, size);
             // The block is built anew from the changed plan, so its CRC and the rest of its
             // header agree and only the code is wrong.
             s.code = 901;
             return blockData(s);
         }()},
        {"wrong X",
         [&] {
             BlockPlan s = block(1, size);
             s.x = 0x1A2C;
             return blockData(s);
         }()},
        {"wrong Y",
         [&] {
             BlockPlan s = block(1, size);
             s.y = 0;
             return blockData(s);
         }()},
        {"unknown image kind",
         [&] {
             Bytes d = good();
             putU16(d, 0, 5);
             return d;
         }()},
        {"second word not 1",
         [&] {
             Bytes d = good();
             putU16(d, 2, 0);
             return d;
         }()},
        {"block length not 4096",
         [&] {
             Bytes d = good();
             putU16(d, 6, 4095);
             return d;
         }()},
        {"position flag of a middle block",
         [&] {
             Bytes d = good();
             putU16(d, 10, 0);
             return d;
         }()},
        {"trailing header word not 0",
         [&] {
             Bytes d = good();
             putU32(d, 28, 1);
             return d;
         }()},
        {"image size changed", [&] { return blockData(block(1, size + 1)); }()},
        {"index beyond the image", [&] { return blockData(block(2, size)); }()},
        {"fill byte not 0xFF",
         [&] {
             Bytes d = good();
             // The image has just 100 bytes in this block, so its last byte, at index 4127, is
             // fill. Without the new CRC the block would be refused for its checksum and the fill
             // check would go untested.
             d[32 + 4095] = 0;
             return withCrc(d);
         }()},
        {"DATA one byte short",
         [&] {
             Bytes d = good();
             d.pop_back();
             return d;
         }()},
    };
    for (const Case& c : cases) {
        // Block 0 begins a new transfer on each pass, which brings the accepted count back to 1
        // and makes the cases independent of their order.
        ASSERT_EQ(send(block(0, size)), "0-0") << c.what;
        std::string s = send(c.data);
        EXPECT_NE(s, "0-0") << c.what;
        // The cases fix only the class of the refusal, not the number after the dash.
        EXPECT_EQ(s.substr(0, 2), "1-") << c.what;
        ImageReport fw = report().units[0].firmware;
        EXPECT_FALSE(fw.complete) << c.what << ": the refused block must not finish the image";
        EXPECT_EQ(fw.blocksAccepted, 1) << c.what;
        ASSERT_EQ(send(block(1, size)), "0-0") << c.what << ": the sound block is still wanted";
        EXPECT_EQ(report().units[0].firmware.bytes, imageOf(block(0, size))) << c.what;
    }
    // The short DATA and the unknown kind cannot be told to be firmware blocks at all.
    EXPECT_EQ(report().units[0].firmware.blocksRefused, static_cast<int>(std::size(cases)) - 2);
}

// A block is taken if it is the next one or repeats the last one accepted. Refusals leave the
// transfer where it was, so the right block still gets through afterwards.
TEST_F(ImageTransfer, BlocksOutOfOrderAreRefused) {
    const std::uint32_t size = 4 * 4096;
    ASSERT_EQ(send(block(0, size)), "0-0");
    EXPECT_EQ(send(block(2, size)), "1-6") << "a skipped block";
    ASSERT_EQ(send(block(1, size)), "0-0");
    EXPECT_EQ(send(block(3, size)), "1-6") << "still waiting for block 2";
    // The repeat is answered like a first sending, but the final comparison shows that its data is
    // not added twice.
    EXPECT_EQ(send(block(1, size)), "0-0") << "the last accepted block again: its answer may have been lost";
    ASSERT_EQ(send(block(2, size)), "0-0");
    ASSERT_EQ(send(block(3, size)), "0-0");
    EXPECT_TRUE(report().units[0].firmware.complete);
    EXPECT_EQ(report().units[0].firmware.bytes, imageOf(block(0, size)));
}

// With no block 0 before it, the answer is 1-7, distinct from the 1-6 given for a wrong order
// within a transfer.
TEST_F(ImageTransfer, ABlockWithoutATransferUnderWayIsRefused) {
    EXPECT_EQ(send(block(1, 3 * 4096)), "1-7");
    EXPECT_EQ(report().units[0].firmware.blocksAccepted, 0);
}

// Block 0 drops the unfinished three-block transfer. The second image has another size and fill
// value, so leftovers of the first would show, and only the finished one counts as completed.
TEST_F(ImageTransfer, BlockZeroStartsAFreshTransfer) {
    const std::uint32_t size = 3 * 4096;
    ASSERT_EQ(send(block(0, size)), "0-0");
    ASSERT_EQ(send(block(1, size)), "0-0");
    BlockPlan other = block(0, 2 * 4096);
    other.fill = 0x40;
    ASSERT_EQ(send(other), "0-0");
    other.block = 1;
    ASSERT_EQ(send(other), "0-0");
    EXPECT_EQ(report().units[0].firmware.bytes, imageOf(other));
    EXPECT_EQ(report().units[0].firmware.imagesCompleted, 1);
}

TEST_F(ImageTransfer, BootLoaderImageShowsItsVersionAtOnceFirmwareOnlyAfterARestart) {
    BlockPlan boot;
    boot.bootLoader = true;
    boot.code = 77;
    // 5000 bytes take two blocks, with 904 image bytes in the second.
    boot.imageSize = 5000;
    ASSERT_EQ(send(boot), "0-0");
    boot.block = 1;
    ASSERT_EQ(send(boot), "0-0");
    ImageReport bl = report().units[0].bootLoader;
    EXPECT_TRUE(bl.complete);
    EXPECT_EQ(bl.bytes, imageOf(boot));
    EXPECT_EQ(report().units[0].bootv, "2.00");

    // One full block completes this firmware image, yet the reported version stays the old one
    // until the unit restarts.
    ASSERT_EQ(send(block(0, 4096)), "0-0");
    EXPECT_EQ(report().units[0].fwv, "V 1.00") << "a new firmware runs only after a restart";
}

TEST_F(ImageTransfer, BootLoaderBlocksCarryTheirOwnHeaderForm) {
    BlockPlan boot;
    boot.bootLoader = true;
    boot.code = 900;  // the firmware code in a boot-loader block
    EXPECT_EQ(send(boot), "1-4");
    boot.code = 77;
    Bytes data = blockData(boot);
    // Only the header changes, outside the range of the CRC, so the refusal comes from this value.
    putU32(data, 16, 0x3C4D);  // the firmware's Y where 0x00100000 belongs
    EXPECT_EQ(send(data), "1-4");
    // The edit above was made to a copy, so the plan itself is still sound. Its acceptance shows
    // that the two refusals left nothing behind that blocks a proper start.
    EXPECT_EQ(send(boot), "0-0");
}

}  // namespace
}  // namespace qzn::emu::test
