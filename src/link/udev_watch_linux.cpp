// The kernel's device events through the udev monitor: a tty that appears is a unit's when the USB
// device above it in sysfs has the units' identity, read as the search reads it; a tty that goes is
// reported when it had been reported arriving (its sysfs is gone by then).
#if defined(__linux__)
#include <libudev.h>

#include <filesystem>
#include <system_error>

#include "link/descriptor_watch_linux.h"
#include "link/device_watches_linux.h"
#include "link/tty_usb_device.h"
#include "platform/maker_abi.h"

namespace qzn {

namespace {

// The device nodes of ttys, as the kernel names them.
const std::string kDevRoot = "/dev/";

class UdevWatch final : public DescriptorWatch {
public:
    UdevWatch(udev* context, udev_monitor* monitor, std::string sysfsRoot)
        : m_udev(context), m_monitor(monitor), m_sysfsRoot(std::move(sysfsRoot)) {}
    ~UdevWatch() override {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

private:
    int descriptor() const override { return udev_monitor_get_fd(m_monitor); }

    void seen(const std::string& name, bool arrived, std::vector<DeviceEvent>& changes) {
        DeviceEvent event{arrived ? DeviceEvent::Kind::Arrived : DeviceEvent::Kind::Left, kDevRoot + name, {}, 0};
        if (arrived) {
            const UsbDeviceOfTty usb = usbDeviceOfTty(m_sysfsRoot, name);
            if (usb.usbDevice.empty() || usb.vendorId != kUnitVendorId || usb.productId != kUnitProductId) return;
            event.place = usb.place();
        }
        note(std::move(event), changes);
    }

    void lookFirst(std::vector<DeviceEvent>& changes) override {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_sysfsRoot, error)) {
            seen(entry.path().filename().string(), true, changes);
        }
    }

    void readReady(std::vector<DeviceEvent>& changes) override {
        // Every event that is waiting; the socket does not block.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(device);
            const char* name = udev_device_get_sysname(device);
            if (action != nullptr && name != nullptr) {
                const std::string what = action;
                if (what == "add" || what == "remove") seen(name, what == "add", changes);
            }
            udev_device_unref(device);
        }
    }

    udev* m_udev;
    udev_monitor* m_monitor;
    std::string m_sysfsRoot;
};

}  // namespace

std::unique_ptr<DeviceWatch> makeUdevWatch(const std::string& sysfsRoot, std::string& failure) {
    udev* context = udev_new();
    if (context == nullptr) {
        failure = "udev: no context";
        return nullptr;
    }
    // The events udev sends once its rules have run, so that the device node has the group that may
    // update units by the time the unit is reported (the kernel's own events come before that).
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        failure = "udev: the device events cannot be received";
        if (monitor != nullptr) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevWatch>(context, monitor, sysfsRoot);
}

}  // namespace qzn
#endif
