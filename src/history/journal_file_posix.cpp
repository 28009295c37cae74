/*
 * Opens a journal for reading, accepts it only as a regular file, then hands out its bytes up to
 * the size seen at opening. The type is asked of the open descriptor, not of the path, so the
 * answer holds for the very file that is read.
 */
#include "history/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qzn::history {

JournalFile::JournalFile(JournalFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)), m_left(other.m_left) {}

// The handle held before goes to other, whose destructor closes it.
JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    std::swap(m_left, other.m_left);
    return *this;
}

JournalFile::~JournalFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

std::optional<JournalFile> JournalFile::open(const std::filesystem::path& file, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ELOOP ? std::string("is a symbolic link; journals are read only as plain files")
                             : std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Owned from here on, so that each early return below closes the descriptor.
    JournalFile journal(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "is not a plain file";
        return std::nullopt;
    }
    journal.m_left = static_cast<std::uint64_t>(info.st_size);
    return journal;
}

std::optional<std::size_t> JournalFile::read(char* buffer, std::size_t size, std::string& why) {
    // With 100 bytes left, a request for 4096 asks for 100; bytes appended since the opening stay
    // unread.
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
    if (size == 0) return 0;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_handle), buffer, size);
        if (n >= 0) {
            m_left -= static_cast<std::uint64_t>(n);
            if (n == 0) m_left = 0;  // cut shorter meanwhile
            return static_cast<std::size_t>(n);
        }
        // A signal came before any byte was read, so the call is made again.
        if (errno == EINTR) continue;
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
}

}  // namespace qzn::history
