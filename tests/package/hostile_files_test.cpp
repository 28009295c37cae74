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
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "package/update_control.h"
#include "platform/text_convert.h"
#include "support/temp_dir.h"
#include "updater/image_file.h"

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
    const std::wstring widePath = utf8ToWide(path.string());
    const bool read = withinSeconds<bool>("readImageFile", [&] { return readImageFile(widePath).has_value(); });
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
    const auto image = readImageFile(utf8ToWide((dir.path() / "UpDateMng.txt").string()));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), 24u);
}

TEST(PackageFiles, EmptyImageIsAnImage) {
    test::TempDir dir;
    dir.write("empty.bin", "");
    const auto image = readImageFile(utf8ToWide((dir.path() / "empty.bin").string()));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->empty());
}

TEST(PackageFiles, ImageLargerThanOneReadIsReadWhole) {
    test::TempDir dir;
    std::string bytes(200'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    dir.write("big.bin", bytes);
    const auto image = readImageFile(utf8ToWide((dir.path() / "big.bin").string()));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(std::string(image->begin(), image->end()), bytes);
}

}  // namespace
}  // namespace qzn
