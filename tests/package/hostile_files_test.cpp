// Files of an update package that are not files: a folder, a FIFO without a writer, a device, a file
// whose read fails. The control file reads as missing (-1) and an image as one that cannot be opened,
// promptly: nothing blocks in open and nothing reads forever.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <thread>

#include "package/package_contents.h"
#include "package/package_file.h"
#include "package/update_control.h"
#include "platform/text_convert.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

struct HostileCase {
    const char* name;
    // Makes the hostile thing at path; false when this system cannot make it.
    std::function<bool(const std::filesystem::path&)> make;
};

bool linkTo(const std::filesystem::path& path, const char* target) {
    if (!std::filesystem::exists(target)) return false;
    std::filesystem::create_symlink(target, path);
    return true;
}

const HostileCase kCases[] = {
    {"Folder", [](const auto& p) { return std::filesystem::create_directory(p); }},
    {"FolderWithFiles",
     [](const auto& p) {
         std::filesystem::create_directory(p);
         std::FILE* f = std::fopen((p / "x").c_str(), "wb");
         if (f != nullptr) std::fclose(f);
         return true;
     }},
    {"FifoWithoutWriter", [](const auto& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"EndlessDevice", [](const auto& p) { return linkTo(p, "/dev/zero"); }},
    {"EmptyDevice", [](const auto& p) { return linkTo(p, "/dev/null"); }},
    // A regular file by its type whose every read fails (EIO): an I/O error in the middle of reading.
    {"ReadFails", [](const auto& p) { return linkTo(p, "/proc/self/mem"); }},
    {"DanglingLink",
     [](const auto& p) {
         std::filesystem::create_symlink("/nonexistent/qzn", p);
         return true;
     }},
};

// Runs call on its own thread; a call that has not returned within a few seconds is a hang, reported as
// such before the process ends (the hung thread cannot be got back).
template <typename T>
T withinSeconds(const char* what, std::function<T()> call) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return: it hangs\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

// An image as a run reads it: through the package's contents, once.
std::optional<std::vector<std::uint8_t>> readImage(const std::filesystem::path& path, std::string* whyNot = nullptr) {
    PackageContents contents(utf8ToWide(path.parent_path().string()));
    const PackageFile& file = contents.read(utf8ToWide(path.filename().string()), kLargestImageBytes);
    if (whyNot) *whyNot = file.whyNot;
    return file.bytes;
}

class HostileFileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFileTest, ControlFileCannotBeRead) {
    test::TempDir dir;
    if (!GetParam().make(dir.path() / "UpDateMng.txt")) GTEST_SKIP() << "not available on this system";
    UpdateControl control;
    control.firmwareCode = 5;
    const std::wstring wideDir = dir.wide();
    EXPECT_EQ(withinSeconds<int>("loadControlFile", [&] { return loadControlFile(wideDir, control); }), -1);
    EXPECT_EQ(control.firmwareCode, 5);  // left as it was
}

TEST_P(HostileFileTest, ImageCannotBeOpened) {
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "image.bin";
    if (!GetParam().make(path)) GTEST_SKIP() << "not available on this system";
    const bool read = withinSeconds<bool>("readImage", [&] { return readImage(path).has_value(); });
    EXPECT_FALSE(read);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackageFiles, RegularFilesReachedThroughALinkAreRead) {
    test::TempDir dir;
    dir.write("real.txt", "#N# 1\n#X# 1\n#Y# 1\n#G# 1\n");
    std::filesystem::create_symlink(dir.path() / "real.txt", dir.path() / "UpDateMng.txt");
    UpdateControl control;
    EXPECT_EQ(loadControlFile(dir.wide(), control), 0);
    const auto image = readImage(dir.path() / "UpDateMng.txt");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), 24u);
}

TEST(PackageFiles, EmptyImageIsAnImage) {
    test::TempDir dir;
    dir.write("empty.bin", "");
    const auto image = readImage(dir.path() / "empty.bin");
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->empty());
}

TEST(PackageFiles, ImageLargerThanOneReadIsReadWhole) {
    test::TempDir dir;
    std::string bytes(200'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    dir.write("big.bin", bytes);
    const auto image = readImage(dir.path() / "big.bin");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(std::string(image->begin(), image->end()), bytes);
}

// An image beyond what the blocks' 16-bit numbers can count is refused by its size, before a byte of it
// is read (a sparse file: nothing of it is on the disk), so that a huge file cannot exhaust the memory.
TEST(PackageFiles, ImageLargerThanTheBlockNumbersReachIsRefusedUnread) {
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "huge.bin";
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, kLargestImageBytes + 1);
    std::string whyNot;
    EXPECT_FALSE(withinSeconds<bool>("readImage", [&] { return readImage(path, &whyNot).has_value(); }));
    EXPECT_EQ(whyNot, "larger than 268369920 bytes, the most it may have");
}

TEST(PackageFiles, LimitIsTheLargestSizeTaken) {
    test::TempDir dir;
    dir.write("ten.bin", "0123456789");
    const std::wstring path = utf8ToWide((dir.path() / "ten.bin").string());
    std::string whyNot;
    EXPECT_TRUE(readPackageFile(path, &whyNot, 10).has_value());
    EXPECT_FALSE(readPackageFile(path, &whyNot, 9).has_value());
    EXPECT_EQ(whyNot, "larger than 9 bytes, the most it may have");
}

}  // namespace
}  // namespace qzn
