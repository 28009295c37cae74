/*
 * Finds out why a serial device did not open, from its permissions, from the open files under
 * procRoot and from the lock on it. diagnoseOpenFailure picks the lookup by the error number: the
 * access for a refused permission, the holders for a busy device, with the lock's holder asked
 * only when the search finds nobody. Other errors are passed on with the path alone.
 */
#if !defined(_WIN32)
#include "link/device_diagnosis.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/lock_holders.h"

namespace qzn {

namespace {

namespace fs = std::filesystem;

std::string ownerName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid);
}

bool userInGroup(gid_t gid) {
    // The effective group comes first because getgroups need not list it.
    if (::getegid() == gid) return true;
    // With size 0 getgroups only returns the count, which sizes the vector for the second call.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The device behind path: the device links of a station (and /dev/serial/by-id) point at it.
fs::path resolved(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    // A path that cannot be resolved, such as a link whose device is gone, is used as it was
    // given.
    return error ? fs::path(path) : target;
}

std::string commandOf(const fs::path& processDir) {
    std::ifstream in(processDir / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::optional<DeviceAccess> deviceAccess(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    DeviceAccess access;
    access.owner = ownerName(info.st_uid);
    access.group = groupName(info.st_gid);
    access.mode = static_cast<std::uint32_t>(info.st_mode);
    // The effective user counts, since opening a file is checked against it and not the real one.
    access.userIsOwner = ::geteuid() == info.st_uid;
    access.userInGroup = userInGroup(info.st_gid);
    return access;
}

std::vector<DeviceHolder> deviceHolders(const std::string& path, const std::string& procRoot) {
    const fs::path device = resolved(path);
    const std::string self = std::to_string(::getpid());
    std::vector<DeviceHolder> holders;
    std::error_code error;
    for (const auto& process : fs::directory_iterator(procRoot, error)) {
        const std::string name = process.path().filename().string();
        // Only folders named by digits are processes; "self" or "meminfo" are passed over.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) || name == self) continue;
        std::error_code fdError;
        // When another user's fd folder cannot be read, the error leaves the loop empty and the
        // process is skipped.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            // The fd links name the device itself, so they are compared with the resolved path: a
            // by-id link to /dev/ttyACM0 matches as /dev/ttyACM0.
            if (linkError || target != device) continue;
            holders.push_back({std::stoll(name), commandOf(process.path())});
            // One entry per process, however many descriptors it has on the device.
            break;
        }
    }
    std::sort(holders.begin(), holders.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}

DeviceOpenFailure diagnoseOpenFailure(const std::string& path, int error) {
    DeviceOpenFailure failure{path, error, std::nullopt, {}};
    if (error == EACCES || error == EPERM) failure.access = deviceAccess(path);
    if (error == EBUSY) failure.holders = deviceHolders(path);
    struct stat info {};
    if (error == EBUSY && failure.holders.empty() && ::stat(path.c_str(), &info) == 0) {
        // Another user's open files are hidden from this one; the lock on the device is not.
        const auto holder = flockHolder(info.st_dev, info.st_ino);
        // This process may hold the lock itself, and it is left out here as in deviceHolders.
        if (holder && holder->pid != ::getpid()) failure.holders.push_back({holder->pid, holder->command});
    }
    return failure;
}

bool deviceGone(const std::string& path) {
    std::error_code error;
    // exists follows links, so a link left without its device counts as gone. A failed check, such
    // as a folder that may not be searched, does not.
    return !fs::exists(path, error) && !error;
}

}  // namespace qzn
#endif
