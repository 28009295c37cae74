// The POSIX serial link against pseudo-terminal pairs: candidates by pattern and by USB identity,
// port numbers that stay with their device, one talker per device, raw 8-bit transfer, reads that never
// wait for nothing, and whole answers from one read; and the units' link over the serial devices
// (makeSystemTransport), with the session links it makes and what it tells about the ports.
#if !defined(_WIN32)
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "link/serial_posix.h"
#include "link/serial_search_report.h"
#include "link/unit_transport.h"
#include "tests/protocol/answer_frames.h"

namespace qzn::test {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal pair whose slave is reachable through a link in a folder of the test's own.
struct Pty {
    Pty() {
        char name[256] = {};
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        // The far end is raw too, as a USB serial device is.
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    void masterWrite(const Bytes& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    Bytes masterRead(std::size_t count) const {
        Bytes bytes(count);
        std::size_t have = 0;
        while (have < count) {
            const ssize_t n = ::read(master, bytes.data() + have, count - have);
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        bytes.resize(have);
        return bytes;
    }
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/qzn-serial-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path path() const { return m_path; }

private:
    fs::path m_path;
};

class PosixSerial : public ::testing::Test {
protected:
    std::uint8_t flagsOf(PosixSerialLink& serial, std::vector<int>& ports) {
        std::uint8_t flags[256] = {};
        const std::int32_t rc = serial.checkPort(u"3c79-0900", flags);
        ports.clear();
        for (int k = 0; k < 256; ++k) {
            if (flags[k]) ports.push_back(k + 1);
        }
        return static_cast<std::uint8_t>(rc);
    }
    LinkHandle open(PosixSerialLink& serial, std::uint16_t port) {
        LinkHandle handle = nullptr;
        EXPECT_EQ(serial.openComm(port, 5120, 5120, 19200, &handle), 0);
        return handle;
    }

    TempDir dir;
};

TEST_F(PosixSerial, PatternMatchesInSortedOrderLookedUpAfresh) {
    Pty a;
    Pty b;
    fs::create_symlink(b.slavePath, dir.path() / "unit-b");
    fs::create_symlink(a.slavePath, dir.path() / "unit-a");
    fs::create_symlink(a.slavePath, dir.path() / "other");
    PosixSerialLink serial((dir.path() / "unit-*").string());

    std::vector<int> ports;
    EXPECT_EQ(flagsOf(serial, ports), 0);
    EXPECT_EQ(ports, (std::vector<int>{1, 2}));
    EXPECT_EQ(serial.candidates(), (std::vector<std::string>{(dir.path() / "unit-a").string(),
                                                            (dir.path() / "unit-b").string()}));

    // Port 2 is unit-b: what is written there arrives at b's far end.
    LinkHandle handle = open(serial, 2);
    const Bytes hello{'T', '2', 1, 2, 3};
    EXPECT_EQ(serial.writeComm(handle, hello.data(), 5), 5);
    EXPECT_EQ(b.masterRead(5), hello);
    serial.closeComm(handle);

    // The unit comes back under another name: the next look-up finds it, the old name is gone.
    fs::remove(dir.path() / "unit-a");
    fs::create_symlink(a.slavePath, dir.path() / "unit-c");
    EXPECT_EQ(flagsOf(serial, ports), 0);
    EXPECT_EQ(serial.candidates(), (std::vector<std::string>{(dir.path() / "unit-b").string(),
                                                            (dir.path() / "unit-c").string()}));

    fs::remove(dir.path() / "unit-b");
    fs::remove(dir.path() / "unit-c");
    EXPECT_EQ(flagsOf(serial, ports), 0);
    EXPECT_TRUE(ports.empty());
}

// Several update sessions side by side each have a link of their own: one number means one device in
// all of them, whatever came and went between their look-ups.
TEST_F(PosixSerial, ADeviceKeepsItsNumberAcrossLookUpsAndLinks) {
    Pty a;
    Pty b;
    Pty c;
    fs::create_symlink(a.slavePath, dir.path() / "unit-a");
    fs::create_symlink(b.slavePath, dir.path() / "unit-b");
    const auto numbers = std::make_shared<SerialPortNumbers>();
    const std::string pattern = (dir.path() / "unit-*").string();
    PosixSerialLink first(pattern, numbers, nullptr);
    std::vector<int> ports;
    flagsOf(first, ports);
    EXPECT_EQ(ports, (std::vector<int>{1, 2}));

    // unit-a goes away and comes back as unit-0, sorted before the others: it is a new device to the link.
    fs::remove(dir.path() / "unit-a");
    fs::create_symlink(c.slavePath, dir.path() / "unit-0");
    PosixSerialLink second(pattern, numbers, nullptr);
    flagsOf(second, ports);
    EXPECT_EQ(ports, (std::vector<int>{2, 3}));
    EXPECT_EQ(second.pathOf(3), (dir.path() / "unit-0").string());

    // Port 2 is unit-b through either link.
    const Bytes hello{'T', '2', 7};
    for (PosixSerialLink* link : {&first, &second}) {
        LinkHandle handle = open(*link, 2);
        EXPECT_EQ(link->writeComm(handle, hello.data(), 3), 3);
        EXPECT_EQ(b.masterRead(3), hello);
        link->closeComm(handle);
    }
}

// The sessions' links number the devices as the search did, and a device that one of them holds is
// named with the reason when the search cannot open it.
TEST_F(PosixSerial, TheUnitsLinkSharesItsNumbersWithItsSessionsAndTellsWhyAPortDidNotOpen) {
    Pty a;
    Pty b;
    fs::create_symlink(a.slavePath, dir.path() / "unit-a");
    fs::create_symlink(b.slavePath, dir.path() / "unit-b");
    const std::string unitB = (dir.path() / "unit-b").string();
    UnitTransportOptions options;
    options.serialPorts = (dir.path() / "unit-*").string();
    UnitTransportFailure failure;
    const std::unique_ptr<UnitTransport> units = makeSystemTransport(options, failure);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->channel(), nullptr);
    std::uint8_t flags[256] = {};
    ASSERT_EQ(units->link().checkPort(u"3c79-0900", flags), 0);
    EXPECT_EQ(units->devicePath(2), unitB);
    EXPECT_EQ(units->devicePath(3), "");

    // A session's link has looked for nothing yet, and still port 2 is unit-b.
    const std::unique_ptr<UsbSerialLink> session = units->makeSessionLink(nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session.get(), &units->link());
    LinkHandle held = nullptr;
    ASSERT_EQ(session->openComm(2, 5120, 5120, 19200, &held), 0);
    const Bytes hello{'T', '2', 9};
    EXPECT_EQ(session->writeComm(held, hello.data(), 3), 3);
    EXPECT_EQ(b.masterRead(3), hello);

    LinkHandle refused = nullptr;
    EXPECT_LT(units->link().openComm(2, 5120, 5120, 19200, &refused), 0);
    const std::optional<DeviceOpenFailure> busy = units->openFailure(2);
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(openErrorText(*busy), "Device or resource busy");
    EXPECT_FALSE(units->openFailure(1).has_value());
    const std::optional<UnitSearchFindings> findings = units->searchFindings();
    ASSERT_TRUE(findings.has_value());
    EXPECT_EQ(serialSearchReason(*findings), "cannot open " + unitB + ": Device or resource busy");
    session->closeComm(held);
}

TEST_F(PosixSerial, ADeviceOpensForOneTalkerAtATime) {
    Pty a;
    fs::create_symlink(a.slavePath, dir.path() / "unit-a");
    const auto numbers = std::make_shared<SerialPortNumbers>();
    PosixSerialLink one((dir.path() / "unit-*").string(), numbers, nullptr);
    PosixSerialLink other((dir.path() / "unit-*").string(), numbers, nullptr);
    std::vector<int> ports;
    flagsOf(one, ports);
    flagsOf(other, ports);
    LinkHandle held = open(one, 1);
    LinkHandle refused = nullptr;
    EXPECT_LT(other.openComm(1, 5120, 5120, 19200, &refused), 0);
    EXPECT_EQ(other.openErrors(), std::vector<int>{EBUSY});
    one.closeComm(held);
    LinkHandle later = open(other, 1);
    other.closeComm(later);
    EXPECT_EQ(other.openErrors(), std::vector<int>{0});
}

TEST_F(PosixSerial, OpenFailsForUnknownPortsAndVanishedDevices) {
    Pty a;
    fs::create_symlink(a.slavePath, dir.path() / "unit-a");
    PosixSerialLink serial((dir.path() / "unit-*").string());
    std::vector<int> ports;
    flagsOf(serial, ports);
    LinkHandle handle = nullptr;
    EXPECT_LT(serial.openComm(2, 5120, 5120, 19200, &handle), 0);
    EXPECT_LT(serial.openComm(0, 5120, 5120, 19200, &handle), 0);
    fs::remove(dir.path() / "unit-a");
    EXPECT_LT(serial.openComm(1, 5120, 5120, 19200, &handle), 0);
}

TEST_F(PosixSerial, RawBytesBothWaysAndEmptyReadsReturnAtOnce) {
    Pty a;
    fs::create_symlink(a.slavePath, dir.path() / "unit");
    PosixSerialLink serial((dir.path() / "unit").string());
    std::vector<int> ports;
    flagsOf(serial, ports);
    LinkHandle handle = open(serial, 1);
    serial.flushComm(handle, 0);
    serial.flushComm(handle, 1);

    std::uint8_t buffer[64] = {};
    EXPECT_EQ(serial.readComm(handle, buffer, 64), 0);

    // Bytes a terminal would interpret: line ends, interrupt, flow control, a zero.
    const Bytes special{0x0A, 0x0D, 0x03, 0x11, 0x13, 0x00, 0x7F, 0xFF, 0x04};
    EXPECT_EQ(serial.writeComm(handle, special.data(), static_cast<std::int32_t>(special.size())), 9);
    EXPECT_EQ(a.masterRead(special.size()), special);
    a.masterWrite(special);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint8_t in[64] = {};
    ASSERT_EQ(serial.readComm(handle, in, 64), 9);
    EXPECT_EQ(Bytes(in, in + 9), special);
    serial.closeComm(handle);
}

TEST_F(PosixSerial, OneReadReturnsAWholeAnswerThatArrivesInPieces) {
    Pty a;
    fs::create_symlink(a.slavePath, dir.path() / "unit");
    PosixSerialLink serial((dir.path() / "unit").string());
    std::vector<int> ports;
    flagsOf(serial, ports);
    LinkHandle handle = open(serial, 1);

    const Bytes answer = answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"FWV", "V 1.23"}, {"SER", "0012ABCD"}});
    a.masterWrite(Bytes(answer.begin(), answer.begin() + 7));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        a.masterWrite(Bytes(answer.begin() + 7, answer.end()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::uint8_t buffer[512] = {};
    const std::int32_t n = serial.readComm(handle, buffer, 512);
    rest.join();
    ASSERT_EQ(n, static_cast<std::int32_t>(answer.size()));
    EXPECT_EQ(Bytes(buffer, buffer + n), answer);

    // Never more than the buffer holds; the rest stays for the next read.
    a.masterWrite(answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint8_t small[8] = {};
    EXPECT_EQ(serial.readComm(handle, small, 8), 8);
    EXPECT_EQ(Bytes(small, small + 8), Bytes(answer.begin(), answer.begin() + 8));
    serial.closeComm(handle);
}

TEST_F(PosixSerial, FindsDevicesByTheirUsbIdentity) {
    // A sysfs-like tree: ttyACM1 and ttyACM0 belong to the unit's USB device, ttyUSB0 to another one,
    // ttyS0 to no USB device at all.
    const fs::path root = dir.path() / "sys";
    const fs::path classTty = root / "class" / "tty";
    fs::create_directories(classTty);
    auto usbDevice = [&](const std::string& name, const char* vid, const char* pid) {
        const fs::path device = root / "devices" / "usb1" / name;
        fs::create_directories(device / (name + ":1.0"));
        std::ofstream(device / "idVendor") << vid << "\n";
        std::ofstream(device / "idProduct") << pid << "\n";
        return device / (name + ":1.0");
    };
    auto tty = [&](const std::string& name, const fs::path& interface) {
        fs::create_directories(classTty / name);
        fs::create_directory_symlink(interface, classTty / name / "device");
    };
    const fs::path unitA = usbDevice("1-1", "3c79", "0900");
    const fs::path unitB = usbDevice("1-2", "3C79", "0900");
    const fs::path other = usbDevice("1-3", "0403", "6001");
    tty("ttyACM1", unitA);
    tty("ttyACM0", unitB);
    tty("ttyUSB0", other);
    fs::create_directories(classTty / "ttyS0");

    PosixSerialLink serial("", classTty.string());
    std::vector<int> ports;
    EXPECT_EQ(flagsOf(serial, ports), 0);
    EXPECT_EQ(serial.candidates(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
    EXPECT_EQ(ports, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace qzn::test
#endif
