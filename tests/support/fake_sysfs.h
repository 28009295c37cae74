#pragma once
// A sysfs laid out as the kernel lays it out, under a folder of the test's, with USB devices at the
// paths a hub gives them ("usb1/1-1/1-1.4": bus 1, hub port 1, its port 4) and ttys below them.
#if !defined(_WIN32)
#include <filesystem>
#include <fstream>
#include <string>

namespace qzn::test {

namespace fs = std::filesystem;

// /sys/class/tty/<name> is a relative link into /sys/devices; its "device" link points at the USB
// interface (cdc-acm) or at the usb-serial port below it (ttyUSB); idVendor and idProduct lie in the USB
// device above the interface, which may sit behind hubs that carry identities of their own.
class FakeSysfs {
public:
    explicit FakeSysfs(const fs::path& root) : m_root(root) { fs::create_directories(root / "class" / "tty"); }

    fs::path usbDevice(const std::string& busPath, const char* vendor, const char* product) {
        const fs::path device = m_root / "devices" / "pci0000:00" / "0000:00:14.0" / busPath;
        fs::create_directories(device);
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "idProduct") << product << "\n";
        return device;
    }
    void acmTty(const std::string& name, const fs::path& usbDevice) {
        const fs::path interface = usbDevice / (usbDevice.filename().string() + ":1.0");
        addTty(name, interface / "tty" / name, fs::path("../../..") / interface.filename());
    }
    void usbSerialTty(const std::string& name, const fs::path& usbDevice) {
        const fs::path port = usbDevice / (usbDevice.filename().string() + ":1.0") / name;
        addTty(name, port / "tty" / name, fs::path("../..") );
    }
    void platformTty(const std::string& name) {
        addTty(name, m_root / "devices" / "platform" / "serial8250" / "tty" / name, fs::path("../.."));
    }
    std::string classTty() const { return (m_root / "class" / "tty").string(); }
    fs::path classTtyEntry(const std::string& name) const { return m_root / "class" / "tty" / name; }

private:
    void addTty(const std::string& name, const fs::path& ttyDir, const fs::path& deviceLink) {
        fs::create_directories(ttyDir);
        fs::create_directory_symlink(deviceLink, ttyDir / "device");
        fs::create_directory_symlink(fs::relative(ttyDir, m_root / "class" / "tty"), m_root / "class" / "tty" / name);
    }
    fs::path m_root;
};

}  // namespace qzn::test
#endif
