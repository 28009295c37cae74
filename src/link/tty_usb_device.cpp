/*
 * Resolves a tty's sysfs entry to its real device directory, then climbs the parents to the first
 * that holds both USB id files.
 */
#if !defined(_WIN32)
#include "link/tty_usb_device.h"

#include <fstream>
#include <system_error>

namespace qzn {

namespace {

namespace fs = std::filesystem;

// False, with value untouched, when the file cannot be read or does not begin with a hexadecimal
// number; "0900" gives 0x900.
bool readHexId(const fs::path& file, unsigned& value) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return false;
    try {
        value = static_cast<unsigned>(std::stoul(text, nullptr, 16));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

UsbDeviceOfTty usbDeviceOfTty(const std::string& sysfsRoot, const std::string& name) {
    UsbDeviceOfTty found;
    std::error_code error;
    // Resolved first, because the parents of the unresolved path would only lead up through
    // sysfsRoot.
    const fs::path device = fs::canonical(fs::path(sysfsRoot) / name / "device", error);
    if (error) return found;
    found.hasDevice = true;
    // The nearest match wins, so a hub further up is not taken. The root is its own parent, hence
    // the stop there.
    for (fs::path dir = device; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (readHexId(dir / "idVendor", found.vendorId) && readHexId(dir / "idProduct", found.productId)) {
            found.usbDevice = dir;
            break;
        }
    }
    return found;
}

}  // namespace qzn
#endif
