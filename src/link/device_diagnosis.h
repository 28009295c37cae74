#pragma once
// What the system can tell about a serial device that did not open, or that went away: who may open it,
// which programs hold it, whether it is still there. A person at the cable needs the cause, not only
// "cannot open": joining a group, closing another program and plugging the unit in again are different
// remedies. The structures are plain data on every system; they are filled where the transport has
// device paths (POSIX).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzn {

// Who may open the device, and whether this process's user is among them.
struct DeviceAccess {
    std::string owner;  // the owner's name, or its number when it has none
    std::string group;  // likewise
    std::uint32_t mode = 0;  // the permission bits and the file type, as stat gives them
    bool userIsOwner = false;
    bool userInGroup = false;  // the device's group is the user's own or one of its supplementary groups
};

// A process that has the device open.
struct DeviceHolder {
    std::int64_t pid = 0;
    std::string command;  // its name as the system gives it; empty when it cannot be read
};

// Why a device did not open: the system's error number and, where it says more, who may open it (for a
// refused permission) or who holds it (for a busy device).
struct DeviceOpenFailure {
    std::string path;
    int error = 0;  // errno of the failed open or lock
    std::optional<DeviceAccess> access;
    std::vector<DeviceHolder> holders;
};

#if !defined(_WIN32)
// The failure of path with error, with the access or the holders looked up where they explain it.
DeviceOpenFailure diagnoseOpenFailure(const std::string& path, int error);

// Who may open path; nothing when it cannot be read.
std::optional<DeviceAccess> deviceAccess(const std::string& path);

// The other processes that have path (or the device it links to) open, found through procRoot/*/fd;
// this process is left out. Empty when none can be seen (another user's processes may be hidden).
std::vector<DeviceHolder> deviceHolders(const std::string& path, const std::string& procRoot = "/proc");

// The device has gone away: path (or what it links to) no longer exists.
bool deviceGone(const std::string& path);
#endif

// "crw-rw----": the mode as ls shows it.
std::string modeText(std::uint32_t mode);

}  // namespace qzn
