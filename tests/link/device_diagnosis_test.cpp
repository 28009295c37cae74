// What the system tells about a device that did not open: the processes that hold it (through a
// process table laid out as /proc is, its links pointing at the device or at a link to it), and the mode
// as ls shows it.
#include "link/device_diagnosis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

// A process in the fake table: its name and the files its descriptors point at.
void addProcess(const fs::path& proc, const std::string& pid, const std::string& command,
                const std::vector<fs::path>& files) {
    fs::create_directories(proc / pid / "fd");
    if (!command.empty()) std::ofstream(proc / pid / "comm") << command << "\n";
    int fd = 3;
    for (const fs::path& file : files) fs::create_symlink(file, proc / pid / "fd" / std::to_string(fd++));
}

TEST(DeviceHolders, TheOtherProcessesThatHaveTheDeviceOpen) {
    test::TempDir dir;
    const fs::path device = dir.path() / "ttyACM0";
    std::ofstream(device) << "";
    const fs::path byId = dir.path() / "usb-QZN900XC-if00";  // the station's link to the device
    fs::create_symlink(device, byId);
    const fs::path proc = dir.path() / "proc";
    addProcess(proc, "4711", "minicom", {dir.path() / "other", device});
    addProcess(proc, "300", "", {device});
    addProcess(proc, "52", "bash", {dir.path() / "other"});
    addProcess(proc, std::to_string(getpid()), "qzn900-update", {device});  // this process is no holder
    fs::create_directories(proc / "sys" / "fd");                                 // not a process

    for (const fs::path& asked : {device, byId}) {
        const std::vector<DeviceHolder> holders = deviceHolders(asked.string(), proc.string());
        ASSERT_EQ(holders.size(), 2u) << asked;
        EXPECT_EQ(holders[0].pid, 300);
        EXPECT_EQ(holders[0].command, "");
        EXPECT_EQ(holders[1].pid, 4711);
        EXPECT_EQ(holders[1].command, "minicom");
    }
    EXPECT_TRUE(deviceHolders((dir.path() / "ttyACM1").string(), proc.string()).empty());
    EXPECT_TRUE(deviceHolders(device.string(), (dir.path() / "no-proc").string()).empty());
}

TEST(DeviceAccess, OwnerGroupModeAndWhetherTheUserIsIn) {
    test::TempDir dir;
    const fs::path file = dir.path() / "device";
    std::ofstream(file) << "";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto access = deviceAccess(file.string());
    ASSERT_TRUE(access.has_value());
    EXPECT_TRUE(access->userIsOwner);
    EXPECT_TRUE(access->userInGroup);  // a file made by the user has the user's group
    EXPECT_EQ(modeText(access->mode), "-rw-r-----");
    EXPECT_FALSE(deviceAccess((dir.path() / "gone").string()).has_value());
    EXPECT_TRUE(deviceGone((dir.path() / "gone").string()));
    EXPECT_FALSE(deviceGone(file.string()));
}

TEST(ModeText, AsLsShowsIt) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0020660, "crw-rw----"}, {0020600, "crw-------"}, {0020000, "c---------"},
        {0060640, "brw-r-----"}, {0100755, "-rwxr-xr-x"}, {0040700, "drwx------"},
    };
    for (const auto& [mode, text] : cases) EXPECT_EQ(modeText(mode), text) << std::oct << mode;
}

}  // namespace
}  // namespace qzn
