// The watches of Linux: the folder of a --serial-ports pattern (real files and links made and removed
// while a wait blocks) and the kernel's device events, whose choice of ttys and their places are read
// from a fake sysfs.
#if defined(__linux__)
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "link/device_watch.h"
#include "link/device_watches_linux.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/temp_dir.h"

namespace qzn {
namespace {

using Kind = DeviceEvent::Kind;
namespace fs = std::filesystem;

// What a watch reports, as "+path" or "-path" (and "@place" where it tells one).
std::string shown(const DeviceEvent& e) {
    return (e.kind == Kind::Arrived ? "+" : "-") + e.device + (e.place.empty() ? "" : "@" + e.place);
}

// Waits until the watch reports something, for a generous time: a loaded machine is slow, never silent.
std::vector<std::string> next(DeviceWatch& watch) {
    std::vector<std::string> all;
    for (const DeviceEvent& e : watch.wait(10'000)) all.push_back(shown(e));
    return all;
}

void touch(const fs::path& file) { std::ofstream(file) << ""; }

class FolderWatchTest : public ::testing::Test {
protected:
    std::unique_ptr<DeviceWatch> watch(const std::string& pattern) {
        std::string failure;
        auto made = makeFolderWatch(pattern, failure);
        EXPECT_NE(made, nullptr) << failure;
        return made;
    }
    std::string in(const std::string& name) const { return (dir.path() / name).string(); }
    test::TempDir dir;
};

TEST_F(FolderWatchTest, ReportsWhatIsThereFirstThenMatchingPathsMadeAndRemoved) {
    touch(in("unit-a"));
    touch(in("other"));
    auto w = watch(in("unit-*"));
    EXPECT_EQ(next(*w), std::vector<std::string>{"+" + in("unit-a")});

    // Made while the wait blocks, from another thread, as a unit plugged in is.
    std::thread plug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        touch(in("not-a-unit"));
        fs::create_symlink("/dev/null", in("unit-b"));
    });
    EXPECT_EQ(next(*w), std::vector<std::string>{"+" + in("unit-b")});
    plug.join();

    fs::rename(in("unit-a"), in("unit-c"));  // a device renamed in place left and arrived
    EXPECT_EQ(next(*w), (std::vector<std::string>{"-" + in("unit-a"), "+" + in("unit-c")}));
    fs::remove(in("unit-b"));
    fs::remove(in("other"));
    EXPECT_EQ(next(*w), std::vector<std::string>{"-" + in("unit-b")});
    EXPECT_TRUE(w->wait(50).empty());
}

TEST_F(FolderWatchTest, AUnitThatComesAndGoesBetweenWaitsIsReportedInOrder) {
    auto w = watch(in("unit?"));
    EXPECT_TRUE(w->wait(0).empty());
    for (int i = 0; i < 3; ++i) {
        touch(in("unit1"));
        fs::remove(in("unit1"));
    }
    touch(in("unit1"));
    std::vector<std::string> seen;
    while (seen.size() < 7) {
        const auto got = next(*w);
        if (got.empty()) break;
        seen.insert(seen.end(), got.begin(), got.end());
    }
    const std::string plus = "+" + in("unit1"), minus = "-" + in("unit1");
    EXPECT_EQ(seen, (std::vector<std::string>{plus, minus, plus, minus, plus, minus, plus}));
}

TEST_F(FolderWatchTest, RefusesAFolderWithWildcardsOrThatIsMissing) {
    for (const std::string& pattern : {in("*/tty*"), in("missing/tty*")}) {
        std::string failure;
        EXPECT_EQ(makeFolderWatch(pattern, failure), nullptr) << pattern;
        EXPECT_NE(failure.find(pattern.substr(0, pattern.rfind('/'))), std::string::npos) << failure;
    }
}

TEST(UdevWatch, TakesTheUnitsTtysWithTheirPlacesAndNoOthers) {
    test::TempDir dir;
    test::FakeSysfs sysfs(dir.path() / "sys");
    const fs::path hub = sysfs.usbDevice("usb1/1-1", "05e3", "0610");
    sysfs.acmTty("ttyACM3", sysfs.usbDevice("usb1/1-1/1-1.4/1-1.4.4", "3c79", "0900"));
    sysfs.usbSerialTty("ttyUSB1", sysfs.usbDevice("usb2/2-1", "3c79", "0900"));
    sysfs.usbSerialTty("ttyUSB0", sysfs.usbDevice("usb1/1-3", "0403", "6001"));  // another maker's adapter
    sysfs.acmTty("ttyACM1", hub);
    sysfs.platformTty("ttyS0");
    std::string failure;
    auto watch = makeUdevWatch(sysfs.classTty(), failure);
    if (watch == nullptr) GTEST_SKIP() << "no device events here: " << failure;
    std::vector<std::string> first;
    for (const DeviceEvent& e : watch->wait(0)) first.push_back(shown(e));
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"+/dev/ttyACM3@1-1.4.4", "+/dev/ttyUSB1@2-1"}));
    EXPECT_TRUE(watch->wait(20).empty());  // a system's own device events name ttys of the real sysfs
}

}  // namespace
}  // namespace qzn
#endif
