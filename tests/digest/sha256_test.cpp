// SHA-256 against the standard's vectors, in both of its block forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "digest/sha256.h"
#include "digest/sha256_blocks.h"

namespace qzn {
namespace {

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()), c.digest)
            << c.input.size() << " bytes";
    }
}

// The known digests above go through one of the two forms only, whichever this processor takes.
TEST(Sha256, BlocksWithTheProcessorsInstructionsAgreeWithThePortableForm) {
    std::vector<std::uint8_t> blocks(64 * 5);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 131 + 7);
    for (std::size_t count : {1, 5}) {
        Sha256State portable = {1, 2, 3, 4, 5, 6, 7, 8};
        Sha256State instructions = portable;
        sha256BlocksPortable(portable, blocks.data(), count);
        if (!sha256BlocksWithShaInstructions(instructions, blocks.data(), count)) GTEST_SKIP() << "no SHA instructions";
        EXPECT_EQ(instructions, portable) << count << " blocks";
    }
}

}  // namespace
}  // namespace qzn
