#include "package/package_file.h"

#include <filesystem>
#include <system_error>

#include "digest/sha256.h"
#include "platform/file_path.h"
#include "platform/texts.h"

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qzn {

namespace {

std::nullopt_t fail(std::string* whyNot, std::string reason) {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
}

std::string tooLarge(std::uint64_t limit) {
    return "larger than " + std::to_string(limit) + " bytes, the most it may have";
}

std::string kindOf(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::directory: return "a folder, not a file";
        case std::filesystem::file_type::fifo: return "a named pipe, not a file";
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::block: return "a device, not a file";
        default: return "not a regular file";
    }
}

}  // namespace

#if defined(_WIN32)

std::optional<std::vector<std::uint8_t>> readPackageFile(const std::wstring& path, std::string* whyNot,
                                                         std::uint64_t limit) {
    const std::filesystem::path file = toFsPath(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error) return fail(whyNot, error.message());
    if (status.type() == std::filesystem::file_type::not_found) return fail(whyNot, "No such file or directory");
    if (status.type() != std::filesystem::file_type::regular) return fail(whyNot, kindOf(status.type()));
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > limit) return fail(whyNot, tooLarge(limit));
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(whyNot, "it cannot be opened");
    std::vector<std::uint8_t> bytes;
    if (!error && limit != kAnyFileSize) bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    // read() turns a failing read into badbit instead of letting the stream buffer's exception out.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > limit) return fail(whyNot, tooLarge(limit));
        if (in.eof()) break;
    }
    if (in.bad()) return fail(whyNot, "reading it failed");
    return bytes;
}

#else

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string errnoText() { return std::error_code(errno, std::generic_category()).message(); }

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return kindOf(std::filesystem::file_type::directory);
    if (S_ISFIFO(mode)) return kindOf(std::filesystem::file_type::fifo);
    if (S_ISCHR(mode) || S_ISBLK(mode)) return kindOf(std::filesystem::file_type::character);
    return kindOf(std::filesystem::file_type::unknown);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readPackageFile(const std::wstring& path, std::string* whyNot,
                                                         std::uint64_t limit) {
    const std::string file = toFsPath(path).string();
    // Looked at before it is opened, so that no device is ever opened; and again through the open
    // descriptor, in case the path was replaced in between. O_NONBLOCK: a FIFO opens at once.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return fail(whyNot, errnoText());
    if (!S_ISREG(info.st_mode)) return fail(whyNot, kindOf(info.st_mode));
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return fail(whyNot, errnoText());
    if (::fstat(fd.get(), &info) != 0) return fail(whyNot, errnoText());
    if (!S_ISREG(info.st_mode)) return fail(whyNot, kindOf(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(whyNot, tooLarge(limit));
    // A regular file: reads block as usual from here on.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(whyNot, errnoText());

    // A file with a limit is sized ahead, so that the largest image is held once, not grown through
    // copies; one that grows meanwhile is read on only up to the limit.
    std::vector<std::uint8_t> bytes;
    if (limit != kAnyFileSize) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(whyNot, "reading it failed: " + errnoText());
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) return fail(whyNot, tooLarge(limit));
    }
    return bytes;
}

#endif

}  // namespace qzn
