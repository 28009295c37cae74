#include "history/journal_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qzn::history {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

// Whether the file's last byte is not a line end (an empty file is not torn).
bool endsTorn(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();
        const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return failure("cannot open", file, errno);
        // The writers of the station take turns: the look at the last byte and the write are one step, or a
        // line half written by another process would look torn and earn a needless line end.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A line torn by a power cut would swallow the next one: that one starts on a line of its own.
        const std::string whole = endsTorn(fd) ? "\n" + line : line;
        // O_APPEND puts the whole of one write at the end of the file, whoever else appends at once.
        const ssize_t written = ::write(fd, whole.data(), whole.size());
        const int writeError = errno;
        ::flock(fd, LOCK_UN);
        std::optional<std::string> result;
        if (written < 0) {
            result = failure("cannot write to", file, writeError);
        } else if (static_cast<std::size_t>(written) != whole.size()) {
            result = "cannot write to " + file.string() + ": only part of the line was written";
        } else if (::fsync(fd) != 0) {
            result = failure("cannot flush", file, errno);
        }
        ::close(fd);
        return result;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace qzn::history
