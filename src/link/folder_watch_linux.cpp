// The watch of a --serial-ports pattern: inotify on the pattern's folder, reporting the paths that match
// the pattern as they are made (a device link, a device node) and removed. Only the folder may not have
// wildcards: a pattern's devices are looked for in one folder.
#if defined(__linux__)
#include <fnmatch.h>
#include <glob.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/descriptor_watch_linux.h"
#include "link/device_watches_linux.h"

namespace qzn {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

bool hasWildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

class FolderWatch final : public DescriptorWatch {
public:
    FolderWatch(int fd, std::string folder, std::string pattern)
        : m_fd(fd), m_folder(std::move(folder)), m_pattern(std::move(pattern)) {}
    ~FolderWatch() override { ::close(m_fd); }

private:
    int descriptor() const override { return m_fd; }

    void lookFirst(std::vector<DeviceEvent>& changes) override {
        glob_t matches{};
        if (::glob(m_pattern.c_str(), 0, nullptr, &matches) == 0) {
            for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
                note({DeviceEvent::Kind::Arrived, matches.gl_pathv[i], {}, 0}, changes);
            }
        }
        ::globfree(&matches);
    }

    void readReady(std::vector<DeviceEvent>& changes) override {
        alignas(inotify_event) char buffer[8192];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string path = m_folder + "/" + event->name;
            if (::fnmatch(m_pattern.c_str(), path.c_str(), FNM_PATHNAME) != 0) continue;
            const bool made = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            note({made ? DeviceEvent::Kind::Arrived : DeviceEvent::Kind::Left, path, {}, 0}, changes);
        }
    }

    int m_fd;
    std::string m_folder;
    std::string m_pattern;
};

}  // namespace

std::unique_ptr<DeviceWatch> makeFolderWatch(const std::string& pattern, std::string& failure) {
    const auto slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
    if (hasWildcard(folder)) {
        failure = "the folder of " + pattern + " has wildcards; only the device names may";
        return nullptr;
    }
    // The pattern as the paths of the folder's entries read, so that "unit*" matches "./unit1".
    const std::string matched = slash == std::string::npos ? "./" + pattern : pattern;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        failure = std::string("inotify: ") + std::strerror(errno);
        return nullptr;
    }
    if (::inotify_add_watch(fd, folder.c_str(), kFolderEvents) < 0) {
        failure = folder + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FolderWatch>(fd, folder == "/" ? std::string() : folder, matched);
}

}  // namespace qzn
#endif
