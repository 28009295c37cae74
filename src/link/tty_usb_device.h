#pragma once
// The USB device above a tty in sysfs: its identity and its place ("1-1.4.4": bus 1, hub port 1, its
// port 4, that hub's port 4), which stays when the unit re-enumerates on the same hub port. Read under a
// sysfs root of the caller's (/sys/class/tty), so that tests lay out a tree of their own.
#if !defined(_WIN32)
#include <filesystem>
#include <string>

namespace qzn {

struct UsbDeviceOfTty {
    bool hasDevice = false;             // the tty has a device behind it at all
    std::filesystem::path usbDevice;    // empty: no USB device above it
    unsigned vendorId = 0;
    unsigned productId = 0;

    // The place: the USB device's name in sysfs; empty without one.
    std::string place() const { return usbDevice.filename().string(); }
};

// The USB device that carries the tty `name` (the interface's device lies somewhere below it). Nothing
// for a tty without a device behind it (a virtual console, a pseudo-terminal) or without a USB device
// above it.
UsbDeviceOfTty usbDeviceOfTty(const std::string& sysfsRoot, const std::string& name);

}  // namespace qzn
#endif
