// Unit discovery on Linux without --serial-ports: the unit's tty devices are found by their USB identity
// in a sysfs laid out as the kernel lays it out, and the search succeeds only through device nodes that
// can be opened (the udev rule makes them so for plugdev).
#if !defined(_WIN32)
#include <pty.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_posix.h"
#include "tests/support/fake_sysfs.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal that stands for the device node of one serial port.
struct PtyNode {
    PtyNode() {
        char name[256] = {};
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    ~PtyNode() {
        ::close(master);
        ::close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

class UnitDiscoveryInSysfs : public ::testing::Test {
protected:
    UnitDiscoveryInSysfs() : sysfs(dir.path() / "sys") { fs::create_directories(dev()); }

    fs::path dev() const { return dir.path() / "dev"; }
    void makeNode(const std::string& name, const PtyNode& pty) { fs::create_symlink(pty.path, dev() / name); }

    std::int32_t findUnit(PosixSerialLink& link) {
        UpdateContext ctx{link, clock, control, status, prompt, nullptr};
        return findUnitPort(ctx);
    }

    struct TempDir {
        TempDir() {
            char pattern[] = "/tmp/qzn-sysfs-XXXXXX";
            m_path = mkdtemp(pattern);
        }
        ~TempDir() { fs::remove_all(m_path); }
        fs::path path() const { return m_path; }
        fs::path m_path;
    } dir;
    FakeSysfs sysfs;
    VirtualClock clock;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    LogLines log;
};

TEST_F(UnitDiscoveryInSysfs, FindsTheUnitsTtysAmongOthersAndOpensTheOneWithANode) {
    // The unit on a port of a hub, a second unit at the root, a USB serial adapter and a built-in port.
    const fs::path hub = sysfs.usbDevice("usb1/1-1", "05e3", "0610");
    sysfs.acmTty("ttyACM3", sysfs.usbDevice("usb1/1-1/1-1.4", "3c79", "0900"));
    sysfs.acmTty("ttyACM0", sysfs.usbDevice("usb1/1-2", "3c79", "0900"));
    sysfs.usbSerialTty("ttyUSB0", sysfs.usbDevice("usb1/1-3", "0403", "6001"));
    sysfs.acmTty("ttyACM1", hub);
    sysfs.platformTty("ttyS0");

    PtyNode acm3;
    PtyNode adapter;
    makeNode("ttyACM3", acm3);
    makeNode("ttyUSB0", adapter);
    PosixSerialLink link("", sysfs.classTty(), dev().string());
    status.portNumber = 77;

    // ttyACM0 has no node that opens (no access): the one unit that opens is ttyACM3.
    EXPECT_EQ(findUnit(link), 0);
    EXPECT_EQ(link.candidates(), (std::vector<std::string>{(dev() / "ttyACM0").string(), (dev() / "ttyACM3").string()}));
    EXPECT_EQ(status.portNumber.load(), 2);
    EXPECT_TRUE(log.has("Connect_Port = 2"));
    // Why ttyACM0 was dropped is kept for the user, and the trace shows the whole search.
    EXPECT_EQ(link.openErrors(), (std::vector<int>{ENOENT, 0}));
    EXPECT_EQ(link.searched(), "USB 3c79:0900");
    for (const std::string& line : std::vector<std::string>{"Serial search: USB 3c79:0900", "ttyUSB0 dropped: USB 0403:6001",
                                   "ttyACM1 dropped: USB 05e3:0610", "1 other ttys dropped: no USB device",
                                   "Serial candidate 1: " + (dev() / "ttyACM0").string(),
                                   "Open " + (dev() / "ttyACM0").string() + " failed: No such file or directory"}) {
        EXPECT_TRUE(log.has(line)) << line;
    }

    // Once both units' nodes open, there are several units.
    PtyNode acm0;
    makeNode("ttyACM0", acm0);
    EXPECT_EQ(findUnit(link), -2);
    EXPECT_EQ(status.portNumber.load(), 2);
    EXPECT_EQ(link.openErrors(), (std::vector<int>{0, 0}));
}

// A device that exists but is not a serial port (or cannot be opened) is dropped with its reason.
TEST_F(UnitDiscoveryInSysfs, ADeviceThatIsNoSerialPortIsDroppedWithItsReason) {
    PosixSerialLink link("/dev/nul[l]");
    EXPECT_EQ(findUnit(link), -1);
    EXPECT_EQ(link.candidates(), (std::vector<std::string>{"/dev/null"}));
    EXPECT_EQ(link.openErrors(), (std::vector<int>{ENOTTY}));
    EXPECT_EQ(link.searched(), "/dev/nul[l]");
    EXPECT_TRUE(log.has("Open /dev/null failed: Inappropriate ioctl for device"));
}

TEST_F(UnitDiscoveryInSysfs, AUsbSerialPortOfTheUnitIsFoundAndNoUnitMeansNone) {
    PosixSerialLink link("", sysfs.classTty(), dev().string());
    EXPECT_EQ(findUnit(link), -1);
    EXPECT_TRUE(log.has("Connect_Port = -1"));

    sysfs.usbSerialTty("ttyUSB1", sysfs.usbDevice("usb2/2-1", "3c79", "0900"));
    PtyNode node;
    makeNode("ttyUSB1", node);
    EXPECT_EQ(findUnit(link), 0);
    EXPECT_EQ(link.candidates(), (std::vector<std::string>{(dev() / "ttyUSB1").string()}));
    EXPECT_EQ(status.portNumber.load(), 1);
}

// Where a unit is plugged in is the USB path of the device above its tty: it stays when the unit
// re-enumerates at the same hub port under another tty name (and so another port number), it is found
// the same way for the devices of a pattern, also through a link such as /dev/serial/by-id, and a tty
// without a USB device above it has none.
TEST_F(UnitDiscoveryInSysfs, APortsPlaceIsTheUsbPathOfItsTty) {
    const fs::path hubPort3 = sysfs.usbDevice("usb1/1-1/1-1.3", "3c79", "0900");
    sysfs.acmTty("ttyACM0", hubPort3);
    sysfs.usbSerialTty("ttyUSB0", sysfs.usbDevice("usb2/2-1", "3c79", "0900"));
    sysfs.platformTty("ttyS0");
    PtyNode acm0;
    PtyNode usb0;
    PtyNode s0;
    makeNode("ttyACM0", acm0);
    makeNode("ttyUSB0", usb0);
    makeNode("ttyS0", s0);
    PosixSerialLink link("", sysfs.classTty(), dev().string());
    std::uint8_t flags[256] = {};
    ASSERT_EQ(link.checkPort(u"3c79-0900", flags), 0);
    ASSERT_EQ(link.candidates(), (std::vector<std::string>{(dev() / "ttyACM0").string(), (dev() / "ttyUSB0").string()}));
    EXPECT_EQ(link.portPlace(1), "1-1.3");
    EXPECT_EQ(link.portPlace(2), "2-1");
    EXPECT_EQ(link.portPlace(9), "");  // no such port

    // The unit restarts and comes back as ttyACM1 at the same hub port: another port, the same place.
    fs::remove(sysfs.classTtyEntry("ttyACM0"));
    fs::remove(dev() / "ttyACM0");
    sysfs.acmTty("ttyACM1", hubPort3);
    makeNode("ttyACM1", acm0);
    std::fill(std::begin(flags), std::end(flags), 0);
    ASSERT_EQ(link.checkPort(u"3c79-0900", flags), 0);
    EXPECT_EQ(link.pathOf(3), (dev() / "ttyACM1").string());
    EXPECT_EQ(link.portPlace(3), "1-1.3");
    EXPECT_EQ(link.portPlace(1), "");  // its old tty is gone

    // A pattern's devices, named directly or through a link to the node, and a built-in port.
    fs::create_directories(dir.path() / "by-id");
    fs::create_symlink(dev() / "ttyUSB0", dir.path() / "by-id" / "usb-unit-if00");
    PosixSerialLink byId((dir.path() / "by-id" / "*").string(), sysfs.classTty(), dev().string());
    ASSERT_EQ(byId.checkPort(u"", flags), 0);
    ASSERT_EQ(byId.candidates(), (std::vector<std::string>{(dir.path() / "by-id" / "usb-unit-if00").string()}));
    EXPECT_EQ(byId.portPlace(1), "2-1");
    PosixSerialLink builtIn((dev() / "ttyS*").string(), sysfs.classTty(), dev().string());
    ASSERT_EQ(builtIn.checkPort(u"", flags), 0);
    ASSERT_EQ(builtIn.candidates(), (std::vector<std::string>{(dev() / "ttyS0").string()}));
    EXPECT_EQ(builtIn.portPlace(1), "");
}

}  // namespace
}  // namespace qzn::test
#endif
